// The macro equation language: tokens, parse trees, building the operation tree, binding the
// references, evaluation and the depth cap.
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/macro_equation.h"
#include "hardware/macros/macro_operations.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/log_capture.h"

#include <cmath>

using namespace HardwareTest;

namespace {

// Writes a node as its text followed by its children in parentheses, and a leaf as its text alone,
// so "[1]*2+[2]" becomes "+(*([1],2),[2])". The form shows grouping that the infix text hides.
QString RenderParse(const EquationNode& node)
{
    if (node.children.empty())
        return node.text;
    QStringList children;
    for (const auto& child : node.children)
        children << RenderParse(*child);
    return node.text + QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The parse tree of the text, or "fail".
QString ParseTree(const QString& text)
{
    // Parse works on the tokens that Tokenize leaves in the same parser, so the two calls must
    // come in this order.
    EquationParser parser;
    parser.Tokenize(text);
    const std::unique_ptr<EquationNode> tree = parser.Parse();
    return tree ? RenderParse(*tree) : QStringLiteral("fail");
}

QString Repeated(const QString& part, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

} // namespace

// The rows show the kinds: 0 for parentheses, 1 for numbers, 2 for operators, 3 for a name called
// as a function, 4 for references and the remaining tokens. A minus joins the number after it at
// the start, after an operator or after an opening parenthesis; after an operand it is an
// operator, so "[1]-2" has three tokens.
TEST(MacroEquationTokens, SplitAtDelimitersWithNumbersAndExponents)
{
    const struct {
        const char* text;
        QStringList tokens;
        QList<int> kinds;
    } cases[] = {
        {"2x", {"2", "x"}, {1, 4}},
        {"x2", {"x2"}, {4}},
        {"1.5e-3*[2]", {"1.5e-3", "*", "[2]"}, {1, 2, 4}},
        {"2E+3", {"2E+3"}, {1}},
        {"-3*[1]", {"-3", "*", "[1]"}, {1, 2, 4}},
        {"[1]*-2", {"[1]", "*", "-2"}, {4, 2, 1}},
        {"[1]-2", {"[1]", "-", "2"}, {4, 2, 1}},
        {"2-3", {"2", "-", "3"}, {1, 2, 1}},
        {"(-2)", {"(", "-2", ")"}, {0, 1, 0}},
        {"sqrt([1]) - .5", {"sqrt", "(", "[1]", ")", "-", ".5"}, {3, 0, 4, 0, 2, 1}},
        {"a;b", {"a", ";", "b"}, {4, 4, 4}},
        {"[1]^2%3/4", {"[1]", "^", "2", "%", "3", "/", "4"}, {4, 2, 1, 2, 1, 2, 1}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EquationParser parser;
        parser.Tokenize(QLatin1String(row.text));
        QStringList texts;
        QList<int> kinds;
        for (const auto& token : parser.tokens) {
            texts << token->text;
            kinds << token->kind;
        }
        EXPECT_EQ(texts, row.tokens);
        EXPECT_EQ(kinds, row.kinds);
    }
}

// The name and the equals sign are consumed up front: position 2 is the first token after them,
// and the tree holds only the right-hand side.
TEST(MacroEquationTokens, LeadingAssignmentNamesATargetOnly)
{
    EquationParser parser;
    parser.Tokenize(QStringLiteral("y = [1]/1000"));
    EXPECT_EQ(parser.target, QStringLiteral("y"));
    EXPECT_EQ(parser.position, 2);
    const std::unique_ptr<EquationNode> tree = parser.Parse();
    ASSERT_TRUE(tree);
    EXPECT_EQ(RenderParse(*tree), QStringLiteral("/([1],1000)"));
}

// Operators of equal rank group to the right, so 8-4-2 is 8-(4-2). A leading minus belongs to a
// number literal only, which is why "-3*[1]" parses and "-[1]" does not. Names keep the case they
// were typed in.
TEST(MacroEquationTrees, PrecedenceGroupingAndFailures)
{
    const struct {
        const char* text;
        const char* tree;
        const char* log;
    } cases[] = {
        {"[1]*2+[2]", "+(*([1],2),[2])", nullptr},
        {"2*([1]+[2])", "*(2,+([1],[2]))", nullptr},
        {"8-4-2", "-(8,-(4,2))", nullptr},
        {"8/4/2", "/(8,/(4,2))", nullptr},
        {"[1]^2^3", "^([1],^(2,3))", nullptr},
        {"-3*[1]", "*(-3,[1])", nullptr},
        {"[1]*-2", "*([1],-2)", nullptr},
        {"[1]-2", "-([1],2)", nullptr},
        {"SQRT([1])", "SQRT([1])", nullptr},
        {"limit([1], 0, 10) + 1", "+(limit([1],0,10),1)", nullptr},
        {"((([1])))", "[1]", nullptr},
        {"y = -[1]", "fail", "Failed to build tree from infix"},
        {"2 3", "fail", "Failed to build tree from infix"},
        {"2x", "fail", "Failed to build tree from infix"},
        {"[1]+", "fail", "Failed to build tree:2"},
        {"sqrt()", "fail", "Failed to build tree:1"},
        {"([1]+)", "fail", "Failed to build tree"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        TestSupport::LogCapture log;
        EXPECT_EQ(ParseTree(QLatin1String(row.text)), QLatin1String(row.tree));
        // Rows that parse carry a null log, so for them only the tree is compared.
        if (row.log) {
            EXPECT_TRUE(log.Has(QLatin1String(row.log)));
        }
    }
}

// Parentheses, nested calls and operator chains are all limited by MaxDepth. Exactly that many
// parentheses still parse, and they leave no nodes of their own in the tree.
TEST(MacroEquationTrees, NestingBeyondTheCapFails)
{
    const int cap = EquationParser::MaxDepth;
    EXPECT_EQ(ParseTree(Repeated(QStringLiteral("("), cap) + QStringLiteral("[1]") +
                        Repeated(QStringLiteral(")"), cap)),
              QStringLiteral("[1]"));
    TestSupport::LogCapture log;
    // Deep enough to exhaust the stack of a parser without a cap.
    EXPECT_EQ(ParseTree(Repeated(QStringLiteral("("), 100000) + QStringLiteral("[1]")),
              QStringLiteral("fail"));
    EXPECT_TRUE(log.Has(QStringLiteral("Failed to build tree")));
    // One call more than the cap is already refused, although the text is short and well formed.
    EXPECT_EQ(ParseTree(Repeated(QStringLiteral("sqrt("), cap + 1) + QStringLiteral("1")),
              QStringLiteral("fail"));
    // Operators chain to the right, so a long sum is a tall tree.
    EXPECT_EQ(ParseTree(Repeated(QStringLiteral("1+"), 100000) + QStringLiteral("1")),
              QStringLiteral("fail"));
    // With cap-2 additions the chain is cap-2 operator nodes deep plus the final number, which
    // stays within the cap.
    EXPECT_NE(ParseTree(Repeated(QStringLiteral("1+"), cap - 2) + QStringLiteral("1")),
              QStringLiteral("fail"));
}

// Builds sensors around one equation under test. Measurement 9 reads the others by id, and no
// measurement 3 exists, so [3] serves as a reference that cannot be bound.
class MacroEquationTest : public SensorFixture {
protected:
    // Measurements 1 and 2 read doubles, 5 is a constant 10 and 9 is the equation.
    VarnicSensor& EquationSensor(const QString& equation)
    {
        // The equation lands inside an XML attribute, hence the escaping. With a single arg call,
        // a percent sign in the equation itself, as in "[5]%4", is inserted as it stands and not
        // taken for a place marker.
        sensors.push_back(
            Sensor(QStringLiteral("<Sensor ID=\"500\">"
                                  "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"8\"/>"
                                  "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"8\"/>"
                                  "<Measurement ID=\"5\" Type=\"Constant\" Value=\"10\"/>"
                                  "<Measurement ID=\"9\" Equation=\"%1\"/></Sensor>")
                       .arg(equation.toHtmlEscaped())));
        // The fixture owns the sensor, so the reference stays good until the test ends, even when
        // later calls make the vector grow.
        return *sensors.back();
    }
    // Both lookups are dereferenced unchecked, so the id must be one the datasheet declares: 1, 2,
    // 5 or 9.
    static VarnicMeasurementMacro& MacroOf(VarnicSensor& sensor, int id)
    {
        return *sensor.FindMeasurementById(id)->GetMacro();
    }
    std::vector<std::unique_ptr<VarnicSensor>> sensors;
};

// The inputs are [1] = 3, [2] = 4 and [5] = 10. Right grouping shows in the values too: 2^3^2 is
// 2^9 = 512 and 8/4/2 is 8/2 = 4. The remainder takes the sign of its left operand, so -7%4 is -3.
TEST_F(MacroEquationTest, EvaluatesOverTheSensorsMeasurements)
{
    const struct {
        const char* equation;
        double value;
    } cases[] = {
        {"[1]*2+[2]", 3 * 2 + 4},
        {"2*([1]+[2])", 14},
        {"8-4-2", 6},
        {"8/4/2", 4},
        {"2^3^2", 512},
        {"[1]^2^1", 9},
        {"-3*[1]", -9},
        {"[1]*-2", -6},
        {"[1]-2", 1},
        {"y = [1]/1000", 0.003},
        {"SQRT([2])", 2},
        {"sqrt([2])", 2},
        {"[5]%4", 2},
        {"-7%4", -3},
        {"1.5e-3*[5]", 0.015},
        {"[1]*[5] - .5", 29.5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.equation);
        VarnicSensor& sensor = EquationSensor(QLatin1String(row.equation));
        StreamRecorder stream(*sensor.FindMeasurementById(9));
        ResetMacros(sensor.Macros());
        // Two eight-byte fields make one record, so exactly one point is expected from the
        // equation.
        const double record[] = {3.0, 4.0};
        sensor.ProcessRawData(reinterpret_cast<const quint8*>(record), sizeof record, false);
        ASSERT_EQ(stream.Values().size(), 1);
        // Results such as 0.003 have no exact binary form, so the comparison allows for rounding
        // in the last places.
        EXPECT_DOUBLE_EQ(stream.Values()[0], row.value);
    }
}

// Covers equations refused while parsing or while building operations. Each logs its specific
// cause and then a general message quoting the equation.
TEST_F(MacroEquationTest, FailuresLeaveTheMeasurementWithoutAnEquation)
{
    const struct {
        const char* equation;
        const char* log;
    } cases[] = {
        {"foo([1])", "Unrecognized operator/function 'foo'"},
        {"x2+1", "Variable 'x2' does not start with '['"},
        {"y = -[1]", "Failed to build tree from infix"},
        {"2 3", "Failed to build tree from infix"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.equation);
        TestSupport::LogCapture log;
        VarnicSensor& sensor = EquationSensor(QLatin1String(row.equation));
        EXPECT_TRUE(log.Has(QLatin1String(row.log)));
        EXPECT_TRUE(log.Has(QStringLiteral("Failed to parse macro equation '%1'")
                                .arg(QLatin1String(row.equation))));
        // The macro drops the equation altogether here, unlike an unknown measurement id, which
        // leaves an equation object without a tree.
        EXPECT_FALSE(MacroOf(sensor, 9).HasEquation());
        StreamRecorder stream(*sensor.FindMeasurementById(9));
        // A valid record is still fed through, to show that the measurement stays silent and
        // raises no point.
        const double record[] = {3.0, 4.0};
        sensor.ProcessRawData(reinterpret_cast<const quint8*>(record), sizeof record, false);
        EXPECT_TRUE(stream.Points().isEmpty());
    }
}

// These equations parse, but a reference finds no measurement when it is bound. One failed
// reference discards the whole tree and the inputs, even when another, such as [1], exists.
TEST_F(MacroEquationTest, AMissingMeasurementDropsTheTree)
{
    const struct {
        const char* equation;
        const char* log;
    } cases[] = {
        {"[1]+[3]", "Failed to find measurement id 3"},
        // Past the range of an id: nothing overflows, and no measurement is named.
        {"[99999999999]+1", "Failed to find measurement id 99999999999"},
        {"[99999999999999999999999999]", "Failed to find measurement id 999999999999999999"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.equation);
        TestSupport::LogCapture log;
        VarnicSensor& sensor = EquationSensor(QLatin1String(row.equation));
        // For the longest reference the message shows fewer digits than were typed, since reading
        // stops before the number can overflow.
        EXPECT_TRUE(log.Has(QLatin1String(row.log))) << log.Texts().join('\n').toStdString();
        // Asserted first because the next checks dereference the equation, which must survive even
        // though its root is gone.
        ASSERT_TRUE(MacroOf(sensor, 9).equation);
        EXPECT_FALSE(MacroOf(sensor, 9).equation->root);
        EXPECT_TRUE(MacroOf(sensor, 9).equation->inputs.empty());
    }
}

// The whole path from datasheet to macro must refuse a tall tree, not just the parser on its own.
TEST_F(MacroEquationTest, DeepEquationsFailToParse)
{
    TestSupport::LogCapture log;
    const QString deep = Repeated(QStringLiteral("[1]+"), 5000) + QStringLiteral("[1]");
    VarnicSensor& sensor = EquationSensor(deep);
    EXPECT_FALSE(MacroOf(sensor, 9).HasEquation());
    // The message quotes an equation of some 20,000 characters, so only its beginning is matched.
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Failed to parse macro equation '[1]+[1]+")));
}

// An operation holds at most four children. The same unknown [3] is fatal as the first argument
// and harmless as the fifth, because dropped arguments never reach binding.
TEST_F(MacroEquationTest, AFifthArgumentIsNotKept)
{
    VarnicSensor& sensor = EquationSensor(QStringLiteral("combine([3],[1],[2],[5],[1])"));
    const VarnicMacroCalc& calc = *MacroOf(sensor, 9).equation;
    ASSERT_TRUE(calc.root == nullptr) << "[3] names no measurement";

    VarnicSensor& kept = EquationSensor(QStringLiteral("combine([1],[2],[5],[1],[3])"));
    const VarnicMacroCalc& keptCalc = *MacroOf(kept, 9).equation;
    ASSERT_TRUE(keptCalc.root) << "the reference in the dropped argument is not bound";
    EXPECT_EQ(keptCalc.root->childCount, 4);
    // Inputs are counted per reference, not per measurement: [1] appears twice among the four kept
    // arguments and is entered twice.
    EXPECT_EQ(keptCalc.inputs.size(), 4u);
}

// The later reference in the equation sets the time, so swapping the operands of [1]+[2] changes
// it from 7 to 5. Constants are passed over, and with no time-carrying input the caller's own x
// stays.
TEST_F(MacroEquationTest, ThePointCarriesTheLastTimeCarryingInputsTime)
{
    const struct {
        const char* equation;
        double x;
    } cases[] = {
        {"[1]+[2]", 7.0}, {"[2]+[1]", 5.0}, {"[1]+[5]", 5.0}, {"[5]*2", 3.0}, {"2*3", 3.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.equation);
        VarnicSensor& sensor = EquationSensor(QLatin1String(row.equation));
        // Inputs are set by hand, because measurements read from one record could not show which
        // of them supplied the time.
        MacroOf(sensor, 1).x = 5.0;
        MacroOf(sensor, 1).valid = true;
        MacroOf(sensor, 2).x = 7.0;
        MacroOf(sensor, 2).valid = true;
        // The constant gets a time of its own, 9, so that wrongly using it would show in the
        // result.
        MacroOf(sensor, 5).x = 9.0;
        MacroOf(sensor, 5).valid = true;
        double x = 3.0;
        double y = 0.0;
        ASSERT_TRUE(MacroOf(sensor, 9).equation->Evaluate(x, y));
        EXPECT_EQ(x, row.x);
    }
}

// One invalid input is enough to fail the evaluation. The caller's x and y act as both input and
// output, so neither may be touched until the result is known to be good.
TEST_F(MacroEquationTest, AFailedEvaluationLeavesThePointUnchanged)
{
    VarnicSensor& sensor = EquationSensor(QStringLiteral("[1]+[2]"));
    MacroOf(sensor, 1).valid = true;
    MacroOf(sensor, 2).valid = false;
    double x = 3.0;
    double y = 4.0;
    EXPECT_FALSE(MacroOf(sensor, 9).equation->Evaluate(x, y));
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);
}

// Both answers come from the operations in the tree. A change filter may skip samples, so it is
// not periodic, yet its points still belong to single instants; a derivative spans two samples, so
// it is not instantaneous.
TEST_F(MacroEquationTest, PeriodicAndInstantaneousFollowTheTree)
{
    EXPECT_TRUE(MacroOf(EquationSensor(QStringLiteral("[1]+[2]")), 9).IsPeriodic());
    EXPECT_FALSE(MacroOf(EquationSensor(QStringLiteral("chgfilter(1,[1])")), 9).IsPeriodic());
    EXPECT_TRUE(MacroOf(EquationSensor(QStringLiteral("chgfilter(1,[1])")), 9).IsInstantaneous());
    EXPECT_FALSE(MacroOf(EquationSensor(QStringLiteral("deriv([1])")), 9).IsInstantaneous());
    EXPECT_FALSE(MacroOf(EquationSensor(QStringLiteral("[1]+[3]")), 9).IsPeriodic())
        << "without a tree";
}
