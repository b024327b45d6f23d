// The calculator's expression as the data layer uses it: evaluation at one value, the value of
// an expression that yields a single number, the number format it suggests, and the event that
// announces a new single value. The calculator owns its expressions; holders never delete them.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"

class QUuid;
class ZNumberFormatter;

namespace ZCalculationSupport {

class ZImmediateCalculationValueChangedEventArgs : public ZEventArgs {
public:
    ZDataValue oldValue;
    ZDataValue newValue;
};

// What a calculated source passes with each evaluation request: the values of its inputs.
class ICalculationInputReader {
public:
    virtual ~ICalculationInputReader() = default;
    // A data access result code; 0 when the value at the column and row was read.
    virtual int ReadValue(int column, int row, ZDataValue& value) = 0;
    virtual int RowCount(const QUuid& dataSetId) = 0;
};

class ICalculationExpression {
public:
    virtual ~ICalculationExpression() = default;

    // The dependent value at one independent value; non-zero when a value was computed.
    virtual int EvaluateAt(ZDataValue x, ZDataValue& y) = 0;
    // False when the expression cannot be evaluated; the value is real for a real result, else
    // empty.
    virtual bool GetImmediateValue(bool& flag, ZDataValue& value) = 0;
    // True with the formatter filled when the expression suggests a format for its result.
    virtual bool SuggestFormatter(ZNumberFormatter& formatter) = 0;
    // Whether the expression reads data sources (a calculated column) rather than only values.
    virtual bool IsDataBound() const = 0;

    ZEvent<ICalculationExpression*, ZImmediateCalculationValueChangedEventArgs&>
        ImmediateValueChanged;

protected:
    ICalculationExpression() = default;
};

} // namespace ZCalculationSupport
