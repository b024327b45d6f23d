// The time measurement.
#include "data/measurements/time_measurement.h"

ZTimeMeasurement::ZTimeMeasurement(const QUuid& euid, qint32 variant, bool master)
    : ZIndependentMeasurement(variant == kDateTime ? 2 : 1, master, euid)
{
    SetDataGroup(DataGroup::Run);
    SetSavedWithDocument(master);
    SetHidden(!master);
}

ZTimeMeasurement::~ZTimeMeasurement() = default;
