/*
 * Exercises a calculator expression through its whole life: analysis, binding to data sources,
 * evaluation by row or at one value, and release of its source. Evaluating by row takes a fixed
 * order of calls: Analyze with prepare set, BindIdentity, then SetInputColumns to tie each input
 * to a column of the reader. The evaluating calls return a status, with 0 for success, and hand
 * the value back through a reference. A line with several data calls is split into hidden
 * expressions with sources of their own, which the parent then reads as its inputs. Unanalysed
 * leaves the analysis to the test, while Bound delivers an expression that already has its
 * identity, inputs and source.
 */
#include "calculator/evaluation/function_call.h"
#include "calculator/parser/internal_expression.h"
#include "calculator/parser/scoped_expression.h"
#include "data/bundles/curve_fit_function.h"
#include "data/repository/data_interfaces.h"

#include "tests/calculator/expressions/expression_fixture.h"

#include <cmath>

namespace expression_test {

using ExpressionObjects = ExpressionFixture;

// Follows one expression through its states. Before analysis the three evaluating calls return 3;
// once prepared and mapped, rows of the reader return 0; a row outside it or a null reader returns
// 4.
TEST_F(ExpressionObjects, RowsAreEvaluatedOnlyWhenPreparedAndInRange)
{
    std::unique_ptr<ZCalcExpression> expression = Unanalysed("2*[A]+1");
    ColumnReader reader;
    // The outer list holds columns and the inner one rows, so columns[0][row] is what [A] reads
    // once its input is mapped to column 0.
    reader.columns = {{1.5, -2.0, 10.0}};
    reader.rows = 3;
    ZCalculationSupport::ZCalculationValuePair values;
    EXPECT_EQ(expression->ValueAtIndex(QUuid(), 0, &reader, false, values), 3);
    ZDataValue single;
    EXPECT_EQ(expression->ValueAtX(ZDataValue(1.0), single), 3);
    EXPECT_EQ(expression->ValueWithParameters(ZDataValue(1.0), nullptr, single), 3);

    ZCalcChecker checker;
    // The last argument asks for preparation. With false the formula would be classified only, and
    // the row calls below could not deliver values.
    expression->Analyze(checker, nullptr, nullptr, true);
    EXPECT_TRUE(expression->IsPrepared());
    expression->BindIdentity(QUuid::createUuid(), false);
    ASSERT_EQ(expression->Inputs().size(), 1u);
    EXPECT_EQ(expression->Inputs()[0].sourceId, idA);
    // One entry per input, in the order of Inputs(). The column is a position in the reader, so
    // the rows 1.5, -2 and 10 come out as 4, -3 and 21.
    std::vector<ZCalcSourceInput> columns(1);
    columns[0].column = 0;
    expression->SetInputColumns(columns);

    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(expression->ValueAtIndex(QUuid(), row, &reader, false, values), 0) << row;
        EXPECT_DOUBLE_EQ(values.second.ToDouble(), 2 * reader.columns[0][std::size_t(row)] + 1);
        // Without an independent column the row number counts from 1.
        EXPECT_DOUBLE_EQ(values.first.ToDouble(), row + 1.0);
    }
    // Row 3 is one past the last of three rows and -1 lies before the first. The null reader is
    // paired with row 0, so that the row cannot be the reason for its 4.
    const struct {
        int row;
        bool withReader;
    } outside[] = {{3, true}, {-1, true}, {0, false}};
    for (const auto& c : outside) {
        EXPECT_EQ(expression->ValueAtIndex(QUuid(), c.row, c.withReader ? &reader : nullptr, false,
                                           values),
                  4)
            << c.row;
    }
}

TEST_F(ExpressionObjects, ConstantValueAfterPreparedAnalysis)
{
    std::unique_ptr<ZCalcExpression> expression = Unanalysed("2*π");
    ZCalcChecker checker;
    EXPECT_TRUE(expression->Analyze(checker, nullptr, nullptr, true));
    // Compared without a tolerance, because doubling a floating point number only raises its
    // exponent and loses no digits.
    EXPECT_EQ(expression->Status().constantValue, 6.283185307179586);
    // Starts as false so that the check below passes only if IsConstant writes to it.
    bool valid = false;
    EXPECT_TRUE(expression->IsConstant(&valid));
    EXPECT_TRUE(valid);
    ZDataValue value;
    ASSERT_EQ(expression->ValueAtX(ZDataValue(0.0), value), 0);
    EXPECT_EQ(value.ToDouble(), 6.283185307179586);

    // Without prepare the check still classifies, but nothing is evaluated.
    std::unique_ptr<ZCalcExpression> unprepared = Unanalysed("2*π");
    // Analyze returns false here although the status code is 0, so its result alone does not mean
    // that the formula is wrong.
    EXPECT_FALSE(unprepared->Analyze(checker, nullptr, nullptr, false));
    EXPECT_EQ(unprepared->Status().statusCode, 0);
    EXPECT_EQ(unprepared->Status().constantValue, 0.0);
    EXPECT_FALSE(unprepared->IsPrepared());
}

// A formula evaluated at a value, as a model range and a user fit evaluate it: a result without a
// value (empty or imaginary) is NaN, a zero stays zero.
TEST_F(ExpressionObjects, AValueAtXWithoutValueIsNaN)
{
    // Logarithms and roots of negative numbers, 0/0 and an arcsine outside -1 to 1 have no real
    // value, and sqrt([A])+1 shows that this carries through an addition. ln(1) and 5*0 are true
    // zeros and must stay apart from them.
    const struct {
        const char* text;
        double x;
        double value; // NaN: no value
    } cases[] = {
        {"ln([A])", -1.0, NAN},      {"ln([A])", 1.0, 0.0},     {"sqrt([A])+1", -4.0, NAN},
        {"sqrt([A])", -4.0, NAN},    {"sqrt([A])+1", 4.0, 3.0}, {"sin([A]/0)", 0.0, NAN},
        {"arcsin([A])", 28.0, NAN}, {"[A]*0", 5.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.x);
        // Bound to its source, so that [A] reads the value given.
        std::unique_ptr<ZCalcExpression> expression = Bound(c.text);
        ASSERT_TRUE(expression->IsPrepared());
        // The formulas have no fit parameters, so an empty list is enough for ValueWithParameters
        // to agree with ValueAtX.
        const std::vector<CurveFitParameter> parameters;
        ZDataValue atX;
        ZDataValue withParameters;
        // Both calls return 0 even where the result is NaN. A caller therefore has to test the
        // number itself and cannot rely on the status.
        ASSERT_EQ(expression->ValueAtX(ZDataValue(c.x), atX), 0);
        ASSERT_EQ(expression->ValueWithParameters(ZDataValue(c.x), &parameters, withParameters),
                  0);
        for (const ZDataValue& value : {atX, withParameters}) {
            EXPECT_EQ(value.Kind(), ZDataValue::KindReal);
            const double number = value.number;
            // NaN compares unequal even to itself, so an equality check could not confirm it.
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(number)) << number;
            else
                EXPECT_EQ(number, c.value);
        }
    }
}

// Two data calls in one line each become a hidden expression with its own source; a single call
// that holds the only data references stays in the parent.
TEST_F(ExpressionObjects, DataSetCallsOfDataGetHiddenExpressions)
{
    struct Case {
        const char* text;
        int internals;
        // The long name joins the target's name and the function's name, so a line without a
        // target has two underscores in a row, as in internal__derivative_.
        const char* prefix;
        // With these formulas 5 goes with an assignment and 2 with a bare expression, whether or
        // not calls are split off.
        int expressionClass;
        // Read through hidden sources, the calls read calculations (0x21) and several sources
        // (0x10), and through them what their arguments read: other sources (0x1) and time
        // (0x5), in the high kinds.
        uint32_t dataKinds;
    } cases[] = {
        {"y = derivative(5,[A],[T]) + derivative(5,[B],[T])", 2, "internal_y_derivative_", 5,
         0x350031u},
        {"derivative(5,[A],[T]) - derivative(5,[B],[T])", 2, "internal__derivative_", 2,
         0x350031u},
        // The only data reference sits in the one call: its argument is read directly.
        {"y = derivative(5,[A],[T])", 0, "", 5, 0x150015u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<ZCalcExpression> expression = Bound(c.text);
        ASSERT_EQ(expression->InternalExpressionCount(), c.internals);
        // Checked again with the hidden expressions, the line still reads data.
        EXPECT_EQ(expression->Status().statusCode, 0);
        EXPECT_EQ(expression->Status().expressionClass, c.expressionClass);
        // In 0x350031 the low half is 0x21 | 0x10 = 0x31, and the high half adds the 0x5 of time
        // to that, giving 0x35. In the unsplit case both halves are 0x10 | 0x5 = 0x15, since the
        // parent reads the data itself.
        EXPECT_EQ(expression->Status().dataKinds, c.dataKinds)
            << std::hex << expression->Status().dataKinds;
        std::vector<QUuid> hidden;
        for (int i = 0; i < c.internals; ++i) {
            ZCalcInternalExpression* internal = expression->InternalExpression(i);
            // A hidden expression's identity is also the id of its source, so the source is found
            // by the same lookup as a visible one.
            ZData::IDataSource* source = FindSource(internal->Identity());
            ASSERT_NE(source, nullptr);
            EXPECT_TRUE(source->GetLongName().startsWith(QLatin1String(c.prefix))) << source->GetLongName().toStdString();
            EXPECT_FALSE(source->IsVisible());
            EXPECT_TRUE(source->IsHidden());
            // The cast is needed to reach the expression pointer that the source was given, which
            // has to be this very hidden expression.
            auto* fake = dynamic_cast<TestSupport::FakeCalculationMeasurement*>(source);
            ASSERT_NE(fake, nullptr);
            EXPECT_EQ(fake->expression, internal);
            // The argument's data and the independent time are the hidden expression's inputs.
            ASSERT_EQ(internal->Inputs().size(), 2u);
            // Time comes second, after the argument's data. Code that maps columns by position, as
            // HiddenExpressionEvaluatesItsCall does, depends on this order.
            EXPECT_EQ(internal->Inputs()[1].sourceId, idT);
            hidden.push_back(internal->Identity());
        }
        // Both calls use the same function and share a prefix, so the rest of the name must tell
        // them apart. The parent's inputs are now the two hidden sources in the order of the
        // calls, and no longer A, B and T.
        if (c.internals == 2) {
            EXPECT_NE(FindSource(hidden[0])->GetLongName(), FindSource(hidden[1])->GetLongName());
            ASSERT_EQ(expression->Inputs().size(), 2u);
            EXPECT_EQ(expression->Inputs()[0].sourceId, hidden[0]);
            EXPECT_EQ(expression->Inputs()[1].sourceId, hidden[1]);
        } else {
            // Without a split the parent keeps the data and time as its own two inputs and holds
            // the binding of the one call itself.
            ASSERT_EQ(expression->Inputs().size(), 2u);
            EXPECT_EQ(expression->Inputs()[0].sourceId, idA);
            EXPECT_NE(expression->SingleTransformBinding(), nullptr);
        }
        // The ids are copied out first, because the expression can no longer be asked once it is
        // destroyed. Destroying it must take its own source and the hidden ones out of the
        // repository.
        const QUuid own = expression->Identity();
        ASSERT_NE(FindSource(own), nullptr);
        expression.reset();
        EXPECT_EQ(FindSource(own), nullptr);
        for (const QUuid& id : hidden)
            EXPECT_EQ(FindSource(id), nullptr);
    }
}

// The driver's parse already bound the calls; a second analysis keeps them and their meaning.
TEST_F(ExpressionObjects, AnalysingABoundTreeAgainKeepsItsCalls)
{
    std::unique_ptr<ZCalcExpression> parsed =
        Parse("y = 2*derivative(5,[A],[T]) + smooth(5,[B])");
    ASSERT_EQ(parsed->BoundTransformCount(), 2);
    // A copy and not a reference, since the second Analyze works on the same status and would
    // otherwise be compared with itself.
    const ExpressionStatus first = parsed->Status();
    ZCalcChecker checker;
    parsed->Analyze(checker, nullptr, nullptr, true);
    EXPECT_EQ(parsed->BoundTransformCount(), 2);
    EXPECT_EQ(parsed->Status().statusCode, first.statusCode);
    EXPECT_EQ(parsed->Status().expressionClass, first.expressionClass);
    EXPECT_EQ(parsed->Status().dataKinds, first.dataKinds);
    EXPECT_EQ(parsed->Status().flags, first.flags);
    EXPECT_EQ(parsed->Status().smoothSpan, 5);
}

// Evaluates a hidden expression on its own first, then the parent with the hidden results supplied
// as plain columns.
TEST_F(ExpressionObjects, HiddenExpressionEvaluatesItsCall)
{
    std::unique_ptr<ZCalcExpression> expression =
        Bound("y = smooth(5,[A]) + smooth(5,[B])");
    ASSERT_EQ(expression->InternalExpressionCount(), 2);
    ZCalcInternalExpression* internal = expression->InternalExpression(0);
    // Only input 0, the data to be smoothed, gets a column. The time input keeps its default, so
    // the independent value is the row number counted from 1.
    std::vector<ZCalcSourceInput> columns(internal->Inputs().size());
    columns[0].column = 0;
    internal->SetInputColumns(columns);
    ColumnReader reader;
    // The values equal the row numbers counted from 1, so the data is the line y = x. That is why
    // the loop can compare the smoothed value directly with the independent one.
    reader.columns = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    reader.rows = 9;
    // A smoothing of five points over a straight line gives the line back in the middle.
    bool any = false;
    for (int row = 0; row < reader.rows; ++row) {
        ZCalculationSupport::ZCalculationValuePair values;
        const int status = internal->ValueAtIndex(QUuid(), row, &reader, false, values);
        ASSERT_LE(status, 1) << row;
        // A row may return 1 instead of a value. The flag set here makes the test fail if no row
        // was compared at all.
        if (status == 0) {
            any = true;
            EXPECT_NEAR(values.second.ToDouble(), values.first.ToDouble(), 1e-9) << row;
        }
    }
    EXPECT_TRUE(any);
    // The parent reads each call's result as the column of its hidden source.
    std::vector<ZCalcSourceInput> parentColumns(expression->Inputs().size());
    ASSERT_EQ(parentColumns.size(), 2u);
    parentColumns[0].column = 0;
    parentColumns[1].column = 1;
    expression->SetInputColumns(parentColumns);
    ColumnReader hidden;
    // Each column stands for the result of one call, so the parent only has to add: 1.5 + 10 =
    // 11.5 and 2.5 + 20 = 22.5.
    hidden.columns = {{1.5, 2.5}, {10.0, 20.0}};
    hidden.rows = 2;
    for (int row = 0; row < hidden.rows; ++row) {
        ZCalculationSupport::ZCalculationValuePair values;
        ASSERT_EQ(expression->ValueAtIndex(QUuid(), row, &hidden, false, values), 0);
        EXPECT_DOUBLE_EQ(values.second.ToDouble(), hidden.columns[0][std::size_t(row)] +
                                                       hidden.columns[1][std::size_t(row)]);
    }
    // The hidden expression answers for its parent where it has no data of its own.
    EXPECT_TRUE(internal->IsValid(false));
    EXPECT_EQ(internal->GetCode(), expression->Status().statusCode);
    EXPECT_EQ(internal->ResultClass(), expression->ResultClass());
    // Starts at 0 so that the -1 expected below must have been written by GetPosition.
    int scope = 0;
    EXPECT_EQ(internal->GetPosition(scope), -1);
    EXPECT_EQ(scope, -1);
    EXPECT_TRUE(internal->GetText(0x8).isEmpty());
    // A hidden expression reports no tree although it evaluates, so HasTree cannot be used to
    // decide whether it is able to give values.
    EXPECT_FALSE(internal->HasTree());
}

TEST_F(ExpressionObjects, OnlyAngleDependentExpressionsFollowTheDegreesSetting)
{
    const struct {
        const char* text;
        bool affected;
        bool valueChanged;
    } cases[] = {
        {"sin(30)", true, true},
        {"2*3", false, false},
        {"k = cos(60)", true, true},
    };
    ZCalcExpressionSettings degrees;
    degrees.useDegrees = true;
    // Set along with the degrees to show that ApplySettings takes over the angle unit but not the
    // decimal mark.
    degrees.decimalComma = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<ZCalcExpression> expression = Unanalysed(c.text);
        ZCalcChecker checker;
        expression->Analyze(checker, nullptr, nullptr, true);
        const double before = expression->Status().constantValue;
        // Both flags start as the opposite of what is expected, so a call that left one unwritten
        // would fail.
        bool affected = !c.affected;
        bool changed = !c.valueChanged;
        EXPECT_EQ(expression->ApplySettings(degrees, true, &affected, &changed), c.affected);
        EXPECT_EQ(affected, c.affected);
        EXPECT_EQ(changed, c.valueChanged);
        EXPECT_TRUE(expression->Settings().useDegrees);
        EXPECT_FALSE(expression->Settings().decimalComma) << "the typed decimal mark stays";
        if (c.affected) {
            // The setting itself is stored in each case, but for these formulas the option and the
            // constant value change only where an angle function is used.
            EXPECT_EQ(expression->Options(), 1);
            EXPECT_NE(expression->Status().constantValue, before);
        } else {
            EXPECT_EQ(expression->Options(), 0);
            EXPECT_EQ(expression->Status().constantValue, before);
        }
    }
    std::unique_ptr<ZCalcExpression> sine = Unanalysed("sin(30)");
    ZCalcChecker checker;
    sine->Analyze(checker, nullptr, nullptr, true);
    sine->ApplySettings(degrees, false, nullptr, nullptr);
    // With degrees sin(30) is 0.5. The tolerance covers the rounding of the conversion to radians.
    // The two result pointers may be null, as in the call above.
    EXPECT_NEAR(sine->Status().constantValue, 0.5, 1e-12);

    // The third setting alone is stored and reported as a change.
    ZCalcExpressionSettings withTM;
    withTM.usesTM = true;
    std::unique_ptr<ZCalcExpression> plain = Unanalysed("2*3");
    bool affected = true;
    // Here the return value and the affected flag part ways: the call reports a change because a
    // setting was stored, yet the value of 2*3 does not depend on it.
    EXPECT_TRUE(plain->ApplySettings(withTM, false, &affected, nullptr));
    EXPECT_FALSE(affected);
    EXPECT_TRUE(plain->Settings().usesTM);
}

// A recorder of the changed events of one expression.
class ChangeRecorder : public ZEventHandlerHost {
public:
    void OnChanged(ZCalculationSupport::ICalculationExpression*,
                   ZCalculationSupport::ZExpressionChangedEventArgs& args)
    {
        // The fields are copied out because args is only lent for the duration of the call.
        reasons.push_back(args.reason);
        flags.push_back({args.flagA, args.flagB});
    }
    // Both lists grow together, so reasons[i] and flags[i] describe the same event.
    std::vector<int> reasons;
    std::vector<std::pair<bool, bool>> flags;
};

TEST_F(ExpressionObjects, HiddenExpressionsTakeTheDegreesSettingAndAnnounceIt)
{
    std::unique_ptr<ZCalcExpression> expression =
        Bound("y = derivative(5,sin([A]),[T]) + derivative(5,[B],[T])");
    ASSERT_EQ(expression->InternalExpressionCount(), 2);
    ChangeRecorder recorder;
    // Only the first hidden expression is observed, the one that contains the sine, so the events
    // counted below are its own.
    expression->InternalExpression(0)->changedEvent.AddDelegate(&recorder,
                                                               &ChangeRecorder::OnChanged);
    ZCalcExpressionSettings degrees;
    degrees.useDegrees = true;
    // The angle is read inside the hidden expression; the parent reads that one like a column.
    EXPECT_EQ(expression->InternalExpression(0)->Flags() & 0x8u, 0x8u);
    EXPECT_EQ(expression->Status().flags & 0x8u, 0u);
    bool affected = true;
    // The parent reports itself unaffected, yet it still has to pass the setting down. A caller
    // cannot conclude from false that nothing below it changed.
    EXPECT_FALSE(expression->ApplySettings(degrees, true, &affected, nullptr));
    EXPECT_FALSE(affected);
    // Both take the option, including the second, whose call contains no angle function.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(expression->InternalExpression(i)->Options(), 1) << i;
    // Exactly one event is expected for one change of settings. The assertion also guards the
    // access to element 0 below.
    ASSERT_EQ(recorder.reasons.size(), 1u);
    EXPECT_EQ(recorder.reasons[0], 4);
    EXPECT_EQ(recorder.flags[0], std::make_pair(false, true));
}

TEST_F(ExpressionObjects, EqualReferencesShareOneInput)
{
    // Inputs are counted by source and not by mention: three uses of [A] give one input, and [B]
    // is recognised again even with [A] in between.
    const struct {
        const char* text;
        std::size_t inputs;
    } cases[] = {{"2*[A]+[A]*[A]", 1}, {"[A]+[B]", 2}, {"[B]-[A]+[B]", 2}, {"3", 0}};
    for (const auto& c : cases) {
        std::unique_ptr<ZCalcExpression> expression = Bound(c.text);
        EXPECT_EQ(expression->Inputs().size(), c.inputs) << c.text;
    }
}

TEST_F(ExpressionObjects, CalculatedSourceFollowsTheExpressionCategory)
{
    // The type of the source follows from the formula: a constant is an immediate calculation, a
    // formula that reads data is a data calculation, and a braced range is a model range.
    const struct {
        const char* text;
        int32_t type;
    } cases[] = {{"c = 2", DataSourceType::ImmediateCalculation},
                 {"y = 2*[A]", DataSourceType::DataCalculation},
                 {"m = {0 .. 10; 11}", DataSourceType::ModelRange}};
    for (const auto& c : cases) {
        std::unique_ptr<ZCalcExpression> expression = Bound(c.text);
        ZData::IDataSource* source = FindSource(expression->Identity());
        ASSERT_NE(source, nullptr) << c.text;
        EXPECT_EQ(source->GetSourceType(), c.type) << c.text;
        EXPECT_EQ(expression->Target()->sourceId, expression->Identity());
        EXPECT_EQ(source->GetLongName(), QString::fromStdString(expression->Target()->name));
    }
    // Unregistered, the source is only made.
    std::unique_ptr<ZCalcExpression> loose = Unanalysed("z = 4*[B]");
    ZCalcChecker checker;
    loose->Analyze(checker, nullptr, nullptr, true);
    // The order matters. The source exists after this call, but Identity stays null until
    // IdentityFromSource takes the id from it; only then do the repository and the target symbol
    // agree on that id.
    EXPECT_TRUE(loose->CreateCalculatedSource(false));
    EXPECT_NE(loose->CalculatedSource(), nullptr);
    EXPECT_TRUE(loose->Identity().isNull());
    EXPECT_TRUE(loose->IdentityFromSource());
    EXPECT_EQ(FindSource(loose->Identity()), loose->CalculatedSource());
    EXPECT_EQ(loose->Target()->sourceId, loose->Identity());
}

TEST_F(ExpressionObjects, ResultAndSourceClasses)
{
    // flags, data kinds, result class
    const struct {
        uint32_t flags;
        uint32_t kinds;
        int result;
    } cases[] = {
        {0x0, 0x0, 4},         {0x2, 0x1, 7},        {0x0, 0x80009, 3},   {0x40, 0x1, 1},
        {0x400000, 0x800001, 2}, {0x400000, 0x820001, 10}, {0x0, 0x820001, 2},
        {0x0, 0x40001, 7},       {0x0, 0x1, 10},
    };
    // The formula is irrelevant here, because the loop overwrites flags and kinds through the
    // reference that Status() returns.
    std::unique_ptr<ZCalcExpression> expression = Unanalysed("1");
    // Neither word decides alone. Kinds 0x1 give class 10, 7 or 1 with flags 0x0, 0x2 or 0x40, and
    // kinds 0x820001 give 10 with flag 0x400000 but 2 without it.
    for (const auto& c : cases) {
        expression->Status().flags = c.flags;
        expression->Status().dataKinds = c.kinds;
        EXPECT_EQ(expression->ResultClass(), c.result) << std::hex << c.flags << " " << c.kinds;
    }

    // With no class of its own, the class comes from the source's type.
    std::unique_ptr<ZCalcExpression> column = Bound("2*[A]");
    // Clearing the class forces the fallback. SourceClass(false) then reports the plain 0, while
    // true derives 2 for the data formula and, further down, 4 for the constant.
    column->Status().expressionClass = 0;
    EXPECT_EQ(column->SourceClass(false), 0);
    EXPECT_EQ(column->SourceClass(true), 2);
    std::unique_ptr<ZCalcExpression> constant = Bound("q = 7");
    constant->Status().expressionClass = 0;
    EXPECT_EQ(constant->SourceClass(true), 4);
}

// An assignment keeps its dependencies on the target symbol, while an expression without a target
// keeps a list of its own. This is why CollectDependencies returns false for the assignment
// although it depends on two symbols.
TEST_F(ExpressionObjects, DependenciesOfAssignmentsAndPlainExpressions)
{
    std::unique_ptr<ZCalcExpression> assignment = Unanalysed("y = a + b*a");
    ZCalcSymbol* y = assignment->Target();
    ASSERT_NE(y, nullptr);
    EXPECT_FALSE(assignment->CollectDependencies());
    EXPECT_EQ(y->definition, assignment->Root());
    ZCalcSymbolList list;
    assignment->DependencySymbols(list);
    // a occurs twice in the formula but is listed once, and the order is that of first appearance.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->name, "a");
    EXPECT_EQ(list.At(1)->name, "b");
    EXPECT_TRUE(assignment->HasDependencies());
    EXPECT_FALSE(assignment->HasDependencyList());

    std::unique_ptr<ZCalcExpression> plain = Unanalysed("a - c");
    EXPECT_TRUE(plain->CollectDependencies());
    EXPECT_TRUE(plain->HasDependencyList());
    std::unique_ptr<ZCalcExpression> number = Unanalysed("12");
    EXPECT_FALSE(number->CollectDependencies());
    EXPECT_FALSE(number->HasDependencies());

    ZCalcSymbol* a = UserSymbol("a");
    ZCalcSymbol* c = UserSymbol("c");
    // A symbol may not depend on itself. Adding a, which is already listed, still returns true but
    // adds nothing, so with the new c the count goes from 2 to 3.
    EXPECT_FALSE(ZCalcExpression::AddDependency(y, y));
    EXPECT_TRUE(ZCalcExpression::AddDependency(y, a));
    EXPECT_TRUE(ZCalcExpression::AddDependency(y, c));
    // Emptied before it is filled again, so that the symbols of the first query cannot be counted
    // twice.
    list.Clear();
    assignment->DependencySymbols(list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.At(0), c) << "a new dependency goes to the front";

    // Releasing the tree makes the target forget it and its list.
    assignment->ReleaseTree();
    EXPECT_EQ(y->definition, nullptr);
    EXPECT_EQ(y->list, nullptr);
    EXPECT_FALSE(assignment->HasTree());
}

TEST_F(ExpressionObjects, InvalidReferencesAreMarkedByTheirSymbolScope)
{
    // The two mentions of [A] are separate nodes that share one symbol, so marking that symbol has
    // to reach both.
    std::unique_ptr<ZCalcExpression> data = Unanalysed("2*[A]+[A]");
    ASTNodeList references;
    CollectNodesOfKind(data->Root(), ASTKind::Reference, ASTKind::Invalid, references);
    ASSERT_EQ(references.size(), 2u);
    ZCalcSymbol* source = references[0]->first.symbol;
    ASSERT_EQ(source->scopeId, 4);
    data->MarkReferenceInvalid(source, true);
    EXPECT_EQ(data->Status().statusCode, 33);
    for (ASTNode* reference : references) {
        EXPECT_EQ(reference->mark, ASTMark::Error);
        EXPECT_EQ(reference->first.symbol, source) << "kept";
    }
    // With false the nodes lose their symbol pointer. The text stays, so the reference can still
    // be named and looked up later.
    data->MarkReferenceInvalid(source, false);
    for (ASTNode* reference : references) {
        EXPECT_EQ(reference->first.symbol, nullptr);
        EXPECT_STREQ(reference->second.text, "[A]");
    }

    std::unique_ptr<ZCalcExpression> user = Unanalysed("w*2");
    // The root is the product, and its first operand is the node that refers to w.
    ZCalcSymbol* w = user->Root()->first.node->first.symbol;
    // For a user symbol the outcome differs from a data source: status 1 instead of 33, a flagged
    // node instead of an error, and the symbol is kept even with false.
    user->MarkReferenceInvalid(w, false);
    EXPECT_EQ(user->Status().statusCode, 1);
    EXPECT_EQ(user->Root()->first.node->mark, ASTMark::Flagged);
    EXPECT_EQ(user->Root()->first.node->first.symbol, w);
}

TEST_F(ExpressionObjects, IndependentInputAndRunReplacement)
{
    std::unique_ptr<ZCalcExpression> expression = Bound("[A]*[B]");
    ASSERT_EQ(expression->Inputs().size(), 2u);
    // Index 0 already belongs to an input, so only the independent column is recorded. Index 2
    // equals the number of inputs, and there the call appends a new one.
    expression->AddIndependentInput(0, idT, 5);
    EXPECT_EQ(expression->IndependentColumn(), 5);
    EXPECT_EQ(expression->Inputs().size(), 2u) << "an index in range adds nothing";
    expression->AddIndependentInput(2, idT, 5);
    ASSERT_EQ(expression->Inputs().size(), 3u);
    EXPECT_EQ(expression->Inputs()[2].independent, 1);
    EXPECT_EQ(expression->Inputs()[2].column, 5);

    // Removal checks the source as well as the index, so a stale index cannot drop another
    // source's input. When it succeeds, the independent column goes back to -1.
    expression->RemoveIndependentInput(2, idA, 5);
    EXPECT_EQ(expression->Inputs().size(), 3u) << "another source stays";
    expression->RemoveIndependentInput(2, idT, 5);
    EXPECT_EQ(expression->Inputs().size(), 2u);
    EXPECT_EQ(expression->IndependentColumn(), -1);

    const QUuid run = QUuid::createUuid();
    expression->ReplaceInputRun(0, idB, QUuid(), run);
    EXPECT_TRUE(expression->Inputs()[0].dataSetId.isNull()) << "input 0 reads A";
    expression->ReplaceInputRun(1, idB, QUuid(), run);
    EXPECT_EQ(expression->Inputs()[1].dataSetId, run);
    std::vector<ZCalcSourceInput> withRun;
    // Returns only the inputs that have a run set, here the second one.
    expression->InputsWithRun(withRun);
    ASSERT_EQ(withRun.size(), 1u);
    EXPECT_EQ(withRun[0].sourceId, idB);

    ZCalcSourceInput input;
    // After the removal the valid indices are 0 and 1, so 2 is just past the end. Input and
    // SetInput refuse a bad index by returning false.
    EXPECT_FALSE(expression->Input(2, input));
    EXPECT_FALSE(expression->SetInput(-1, input));
    EXPECT_TRUE(expression->Input(1, input));
    EXPECT_EQ(input.sourceId, idB);
}

TEST_F(ExpressionObjects, ConstructionForms)
{
    ZCalcExpressionSettings settings;
    settings.useDegrees = true;
    ExpressionStatus status;
    status.statusCode = 0;
    // Without a tree the status becomes 4, whether the third argument is a status record with code
    // 0 or the number 3.
    EXPECT_EQ(ZCalcExpression(settings, nullptr, status).Status().statusCode, 4);
    EXPECT_EQ(ZCalcExpression(settings, nullptr, 3).Status().statusCode, 4);
    ZCalcExpression blank;
    EXPECT_EQ(blank.Status().statusCode, 4);
    EXPECT_FALSE(blank.HasTree());
    EXPECT_FALSE(blank.Settings().useDegrees);

    // Made for an identity, the expression finds its source and is ready to evaluate.
    std::unique_ptr<ZCalcExpression> bound = Bound("v = 3*[A]");
    const QUuid id = bound->Identity();
    // The first expression lets go of the id, but its source stays in the repository. Otherwise
    // two expressions would hold the same identity when the next one is made.
    bound->ClearIdentity();
    EXPECT_TRUE(bound->Identity().isNull());
    ZCalcExpression carried(settings, nullptr, status, id);
    EXPECT_EQ(carried.Identity(), id);
    EXPECT_EQ(carried.CalculatedSource(), FindSource(id));
    // An expression made for an identity counts as prepared even without a tree. Its option 1
    // comes from the degrees setting passed in.
    EXPECT_TRUE(carried.IsPrepared());
    EXPECT_EQ(carried.Options(), 1);
    EXPECT_TRUE(carried.DeleteCalculatedSource(false));
    EXPECT_EQ(FindSource(id), nullptr);
    EXPECT_TRUE(carried.Identity().isNull());
}

} // namespace expression_test

namespace expression_test {

class ExpressionBinding : public ExpressionFixture {
protected:
    // Gives null both when the id has no source and when the source is of another type, so callers
    // check the result before using it. The pointer is borrowed.
    TestSupport::FakeCalculationMeasurement* FakeOf(const QUuid& id)
    {
        return dynamic_cast<TestSupport::FakeCalculationMeasurement*>(FindSource(id));
    }
};

TEST_F(ExpressionBinding, AttachAndRebuildHandTheLineToItsSource)
{
    // The scoped expression takes the released pointer, so the plain pointer below is only usable
    // while line exists.
    auto line = std::make_unique<ZCalcScopedExpression>(nullptr, Bound("y = 2*[A]").release());
    ZCalcExpression* expression = line->Expression();
    TestSupport::FakeCalculationMeasurement* source = FakeOf(expression->Identity());
    ASSERT_NE(source, nullptr);
    // Bound creates the source but does not hand it an expression; that is the work of Attach.
    EXPECT_EQ(source->expression, nullptr);

    ZCalcChecker checker;
    EXPECT_TRUE(expression->Attach(&checker, true, line.get()));
    EXPECT_EQ(source->expression, line.get());
    EXPECT_EQ(source->resets, 1) << "a prepared calculated measurement recomputes";
    EXPECT_EQ(expression->Inputs().size(), 1u);
    EXPECT_EQ(expression->Target()->definition, expression->Root());

    // The count is taken after Attach, so the difference of one belongs to Rebuild alone. Rebuild
    // must also leave status, class and inputs as they were.
    const int given = source->expressionsGiven;
    expression->Rebuild(line.get());
    EXPECT_EQ(expression->Status().statusCode, 0);
    EXPECT_EQ(expression->Status().expressionClass, 5);
    EXPECT_EQ(expression->Inputs().size(), 1u);
    EXPECT_EQ(source->expressionsGiven, given + 1);
    EXPECT_EQ(source->expression, line.get());

    // Without an identity nothing is attached, but the dependencies are collected.
    auto loose = std::make_unique<ZCalcScopedExpression>(nullptr, Unanalysed("z = [B]").release());
    EXPECT_FALSE(loose->Expression()->Attach(&checker, true, loose.get()));
    EXPECT_EQ(loose->GetTarget()->definition, loose->Expression()->Root());
    // The source holds a plain pointer to line, so it is cleared before line goes out of scope.
    line->Expression()->SetSourceExpression(nullptr);
}

TEST_F(ExpressionBinding, TakingOverAnotherSource)
{
    std::unique_ptr<ZCalcExpression> old = Bound("u = 3*[A]");
    std::unique_ptr<ZCalcExpression> taker = Bound("v = 3*[A]");
    const QUuid oldId = old->Identity();
    TestSupport::FakeCalculationMeasurement* oldSource = FakeOf(oldId);
    ASSERT_NE(oldSource, nullptr);
    oldSource->SetExpression(nullptr);
    // Both takeovers use kind 1. With the two trailing flags false the old source stays and is
    // told the taker's id; with both true, further down, it is gone afterwards. In both cases the
    // taker's own source keeps the name v.
    taker->TakeOverSource(oldId, 1, false, false);
    EXPECT_EQ(oldSource->announcedId, taker->Identity());
    EXPECT_EQ(FindSource(oldId), oldSource);
    EXPECT_EQ(FindSource(taker->Identity())->GetSymbolName(), QStringLiteral("v"));

    std::unique_ptr<ZCalcExpression> second = Bound("w = [B]");
    const QUuid secondId = second->Identity();
    // The second expression gives up its id first, so that it does not still refer to a source
    // that the takeover deletes.
    second->ClearIdentity();
    taker->TakeOverSource(secondId, 1, true, true);
    EXPECT_EQ(FindSource(secondId), nullptr) << "kind 1 deletes the old source";
    EXPECT_EQ(FindSource(taker->Identity())->GetSymbolName(), QStringLiteral("v"));
}

TEST_F(ExpressionBinding, DeletedSourcesComeBackOnRestoringBind)
{
    std::unique_ptr<ZCalcExpression> expression = Bound("y = [B]+1");
    const QUuid id = expression->Identity();
    expression->SetSourceDeleted(id, 2);
    EXPECT_EQ(FindSource(id), nullptr);
    // Binding with false accepts the id but brings no source back. The same call with true
    // restores one under the same id, so whatever refers to that id finds it again.
    expression->BindIdentity(id, false);
    EXPECT_EQ(expression->CalculatedSource(), nullptr);
    expression->BindIdentity(id, true);
    ASSERT_NE(expression->CalculatedSource(), nullptr);
    EXPECT_EQ(expression->CalculatedSource(), FindSource(id));
    EXPECT_EQ(expression->Target()->sourceId, id);
}

TEST_F(ExpressionBinding, SourceOfALineWithoutTreeIsHidden)
{
    auto line = std::make_unique<ZCalcScopedExpression>(nullptr, Bound("y = [A]").release());
    ZData::IDataSource* source = line->Expression()->CalculatedSource();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsVisible());
    // Drops the tree and leaves status 3, but the source survives. It is hidden only when the line
    // without a tree is handed to it below.
    line->Expression()->Reset(false);
    EXPECT_FALSE(line->HasTree());
    EXPECT_EQ(line->GetCode(), 3);
    line->Expression()->SetSourceExpression(line.get());
    EXPECT_FALSE(source->IsVisible());
    line->Expression()->SetSourceExpression(nullptr);
}

TEST_F(ExpressionBinding, SingleValueOfADataExpression)
{
    std::unique_ptr<ZCalcExpression> expression = Bound("y = [A]*2");
    ZDataValue value(3.0);
    // The argument serves as input and output: 3 goes in as the value of [A], and 3*2 = 6 comes
    // back in its place.
    expression->ValueForSingleSource(value);
    EXPECT_DOUBLE_EQ(value.ToDouble(), 6.0);
    ZCalcSymbol* a = parser.Registry()->DataSources()->FindSymbol("[A]");
    ASSERT_NE(a, nullptr);
    // The value given is also left in the shared symbol of [A], where it remains after the call.
    EXPECT_DOUBLE_EQ(a->value, 3.0);

    // An expression that reads no data leaves the value alone.
    std::unique_ptr<ZCalcExpression> constant = Bound("c = 5");
    ZDataValue untouched(3.0);
    constant->ValueForSingleSource(untouched);
    EXPECT_DOUBLE_EQ(untouched.ToDouble(), 3.0);
}

} // namespace expression_test
