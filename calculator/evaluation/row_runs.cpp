// Rows of an expression tree evaluated a run at a time, as a calculation worker asks for them:
// each data-set function call of the tree goes through its transform a run of rows at once, and
// the rest of the tree is worked out over the run's values a node at a time, the rows of a node
// in one loop. Every row gets exactly what its own walk of the tree gives it.
#include "calculator/evaluation/evaluator.h"

#include "calculator/evaluation/evaluation_arithmetic.h"
#include "calculator/evaluation/function_call.h"
#include "calculator/language/ast_node.h"
#include "calculator/language/symbol_table.h"
#include "data/repository/calculation_expression.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

namespace arithmetic = ZCalcArithmetic;
using arithmetic::Cleaned;
using arithmetic::CopyValue;
using arithmetic::Real;
using arithmetic::Store;
using arithmetic::Unpacked;
using arithmetic::Value;

// Rows evaluated together at most: a worker looks at whether it is to stop between two runs.
constexpr int kMostRowsTogether = 1024;
// Larger or deeper trees (long operator chains) stay with the row-by-row walk.
constexpr std::size_t kMostSteps = 256;
constexpr int kMostDepth = 64;

// One node of the tree over the rows of a run. Its rows are computed in postorder, so a step's
// operands come before it.
struct Step {
    enum Op : uint8_t { Constant, Column, Call, Binary, Unary, Function };
    Op op = Constant;
    // Constant: the node's value in every row, and whether the node holds it cached (a walk
    // then takes it even after a transform ended the row).
    Value constant{0, 0.0};
    bool cached = false;
    // Binary: the operator's function id; Unary: the node's kind; Function: the function id.
    int id = 0;
    int a = -1;
    int b = -1;
    // Column: the position of the column among the run's columns; Call: the call's position.
    int source = -1;
};

// A data-set function call the walk evaluates itself, its arguments read from input columns.
struct Call {
    ZCalcFunctionCall* binding = nullptr;
    ZCalcFunctionBaseTransform* transform = nullptr;
    int dataColumn = -1;
    int xColumn = -1;
    // Where the run's columns hold the data (a series reads its own rows) and the x argument.
    int dataPosition = -1;
    int xPosition = -1;
    bool series = false;
    int reach = 0;
    // A series' cleaned values from row valuesFirst on, covering the reach of every row.
    int valuesFirst = 0;
};

// What a run keeps, by each thread, so that runs after the first allocate nothing.
struct RowRun {
    std::vector<Step> steps;
    std::vector<Call> calls;
    // The reader columns the run reads (a column read by several references is read once) and
    // their rows, column after column.
    std::vector<int> columns;
    std::vector<ZDataValue> read;
    std::vector<ZDataValue> independentColumn;
    // The rows of every step that is neither a constant, a column nor a call, step after step.
    std::vector<Value> rows;
    // Each call's points, outputs and statuses, and a series call's values around the run.
    std::vector<ZCalcPoint> in;
    std::vector<std::vector<ZCalcPoint>> out;
    std::vector<std::vector<int>> statuses;
    std::vector<std::vector<ZDataValue>> seriesData;
    // The independent values a call that needs them takes, as records.
    std::vector<ZDataValue> independentRecords;
};
thread_local RowRun t_run;

// The column a reference reads its value from as the walk reads it (bound to an input, and of a
// source rather than a constant, a plain value or a fit parameter); -1 for any other node.
int PlainInputColumn(const ASTNode* node, const std::vector<ZCalcEvaluationInput>* inputs)
{
    if (!node || node->nodeType != ASTKind::Reference || node->mark != ASTMark::BoundToInput)
        return -1;
    const ZCalcSymbol* symbol = node->first.symbol;
    if (!symbol || symbol->IsValueKind())
        return -1;
    const int64_t input = InputNumberOf(node);
    if (!inputs || input < 0 || uint64_t(input) >= inputs->size())
        return -1;
    return (*inputs)[std::size_t(input)].column;
}

// Whether a node's value may differ from row to row: it reads an input, a transform or a draw
// below it. Nodes cached by a walk are not evaluated again and never differ.
bool Varies(const ASTNode* node)
{
    thread_local std::vector<const ASTNode*> pending;
    pending.assign(1, node);
    while (!pending.empty()) {
        const ASTNode* at = pending.back();
        pending.pop_back();
        if (!at || at->mark == ASTMark::Constant)
            continue;
        switch (at->nodeType) {
        case ASTKind::Reference:
            if (at->mark == ASTMark::BoundToInput && at->first.symbol &&
                !at->first.symbol->IsValueKind())
                return true;
            continue;
        case ASTKind::TransformCall:
        case ASTKind::ScopeFunctionCall:
            return true;
        case ASTKind::FunctionCall:
            if (at->first.symbol && at->first.symbol->functionId == 53)
                return true;
            break;
        default:
            break;
        }
        if (SecondIsChild(at))
            pending.push_back(at->second.node);
        if (FirstIsChild(at))
            pending.push_back(at->first.node);
    }
    return false;
}

// Turns a tree into the steps of a run.
class PlanBuilder {
public:
    PlanBuilder(uint8_t options, ASTNode* root, const std::vector<ZCalcEvaluationInput>* inputs,
                RowRun& run)
        : m_options(options), m_root(root), m_inputs(inputs), m_run(run)
    {
        m_run.steps.clear();
        m_run.calls.clear();
        m_run.columns.clear();
    }

    // The step of the node's rows; -1 when the tree has no plan. `conditional`: the walk
    // evaluates the node only in some rows (the right side of a comparison or power, a
    // function's second argument), where no call may sit.
    int Add(ASTNode* node, bool conditional, int depth)
    {
        if (!node || depth > kMostDepth || m_run.steps.size() >= kMostSteps)
            return -1;
        if (!Varies(node))
            return AddConstant(node);
        const uint32_t kind = node->nodeType;
        if (kind == ASTKind::Reference) {
            const int column = PlainInputColumn(node, m_inputs);
            return column < 0 ? -1 : AddColumn(column);
        }
        if (kind == ASTKind::TransformCall)
            return AddCall(node, conditional);
        Step step;
        ASTNode* a = nullptr;
        ASTNode* b = nullptr;
        bool secondConditional = conditional;
        if (arithmetic::IsOperatorKind(kind)) {
            step.op = Step::Binary;
            step.id = arithmetic::OperatorFunctionId(kind);
            arithmetic::CallOperands(node, &a, &b);
            secondConditional = conditional || arithmetic::IsGuardedOperator(step.id);
        } else if (arithmetic::IsUnaryNodeKind(kind)) {
            step.op = Step::Unary;
            step.id = int(kind);
            a = node->first.node;
        } else if (kind == ASTKind::FunctionCall && node->first.symbol) {
            step.op = Step::Function;
            step.id = node->first.symbol->functionId;
            const int arity = arithmetic::PlainFunctionArity(step.id);
            if (arity == 0)
                return -1;
            arithmetic::CallOperands(node, &a, &b);
            if (arity == 1)
                b = nullptr;
            secondConditional = true;
        } else {
            return -1;
        }
        step.a = Add(a, conditional, depth + 1);
        if (step.a < 0)
            return -1;
        if (step.op == Step::Binary || b) {
            step.b = Add(b, secondConditional, depth + 1);
            if (step.b < 0)
                return -1;
        }
        m_run.steps.push_back(step);
        return int(m_run.steps.size()) - 1;
    }

private:
    int AddConstant(ASTNode* node)
    {
        // As the walk of any row would evaluate it; it caches the node where the walk would.
        ZCalcEvaluationContext context;
        const Value value = Unpacked(EvaluateNode(m_options, node, &context));
        if (context.status != 0)
            return -1;
        Step step;
        step.op = Step::Constant;
        step.constant = value;
        step.cached = node->mark == ASTMark::Constant;
        m_run.steps.push_back(step);
        return int(m_run.steps.size()) - 1;
    }
    int AddColumn(int column)
    {
        const auto found = std::find(m_run.columns.begin(), m_run.columns.end(), column);
        Step step;
        step.op = Step::Column;
        step.source = int(found - m_run.columns.begin());
        if (found == m_run.columns.end())
            m_run.columns.push_back(column);
        m_run.steps.push_back(step);
        return int(m_run.steps.size()) - 1;
    }
    int AddCall(ASTNode* node, bool conditional)
    {
        auto* binding = static_cast<ZCalcFunctionCall*>(node->first.pointer);
        if (!binding)
            return -1;
        // Below the top, a call whose result a hidden source computes is read as an input.
        if (node != m_root && !binding->ResultDataSetId().isNull()) {
            const int64_t input = InputNumberOf(node);
            if (!m_inputs || input < 0 || uint64_t(input) >= m_inputs->size())
                return -1;
            const int column = (*m_inputs)[std::size_t(input)].column;
            return column < 0 ? -1 : AddColumn(column);
        }
        if (conditional)
            return -1;
        Call call;
        call.binding = binding;
        call.dataColumn = PlainInputColumn(binding->DataArgument(), m_inputs);
        if (ASTNode* independent = binding->IndependentArgument()) {
            call.xColumn = PlainInputColumn(independent, m_inputs);
            if (call.xColumn < 0)
                return -1;
        }
        if (call.dataColumn < 0)
            return -1;
        Step step;
        step.op = Step::Call;
        step.source = int(m_run.calls.size());
        m_run.calls.push_back(call);
        m_run.steps.push_back(step);
        return int(m_run.steps.size()) - 1;
    }

    uint8_t m_options;
    ASTNode* m_root;
    const std::vector<ZCalcEvaluationInput>* m_inputs;
    RowRun& m_run;
};

// The loops below go over the rows of one node each; what they call per row is kept in line,
// or the call would cost as much as the row's arithmetic.
#define LUMETRA_ROW_INLINE inline __attribute__((always_inline))

// A record in memory, read member by member and cleaned as the walk's reading of a node leaves
// it.
LUMETRA_ROW_INLINE Value CleanedRecord(const ZDataValue& record)
{
    return Value{record.header & (ZDataValue::KindMask | ZDataValue::PreviewFlag), record.number};
}

// The rows of a step as an operand: the same value in every row, values worked out, a call's
// outputs, or a column as read (each cleaned as the walk's reading leaves it).
struct SameRows {
    Value value;
    LUMETRA_ROW_INLINE Value operator[](int) const { return value; }
};
struct ValueRows {
    const Value* values;
    LUMETRA_ROW_INLINE Value operator[](int i) const { return values[i]; }
};
struct OutputRows {
    const ZCalcPoint* points;
    LUMETRA_ROW_INLINE Value operator[](int i) const { return CleanedRecord(points[i].y); }
};
struct ReadRows {
    const ZDataValue* records;
    LUMETRA_ROW_INLINE Value operator[](int i) const { return CleanedRecord(records[i]); }
};

// Where a step's rows go: values of their own, or the caller's records of the rows: a row the
// calls gave an output gets its independent value (the one the last call set, or its own
// without calls) and the value.
struct ToValues {
    Value* values;
    LUMETRA_ROW_INLINE void Put(int i, Value value) const { values[i] = value; }
};
template <class Independent>
struct ToResults {
    std::pair<ZDataValue, ZDataValue>* pairs;
    const int* statuses;
    Independent independent;
    LUMETRA_ROW_INLINE void Put(int i, Value value) const
    {
        if (statuses[i] != ZCalcEvaluationStatus::Ok)
            return;
        Store(pairs[i].first, independent(i));
        Store(pairs[i].second, value);
    }
};
template <class Independent>
ToResults<Independent> Results(std::pair<ZDataValue, ZDataValue>* pairs, const int* statuses,
                               Independent independent)
{
    return ToResults<Independent>{pairs, statuses, independent};
}

// A binary operator over two plain real values (the common case) the short way, which gives what
// the general rules give for them.
template <int Id>
LUMETRA_ROW_INLINE Value ArithmeticRow(Value a, Value b)
{
    if (a.header == ZDataValue::KindReal && b.header == ZDataValue::KindReal) {
        switch (Id) {
        case 0:
            return Real(a.number + b.number);
        case 1:
            return Real(a.number - b.number);
        case 2:
            return Real(a.number * b.number);
        default:
            return Real(a.number / b.number);
        }
    }
    return Cleaned(arithmetic::Arithmetic(Id, a, b));
}

template <class A, class B, class To>
void BinaryRows(int id, A a, B b, To to, int count)
{
    switch (id) {
    case 0:
        for (int i = 0; i < count; ++i)
            to.Put(i, ArithmeticRow<0>(a[i], b[i]));
        return;
    case 1:
        for (int i = 0; i < count; ++i)
            to.Put(i, ArithmeticRow<1>(a[i], b[i]));
        return;
    case 2:
        for (int i = 0; i < count; ++i)
            to.Put(i, ArithmeticRow<2>(a[i], b[i]));
        return;
    case 3:
        for (int i = 0; i < count; ++i)
            to.Put(i, ArithmeticRow<3>(a[i], b[i]));
        return;
    default:
        for (int i = 0; i < count; ++i)
            to.Put(i, Cleaned(arithmetic::ApplyGuardedOperator(id, a[i], b[i])));
        return;
    }
}

class RunEvaluation {
public:
    RunEvaluation(uint8_t options, const QUuid& dataSetId, int first, int column,
                  const std::vector<ZCalcEvaluationInput>* inputs,
                  ZCalculationSupport::ICalculationInputReader* reader, RowRun& run)
        : m_options(options), m_dataSetId(dataSetId), m_first(first), m_column(column),
          m_inputs(inputs), m_reader(reader), m_run(run)
    {
    }

    // The rows that can go together from `first` on (fewer than asked where a read fails);
    // 0 when the calls cannot take them.
    int Prepare(int count);
    // Feeds the calls the run's rows in the order the walk reaches them; the rows done (the run
    // ends after the first row whose status is neither 0 nor 1), 0 when the first call declined
    // the run before taking any row.
    int RunCalls(int count);
    // Works out the steps and hands each row's status, and the values of the rows whose status
    // is 0, to the caller.
    void Deliver(int root, int count, std::pair<ZDataValue, ZDataValue>* values, int* statuses);
    // The value the walk of a row gives the node of a step, calls having ended the row or not.
    Value WalkValue(int step, int row, bool& ended) const;

private:
    Value* RowsOf(int step) { return m_run.rows.data() + std::size_t(step) * m_stride; }
    const ZDataValue* ColumnRows(int position) const
    {
        return m_run.read.data() + std::size_t(position) * m_stride;
    }
    // Each row's independent value as its walk starts it: its number plus one, or the
    // independent column's value.
    Value RowIndependent(int i) const
    {
        return m_column == -1 ? Real(double(m_first + i) + 1.0)
                              : Unpacked(m_run.independentColumn[std::size_t(i)]);
    }
    // The context's independent value when the walk reaches a call: the row's own, or the one
    // the call before set (the calls before the last give every row an output).
    Value IndependentBefore(int call, int i) const
    {
        return call == 0 ? RowIndependent(i)
                         : CleanedRecord(m_run.out[std::size_t(call) - 1][std::size_t(i)].x);
    }
    int ColumnPosition(int column);
    int ReadSeries(Call& call, int index, int count);
    int RunCall(int index, int count);
    void RunCallRowByRow(int index, int count, int& done);
    template <class F>
    void WithRows(int step, F f);
    template <class To>
    void ComputeStep(int index, To to, int count);

    uint8_t m_options;
    const QUuid& m_dataSetId;
    int m_first;
    int m_column;
    const std::vector<ZCalcEvaluationInput>* m_inputs;
    ZCalculationSupport::ICalculationInputReader* m_reader;
    RowRun& m_run;
    int m_rowCount = 0;
    std::size_t m_stride = 0;
};

int RunEvaluation::ColumnPosition(int column)
{
    const auto found = std::find(m_run.columns.begin(), m_run.columns.end(), column);
    if (found != m_run.columns.end())
        return int(found - m_run.columns.begin());
    m_run.columns.push_back(column);
    return int(m_run.columns.size()) - 1;
}

// A series call's cleaned values around the run's rows; the rows whose reach was read whole.
int RunEvaluation::ReadSeries(Call& call, int index, int count)
{
    std::vector<ZDataValue>& values = m_run.seriesData[std::size_t(index)];
    call.valuesFirst = std::max(0, m_first - call.reach);
    const int wanted =
        std::min(m_first + count - 1 + call.reach, m_rowCount - 1) - call.valuesFirst + 1;
    values.resize(std::size_t(wanted));
    const int read = m_reader->ReadValues(call.dataColumn, call.valuesFirst, wanted, values.data());
    if (read < wanted)
        count = std::min(count, call.valuesFirst + read - call.reach - m_first);
    for (ZDataValue& value : values)
        Store(value, CleanedRecord(value));
    return count;
}

int RunEvaluation::Prepare(int count)
{
    std::vector<Call>& calls = m_run.calls;
    bool series = false;
    for (Call& call : calls) {
        call.transform = call.binding->TransformFor(m_dataSetId);
        if (!call.transform)
            return 0;
        call.series = call.transform->EvaluatesSeries(0);
        if (call.series && !call.transform->SeriesReach(call.reach))
            return 0;
        series = series || call.series;
    }
    // Every call but the last takes every row the run gives it: the walk feeds a call only the
    // rows the calls before it gave an output. All of them take the run, so none has to decline
    // it after the ones before took it.
    if (calls.size() > 1) {
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (!calls[k].transform->TakesRowsFrom(m_first) ||
                (k + 1 < calls.size() && !calls[k].transform->OutputsEveryRow()))
                return 0;
        }
    }
    for (Call& call : calls) {
        call.dataPosition = call.series ? -1 : ColumnPosition(call.dataColumn);
        call.xPosition = call.xColumn >= 0 ? ColumnPosition(call.xColumn) : -1;
    }
    if (series) {
        m_rowCount = m_reader->RowCount(m_dataSetId);
        count = std::min(count, m_rowCount - m_first);
    }
    if (count <= 0)
        return 0;
    // Everything is read before any call takes a row: rows whose data are not all read whole
    // are left to the walk, which reads each on its own.
    m_stride = std::size_t(count);
    const std::size_t columns = m_run.columns.size();
    m_run.read.resize(columns * m_stride);
    for (std::size_t c = 0; c < columns && count > 0; ++c)
        count = std::min(count, m_reader->ReadValues(m_run.columns[c], m_first, count,
                                                     m_run.read.data() + c * m_stride));
    if (m_column != -1 && count > 0) {
        m_run.independentColumn.resize(std::size_t(count));
        count = m_reader->ReadValues(m_column, m_first, count, m_run.independentColumn.data());
    }
    if (m_run.out.size() < calls.size()) {
        m_run.out.resize(calls.size());
        m_run.statuses.resize(calls.size());
        m_run.seriesData.resize(calls.size());
    }
    for (std::size_t k = 0; k < calls.size() && count > 0; ++k) {
        if (calls[k].series)
            count = ReadSeries(calls[k], int(k), count);
    }
    return std::max(count, 0);
}

// The call's rows one at a time, as the walk hands them over.
void RunEvaluation::RunCallRowByRow(int index, int count, int& done)
{
    const Call& call = m_run.calls[std::size_t(index)];
    ZCalcFunctionBaseTransform* transform = call.transform;
    const ZCalcPoint* in = m_run.in.data();
    ZCalcPoint* out = m_run.out[std::size_t(index)].data();
    int* statuses = m_run.statuses[std::size_t(index)].data();
    for (done = 0; done < count;) {
        const int row = m_first + done;
        ZDataValue independent;
        Store(independent, IndependentBefore(index, done));
        int status;
        if (call.series) {
            ZCalcEvaluationContext context;
            context.reader = m_reader;
            context.inputs = m_inputs;
            context.dataSetId = m_dataSetId;
            context.row = row;
            context.independent = independent;
            status = transform->EvaluateSeries(m_options, call.binding->DataArgument(), &context,
                                               in[done], out[done]);
        } else if (transform->NeedsIndependent()) {
            status = transform->EvaluateWithIndependent(row, independent, in[done], out[done]);
        } else {
            status = transform->Evaluate(row, in[done], out[done]);
        }
        statuses[done++] = status;
        if (status != ZCalcEvaluationStatus::Ok && status != ZCalcEvaluationStatus::NoValue)
            break;
    }
}

// Feeds the call the run's rows; the rows it answered.
int RunEvaluation::RunCall(int index, int count)
{
    const Call& call = m_run.calls[std::size_t(index)];
    ZCalcFunctionBaseTransform* transform = call.transform;
    m_run.in.resize(std::size_t(count));
    m_run.out[std::size_t(index)].resize(std::size_t(count));
    m_run.statuses[std::size_t(index)].resize(std::size_t(count));
    ZCalcPoint* in = m_run.in.data();
    ZCalcPoint* out = m_run.out[std::size_t(index)].data();
    int* statuses = m_run.statuses[std::size_t(index)].data();

    // The points the call's walk would make of each row: x the independent argument, else the
    // context's independent value; y the data argument. Each way is a loop of its own, x and y
    // made together: chosen row by row, the choice costs as much as the short transforms' own
    // steps.
    const ZDataValue* y =
        call.series ? m_run.seriesData[std::size_t(index)].data() + (m_first - call.valuesFirst)
                    : ColumnRows(call.dataPosition);
    const auto makePoints = [&](auto pointX) {
        if (call.series) {
            for (int i = 0; i < count; ++i) {
                Store(in[i].x, pointX(i));
                CopyValue(in[i].y, y[i]);
            }
        } else {
            for (int i = 0; i < count; ++i) {
                Store(in[i].x, pointX(i));
                Store(in[i].y, CleanedRecord(y[i]));
            }
        }
    };
    if (call.xPosition >= 0) {
        const ZDataValue* x = ColumnRows(call.xPosition);
        makePoints([x](int i) { return CleanedRecord(x[i]); });
    } else if (index == 0 && m_column == -1) {
        const int first = m_first;
        makePoints([first](int i) { return Real(double(first + i) + 1.0); });
    } else {
        makePoints([this, index](int i) { return IndependentBefore(index, i); });
    }
    int done = 0;
    if (call.series) {
        done = transform->EvaluateSeriesRun(m_first, count, m_rowCount,
                                            m_run.seriesData[std::size_t(index)].data(),
                                            call.valuesFirst, in, out, statuses);
        if (done != count) {
            // Only the first call may decline: no call has taken the run's rows yet.
            if (index == 0)
                return 0;
            RunCallRowByRow(index, count, done);
        }
        return done;
    }
    if (transform->NeedsIndependent()) {
        m_run.independentRecords.resize(std::size_t(count));
        ZDataValue* records = m_run.independentRecords.data();
        for (int i = 0; i < count; ++i)
            Store(records[i], IndependentBefore(index, i));
        done = transform->EvaluateRunWithIndependent(m_first, count, records, in, out, statuses);
    } else {
        done = transform->EvaluateRun(m_first, count, in, out, statuses);
    }
    if (done == 0)
        RunCallRowByRow(index, count, done);
    return done;
}

int RunEvaluation::RunCalls(int count)
{
    for (std::size_t k = 0; k < m_run.calls.size() && count > 0; ++k)
        count = RunCall(int(k), count);
    return count;
}

// Calls f with the rows of a step as an operand.
template <class F>
void RunEvaluation::WithRows(int step, F f)
{
    const Step& operand = m_run.steps[std::size_t(step)];
    switch (operand.op) {
    case Step::Constant:
        f(SameRows{operand.constant});
        return;
    case Step::Column:
        f(ReadRows{ColumnRows(operand.source)});
        return;
    case Step::Call:
        f(OutputRows{m_run.out[std::size_t(operand.source)].data()});
        return;
    default:
        f(ValueRows{RowsOf(step)});
        return;
    }
}

template <class To>
void RunEvaluation::ComputeStep(int index, To to, int count)
{
    const Step& step = m_run.steps[std::size_t(index)];
    switch (step.op) {
    case Step::Binary:
        WithRows(step.a, [&](auto a) {
            WithRows(step.b, [&](auto b) { BinaryRows(step.id, a, b, to, count); });
        });
        return;
    case Step::Unary:
        WithRows(step.a, [&](auto a) {
            for (int i = 0; i < count; ++i)
                to.Put(i, Cleaned(arithmetic::ApplyUnary(uint32_t(step.id), a[i])));
        });
        return;
    case Step::Function: {
        const bool degrees = m_options != 0;
        const auto apply = [&](auto a, auto b) {
            for (int i = 0; i < count; ++i)
                to.Put(i, Cleaned(arithmetic::ApplyPlainFunction(step.id, a[i], b[i], degrees)));
        };
        WithRows(step.a, [&](auto a) {
            if (step.b < 0)
                apply(a, SameRows{arithmetic::Empty()});
            else
                WithRows(step.b, [&](auto b) { apply(a, b); });
        });
        return;
    }
    default:
        // A step that is the root by itself: its rows as they are.
        WithRows(index, [&](auto rows) {
            for (int i = 0; i < count; ++i)
                to.Put(i, rows[i]);
        });
        return;
    }
}

void RunEvaluation::Deliver(int root, int count, std::pair<ZDataValue, ZDataValue>* values,
                            int* statuses)
{
    const std::size_t steps = m_run.steps.size();
    m_run.rows.resize(steps * m_stride);
    for (std::size_t s = 0; s + 1 < steps; ++s) {
        const Step::Op op = m_run.steps[s].op;
        if (op == Step::Binary || op == Step::Unary || op == Step::Function)
            ComputeStep(int(s), ToValues{RowsOf(int(s))}, count);
    }
    // A row's status is that of the first call that gave it none.
    const std::size_t calls = m_run.calls.size();
    if (calls == 0) {
        std::fill(statuses, statuses + count, ZCalcEvaluationStatus::Ok);
        ComputeStep(root, Results(values, statuses, [this](int i) { return RowIndependent(i); }),
                    count);
        return;
    }
    std::copy(m_run.statuses[calls - 1].begin(), m_run.statuses[calls - 1].begin() + count,
              statuses);
    for (std::size_t k = calls - 1; k-- > 0;) {
        const int* earlier = m_run.statuses[k].data();
        for (int i = 0; i < count; ++i) {
            if (earlier[i] != ZCalcEvaluationStatus::Ok)
                statuses[i] = earlier[i];
        }
    }
    const ZCalcPoint* last = m_run.out[calls - 1].data();
    ComputeStep(root, Results(values, statuses, [last](int i) { return CleanedRecord(last[i].x); }),
                count);
}

Value RunEvaluation::WalkValue(int index, int row, bool& ended) const
{
    const Step& step = m_run.steps[std::size_t(index)];
    if (step.op == Step::Constant)
        return step.cached || !ended ? step.constant : Real(0.0);
    if (ended)
        return Real(0.0);
    switch (step.op) {
    case Step::Column:
        return ReadRows{ColumnRows(step.source)}[row];
    case Step::Call:
        if (m_run.statuses[std::size_t(step.source)][std::size_t(row)] !=
            ZCalcEvaluationStatus::Ok) {
            ended = true;
            return Real(0.0);
        }
        return OutputRows{m_run.out[std::size_t(step.source)].data()}[row];
    case Step::Binary: {
        const Value a = WalkValue(step.a, row, ended);
        if (arithmetic::IsGuardedOperator(step.id) && !a.IsValid())
            return arithmetic::Empty();
        const Value b = WalkValue(step.b, row, ended);
        return Cleaned(arithmetic::ApplyGuardedOperator(step.id, a, b));
    }
    case Step::Unary:
        return Cleaned(arithmetic::ApplyUnary(uint32_t(step.id), WalkValue(step.a, row, ended)));
    default: {
        const Value x = WalkValue(step.a, row, ended);
        const Value y =
            step.b >= 0 && x.IsValid() ? WalkValue(step.b, row, ended) : arithmetic::Empty();
        return Cleaned(arithmetic::ApplyPlainFunction(step.id, x, y, m_options != 0));
    }
    }
}

} // namespace

int EvaluateRowsAtIndex(uint8_t options, ASTNode* root, const QUuid& dataSetId, int first,
                        int count, int column, const std::vector<ZCalcEvaluationInput>* inputs,
                        ZCalculationSupport::ICalculationInputReader* reader,
                        std::pair<ZDataValue, ZDataValue>* values, int* statuses)
{
    if (!reader || first < 0 || count <= 0 || !root)
        return 0;
    ASTNode* expression = root;
    ZCalcSymbol* target = nullptr;
    if (root->nodeType == ASTKind::Assignment) {
        target = root->first.symbol;
        expression = root->second.node;
    }
    RowRun& run = t_run;
    const int top = PlanBuilder(options, root, inputs, run).Add(expression, false, 0);
    if (top < 0)
        return 0;
    RunEvaluation evaluation(options, dataSetId, first, column, inputs, reader, run);
    count = evaluation.Prepare(std::min(count, kMostRowsTogether));
    if (count <= 0)
        return 0;
    const int done = evaluation.RunCalls(count);
    if (done <= 0)
        return 0;
    evaluation.Deliver(top, done, values, statuses);
    if (target) {
        // The walk assigns every row's value, a row that a call ended too; the last one stays.
        const int last = done - 1;
        bool ended = false;
        target->value =
            (statuses[last] == ZCalcEvaluationStatus::Ok ? Unpacked(values[last].second)
                                                         : evaluation.WalkValue(top, last, ended))
                .NumberOrNaN();
        root->mark = expression->mark;
        root->value = expression->value;
    }
    return done;
}
