// The measurement base with nothing of its own but numbers and a source type, for the data tests
// and the benchmarks that need a measurement to hold their data sets. Header only, so that the
// benchmarks, which are built without the test libraries, can use it too.
#pragma once

#include "data/measurements/measurement_face.h"

#include <QUuid>

namespace TestSupport {

class PlainMeasurement : public ZMeasurementWithFace<ZData::IDataMeasurement> {
public:
    explicit PlainMeasurement(const QUuid& euid = QUuid::createUuid()) : ZMeasurementWithFace(euid)
    {
    }
    ~PlainMeasurement() override
    {
        SetDeferring(false);
        DeleteAllDataSets();
    }

    qint32 GetSourceType() const override { return 1011; }
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 1e-8; }
    qint32 GetValueKind() const override { return 1; }
    // What its x values are: 0 until set (1 times, 6 wavelengths).
    qint32 GetIndependentVariableType() const override { return m_independentType; }
    void SetIndependentVariableType(qint32 type) { m_independentType = type; }

private:
    qint32 m_independentType = 0;
};

} // namespace TestSupport
