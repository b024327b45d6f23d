// The wavelength measurement.
#include "data/measurements/wavelength_measurement.h"

ZWavelengthMeasurement::ZWavelengthMeasurement(const QUuid& euid)
    : ZIndependentMeasurement(4, false, euid)
{
    SetDataGroup(DataGroup::Run);
}

ZWavelengthMeasurement::~ZWavelengthMeasurement() = default;
