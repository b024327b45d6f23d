/*
 * Checks the row-by-row transforms at three levels, from bare transform objects fed with hand-made
 * points, through bindings that keep one clone per data set, to parsed lines evaluated against a
 * small table. A transform carries state from one row to the next, so the rows of a pass have to
 * arrive in order from 0, and Feed and the row loops keep to that. Status 0 means that a row gives
 * a point; the other codes tell why it gives none. The last test runs the history container side
 * by side with a plain queue and compares the two after each operation.
 */
#include "calculator/evaluation/evaluator.h"
#include "calculator/evaluation/function_call.h"
#include "calculator/evaluation/transforms.h"
#include "calculator/tree/tree_debug.h"
#include "data/repository/calculation_expression.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

namespace transforms_test {

using calc_test::CalcParserTest;

// Returns the number by value because the test macros bind references to their arguments, which a
// field of a packed record does not allow. The kind is not looked at: an empty or imaginary value
// yields whatever number it carries, so tests that care about the kind check it separately.
double Value(const ZDataValue& value)
{
    return value.number;
}

ZDataValue Empty()
{
    return ZDataValue();
}

// What one row gave. The point counts only when status is 0; with another status x and y are just
// what was left in the output.
struct Row {
    int status;
    ZDataValue x;
    ZDataValue y;
};

// The vector lives only until this call ends, so a transform must not hold on to the pointer it is
// built from. How many parameters there are, and what they mean, depends on the id.
std::unique_ptr<ZCalcFunctionBaseTransform> Make(int32_t id, std::vector<double> parameters)
{
    return MakeTransform(id, parameters.data(), int(parameters.size()));
}

// Feeds rows 0.. with x = row unless given, and collects what comes out.
std::vector<Row> Feed(ZCalcFunctionBaseTransform& transform, const std::vector<ZDataValue>& ys,
                     const std::vector<double>& xs = {})
{
    std::vector<Row> rows;
    // When xs is given it needs at least as many entries as ys, since it is indexed without a
    // check.
    for (std::size_t i = 0; i < ys.size(); ++i) {
        ZCalcPoint in{ZDataValue(xs.empty() ? double(i) : xs[i]), ys[i]};
        // A new output point for each row keeps the result of an earlier row from passing for this
        // one's.
        ZCalcPoint out;
        // Transforms that work over x, such as 40 and 41, take it as a separate argument as well
        // as in the point; 40 answers the plain Evaluate with status 4.
        const int status = transform.NeedsIndependent()
                               ? transform.EvaluateWithIndependent(int(i), in.x, in, out)
                               : transform.Evaluate(int(i), in, out);
        rows.push_back({status, out.x, out.y});
    }
    return rows;
}

std::vector<ZDataValue> Reals(std::initializer_list<double> values)
{
    std::vector<ZDataValue> out;
    for (double v : values)
        out.emplace_back(v);
    return out;
}

TEST(CalcTransforms, RunningStatistics)
{
    // The averages are 1, then (1+2)/2 = 1.5. The empty row 2 has no average, and neither has row
    // 3 although its own value is 4: once an empty value has entered the running state, the result
    // stays empty.
    const std::vector<ZDataValue> ys{ZDataValue(1.0), ZDataValue(2.0), Empty(), ZDataValue(4.0)};
    auto average = Make(36, {});
    const std::vector<Row> rows = Feed(*average, ys);
    EXPECT_DOUBLE_EQ(Value(rows[0].y), 1.0);
    EXPECT_DOUBLE_EQ(Value(rows[1].y), 1.5);
    EXPECT_TRUE(rows[2].y.IsEmpty());
    EXPECT_TRUE(rows[3].y.IsEmpty());

    const std::vector<ZDataValue> series = Reals({3, 1, 4, 1, 5});
    struct Case {
        int32_t id;
        std::vector<double> expected;
    };
    // Each list holds the result after each row of 3, 1, 4, 1, 5: running minimum, maximum, count,
    // sum, first value and sample deviation. The last divides by n-1: after 3, 1 the mean is 2 and
    // the squares add up to 2, giving sqrt(2/1); a single row gives 0 instead of dividing by zero.
    const Case cases[] = {
        {34, {3, 1, 1, 1, 1}},
        {35, {3, 3, 4, 4, 5}},
        {38, {1, 2, 3, 4, 5}},
        {39, {3, 4, 8, 9, 14}},
        {42, {3, 3, 3, 3, 3}},
        {37, {0, std::sqrt(2.0), std::sqrt(7.0 / 3.0), std::sqrt(2.25), std::sqrt(3.2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto transform = Make(c.id, {});
        const std::vector<Row> out = Feed(*transform, series);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].status, 0);
            EXPECT_NEAR(Value(out[i].y), c.expected[i], 1e-12) << i;
        }
    }
}

TEST(CalcTransforms, RowsMustFollowEachOther)
{
    auto average = Make(36, {});
    ZCalcPoint in{ZDataValue(0.0), ZDataValue(1.0)};
    ZCalcPoint out;
    // After this loop row 4 is the next one due; the checks below depend on that.
    for (int row = 0; row <= 3; ++row)
        EXPECT_EQ(average->Evaluate(row, in, out), 0);
    int restart = -1;
    // Going back to row 2 needs a new pass from row 0, because the state cannot be unwound. Row 4
    // simply continues the pass and needs no restart, while row 5 would skip row 4 and is refused
    // with status 6.
    EXPECT_TRUE(average->RestartRowFor(2, &restart));
    EXPECT_EQ(restart, 0);
    EXPECT_FALSE(average->RestartRowFor(4, &restart));
    EXPECT_EQ(average->Evaluate(5, in, out), 6);
    auto previous = Make(43, {1});
    // Status 1 says that the row is in order but has no predecessor yet; jumping from row 0 to row
    // 2 is the sequence error 6.
    EXPECT_EQ(previous->Evaluate(0, in, out), 1);
    EXPECT_EQ(previous->Evaluate(2, in, out), 6);
}

TEST(CalcTransforms, HistoryTransforms)
{
    const std::vector<ZDataValue> ys = Reals({10, 20, 40, 70, 110, 160, 220});
    // The value two rows back: rows 0 and 1 have none, row 2 gives the 10 of row 0. The temporary
    // transform lives until the end of the statement, and the rows hold their own copies of the
    // results.
    const std::vector<Row> previous = Feed(*Make(43, {2}), ys);
    EXPECT_EQ(previous[0].status, 1);
    EXPECT_EQ(previous[1].status, 1);
    EXPECT_EQ(previous[2].status, 0);
    EXPECT_DOUBLE_EQ(Value(previous[2].y), 10.0);
    EXPECT_DOUBLE_EQ(Value(previous[3].y), 20.0);
    // The difference to the value two rows back: 40-10 = 30 at row 2 and 220-110 = 110 at row 6.
    const std::vector<Row> diff = Feed(*Make(64, {2}), ys);
    EXPECT_DOUBLE_EQ(Value(diff[2].y), 30.0);
    EXPECT_DOUBLE_EQ(Value(diff[6].y), 110.0);

    // Blocks of three rows give one averaged point on their last row: rows 0 to 2 give x = 1 and y
    // = (10+20+40)/3, rows 3 to 5 give x = 4 and y = (70+110+160)/3. Row 6 opens a block that
    // never fills, so it gives nothing.
    const std::vector<Row> blocks = Feed(*Make(50, {3}), ys);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].status, i == 2 || i == 5 ? 0 : 1) << i;
    EXPECT_DOUBLE_EQ(Value(blocks[2].x), 1.0);
    EXPECT_DOUBLE_EQ(Value(blocks[2].y), 70.0 / 3.0);
    EXPECT_DOUBLE_EQ(Value(blocks[5].x), 4.0);
    EXPECT_DOUBLE_EQ(Value(blocks[5].y), 340.0 / 3.0);

    // integral(y, t) of 1 over t = 0, 1, 2.
    const std::vector<Row> integral = Feed(*Make(40, {}), Reals({1, 1, 1}), {0, 1, 2});
    // The first row closes no interval and gives no point. After that y is the area so far, and x
    // is the middle of the latest interval, 0.5 and then 1.5.
    EXPECT_EQ(integral[0].status, 1);
    EXPECT_DOUBLE_EQ(Value(integral[1].x), 0.5);
    EXPECT_DOUBLE_EQ(Value(integral[1].y), 1.0);
    EXPECT_DOUBLE_EQ(Value(integral[2].x), 1.5);
    EXPECT_DOUBLE_EQ(Value(integral[2].y), 2.0);
    ZCalcPoint in{ZDataValue(0.0), ZDataValue(1.0)};
    ZCalcPoint out;
    EXPECT_EQ(Make(40, {})->Evaluate(0, in, out), 4);

    // The derivative of y = 3t once the window is full.
    const std::vector<Row> derivative = Feed(*Make(41, {3}), Reals({0, 3, 6, 9, 12}), {0, 1, 2, 3, 4});
    EXPECT_EQ(derivative[0].status, 1);
    EXPECT_EQ(derivative[1].status, 1);
    ASSERT_EQ(derivative[2].status, 0);
    // The slope belongs to the middle of its window: rows 0 to 2 span t = 0 to 2, so x is 1.
    EXPECT_DOUBLE_EQ(Value(derivative[2].x), 1.0);
    EXPECT_NEAR(Value(derivative[2].y), 3.0, 1e-12);
    EXPECT_NEAR(Value(derivative[4].y), 3.0, 1e-12);
}

// A row without a value (empty, as ln of a negative number is, or imaginary) takes no part in a
// derivative as the 0 or the magnitude it carries: every window holding it has no value, the
// windows after it have theirs, whether the rows come one by one or as a run.
TEST(CalcTransforms, ADerivativeOverARowWithoutValueHasNoValueThere)
{
    ZDataValue imaginary;
    imaginary.header = ZDataValue::KindImaginary;
    // 6 is exactly what y = 3t has at row 2. If the kind were ignored, the slope would come out as
    // a believable 3 instead of NaN, and the checks below would notice.
    imaginary.number = 6.0;
    for (const ZDataValue& none : {Empty(), imaginary}) {
        SCOPED_TRACE(none.Kind());
        // y = 3t with row 2 without value; a span of 3.
        std::vector<ZDataValue> ys = Reals({0, 3, 6, 9, 12, 15, 18});
        ys[2] = none;
        const std::vector<double> ts{0, 1, 2, 3, 4, 5, 6};
        const std::vector<Row> single = Feed(*Make(41, {3}), ys, ts);

        std::vector<ZCalcPoint> in;
        std::vector<ZDataValue> independent;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            in.push_back({ZDataValue(ts[i]), ys[i]});
            independent.emplace_back(ts[i]);
        }
        std::vector<ZCalcPoint> out(ys.size());
        // Starting at -1 exposes a row whose status the run never writes.
        std::vector<int> statuses(ys.size(), -1);
        // The run starts again at row 0, so it gets a transform that has seen no rows.
        auto runTransform = Make(41, {3});
        ASSERT_EQ(runTransform->EvaluateRunWithIndependent(0, int(ys.size()), independent.data(),
                                                           in.data(), out.data(),
                                                           statuses.data()),
                  int(ys.size()));
        // Rows 0 and 1 come before the first full window of three and have no slope to compare.
        for (std::size_t i = 2; i < ys.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(single[i].status, 0);
            ASSERT_EQ(statuses[i], 0);
            for (const ZDataValue& y : {single[i].y, out[i].y}) {
                // The windows ending at rows 2, 3 and 4 contain row 2; the one ending at row 5
                // covers rows 3 to 5 and is whole again.
                if (i <= 4)
                    EXPECT_TRUE(std::isnan(Value(y))) << Value(y);
                else
                    EXPECT_NEAR(Value(y), 3.0, 1e-12);
            }
        }
    }
}

TEST(CalcTransforms, PointTransforms)
{
    const std::vector<ZDataValue> ys = Reals({-1, 5, 10.5});
    // With the same bounds 0 and 10, three transforms treat -1 and 10.5 differently: 48 drops the
    // rows with status 1, 47 moves the values to the nearer bound, and 55 answers 0 or 1 for
    // outside or inside.
    const std::vector<Row> filter = Feed(*Make(48, {0, 10}), ys);
    EXPECT_EQ(filter[0].status, 1);
    EXPECT_EQ(filter[1].status, 0);
    EXPECT_EQ(filter[2].status, 1);
    const std::vector<Row> limit = Feed(*Make(47, {0, 10}), ys);
    EXPECT_DOUBLE_EQ(Value(limit[0].y), 0.0);
    EXPECT_DOUBLE_EQ(Value(limit[1].y), 5.0);
    EXPECT_DOUBLE_EQ(Value(limit[2].y), 10.0);
    const std::vector<Row> inRange = Feed(*Make(55, {0, 10}), ys);
    EXPECT_DOUBLE_EQ(Value(inRange[0].y), 0.0);
    EXPECT_DOUBLE_EQ(Value(inRange[1].y), 1.0);

    // The row at x = 4 lies before 5 and is dropped; the one at x = 7 passes with its x counted
    // from there, 7-5 = 2.
    const std::vector<Row> timeFilter = Feed(*Make(52, {5}), Reals({1, 2}), {4, 7});
    EXPECT_EQ(timeFilter[0].status, 1);
    EXPECT_DOUBLE_EQ(Value(timeFilter[1].x), 2.0);

    // The parameter counts rows from one, so 3 picks the row with index 2 and no row before or
    // after it.
    const std::vector<Row> valueAt = Feed(*Make(57, {3}), Reals({1, 2, 3, 4}));
    EXPECT_EQ(valueAt[1].status, 1);
    EXPECT_EQ(valueAt[2].status, 0);
    EXPECT_DOUBLE_EQ(Value(valueAt[2].y), 3.0);
    EXPECT_EQ(valueAt[3].status, 1);

    const std::vector<Row> changes = Feed(*Make(51, {0}), Reals({1, 1, 2, 2, 1}));
    // These are the expected statuses, so 0 marks a row that passes: the first one and each whose
    // value differs from the row before.
    const int passed[] = {0, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(changes[std::size_t(i)].status, passed[i]) << i;

    // The result is the x at which y reaches 4, which is 20 at row 1.
    const std::vector<Row> timeAt = Feed(*Make(59, {4}), Reals({1, 4, 9}), {10, 20, 30});
    EXPECT_EQ(timeAt[0].status, 1);
    EXPECT_DOUBLE_EQ(Value(timeAt[1].y), 20.0);

    const std::vector<Row> peaks = Feed(*Make(46, {2}), Reals({1, 5, 3, -1, 2}));
    EXPECT_EQ(peaks[0].status, 1);
    EXPECT_EQ(peaks[1].status, 1);
    EXPECT_EQ(peaks[2].status, 0);
    EXPECT_DOUBLE_EQ(Value(peaks[2].y), 2.0);
    EXPECT_EQ(peaks[4].status, 0);
    EXPECT_DOUBLE_EQ(Value(peaks[4].y), 1.5);
}

TEST(CalcTransforms, WavePeriodOfASine)
{
    std::vector<ZDataValue> ys;
    std::vector<double> xs;
    // x runs from 0 to 40 in steps of 0.5, which is four periods of length 10 with 20 samples
    // each.
    for (int i = 0; i <= 80; ++i) {
        xs.push_back(i * 0.5);
        ys.emplace_back(std::sin(2 * M_PI * xs.back() / 10.0));
    }
    const std::vector<Row> rows = Feed(*Make(44, {10, 10, 0}), ys, xs);
    int outputs = 0;
    for (const Row& row : rows) {
        if (row.status != 0)
            continue;
        ++outputs;
        EXPECT_NEAR(Value(row.y), 10.0, 1e-9);
    }
    // Without this check the loop would also succeed if no row gave a period at all.
    EXPECT_GE(outputs, 2);
}

TEST(CalcTransforms, EachDataSetKeepsItsOwnClone)
{
    ZCalcSymbol function;
    function.name = "avg";
    function.functionId = 36;
    function.arity = 1;
    ASTNode* argument = NewNode(ASTKind::Number);
    std::unique_ptr<ZCalcFunctionCall> binding = ZCalcFunctionCall::Create(&function, argument);
    ASSERT_NE(binding, nullptr);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    ZCalcPoint out;
    // The rows of the two data sets are interleaved on purpose. Separate state gives (1+3)/2 = 2
    // for a and (10+20)/2 = 15 for b; shared state would mix the values and see each row number
    // twice.
    EXPECT_EQ(binding->EvaluatePoint(a, 0, {ZDataValue(0.0), ZDataValue(1.0)}, out), 0);
    EXPECT_EQ(binding->EvaluatePoint(b, 0, {ZDataValue(0.0), ZDataValue(10.0)}, out), 0);
    EXPECT_EQ(binding->EvaluatePoint(a, 1, {ZDataValue(1.0), ZDataValue(3.0)}, out), 0);
    EXPECT_DOUBLE_EQ(Value(out.y), 2.0);
    EXPECT_EQ(binding->EvaluatePoint(b, 1, {ZDataValue(1.0), ZDataValue(20.0)}, out), 0);
    EXPECT_DOUBLE_EQ(Value(out.y), 15.0);
    EXPECT_EQ(binding->CloneCount(), 2);
    EXPECT_NE(binding->TransformFor(a), binding->TransformFor(b));
    // The null id stands for no data set and gets the binding's own transform, not a clone.
    EXPECT_EQ(binding->TransformFor(QUuid()), binding->Transform());
    // The binding does not own its argument node, so the test frees it.
    DeleteTree(argument);
}

// A single column, number 0, whose length is also the row count for every data set.
class TableInput : public ZCalculationSupport::ICalculationInputReader {
public:
    int ReadValue(int column, int row, ZDataValue& value) override
    {
        if (column != 0 || row < 0 || std::size_t(row) >= values.size())
            return 2;
        value = values[std::size_t(row)];
        // Only successful reads count, so a transform that asks for rows beyond the ends of the
        // data does not change the total.
        ++reads;
        return 0;
    }
    int RowCount(const QUuid&) override { return int(values.size()); }
    std::vector<ZDataValue> values;
    int reads = 0;
};

class TransformBindingTest : public CalcParserTest {
protected:
    void SetUp() override
    {
        CalcParserTest::SetUp();
        calc_test::BindSource(parser, "[y]", ZCalcSymbolKind::Sensor);
        calc_test::BindSource(parser, "[t]", ZCalcSymbolKind::Time);
    }
    ASTNode* ParseBound(const std::string& text)
    {
        EXPECT_EQ(ParseLine(text), 0) << text;
        ASTNode* root = parser.GetExpression()->Root();
        ASTNodeList references;
        CollectNodesOfKind(root, ASTKind::Reference, ASTKind::Invalid, references);
        // Every reference gets input 0, whatever its symbol, so a line reading both [y] and [t]
        // would see the same column twice.
        for (ASTNode* reference : references)
            BindNodeToInput(reference, 0);
        return root;
    }
    // All calls in a test use the same data set id and therefore meet the same clone, which lets
    // state carry over from row to row. The -1 means no independent column, so x is the row number
    // counted from one.
    ZCalcEvaluationResult At(ASTNode* root, int row)
    {
        return EvaluateAtIndex(0, root, m_dataSet, row, -1, &m_inputs, &reader);
    }

    TableInput reader;
    QUuid m_dataSet = QUuid::createUuid();
    std::vector<ZCalcEvaluationInput> m_inputs{{0}};
};

TEST_F(TransformBindingTest, DataSetCallsAreBoundAtAnalysis)
{
    ParseLine("2*avg([y])");
    EXPECT_EQ(parser.GetExpression()->BoundTransformCount(), 1);
    ASTNode* call = parser.GetExpression()->Root()->second.node;
    ASSERT_EQ(call->nodeType, uint32_t(ASTKind::TransformCall));
    const auto* binding = static_cast<const ZCalcFunctionCall*>(call->first.pointer);
    EXPECT_EQ(binding->FunctionName(), "avg");
    EXPECT_EQ(binding->FunctionId(), 36);

    // A copy is the plain call again; analysing the tree again binds it afresh.
    ASTNode* copy = CopyTree(call);
    EXPECT_EQ(copy->nodeType, uint32_t(ASTKind::FunctionCall));
    EXPECT_EQ(copy->first.symbol->name, "avg");
    DeleteTree(copy);
    EXPECT_TRUE(parser.AssignTo(QStringLiteral("z"), 1));
    EXPECT_EQ(parser.GetExpression()->BoundTransformCount(), 1);

    // The tester's outline names the bound call and its binding.
    struct Sink : ZCalcOutlineSink {
        // Returning null gives the outline no parent items to hang on to; the sink keeps only a
        // flat list of "category:text" in the order of the calls.
        ZCalcOutlineItem* AddItem(int, int category, const QString& text,
                                  ZCalcOutlineItem*) override
        {
            texts << QString::number(category) + QLatin1Char(':') + text;
            return nullptr;
        }
        QStringList texts;
    } sink;
    ParseLine("avg([y])");
    BuildOutline(parser.GetExpression()->Root(), &sink);
    ASSERT_EQ(sink.texts.size(), 3);
    EXPECT_EQ(sink.texts[0], QStringLiteral("5:avg"));
    EXPECT_EQ(sink.texts[1], QStringLiteral("5:Xform"));
    EXPECT_TRUE(sink.texts[2].startsWith(QStringLiteral("2:[y];{")));

}

TEST_F(TransformBindingTest, AverageOfAColumnRowByRow)
{
    ASTNode* root = ParseBound("avg([y])");
    reader.values = {ZDataValue(1.0), ZDataValue(2.0), ZDataValue(), ZDataValue(4.0)};
    EXPECT_DOUBLE_EQ(Value(At(root, 0).result), 1.0);
    EXPECT_DOUBLE_EQ(Value(At(root, 1).result), 1.5);
    EXPECT_TRUE(At(root, 2).result.IsEmpty());
    // Row 5 comes while row 3 is due, and it also lies past the four rows of the table.
    EXPECT_EQ(At(root, 5).status, 6);
}

TEST_F(TransformBindingTest, SmoothReadsItsNeighboursOnce)
{
    ASTNode* root = ParseBound("smooth(7,[y])");
    // A unit pulse at row 3 shows the weights from the centre outwards.
    reader.values.assign(7, ZDataValue(0.0));
    reader.values[3] = ZDataValue(1.0);
    const double weights[] = {131.0 / 231, 75.0 / 231, -30.0 / 231, 5.0 / 231};
    // The window of seven around row 3 covers rows 0 to 6, all the data there is. The weights add
    // up to one: 131 + 2*(75-30+5) = 231.
    EXPECT_NEAR(Value(At(root, 3).result), weights[0], 1e-12);
    reader.values.assign(9, ZDataValue(0.0));
    reader.values[4] = ZDataValue(1.0);
    for (int row = 0; row < 9; ++row) {
        const ZCalcEvaluationResult result = At(root, row);
        EXPECT_EQ(result.status, 0);
        // Only for rows 3 to 5 does the window of seven fit into the nine rows; nearer the ends
        // just the status is checked.
        if (row >= 3 && row <= 5) {
            EXPECT_NEAR(Value(result.result), weights[std::abs(row - 4)], 1e-12) << row;
        }
    }
    // A new pass from row 0 reads the data again; within the pass each row enters the window
    // once, besides the read of the row's own point.
    EXPECT_EQ(reader.reads, (1 + 7) + (9 + 9));

    ASTNode* five = ParseBound("smooth(5,[y])");
    // Cubes must come through smoothing unchanged, also in rows 0, 1, 4 and 5, where a centred
    // window of five would reach past the data.
    reader.values.clear();
    for (int i = 0; i < 6; ++i)
        reader.values.emplace_back(double(i * i * i));
    for (int row = 0; row < 6; ++row)
        EXPECT_NEAR(Value(At(five, row).result), double(row * row * row), 1e-9) << row;
}

// The history of the history family, driven by a long mixed sequence of pushes, growth, cuts
// from the front and restarts, holds at each step what a plain double-ended queue holds: the same
// entries in order, the same answer from every push, and the attributes of the entries held only.
TEST(CalcTransforms, PointHistoryKeepsWhatAQueueKeepsOverLongRuns)
{
    struct Model {
        int span = 0;
        std::deque<ZCalcHistoryEntry> entries;
        // Drops the oldest entries until the span is kept and tells whether it is full, the answer
        // expected from a push. With span 0 nothing is held and the answer is still true, since 0
        // equals 0.
        bool Trim()
        {
            while (int(entries.size()) > span)
                entries.pop_front();
            return int(entries.size()) == span;
        }
    };
    // Comparing the headers as well as the numbers catches an entry that has the right value but
    // the wrong kind or flags.
    const auto same = [](const ZCalcHistoryEntry& a, const ZCalcHistoryEntry& b) {
        return a.x.header == b.x.header && a.x.number == b.x.number &&
               a.y.header == b.y.header && a.y.number == b.y.number &&
               a.z.header == b.z.header && a.z.number == b.z.number;
    };
    ZCalcPointHistory history;
    Model model;
    history.SetSpan(7);
    model.span = 7;
    // The fixed seed makes every run the same, so a failing step number can be reproduced. The
    // shift drops the low bits, which repeat after short periods in a generator of this form.
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const double n = double(step);
        // Entries now and then carry a flag, so that a stale entry's flag would show.
        const uint32_t flag = step % 97 == 0 ? ZDataValue::PreviewFlag
                              : step % 41 == 0 ? ZDataValue::SelectedFlag
                                               : 0;
        const ZCalcPoint point{ZDataValue(n), ZDataValue(flag, -n)};
        const uint32_t what = next(1000);
        if (what < 600) {
            const bool full = history.Push(point);
            // An entry pushed without a value of its own carries its x as the third field.
            model.entries.push_back({point.x, point.y, point.x});
            ASSERT_EQ(full, model.Trim());
        } else if (what < 850) {
            const ZDataValue value(n * 0.5);
            const bool full = history.PushWithValue(point, value);
            model.entries.push_back({point.x, point.y, value});
            ASSERT_EQ(full, model.Trim());
        } else if (what < 950) {
            history.PushGrow(point);
            model.entries.push_back({point.x, point.y, point.x});
            // The span becomes the number of entries now held, which may also shrink it: span 100
            // with 4 entries turns into span 5.
            model.span = int(model.entries.size());
        } else if (what < 985) {
            // Yields -1 up to the size plus one, so that cuts below zero and beyond the end occur
            // too; the first must remove nothing and the second everything. The span stays as it
            // was.
            const int index = int(next(uint32_t(model.entries.size()) + 3)) - 1;
            history.EraseFront(index);
            const int count = std::clamp(index, 0, int(model.entries.size()));
            model.entries.erase(model.entries.begin(), model.entries.begin() + count);
        } else if (what < 995) {
            const int span = int(next(150));
            history.SetSpan(span);
            model.span = span;
            // Setting a span empties the history, even when the span is the same as before,
            // whereas Clear below keeps the span.
            model.entries.clear();
        } else {
            history.Clear();
            model.entries.clear();
        }
        ASSERT_EQ(history.Span(), model.span);
        ASSERT_EQ(history.Length(), int(model.entries.size()));
        uint32_t attributes = 0;
        for (int i = 0; i < history.Length(); ++i) {
            ASSERT_TRUE(same(history.At(i), model.entries[std::size_t(i)])) << i;
            attributes |= ZDataValue::Flags(model.entries[std::size_t(i)].y.header);
        }
        ASSERT_EQ(history.CombinedAttributes(), attributes);
        // Index 0 is the newest entry, so index i matches the model's size-1-i. The loop goes one
        // step past both ends, where the answer has to be null.
        for (int i = -1; i <= history.Length(); ++i) {
            const ZCalcHistoryEntry* entry = history.GetFromNewest(i);
            if (i < 0 || i >= model.span || i >= int(model.entries.size())) {
                ASSERT_EQ(entry, nullptr) << i;
                continue;
            }
            ASSERT_NE(entry, nullptr) << i;
            ASSERT_TRUE(same(*entry, model.entries[model.entries.size() - 1 - std::size_t(i)]));
        }
    }
}

} // namespace transforms_test
