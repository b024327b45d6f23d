// The frequency axis in hertz: built like the index axis, but point i is i / 10. Nothing in the
// program makes one; the class gives its source type a holder. It keeps no constants of its own
// and is never saved.
#pragma once

#include "data/measurements/index_measurement.h"

class ZFrequencyMeasurement : public ZIndexMeasurement {
public:
    static const QUuid kFrequencyDataSetId;

    explicit ZFrequencyMeasurement(const QUuid& euid);
    ~ZFrequencyMeasurement() override;

    qint32 GetSourceType() const override { return DataSourceType::FrequencyMeasurement; }
    qint32 GetSourceCategory() const override { return 4; }
    ZDataAdapter* CreateDataSetAdapter(const QUuid& id) override;

    QString GetName() const override;
    using ZIndexMeasurement::GetName;
    bool IsRun() const override { return true; }
    bool IsDependentIncreasing() const override { return false; }
    bool HasUniformDependentInterval() const override { return false; }
    double GetUniformDependentInterval() const override { return 0.0; }

    // Block reads and last values are not answered; the arguments are left as they are.
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;

protected:
    // Point i is i / 10.
    double PointValue(quint32 index) const override;
};
