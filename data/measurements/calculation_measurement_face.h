// What the calculator asks of a calculated measurement (a column computed from an expression)
// beyond the common calculation interface: stopping, recomputing and one calculation option.
#pragma once

#include "data/measurements/single_value_sources.h"
#include "data/repository/data_measurement_face.h"

namespace ZData {

class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource {
public:
    ~ICalculationMeasurement() override = default;

    // Stops the measurement's calculation threads, then those of the calculated measurements
    // among its inputs.
    virtual void StopCalculation() = 0;
    virtual void Recalculate() = 0;
    virtual void SetCalculationOption(qint32 value) = 0;

protected:
    ICalculationMeasurement() = default;
};

} // namespace ZData
