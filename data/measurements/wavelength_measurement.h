// The wavelength axis of spectra. The repository keeps one master wavelength measurement under
// a fixed identifier, which the wavelength axes of x/y bundles follow.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "foundation/data_source_types.h"

class ZWavelengthMeasurement : public ZIndependentMeasurement {
public:
    // Not the master until its master setting is switched on.
    explicit ZWavelengthMeasurement(const QUuid& euid);
    ~ZWavelengthMeasurement() override;

    qint32 GetSourceType() const override { return DataSourceType::WavelengthMeasurement; }
    qint32 GetIndependentVariableType() const override { return 6; }
};
