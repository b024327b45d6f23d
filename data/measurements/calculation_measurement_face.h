// What the calculator asks of a calculated measurement (a column computed from an expression)
// beyond the common calculation interface: stopping, recomputing and one calculation option.
#pragma once

#include "data/measurements/single_value_sources.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_token.h"

#include <QList>

namespace ZData {

class IBundleTreeWriter;

class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource {
public:
    ~ICalculationMeasurement() override = default;

    // Stops the measurement's calculation threads, then those of the calculated measurements
    // among its inputs.
    virtual void StopCalculation() = 0;
    virtual void Recalculate() = 0;
    virtual void SetCalculationOption(qint32 value) = 0;

    // The tokens of the inputs (through calculated inputs when asked, sensors only when asked),
    // each token once.
    virtual void CollectInputTokens(bool throughCalculations, bool sensorsOnly,
                                    QList<ZDataToken>& tokens)
    {
        (void)throughCalculations, (void)sensorsOnly, (void)tokens;
    }
    // Computes every data set again; keepExisting keeps edited and stored sets.
    virtual void Recompute(bool keepExisting) { (void)keepExisting; }
    virtual void ReevaluateExpression() {}
    // While live calculation is on, the sets of the current run are computed as data arrive.
    virtual void BeginLiveCalculation() {}
    virtual void EndLiveCalculation() {}
    // The input bundle of the first computed set, with its inputs, as nodes of a diagnostic
    // tree; nothing without one.
    virtual void DescribeForDiagnostics(IBundleTreeWriter& tree, int depth) const
    {
        (void)tree, (void)depth;
    }

    ZEvent<ICalculationMeasurement*, ZNullTypelist> CalculationAssigned;

protected:
    ICalculationMeasurement() = default;
};

} // namespace ZData
