#include "calculator/evaluation/evaluation_gate.h"
#include "calculator/evaluation/evaluator.h"
#include "calculator/evaluation/function_call.h"
#include "calculator/parser/calc_expression.h"
#include "data/repository/calculation_expression.h"
#include "tests/calculator/parser/calc_fixture.h"
#include "tests/support/wait.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace evaluator_test {

using calc_test::CalcParserTest;

// The record is packed: its number is read by value.
double Num(const ZDataValue& value)
{
    return value.number;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Columns of values by row; a row past the end or an empty cell fails to read.
class TableReader : public ZCalculationSupport::ICalculationInputReader {
public:
    int ReadValue(int column, int row, ZDataValue& value) override
    {
        ++reads;
        auto it = columns.find(column);
        if (it == columns.end() || row < 0 || std::size_t(row) >= it->second.size())
            return 2;
        value = it->second[std::size_t(row)];
        return 0;
    }
    int RowCount(const QUuid&) override { return rows; }

    std::map<int, std::vector<ZDataValue>> columns;
    int rows = 0;
    int reads = 0;
};

class EvaluatorTest : public CalcParserTest {
protected:
    ASTNode* Parsed(const std::string& text)
    {
        ParseLine(text);
        EXPECT_NE(parser.GetExpression(), nullptr);
        return parser.GetExpression() ? parser.GetExpression()->Root() : nullptr;
    }
    ZCalcEvaluationResult Constant(const std::string& text, bool degrees)
    {
        parser.SetUseDegrees(degrees);
        ASTNode* root = Parsed(text);
        EXPECT_TRUE(IsValidStatus(parser.GetStatusCode())) << text;
        return EvaluateConstant(degrees ? 1 : 0, root);
    }
    // The first Reference node of the tree, bound to input 0.
    ASTNode* BindFirstReference(ASTNode* root)
    {
        ASTNodeList references;
        CollectNodesOfKind(root, ASTKind::Reference, ASTKind::Invalid, references);
        EXPECT_FALSE(references.empty());
        if (references.empty())
            return nullptr;
        BindNodeToInput(references.front(), 0);
        return references.front();
    }
};

enum class Kind { Real, Imaginary, Empty, NaN };

TEST_F(EvaluatorTest, ConstantsTable)
{
    struct Case {
        const char* text;
        bool degrees;
        Kind kind;
        double value;
    };
    const Case cases[] = {
        {"30°", false, Kind::Real, 0.5235987755982988},
        {"30°", true, Kind::Real, 30.0},
        {"sin(30°)", false, Kind::Real, 0.5},
        {"sin(30°)", true, Kind::Real, 0.5},
        {"arcsin(1)", true, Kind::Real, 90.0},
        {"1 == 1.0000000001", false, Kind::Real, 1.0},
        {"1 == 1.000001", false, Kind::Real, 0.0},
        {"1 <> 1.000001", false, Kind::Real, 1.0},
        {"2 >= 2", false, Kind::Real, 1.0},
        {"sqrt(-4)", false, Kind::Imaginary, 2.0},
        {"sqrt(-4)*sqrt(-4)", false, Kind::Real, -4.0},
        {"sqrt(-4)^2", false, Kind::Empty, 0.0},
        {"factorial(3.4)", false, Kind::Real, 6.0},
        {"factorial(0)", false, Kind::Real, 1.0},
        {"factorial(-5)", false, Kind::Real, 1.0},
        {"factorial(170)", false, Kind::Real, 7.257415615307999e306},
        {"factorial(171)", false, Kind::Real, kInfinity},
        {"factorial(1e10)", false, Kind::Real, kInfinity},
        {"factorial(-1e10)", false, Kind::Real, 1.0},
        {"ln(-1)", false, Kind::Empty, 0.0},
        {"log(-1)", false, Kind::NaN, 0.0},
        {"log(100)", false, Kind::Real, 2.0},
        {"1 < ln(-1)", false, Kind::Empty, 0.0},
        {"1/0", false, Kind::Real, kInfinity},
        {"1e999999", false, Kind::Real, kInfinity},
        {"3>2+1", false, Kind::Real, 2.0},
        {"2^3 4+1", false, Kind::Real, 40.0},
        {"2² 3+1", false, Kind::Real, 13.0},
        {"(-8)^(1/3)", false, Kind::NaN, 0.0},
        {"mod(7,3)", false, Kind::Real, 1.0},
        {"and(1,0)", false, Kind::Real, 0.0},
        {"xor(1,0)", false, Kind::Real, 1.0},
        {"nor(0,0)", false, Kind::Real, 1.0},
        {"not(0)", false, Kind::Real, 1.0},
        {"abs(-3)", false, Kind::Real, 3.0},
        {"-2*3", false, Kind::Real, -6.0},
        {"2*π", false, Kind::Real, 6.283185307179586},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ZCalcEvaluationResult result = Constant(c.text, c.degrees);
        switch (c.kind) {
        case Kind::Real:
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.result.Kind(), ZDataValue::KindReal);
            if (std::isinf(c.value))
                EXPECT_EQ(Num(result.result), c.value);
            else
                EXPECT_NEAR(Num(result.result), c.value, std::fabs(c.value) * 1e-14);
            break;
        case Kind::Imaginary:
            EXPECT_EQ(result.result.Kind(), ZDataValue::KindImaginary);
            EXPECT_DOUBLE_EQ(Num(result.result), c.value);
            break;
        case Kind::Empty:
            EXPECT_TRUE(result.result.IsEmpty());
            EXPECT_EQ(result.status, 1);
            break;
        case Kind::NaN:
            EXPECT_EQ(result.result.Kind(), ZDataValue::KindReal);
            EXPECT_TRUE(std::isnan(Num(result.result)));
            break;
        }
    }
}

// A literal beyond a double is infinite when it lies above the range and 0 below it, decided by
// where its first non-zero digit stands with the exponent, not by the exponent's sign alone;
// one within the range reads as the C library reads it, however many digits it has.
TEST_F(EvaluatorTest, LongLiteralsReadAtTheirOwnEndOfTheRange)
{
    const std::string zeros(400, '0');
    const std::string nines(40, '9');
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1" + zeros + "E-10", kInfinity},
        {"1" + zeros, kInfinity},
        {"0." + zeros + "1E10", 0.0},
        {"0." + zeros + "1", 0.0},
        {"1E400", kInfinity},
        {"1E-400", 0.0},
        {"1E" + nines, kInfinity},
        {"1E-" + nines, 0.0},
        {zeros + "1E-10", 1e-10},
        {"1" + zeros + "E-400", 1.0},
        {"0." + zeros + "1E401", 1.0},
        {"1" + zeros + "E-720", 1e-320},
        {"0." + zeros + "25E90", 2.5e-311},
        {"17976931348623157" + zeros + "E-108", std::numeric_limits<double>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 8) + "..." + c.text.substr(c.text.size() - 12)
                                        : c.text);
        const ZCalcEvaluationResult result = Constant(c.text, false);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(Num(result.result), c.value);
    }
}

// Only real values are cached: read back from the cache an imaginary value would be a real NaN
// (the product below would change from -6 to NaN on the second row), an empty one 0.0.
TEST_F(EvaluatorTest, ImaginaryValuesStayImaginaryFromRowToRow)
{
    calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
    ASTNode* root = Parsed("sqrt(-4)*sqrt(-[x])");
    ASSERT_EQ(parser.GetStatusCode(), 0);
    BindFirstReference(root);
    TableReader reader;
    reader.columns[0] = {ZDataValue(9.0), ZDataValue(9.0)};
    const std::vector<ZCalcEvaluationInput> inputs{{0}};
    for (int row = 0; row < 2; ++row) {
        const ZCalcEvaluationResult result =
            EvaluateAtIndex(0, root, QUuid(), row, -1, &inputs, &reader);
        EXPECT_EQ(result.result.Kind(), ZDataValue::KindReal);
        EXPECT_DOUBLE_EQ(Num(result.result), -6.0);
    }
    ASTNode* logarithm = Parsed("ln(-1)");
    EXPECT_TRUE(EvaluateConstant(0, logarithm).result.IsEmpty());
    EXPECT_TRUE(EvaluateConstant(0, logarithm).result.IsEmpty());
}

// A line's constant value, and the value its assignment gives the target, in the order the lines
// are entered: a result that has no value (empty as ln(-1) is, or imaginary) is NaN, never the 0
// its empty value carries, and a line reading such a constant has no value either.
TEST_F(EvaluatorTest, AnalysisKeepsTheConstantValueAndNoValueStaysNoValue)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* line;
        double value;
        const char* target;
    } lines[] = {
        {"2*π", 6.283185307179586, nullptr},
        {"x = 3*4", 12.0, "x"},
        {"x + 1", 13.0, nullptr},
        {"ln(1)", 0.0, nullptr},
        {"c0 = 0*5", 0.0, "c0"},
        {"ln(-1)", none, nullptr},
        {"sqrt(-1)+1", none, nullptr},
        {"sin(0/0)", none, nullptr},
        {"abs(0/0)", none, nullptr},
        {"arcsin(arccos(28))", none, nullptr},
        {"sqrt(-4)", none, nullptr},
        {"c1 = ln(-1)", none, "c1"},
        {"c1 + 1", none, nullptr},
        {"c2 = sin(0/0)", none, "c2"},
        {"c2 + 1", none, nullptr},
        {"c4 = 0/0", none, "c4"},
        {"c4 + 1", none, nullptr},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(ParseLine(c.line), 0);
        const double value = parser.GetStatus().constantValue;
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << value;
        else
            EXPECT_DOUBLE_EQ(value, c.value);
        if (!c.target)
            continue;
        ZCalcSymbol* target = UserSymbol(c.target);
        ASSERT_NE(target, nullptr);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(target->value)) << target->value;
        else
            EXPECT_DOUBLE_EQ(target->value, c.value);
    }
}

TEST_F(EvaluatorTest, RowsWithoutIndependentColumnCountFromOne)
{
    ASTNode* root = Parsed("2+3");
    ZCalcEvaluationResult result = EvaluateAtIndex(0, root, QUuid(), 0, -1, nullptr, nullptr);
    EXPECT_EQ(result.status, 0);
    EXPECT_DOUBLE_EQ(Num(result.independent), 1.0);
    EXPECT_DOUBLE_EQ(Num(result.result), 5.0);
    result = EvaluateAtIndex(0, root, QUuid(), 4, -1, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(Num(result.independent), 5.0);

    // An independent column that cannot be read ends the row before anything is evaluated.
    TableReader reader;
    const std::vector<ZCalcEvaluationInput> inputs{{1}};
    result = EvaluateAtIndex(0, root, QUuid(), 0, 3, &inputs, &reader);
    EXPECT_EQ(result.status, 5);
}

TEST_F(EvaluatorTest, BoundReferencesReadTheirColumnOrTheGivenValue)
{
    calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
    ASTNode* root = Parsed("2*[x]+1");
    ASSERT_EQ(parser.GetStatusCode(), 0);
    BindFirstReference(root);
    TableReader reader;
    reader.columns[0] = {ZDataValue(1.0), ZDataValue(10.0)};
    reader.columns[1] = {ZDataValue(0.5), ZDataValue(0.75)};
    const std::vector<ZCalcEvaluationInput> inputs{{1}};
    ZCalcEvaluationResult result = EvaluateAtIndex(0, root, QUuid(), 1, 0, &inputs, &reader);
    EXPECT_EQ(result.status, 0);
    EXPECT_DOUBLE_EQ(Num(result.independent), 10.0);
    EXPECT_DOUBLE_EQ(Num(result.result), 2.5);

    // At a value the read fails (no reader), so the reference stands for the given x.
    result = EvaluateAtValue(0, root, ZDataValue(4.0));
    EXPECT_DOUBLE_EQ(Num(result.result), 9.0);

    ZCalcEvaluationContext context;
    context.inputs = &inputs;
    ZDataValue value;
    EXPECT_EQ(ReadInputValue(&context, 0, value), 8);
    EXPECT_EQ(ReadInputValue(&context, 1, value), 6);
    const std::vector<ZCalcEvaluationInput> unbound{{-1}};
    context.inputs = &unbound;
    context.reader = &reader;
    EXPECT_EQ(ReadInputValue(&context, 0, value), 6);
}

// A constant written with a unit is converted through the repository, which calculation threads
// must not ask: a prepared line holds every constant reference cached, also one its constant
// evaluation never reaches (sqrt([x]-1) is imaginary while [x] reads nothing, so the comparison
// does not look at its right side), and so do the lines read back from a document or refreshed
// after a constant changed.
TEST_F(EvaluatorTest, PreparedLinesHoldEveryConstantReferenceCached)
{
    calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
    Parsed("sqrt([x]-1) < e*2");
    ASSERT_TRUE(IsValidStatus(parser.GetStatusCode()));
    ZCalcExpression* expression = parser.GetExpression();
    ASTNodeList references;
    CollectNodesOfKind(expression->Root(), ASTKind::Reference, ASTKind::Invalid, references);
    ASTNode* e = nullptr;
    for (ASTNode* reference : references) {
        if (reference->first.symbol && reference->first.symbol->name == "e")
            e = reference;
    }
    ASSERT_NE(e, nullptr);
    for (const char* step : {"prepared", "refreshed"}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(e->mark, uint32_t(ASTMark::Constant));
        EXPECT_EQ(e->value, 2.718281828459045);
        expression->RefreshConstantValue();
    }
}

TEST_F(EvaluatorTest, ConstantSubTreesAreEvaluatedOnce)
{
    calc_test::BindSource(parser, "[x]", ZCalcSymbolKind::Sensor);
    ASTNode* root = Parsed("[x]*2 + sin(1)*3");
    ASSERT_EQ(parser.GetStatusCode(), 0);
    BindFirstReference(root);
    TableReader reader;
    reader.columns[0] = {ZDataValue(1.0), ZDataValue(2.0)};
    const std::vector<ZCalcEvaluationInput> inputs{{0}};
    const double constant = std::sin(1.0) * 3;
    EXPECT_DOUBLE_EQ(Num(EvaluateAtIndex(0, root, QUuid(), 0, -1, &inputs, &reader).result),
                     2.0 + constant);
    ASSERT_EQ(root->nodeType, uint32_t(ASTKind::Add));
    ASTNode* product = root->second.node;
    EXPECT_EQ(product->mark, uint32_t(ASTMark::Constant));
    EXPECT_NE(root->mark, uint32_t(ASTMark::Constant));
    // The cached value is what the next row uses: nothing below it is evaluated again.
    product->value = 100.0;
    EXPECT_DOUBLE_EQ(Num(EvaluateAtIndex(0, root, QUuid(), 1, -1, &inputs, &reader).result), 104.0);
    ClearEvaluationCache(0, root);
    EXPECT_DOUBLE_EQ(Num(EvaluateAtIndex(0, root, QUuid(), 1, -1, &inputs, &reader).result),
                     4.0 + constant);
}

TEST_F(EvaluatorTest, ClearingTheCacheFollowsTheAngleUnit)
{
    ASTNode* root = Parsed("2*30°");
    EXPECT_NEAR(Num(EvaluateConstant(0, root).result), 1.0471975511965976, 1e-15);
    ClearEvaluationCache(1, root);
    EXPECT_DOUBLE_EQ(Num(EvaluateConstant(1, root).result), 60.0);
}

TEST_F(EvaluatorTest, RandomIsFifteenBitsAndNeverCached)
{
    ASTNode* root = Parsed("random()");
    ASSERT_EQ(parser.GetStatusCode(), 0);
    for (int row = 0; row < 50; ++row) {
        const ZCalcEvaluationResult result =
            EvaluateAtIndex(0, root, QUuid(), row, -1, nullptr, nullptr);
        EXPECT_GE(Num(result.result), 0.0);
        EXPECT_LE(Num(result.result), 1.0);
        const double steps = Num(result.result) * 32767.0;
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
    }
    EXPECT_NE(root->mark, uint32_t(ASTMark::Constant));
}

// min, max, avg, stddev, count and sum of a plain value (a call that no data set bound) have
// no value.
TEST_F(EvaluatorTest, UnboundStatisticsHaveNoValue)
{
    for (int32_t id = 34; id <= 39; ++id) {
        SCOPED_TRACE(id);
        ZCalcSymbol function;
        function.kind = ZCalcSymbolKind::BuiltInFunction;
        function.functionId = id;
        ASTNode* call = NewNode(ASTKind::FunctionCall);
        call->first.symbol = &function;
        ASTNode* argument = NewNode(ASTKind::Number);
        argument->first.number = 3.0;
        call->second.node = argument;
        const ZCalcEvaluationResult result = EvaluateConstant(0, call);
        EXPECT_TRUE(result.result.IsEmpty());
        EXPECT_EQ(result.status, 1);
        DeleteTree(call);
    }
}

// A defective tree is an internal error of this evaluation alone: logged, the status set, and
// the parse driver left as it was.
TEST_F(EvaluatorTest, InternalErrorsStayInTheEvaluation)
{
    ParseLine("1+2");
    ASTNode* parsed = parser.GetExpression()->Root();
    ASTNode* bad = NewNode(ASTKind::Add);
    bad->first.node = NewNode(ASTKind::Qualifier);
    bad->second.node = nullptr;
    const ZCalcEvaluationResult result = EvaluateConstant(0, bad);
    EXPECT_EQ(result.status, ZCalcEvaluationStatus::InternalError);
    EXPECT_FALSE(parser.InError());
    ASSERT_NE(parser.GetExpression(), nullptr);
    EXPECT_EQ(parser.GetExpression()->Root(), parsed);
    EXPECT_EQ(parser.GetStatusCode(), 0);
    DeleteTree(bad);
}

// f(p) = body, built as a loaded document builds it: the function symbol holds the definition
// and lists its parameter.
class UserFunctionTest : public EvaluatorTest {
protected:
    void SetUp() override
    {
        EvaluatorTest::SetUp();
        parameter.name = "p";
        parameter.kind = ZCalcSymbolKind::PlainValue;
        parameter.value = 7.0;
        function.name = "f";
        function.kind = ZCalcSymbolKind::ScopeFunction;
        function.list = new ZCalcSymbolCell{&parameter, nullptr};
    }
    void TearDown() override
    {
        FreeSymbolCells(function.list);
        function.list = nullptr;
        DeleteTree(function.definition);
        EvaluatorTest::TearDown();
    }
    ASTNode* Call(ASTNode* argument)
    {
        ASTNode* call = NewNode(ASTKind::ScopeFunctionCall);
        call->first.symbol = &function;
        call->second.node = argument;
        return call;
    }
    ASTNode* Ref(ZCalcSymbol* symbol)
    {
        ASTNode* node = NewNode(ASTKind::Reference);
        node->first.symbol = symbol;
        return node;
    }
    static ASTNode* Number(double value)
    {
        ASTNode* node = NewNode(ASTKind::Number);
        node->first.number = value;
        return node;
    }
    static ASTNode* Times(ASTNode* a, ASTNode* b)
    {
        ASTNode* node = NewNode(ASTKind::Multiply);
        node->first.node = a;
        node->second.node = b;
        return node;
    }

    ZCalcSymbol parameter;
    ZCalcSymbol function;
};

TEST_F(UserFunctionTest, CallLeavesItsParameterAsItWasAndCachesOnlyConstantArguments)
{
    function.definition = Times(Ref(&parameter), Number(2.0));
    ASTNode* constantCall = Call(Number(3.0));
    EXPECT_DOUBLE_EQ(Num(EvaluateConstant(0, constantCall).result), 6.0);
    EXPECT_DOUBLE_EQ(parameter.value, 7.0);
    EXPECT_EQ(parameter.kind, ZCalcSymbolKind::PlainValue);
    EXPECT_EQ(constantCall->mark, uint32_t(ASTMark::Constant));
    DeleteTree(constantCall);

    // An argument read from a column gives every row its own value.
    ZCalcSymbol source;
    source.name = "[x]";
    source.kind = ZCalcSymbolKind::Sensor;
    ASTNode* reference = Ref(&source);
    BindNodeToInput(reference, 0);
    ASTNode* rowCall = Call(reference);
    TableReader reader;
    reader.columns[0] = {ZDataValue(1.0), ZDataValue(5.0)};
    const std::vector<ZCalcEvaluationInput> inputs{{0}};
    EXPECT_DOUBLE_EQ(Num(EvaluateAtIndex(0, rowCall, QUuid(), 0, -1, &inputs, &reader).result),
                     2.0);
    EXPECT_DOUBLE_EQ(Num(EvaluateAtIndex(0, rowCall, QUuid(), 1, -1, &inputs, &reader).result),
                     10.0);
    EXPECT_NE(rowCall->mark, uint32_t(ASTMark::Constant));
    DeleteTree(rowCall);
}

TEST_F(UserFunctionTest, BodyReadingAVariableIsNotCached)
{
    ZCalcSymbol variable;
    variable.name = "k";
    variable.kind = ZCalcSymbolKind::PlainValue;
    variable.value = 2.0;
    function.definition = Times(Ref(&parameter), Ref(&variable));
    ASTNode* call = Call(Number(3.0));
    EXPECT_DOUBLE_EQ(Num(EvaluateConstant(0, call).result), 6.0);
    variable.value = 4.0;
    EXPECT_DOUBLE_EQ(Num(EvaluateConstant(0, call).result), 12.0);
    DeleteTree(call);
}

// Every line that calls the function shares its parameter symbol, and calculation threads
// evaluate those lines at once: a call must not lend the symbol its argument. The body's column
// read looks at the symbol while the call is under way.
TEST_F(UserFunctionTest, CallLeavesTheSharedParameterAloneWhileItRuns)
{
    class WatchingReader : public TableReader {
    public:
        int ReadValue(int column, int row, ZDataValue& value) override
        {
            seenValue = watched->value;
            seenKind = watched->kind;
            return TableReader::ReadValue(column, row, value);
        }
        const ZCalcSymbol* watched = nullptr;
        double seenValue = 0.0;
        int32_t seenKind = -1;
    };
    ZCalcSymbol source;
    source.name = "[x]";
    source.kind = ZCalcSymbolKind::Sensor;
    ASTNode* column = Ref(&source);
    BindNodeToInput(column, 0);
    // f(p) = p * [x], and a nested call f(f(2)) whose inner argument ends before the outer runs.
    function.definition = Times(Ref(&parameter), column);
    ASTNode* call = Call(Call(Number(2.0)));
    WatchingReader reader;
    reader.watched = &parameter;
    reader.columns[0] = {ZDataValue(5.0)};
    reader.rows = 1;
    const std::vector<ZCalcEvaluationInput> inputs{{0}};
    const ZCalcEvaluationResult result = EvaluateAtIndex(0, call, QUuid(), 0, -1, &inputs, &reader);
    EXPECT_EQ(result.status, 0);
    EXPECT_DOUBLE_EQ(Num(result.result), 50.0);
    EXPECT_DOUBLE_EQ(reader.seenValue, 7.0);
    EXPECT_EQ(reader.seenKind, ZCalcSymbolKind::PlainValue);
    DeleteTree(call);
}

TEST_F(UserFunctionTest, SelfCallingDefinitionEndsAtTheDepthCap)
{
    function.definition = Call(Ref(&parameter));
    ASTNode* call = Call(Number(1.0));
    const ZCalcEvaluationResult result = EvaluateConstant(0, call);
    EXPECT_EQ(result.status, ZCalcEvaluationStatus::InternalError);
    EXPECT_DOUBLE_EQ(parameter.value, 7.0);
    EXPECT_EQ(parameter.kind, ZCalcSymbolKind::PlainValue);
    DeleteTree(call);
}

TEST_F(UserFunctionTest, CallWithoutDefinitionIsEmpty)
{
    ASTNode* call = Call(Number(1.0));
    const ZCalcEvaluationResult result = EvaluateConstant(0, call);
    EXPECT_TRUE(result.result.IsEmpty());
    EXPECT_EQ(result.status, 1);
    DeleteTree(call);
}

// An argument without a value (here a call of a function that has no definition, empty as
// ln(-1) is) reaches the body as NaN, never as the 0 of its empty value.
TEST_F(UserFunctionTest, AnArgumentWithoutValueGivesNoValue)
{
    function.definition = Times(Ref(&parameter), Number(2.0));
    ZCalcSymbol undefined;
    undefined.name = "g";
    undefined.kind = ZCalcSymbolKind::ScopeFunction;
    ASTNode* inner = NewNode(ASTKind::ScopeFunctionCall);
    inner->first.symbol = &undefined;
    inner->second.node = Number(1.0);
    ASTNode* call = Call(inner);
    const ZCalcEvaluationResult result = EvaluateConstant(0, call);
    EXPECT_FALSE(result.result.IsValid());
    EXPECT_TRUE(std::isnan(Num(result.result))) << Num(result.result);
    EXPECT_DOUBLE_EQ(parameter.value, 7.0);
    DeleteTree(call);
}

// The body belongs to the line defining the function, which rewrites its marks and cached values
// under its gate while the lines calling it evaluate it on their own threads under theirs: a call
// waits until the defining line is done with its tree.
TEST_F(UserFunctionTest, CallWaitsWhileTheDefiningLineWritesTheBody)
{
    ASTNode* definition = NewNode(ASTKind::FunctionDefinition);
    definition->first.symbol = &function;
    definition->second.node = Times(Ref(&parameter), Number(2.0));
    function.definition = definition;
    auto line = std::make_unique<ZCalcExpression>(ZCalcExpressionSettings(), definition, 0);
    ZCalcEvaluationGate& bodies = FunctionBodyGate();

    std::atomic<bool> writing{false};
    bool callWaited = false;
    std::thread definer([&] {
        ZCalcGatePass pass(line->Gate());
        writing = true;
        callWaited = TestSupport::WaitFor([&] { return bodies.Waiting() > 0; });
    });
    EXPECT_TRUE(TestSupport::WaitFor([&] { return writing.load(); }));
    ASTNode* call = Call(Number(3.0));
    EXPECT_DOUBLE_EQ(Num(EvaluateConstant(0, call).result), 6.0);
    definer.join();
    EXPECT_TRUE(callWaited);
    DeleteTree(call);
    line.reset();
    EXPECT_EQ(function.definition, nullptr);
}

// 2*1*...*1 + 1 + 0 + ... + 0 with 100,000 factors and terms, as a document may hold it (a typed
// line of that length is refused).
TEST_F(EvaluatorTest, ProductOfManyFactorsNeedsNoCallDepth)
{
    auto number = [](double value) {
        ASTNode* node = NewNode(ASTKind::Number);
        node->first.number = value;
        return node;
    };
    auto pair = [](uint32_t kind, ASTNode* a, ASTNode* b) {
        ASTNode* node = NewNode(kind);
        node->first.node = a;
        node->second.node = b;
        return node;
    };
    ASTNode* root = number(2.0);
    for (int i = 0; i < 100000; ++i)
        root = pair(ASTKind::Multiply, root, number(1.0));
    root = pair(ASTKind::Add, root, number(1.0));
    for (int i = 0; i < 100000; ++i)
        root = pair(ASTKind::Add, root, number(0.0));
    EXPECT_DOUBLE_EQ(Num(EvaluateConstant(0, root).result), 3.0);
    DeleteTree(root);
}

// A transform that moves x by ten and adds one to y, and counts its clones.
class ShiftTransform : public ZCalcFunctionBaseTransform {
public:
    explicit ShiftTransform(int* clones) : ZCalcFunctionBaseTransform(42), m_clones(clones) {}
    bool PerDataSet(const QUuid&) const override { return true; }
    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override
    {
        ++*m_clones;
        return std::make_unique<ShiftTransform>(m_clones);
    }
    int Evaluate(int row, const ZCalcPoint& in, ZCalcPoint& out) override
    {
        if (row == 1)
            return 1;
        out.x = in.x + 10.0;
        out.y = in.y + 1.0;
        return 0;
    }

private:
    int* m_clones;
};

TEST_F(EvaluatorTest, TransformCallsHandTheirPointToTheTransform)
{
    int clones = 0;
    ASTNode* data = NewNode(ASTKind::Number);
    data->first.number = 5.0;
    auto* binding =
        new ZCalcFunctionCall(nullptr, data, nullptr, std::make_unique<ShiftTransform>(&clones));
    ASTNode* call = NewNode(ASTKind::TransformCall);
    call->first.pointer = binding;
    call->second.node = data;
    ASTNode* root = NewNode(ASTKind::Multiply);
    root->first.node = call;
    root->second.node = NewNode(ASTKind::Number);
    root->second.node->first.number = 2.0;

    const QUuid first = QUuid::createUuid();
    ZCalcEvaluationResult result = EvaluateAtIndex(0, root, first, 0, -1, nullptr, nullptr);
    EXPECT_EQ(result.status, 0);
    EXPECT_DOUBLE_EQ(Num(result.independent), 11.0);
    EXPECT_DOUBLE_EQ(Num(result.result), 12.0);
    result = EvaluateAtIndex(0, root, first, 1, -1, nullptr, nullptr);
    EXPECT_EQ(result.status, 1);
    EvaluateAtIndex(0, root, QUuid::createUuid(), 0, -1, nullptr, nullptr);
    EXPECT_EQ(clones, 2);
    EXPECT_EQ(binding->CloneCount(), 2);
    DeleteTree(root);
}

} // namespace evaluator_test
