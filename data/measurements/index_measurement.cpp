// The index measurement.
#include "data/measurements/index_measurement.h"

ZIndexMeasurement::ZIndexMeasurement(const QUuid& euid) : ZIndependentAxis(3, false, euid)
{
    SetGenericTypeField(2);
    SetBaseUnitField(0);
    SetDisplayUnitField(0);
}

ZIndexMeasurement::~ZIndexMeasurement() = default;
