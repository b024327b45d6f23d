// The index measurement.
#include "data/measurements/index_measurement.h"

#include "data/repository/data_results.h"
#include "foundation/data_value.h"

ZIndexMeasurement::ZIndexMeasurement(const QUuid& euid) : ZIndependentAxis(3, false, euid)
{
    SetGenericTypeField(2);
    SetBaseUnitField(0);
    SetDisplayUnitField(0);
}

ZIndexMeasurement::~ZIndexMeasurement() = default;

quint32 ZIndexMeasurement::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    minimum.Clear();
    maximum.Clear();
    return ZData::UndefinedResult;
}
