// Rows of a tree evaluated together give, row for row and bit for bit, what the same rows
// evaluated one at a time give: the statuses, both values with their attributes and what a line
// assigns, for transforms of every family, alone and inside operators and functions, two of
// them in one tree, and trees of operators alone, over awkward data, read failures and short
// series, taken in runs of several lengths and mixed with rows taken one by one.
#include "calculator/evaluation/evaluator.h"
#include "calculator/parser/calc_expression.h"
#include "data/repository/calculation_expression.h"
#include "tests/calculator/parser/calc_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using calc_test::CalcParserTest;

// Two columns, y (0) and t (1); the rows listed as unreadable answer an error.
class TwoColumns : public ZCalculationSupport::ICalculationInputReader {
public:
    int ReadValue(int column, int row, ZDataValue& value) override
    {
        const std::vector<ZDataValue>& source = column == 0 ? y : t;
        if (column < 0 || column > 1 || row < 0 || std::size_t(row) >= source.size() ||
            unreadable.count(row) != 0)
            return 2;
        value = source[std::size_t(row)];
        return 0;
    }
    int RowCount(const QUuid&) override { return int(y.size()); }

    std::vector<ZDataValue> y;
    std::vector<ZDataValue> t;
    std::set<int> unreadable;
};

struct Outcome {
    int status;
    ZDataValue x;
    ZDataValue y;
};

bool SameBits(const ZDataValue& a, const ZDataValue& b)
{
    return a.header == b.header && std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
}

ZDataValue WithHeader(std::uint32_t header, double number)
{
    ZDataValue value;
    value.header = header;
    value.number = number;
    return value;
}

struct Series {
    const char* name;
    std::vector<ZDataValue> y;
    std::vector<ZDataValue> t;
    std::set<int> unreadable;
};

std::vector<Series> AllSeries()
{
    std::vector<Series> all;
    Series smooth{"smooth", {}, {}, {}};
    for (int i = 0; i < 60; ++i) {
        smooth.y.emplace_back(10.0 * std::sin(0.3 * i) + 0.01 * i * i);
        smooth.t.emplace_back(0.5 * i);
    }
    all.push_back(smooth);

    Series awkward = smooth;
    awkward.name = "awkward";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    awkward.y[4] = ZDataValue();
    awkward.y[11] = WithHeader(ZDataValue::KindImaginary, 2.0);
    awkward.y[17] = ZDataValue(nan);
    awkward.y[23] = ZDataValue(inf);
    awkward.y[29] = ZDataValue(ZDataValue::PreviewFlag, 3.5);
    awkward.y[30] = ZDataValue(ZDataValue::SelectedFlag | ZDataValue::ExcludedFlag, -1.25);
    awkward.y[36] = ZDataValue(-0.0);
    awkward.y[41] = ZDataValue(1e300);
    awkward.y[42] = ZDataValue(-1e300);
    // Flags a value read leaves behind and a node drops: a row's value keeps them only until it
    // is taken.
    awkward.y[44] = WithHeader(ZDataValue::KindReal | 0x10000000u, 4.0);
    awkward.y[45] = WithHeader(ZDataValue::KindReal | ZDataValue::NegativeRootFlag | 0x80000000u, -2.0);
    awkward.t[47] = awkward.t[46];
    awkward.t[50] = ZDataValue();
    awkward.t[52] = ZDataValue(ZDataValue::PreviewFlag, awkward.t[52].number);
    all.push_back(awkward);

    Series gaps = smooth;
    gaps.name = "unreadable rows";
    gaps.unreadable = {7, 30, 31, 58};
    all.push_back(gaps);

    Series shortSeries{"short", {}, {}, {}};
    for (int i = 0; i < 4; ++i) {
        shortSeries.y.emplace_back(1.0 + i * i);
        shortSeries.t.emplace_back(double(i));
    }
    all.push_back(shortSeries);
    return all;
}

class EvaluationRunsTest : public CalcParserTest {
protected:
    void SetUp() override
    {
        CalcParserTest::SetUp();
        calc_test::BindSource(parser, "[y]", ZCalcSymbolKind::Sensor);
        calc_test::BindSource(parser, "[t]", ZCalcSymbolKind::Time);
    }
    // A tree of its own, [y] read from column 0 and [t] from column 1.
    std::unique_ptr<ZCalcExpression> Parse(const std::string& text)
    {
        EXPECT_LE(ParseLine(text), 1) << text;
        std::unique_ptr<ZCalcExpression> expression(parser.TakeExpression());
        ASTNodeList references;
        CollectNodesOfKind(expression->Root(), ASTKind::Reference, ASTKind::Invalid, references);
        for (ASTNode* reference : references)
            BindNodeToInput(reference, reference->first.symbol->name == "[t]" ? 1 : 0);
        return expression;
    }
    // Rows 0..n-1, taken together in runs of the given lengths in turn (0: one row by itself),
    // a run the evaluator declines and each row after a stop taken by itself; a row's
    // independent value is its number plus one, or the given column's value.
    std::vector<Outcome> Evaluate(ASTNode* root, const std::vector<int>& runs, int rows,
                                  bool* together, int column = -1)
    {
        std::vector<Outcome> outcomes;
        std::vector<std::pair<ZDataValue, ZDataValue>> values(std::size_t(rows) + 1);
        std::vector<int> statuses(std::size_t(rows) + 1, -1);
        std::size_t next = 0;
        for (int row = 0; row < rows;) {
            const int length = runs[next++ % runs.size()];
            int done = 0;
            if (length > 0)
                done = EvaluateRowsAtIndex(0, root, dataSet, row, std::min(length, rows - row),
                                           column, &inputs, &reader, values.data(),
                                           statuses.data());
            if (done > 0) {
                *together = true;
                for (int i = 0; i < done; ++i)
                    outcomes.push_back({statuses[std::size_t(i)], values[std::size_t(i)].first,
                                        values[std::size_t(i)].second});
                row += done;
                continue;
            }
            const ZCalcEvaluationResult one =
                EvaluateAtIndex(0, root, dataSet, row, column, &inputs, &reader);
            outcomes.push_back({one.status, one.independent, one.result});
            ++row;
        }
        return outcomes;
    }

    TwoColumns reader;
    QUuid dataSet = QUuid::createUuid();
    std::vector<ZCalcEvaluationInput> inputs{{0}, {1}};
};

TEST_F(EvaluationRunsTest, RowsTakenTogetherAreTheRowsTakenOneByOne)
{
    // Each line, and whether its rows go together.
    const struct {
        const char* text;
        bool together;
    } formulas[] = {
        {"smooth(7,[y])", true},
        {"smooth(5,[y])", true},
        {"smooth(25,[y])", true},
        {"smooth(99,[y])", true},
        {"avg([y])", true},
        {"sum([y])", true},
        {"min([y])", true},
        {"max([y])", true},
        {"count([y])", true},
        {"first([y])", true},
        {"stddev([y])", true},
        {"derivative(5,[y],[t])", true},
        {"derivative(2,[y],[t])", true},
        {"integral([y],[t])", true},
        {"previous(2,[y])", true},
        {"diff(1,[y])", true},
        {"avgfilter(3,[y])", true},
        {"filter(-5,5,[y])", true},
        {"limit(-5,5,[y])", true},
        {"inrange(-5,5,[y])", true},
        {"timeof([y])", true},
        {"z = smooth(7,[y])", true},
        {"z = derivative(5,[y],[t])", true},
        {"z = avg([y])", true},
        // The rest of the tree over the rows a call gives.
        {"2*avg([y])", true},
        {"smooth(7,[y])*2", true},
        {"derivative(5,[y],[t])/2", true},
        {"avg([y])*2", true},
        {"z = integral([y],[t])+5", true},
        {"z = 5-derivative(5,[y],[t])*[y]", true},
        {"avg([y])*(1+2)-[t]", true},
        {"sqrt(avg([y]))+abs(-[y])", true},
        {"avg([y]) > 0.5", true},
        {"filter(-5,5,[y])^2", true},
        {"mod(stddev([y]),0.7)", true},
        // Two calls: every one before the last gives every row an output.
        {"smooth(7,[y])-avg([y])", true},
        {"avg([y])+derivative(5,[y],[t])", true},
        {"z = max([y])-min([y])*[t]", true},
        {"derivative(5,[y],[t])+avg([y])", false},
        // Operators and functions alone.
        {"2*[y]+sin([y])/3-[y]^2", true},
        {"z = sqrt([y]^2+[t]^2)", true},
        {"[y] <= [t]/10", true},
        // A call the walk reaches in some rows only; a data argument that is no column.
        {"[y]^avg([y])", false},
        {"avg([y]+1)", false},
    };
    const std::vector<std::vector<int>> runPatterns = {
        {1024}, {5}, {3, 0, 0, 7}, {1, 2},
    };
    // The row's number plus one, or the values of [t], as each row's independent value.
    const int columns[] = {-1, 1};
    for (const Series& series : AllSeries()) {
        reader.y = series.y;
        reader.t = series.t;
        reader.unreadable = series.unreadable;
        const int rows = int(series.y.size());
        for (const auto& line : formulas) {
            const char* formula = line.text;
            for (std::size_t c = 0; c < 2 * runPatterns.size(); ++c) {
                const std::size_t p = c % runPatterns.size();
                const int column = columns[c / runPatterns.size()];
                SCOPED_TRACE(std::string(series.name) + ", " + formula + ", runs " +
                             std::to_string(p) + ", independent column " +
                             std::to_string(column));
                // Each evaluation has a tree of its own: a transform keeps state between rows.
                std::unique_ptr<ZCalcExpression> single = Parse(formula);
                std::unique_ptr<ZCalcExpression> runs = Parse(formula);
                ASSERT_TRUE(single && runs);
                ZCalcSymbol* target = single->Root()->nodeType == ASTKind::Assignment
                                          ? single->Root()->first.symbol
                                          : nullptr;
                bool unused = false;
                const std::vector<Outcome> expected =
                    Evaluate(single->Root(), {0}, rows, &unused, column);
                const double assignedRowByRow = target ? target->value : 0.0;
                if (target)
                    target->value = -7.0;
                bool together = false;
                const std::vector<Outcome> got =
                    Evaluate(runs->Root(), runPatterns[p], rows, &together, column);
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i].status, expected[i].status) << "row " << i;
                    if (expected[i].status != 0)
                        continue;
                    EXPECT_TRUE(SameBits(got[i].x, expected[i].x)) << "row " << i;
                    EXPECT_TRUE(SameBits(got[i].y, expected[i].y))
                        << "row " << i << ": " << double(got[i].y.number) << " for "
                        << double(expected[i].y.number);
                }
                if (target) {
                    const double assigned = target->value;
                    EXPECT_EQ(std::memcmp(&assigned, &assignedRowByRow, sizeof assigned), 0);
                }
                // Where every window holds an unreadable row, a series goes one row at a time.
                if (series.unreadable.empty() && runPatterns[p] != std::vector<int>{1, 2}) {
                    EXPECT_EQ(together, line.together);
                }
            }
        }
    }
}

// A line assigns the value of its last row; a last row without a value assigns none (NaN),
// never the 0 its empty value carries, whether the rows go one at a time or together.
TEST_F(EvaluationRunsTest, ALastRowWithoutValueAssignsNoValue)
{
    reader.y = {ZDataValue(1.0), ZDataValue(2.0), ZDataValue(-1.0)};
    reader.t = {ZDataValue(0.0), ZDataValue(1.0), ZDataValue(2.0)};
    const std::vector<std::vector<int>> runPatterns = {{0}, {3}};
    for (const char* formula : {"z = ln([y])", "z = sqrt([y])+1", "z = avg([y])+ln([y])"}) {
        for (const std::vector<int>& runs : runPatterns) {
            SCOPED_TRACE(std::string(formula) + (runs[0] == 0 ? ", row by row" : ", together"));
            std::unique_ptr<ZCalcExpression> expression = Parse(formula);
            ZCalcSymbol* target = expression->Root()->first.symbol;
            ASSERT_NE(target, nullptr);
            target->value = -7.0;
            bool together = false;
            const std::vector<Outcome> rows = Evaluate(expression->Root(), runs, 3, &together);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_FALSE(rows[2].y.IsValid());
            EXPECT_TRUE(std::isnan(target->value)) << target->value;
        }
    }
}

} // namespace
