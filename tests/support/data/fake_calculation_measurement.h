// A calculated measurement that only records what the calculator asks of it: the expression it
// was given, resets, stops, recalculations, options and hand-overs. Header only; the tests that
// need a maker for calculated measurements register it under their source type.
#pragma once

#include "data/measurements/calculation_measurement_face.h"
#include "data/measurements/measurement_face.h"
#include "foundation/data_source_types.h"

#include <QUuid>

namespace TestSupport {

// Keeps what a calculator passes to a calculated measurement and computes nothing. A call either
// overwrites a public field with its argument, raises a counter, or both, and the test reads these
// afterwards. The type and permission answers are constants, so nothing recorded changes them.
class FakeCalculationMeasurement : public ZMeasurementWithFace<ZData::ICalculationMeasurement> {
public:
    explicit FakeCalculationMeasurement(const QUuid& euid = QUuid::createUuid())
        : ZMeasurementWithFace(euid)
    {
    }

    qint32 GetSourceType() const override { return DataSourceType::DataCalculation; }
    qint32 GetSourceCategory() const override { return 3; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return true; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return true; }
    double GetResolution() const override { return 1e-8; }
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 0; }

    // The count rises for a null or repeated expression too, so a test can tell a second hand-over
    // from the first. Both flags are dropped.
    void SetExpression(ZCalculationSupport::ICalculationExpression* given, bool = true,
                       bool = false) override
    {
        expression = given;
        ++expressionsGiven;
    }
    ZCalculationSupport::ICalculationExpression* GetExpression() const override
    {
        return expression;
    }
    // Returns null, so the caller gets no replacement source. Only the latest announcement is
    // kept.
    ZData::IDataSource* AnnounceTypeChange(const QUuid& replacementId, qint32 newType) override
    {
        announcedId = replacementId;
        announcedType = newType;
        return nullptr;
    }
    // Each call counts as one reset; no event is raised from here.
    void RaiseExpressionChanged() override { ++resets; }
    void SetCalculationTag(bool tag) override { calculationTag = tag; }
    bool GetCalculationTag() const override { return calculationTag; }

    void StopCalculation() override { ++stops; }
    void Recalculate() override { ++recalculations; }
    void SetCalculationOption(qint32 value) override { option = value; }

    // Borrowed: this class never deletes it, so the expression's owner must outlive any use
    // through GetExpression.
    ZCalculationSupport::ICalculationExpression* expression = nullptr;
    int expressionsGiven = 0;
    int resets = 0;
    int stops = 0;
    int recalculations = 0;
    qint32 option = 0;
    QUuid announcedId;
    qint32 announcedType = 0;
    bool calculationTag = false;
};

} // namespace TestSupport
