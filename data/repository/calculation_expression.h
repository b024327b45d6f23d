// The calculator's expression as the data layer uses it: evaluation at one value, the value of
// an expression that yields a single number, the number format it suggests, and the event that
// announces a new single value. The calculator owns its expressions; holders never delete them.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"

#include <vector>

class QUuid;
class ZNumberFormatter;
struct CurveFitParameter;

namespace ZCalculationSupport {

class ZImmediateCalculationValueChangedEventArgs : public ZEventArgs {
public:
    ZDataValue oldValue;
    ZDataValue newValue;
};

// Why an expression announced a change: 0 the parsed form was replaced, 1 its cached texts were
// reset, 2 a reference became invalid, 3 on request, 4 settings were applied.
class ZExpressionChangedEventArgs : public ZEventArgs {
public:
    ZExpressionChangedEventArgs() = default;
    explicit ZExpressionChangedEventArgs(int why) : reason(why) {}

    static constexpr int kSettingsApplied = 4;

    int reason = 0;
    bool flagA = false;
    bool flagB = false;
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
    // False for a line that did not parse into a tree.
    virtual bool HasTree() const { return true; }

    // A model range (a grid such as 0..10 in 100 steps): true with its two model flags; the
    // first marks an evaluated model, which makes no grid of its own. False for anything else.
    virtual bool GetModelRangeFlags(bool& first, bool& second)
    {
        first = second = false;
        return false;
    }
    // The bounds of a model range, and either its step count or, with byIncrement, its
    // increment. False when the expression is no model range.
    virtual bool GetModelRange(bool& byIncrement, double& begin, double& end, double& increment,
                               int& steps)
    {
        byIncrement = false;
        begin = end = increment = 0.0;
        steps = 0;
        return false;
    }

    ZEvent<ICalculationExpression*, ZImmediateCalculationValueChangedEventArgs&>
        ImmediateValueChanged;
    ZEvent<ICalculationExpression*, ZExpressionChangedEventArgs&> changedEvent;

protected:
    ICalculationExpression() = default;
};

// A formula the user typed for a curve fit. The fit evaluates it on its worker thread with the
// values of its parameter records; the calculator owns the object.
class IUserCurveFitExpression {
public:
    virtual ~IUserCurveFitExpression() = default;
    // Every parameter of the formula, the independent variable included or left out.
    virtual int ParameterCount(bool includeIndependent) = 0;
    // False when the formula gives no usable real value at x; y is then unchanged.
    virtual bool Evaluate(double x, const std::vector<CurveFitParameter>& parameters,
                          double& y) = 0;

protected:
    IUserCurveFitExpression() = default;
};

class IUserCurveFitExpressionService {
public:
    virtual ~IUserCurveFitExpressionService() = default;
    // A new, empty formula; the service keeps it until it is handed back.
    virtual IUserCurveFitExpression* CreateUserCurveFitExpression() = 0;
    // Ignores null and anything the service did not hand out.
    virtual void DeleteUserCurveFitExpression(IUserCurveFitExpression* expression) = 0;

protected:
    IUserCurveFitExpressionService() = default;
};

// What the calculator offers the data layer through the repository: the curve-fit formulas and
// the answers of the calculator's expression owners for the calculated measurements.
class ICalculationServices {
public:
    virtual ~ICalculationServices() = default;
    virtual IUserCurveFitExpressionService* GetUserCurveFitExpressionService() = 0;
    // True when an owner handles the input (named by its source); kind, state and flag are that
    // owner's answers.
    virtual bool QueryOwnerInput(const QUuid& inputSourceId, int& kind, int& state,
                                 bool& flag) = 0;
    virtual bool IsClaimedByOwner(const QUuid& sourceId) = 0;

protected:
    ICalculationServices() = default;
};

} // namespace ZCalculationSupport
