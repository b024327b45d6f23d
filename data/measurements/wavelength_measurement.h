// The wavelength axis of spectra. The repository keeps one master wavelength measurement under a
// fixed identifier; an x/y bundle of spectra gets one of its own that follows the master. Nothing
// of it is saved: it is rebuilt from its associations when a document is opened.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "foundation/data_source_types.h"

class ZWavelengthMeasurement : public ZIndependentMeasurement {
public:
    // master and bundle are not owned; without a master the measurement is a master itself.
    explicit ZWavelengthMeasurement(const QUuid& euid, ZWavelengthMeasurement* master = nullptr,
                                    IBundleDetail* bundle = nullptr);
    ~ZWavelengthMeasurement() override;

    qint32 GetSourceType() const override { return DataSourceType::WavelengthMeasurement; }
    qint32 GetIndependentVariableType() const override { return 6; }
    // A constant, not the smallest step of its sets.
    double GetMinimumInterval() const override { return kSmallestInterval; }
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
};
