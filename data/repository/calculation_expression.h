// The calculator's expression as the data layer uses it: validity and classes, the window of
// rows one result needs, evaluation by row and at one value, the inputs it reads, and the events
// that announce a change or a new single value. The calculator owns its expressions; holders
// never delete them.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"

#include <QUuid>

#include <cstdint>
#include <utility>
#include <vector>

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
    ZExpressionChangedEventArgs(int why, bool a, bool b) : reason(why), flagA(a), flagB(b) {}

    static constexpr int kReplaced = 0;
    static constexpr int kTextsReset = 1;
    static constexpr int kReferenceInvalid = 2;
    static constexpr int kRequested = 3;
    static constexpr int kSettingsApplied = 4;

    int reason = 0;
    bool flagA = false;
    bool flagB = false;
};

// One distinct input an expression reads per row: a data source (or hidden internal
// expression), the unit the reference was written with and the data set (run) it names. Two
// inputs are the same when source, unit and data set agree.
struct ZCalculationInput {
    QUuid sourceId;
    int32_t unitId = -1;
    // The data set named by the reference's run; null for the current run.
    QUuid dataSetId;
    // The reader column bound to the input; -1 while unbound.
    int32_t column = -1;
    // 1 for the input added as the common independent input.
    uint8_t independent = 0;

    bool SameInput(const ZCalculationInput& other) const
    {
        return sourceId == other.sourceId && unitId == other.unitId && dataSetId == other.dataSetId;
    }
};

// What a calculated source passes with each evaluation request: the values of its inputs.
class ICalculationInputReader {
public:
    virtual ~ICalculationInputReader() = default;
    // A data access result code; 0 when the value at the column and row was read.
    virtual int ReadValue(int column, int row, ZDataValue& value) = 0;
    virtual int RowCount(const QUuid& dataSetId) = 0;
    // Rows first.. of a column into values, as ReadValue reads them one at a time, up to count
    // rows and up to the first row ReadValue does not answer with 0: the rows read.
    virtual int ReadValues(int column, int first, int count, ZDataValue* values)
    {
        for (int i = 0; i < count; ++i) {
            if (ReadValue(column, first + i, values[i]) != 0)
                return i;
        }
        return count;
    }
};

// The evaluated independent (first) and dependent (second) value of one row.
using ZCalculationValuePair = std::pair<ZDataValue, ZDataValue>;

// Evaluation writes into the expression (cached values, transform state, its compiled form), so
// one expression is evaluated by one thread at a time, and its calculated source keeps a worker
// per data set. The expression's own value operations pass the gate row by row; a worker holds
// it over a block of rows, which makes each row's pass a comparison. Threads are let through
// in the order they arrived, and a thread may pass again while it holds the gate.
class IEvaluationGate {
public:
    virtual void Enter() = 0;
    virtual void Leave() = 0;

protected:
    ~IEvaluationGate() = default;
};

// Holds a gate (none: nothing) over a run of evaluations; Pause lets the threads waiting at it
// through before it is taken again.
class EvaluationHold {
public:
    explicit EvaluationHold(IEvaluationGate* gate) : m_gate(gate)
    {
        if (m_gate)
            m_gate->Enter();
    }
    ~EvaluationHold()
    {
        if (m_gate)
            m_gate->Leave();
    }
    EvaluationHold(const EvaluationHold&) = delete;
    EvaluationHold& operator=(const EvaluationHold&) = delete;
    void Pause()
    {
        if (!m_gate)
            return;
        m_gate->Leave();
        m_gate->Enter();
    }

private:
    IEvaluationGate* m_gate;
};

// Every operation beyond the first four answers as an expression without a parsed form does
// (false, 0, none), so that a holder of a plain value needs to implement only what it has.
class ICalculationExpression {
public:
    virtual ~ICalculationExpression() = default;

    // The dependent value at one independent value; non-zero when a value was computed.
    virtual int EvaluateAt(ZDataValue x, ZDataValue& y) = 0;
    // False when the expression is no constant; the value is real for a real result, else
    // empty.
    virtual bool GetImmediateValue(bool& flag, ZDataValue& value) = 0;
    // True with the formatter filled when the expression suggests a format for its result.
    virtual bool SuggestFormatter(ZNumberFormatter& formatter) = 0;
    // Whether the expression reads data sources (a calculated column) rather than only values.
    virtual bool IsDataBound() const = 0;
    // False for a line that did not parse into a tree.
    virtual bool HasTree() const { return true; }

    // Parsed and usable; the argument does not change the answer.
    virtual bool IsValid(bool allowEmpty) const
    {
        (void)allowEmpty;
        return false;
    }
    // The expression is a bare reference to one data source.
    virtual bool IsPlainReference() const { return false; }
    // A model range (a grid such as 0..10 in 100 steps): true with its two model flags; the
    // first marks an evaluated model, which makes no grid of its own. False for anything else.
    virtual bool GetModelRangeFlags(bool& first, bool& second)
    {
        first = second = false;
        return false;
    }
    // The model flags of the one model range the expression reads.
    virtual bool GetReferencedModelRangeFlags(bool& first, bool& second)
    {
        first = second = false;
        return false;
    }
    // The largest smoothing span; false when the expression smooths nothing.
    virtual bool GetSmoothSpan(int& span) const
    {
        span = 0;
        return false;
    }
    // Some (all) data references name their run.
    virtual bool HasRunQualifier() const { return false; }
    virtual bool HasAllRunQualifiers() const { return false; }
    virtual bool ReadsSensorData() const { return false; }
    // The rows one result depends on: the whole data set, or lookBack rows before and halfSpan
    // rows around it. False when each row depends on itself alone.
    virtual bool GetRowWindow(bool& wholeSet, int& lookBack, int& halfSpan) const
    {
        wholeSet = false;
        lookBack = halfSpan = 0;
        return false;
    }
    virtual bool GetSeriesFunctionFlags(bool& first, bool& second) const
    {
        first = second = false;
        return false;
    }
    // True with the row to restart from when a change at row requires recomputing the data set
    // of dataSetId from its start (whole-set functions keep running state).
    virtual bool WholeSetResult(const QUuid& dataSetId, int row, int& restartRow)
    {
        (void)dataSetId, (void)row;
        restartRow = 0;
        return false;
    }
    // The third parser setting the expression was typed with.
    virtual int TmSetting() const { return 0; }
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
    // The identity of the calculated source that carries the expression's values.
    virtual QUuid GetIdentity() const { return QUuid(); }
    // The calculation type calculated sources use (10 when unknown).
    virtual int ResultClass() const { return 10; }
    virtual void CopyInputs(std::vector<ZCalculationInput>& inputs) const { inputs.clear(); }
    virtual void AddIndependentInput(int index, const QUuid& sourceId, int column)
    {
        (void)index, (void)sourceId, (void)column;
    }
    virtual void RemoveIndependentInput(int index, const QUuid& sourceId, int column)
    {
        (void)index, (void)sourceId, (void)column;
    }
    virtual void ReplaceInputRun(int index, const QUuid& sourceId, const QUuid& oldRun,
                                 const QUuid& newRun)
    {
        (void)index, (void)sourceId, (void)oldRun, (void)newRun;
    }
    virtual void SetInputColumns(const std::vector<ZCalculationInput>& inputs)
    {
        (void)inputs;
    }
    // begin: the scope tracks a batch update of the source; otherwise it ends tracking and
    // announces what changed.
    virtual void TrackDependency(const QUuid& sourceId, bool begin) { (void)sourceId, (void)begin; }
    virtual void RebindInputColumn(int index, const QUuid& sourceId, int previous, int expected,
                                   int column)
    {
        (void)index, (void)sourceId, (void)previous, (void)expected, (void)column;
    }
    // Checks the expression again; true when its status changed.
    virtual bool Recheck() { return false; }
    // Evaluation status (0 a value); 3 when the expression is not prepared.
    virtual int ValueWithParameters(ZDataValue x, const std::vector<CurveFitParameter>* parameters,
                                    ZDataValue& value)
    {
        (void)x, (void)parameters;
        value = ZDataValue();
        return 3;
    }
    // The gate the expression's evaluations pass; none for an expression that keeps nothing
    // between evaluations.
    virtual IEvaluationGate* EvaluationGate() { return nullptr; }
    // The values of one row read through the reader: 0 a value, 1 no value for this row,
    // 3 not prepared, 4 no reader or the row beyond the reader's rows, else an evaluation
    // error. Called on a calculation thread.
    virtual int ValueAtIndex(const QUuid& dataSetId, int row, ICalculationInputReader* reader,
                             bool rowAsX, ZCalculationValuePair& values)
    {
        (void)dataSetId, (void)row, (void)reader, (void)rowAsX, (void)values;
        return 3;
    }
    // Rows first..first + count - 1 at once, as ValueAtIndex gives them one by one in that order:
    // each row's status into statuses and, for status 0, its values into values. It ends after
    // the first row whose status is neither 0 nor 1. The rows evaluated; 0 when the expression
    // has no way of evaluating these rows together (the caller then asks row by row).
    virtual int ValuesAtIndices(const QUuid& dataSetId, int first, int count,
                                ICalculationInputReader* reader, bool rowAsX,
                                ZCalculationValuePair* values, int* statuses)
    {
        (void)dataSetId, (void)first, (void)count, (void)reader, (void)rowAsX, (void)values,
            (void)statuses;
        return 0;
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
