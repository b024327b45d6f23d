// The time axis: plain seconds, or calendar date-time. The repository keeps one master of each
// variant, which every recorded run's time follows and the data timer is built over.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "foundation/data_source_types.h"

class ZTimeMeasurement : public ZIndependentMeasurement {
public:
    static constexpr qint32 kTime = 0;
    static constexpr qint32 kDateTime = 1;

    // A time measurement of the variant, kTime or kDateTime. The repository's masters are
    // saved with the document; one made for a bundle is hidden and not saved.
    ZTimeMeasurement(const QUuid& euid, qint32 variant, bool master = true);
    ~ZTimeMeasurement() override;

    bool IsDateTime() const { return GetIndependentKind() == 2; }

    qint32 GetSourceType() const override { return DataSourceType::TimeMeasurment; }
    qint32 GetIndependentVariableType() const override { return 1; }
};
