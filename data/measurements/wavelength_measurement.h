// The wavelength axis of spectra. The repository keeps one master wavelength measurement under
// a fixed identifier, which the wavelength axes of x/y bundles follow.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "data/measurements/measurement_face.h"
#include "foundation/data_source_types.h"

class ZWavelengthMeasurement
    : public ZIndependentAxis<ZMeasurementWithFace<ZData::IIndependentMeasurement>> {
public:
    // Not the master until its master setting is switched on.
    explicit ZWavelengthMeasurement(const QUuid& euid);
    ~ZWavelengthMeasurement() override;

    qint32 GetSourceType() const override { return DataSourceType::WavelengthMeasurement; }
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 6; }
};
