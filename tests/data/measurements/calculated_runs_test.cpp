// A line of the calculator over a source that recorded several runs: its calculated measurement
// computes every run on a worker of its own, all from the one expression tree. Rebuilt while
// every run's worker computes, each run must end up exactly as the same expression evaluated
// row by row on this thread. Also run under ThreadSanitizer (scripts/tsan-stress.sh).
#include "calculator/evaluation/evaluator.h"
#include "calculator/expressions/calc_expression.h"
#include "calculator/expressions/calc_manager.h"
#include "calculator/expressions/expression_access.h"
#include "calculator/language/function_table.h"
#include "calculator/language/symbol_table.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/parser_interfaces.h"
#include "calculator/parser/scope_registry.h"
#include "calculator/scopes/scope_container_interface.h"
#include "calculator/tree/ast_node.h"
#include "tests/data/measurements/calculation_fixture.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <cmath>
#include <memory>

namespace {

using namespace CalculationTest;

constexpr int kRuns = 4;
constexpr int kRows = 60000;

// One run's values as the only column of a reader.
class RunReader : public ZCalculationSupport::ICalculationInputReader {
public:
    explicit RunReader(const std::vector<double>& values) : m_values(values) {}
    int ReadValue(int column, int row, ZDataValue& value) override
    {
        if (column != 0 || row < 0 || row >= int(m_values.size()))
            return 2;
        value = ZDataValue(m_values[std::size_t(row)]);
        return 0;
    }
    int RowCount(const QUuid&) override { return int(m_values.size()); }

private:
    const std::vector<double>& m_values;
};

// The expression parsed apart from the calculator's lines, its references read from column 0.
struct LoneFormula {
    explicit LoneFormula(const QString& text)
    {
        ScopeRegistry* registry = parser.CreateRegistry();
        registry->CreateScope(2);
        registry->CreateScope(1);
        parser.RegisterFunctionTable(ZCalcFunctionTable());
        parser.SetFunctionDisabled(63, true);
        registry->DataSources()->BindSourceSymbol("[A]", QUuid::createUuid(),
                                                  ZCalcSymbolKind::Sensor);
        parser.SetCurrentScope(1);
        parser.ParseUtf8(text.toStdString());
        expression.reset(parser.TakeExpression());
        ASTNodeList references;
        if (expression)
            CollectNodesOfKind(expression->Root(), ASTKind::Reference, ASTKind::Invalid,
                               references);
        for (ASTNode* reference : references)
            BindNodeToInput(reference, 0);
    }
    // The dependent values of every row that gives one.
    std::vector<double> Evaluate(const QUuid& run, const std::vector<double>& values)
    {
        RunReader reader(values);
        std::vector<double> out;
        for (int row = 0; row < int(values.size()); ++row) {
            const ZCalcEvaluationResult result = EvaluateAtIndex(
                expression->Options(), expression->Root(), run, row, -1, &inputs, &reader);
            const double number = result.result.number;
            if (result.status == 0)
                out.push_back(number);
        }
        return out;
    }

    ZCalcParser parser;
    std::unique_ptr<ZCalcExpression> expression;
    const std::vector<ZCalcEvaluationInput> inputs{{0}};
};

class CalculatedRunsTest : public CalculationFixture {
protected:
    CalculatedRunsTest()
    {
        input = AddInput(1011, true);
        for (int run = 0; run < kRuns; ++run) {
            std::vector<double> values(kRows);
            for (int i = 0; i < kRows; ++i)
                values[std::size_t(i)] = std::sin(0.001 * i + run) * (run + 1);
            runs.push_back(QUuid::createUuid());
            input->AddSet(1, run + 1, values, runs.back());
            runValues.push_back(std::move(values));
        }
        ZCalcManager::CreateInstance();
        manager = ZCalcManager::GetInstance();
        manager->Clear();
    }
    ~CalculatedRunsTest() override
    {
        // The program's shut-down order: the calculator before the repository.
        ZCalcManager::DestroyInstance();
    }

    // Every run's worker has started.
    static bool AllRunning(ZCalculationMeasurement& calculation, const std::vector<QUuid>& runs)
    {
        for (const QUuid& run : runs) {
            ZCalculationThread* thread = calculation.GetThreadOfDataSet(run);
            if (!thread || !thread->IsRunning())
                return false;
        }
        return true;
    }

    ZCalculationMeasurement* Calculated(int index) const
    {
        ZCalcParserLib::ICalculationExpressionAccess* line =
            manager->GetScopeContainer(1)->GetExpressionAccess(index);
        return line ? dynamic_cast<ZCalculationMeasurement*>(ZDataRepository::ToDataSource(
                          repository->FindDataSource(line->Identity())))
                    : nullptr;
    }
    // Every run's output holds its expected rows and its worker has nothing left.
    bool AllComputed(ZCalculationMeasurement& calculation,
                     const std::vector<std::vector<double>>& expected) const
    {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            ZDataSet* output = calculation.GetDataSet(runs[r]);
            ZCalculationThread* thread = calculation.GetThreadOfDataSet(runs[r]);
            if (!output || !thread || output->GetCount() != expected[r].size() ||
                !thread->QueuedRequests().isEmpty() || thread->PendingResultCount() != 0)
                return false;
        }
        return true;
    }

    // Waits until every run is computed and compares each value with the expression evaluated
    // row by row on this thread.
    void ExpectEveryRunAsOnOneThread(ZCalculationMeasurement& calculation, const QString& text)
    {
        LoneFormula lone(text);
        ASSERT_NE(lone.expression, nullptr);
        std::vector<std::vector<double>> expectedRuns;
        for (std::size_t r = 0; r < runs.size(); ++r)
            expectedRuns.push_back(lone.Evaluate(runs[r], runValues[r]));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return AllComputed(calculation, expectedRuns); },
                                           120000));
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::vector<double>& expected = expectedRuns[r];
            const std::vector<double> got = Values(calculation.GetDataSet(runs[r]));
            ASSERT_EQ(got.size(), expected.size()) << "run " << r;
            std::size_t wrong = 0;
            std::size_t first = got.size();
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (got[i] != expected[i] && !(std::isnan(got[i]) && std::isnan(expected[i]))) {
                    first = std::min(first, i);
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0u) << "run " << r << ", first wrong row " << first;
        }
    }

    InputMeasurement* input = nullptr;
    std::vector<QUuid> runs;
    std::vector<std::vector<double>> runValues;
    ZCalcManager* manager = nullptr;
};

class CalculatedRunsStressTest : public CalculatedRunsTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(CalculatedRunsStressTest, EveryRunEqualsTheExpressionEvaluatedOnOneThread)
{
    const QString text = QString::fromUtf8(GetParam());
    const int index = manager->AsParser()->ParseAndSet(text, 1, -1, false, QUuid(), nullptr);
    ASSERT_GE(index, 0);
    ZCalculationMeasurement* calculation = Calculated(index);
    ASSERT_NE(calculation, nullptr);
    for (const QUuid& run : runs) {
        ASSERT_NE(calculation->GetThreadOfDataSet(run), nullptr);
        ASSERT_FALSE(calculation->GetThreadOfDataSet(run)->IsSynchronous());
    }
    // Every run's worker is started (a hidden measurement's results reach the line as events);
    // the rebuild stops them all and starts them again at once.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return AllRunning(*calculation, runs); }));
    calculation->Recompute(false);
    ExpectEveryRunAsOnOneThread(*calculation, text);
}

// Operators run as the tree's compiled form with its operand stack; a data-set function keeps
// running state of each run in a transform of that run's own, made on first use; beside a
// reference it is read through a hidden expression whose measurement computes each run on
// workers of its own, on the same tree.
INSTANTIATE_TEST_SUITE_P(Lines, CalculatedRunsStressTest,
                         ::testing::Values("y = 2*[A]+sin([A])/3-[A]^2", "y = avg([A])",
                                           "y = smooth(7,[A])-[A]*[A]"));

// The program ends (or a new experiment begins) while every run is being computed: the
// calculator goes before the repository, and its workers read the trees and the symbols of the
// sources until they are stopped.
TEST_F(CalculatedRunsTest, TeardownWhileEveryRunIsComputedStopsTheWorkersBeforeTheSymbolsGo)
{
    const int index = manager->AsParser()->ParseAndSet(
        QStringLiteral("y = 2*[A]+sin([A])/3-[A]^2"), 1, -1, false, QUuid(), nullptr);
    ASSERT_GE(index, 0);
    ZCalculationMeasurement* calculation = Calculated(index);
    ASSERT_NE(calculation, nullptr);
    const QUuid id = calculation->GetEUID();
    // No run is finished: every worker is inside its range when the calculator goes.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return AllRunning(*calculation, runs); }));
    for (const QUuid& run : runs)
        ASSERT_LT(calculation->GetDataSet(run)->GetCount(), quint32(kRows));

    ZCalcManager::DestroyInstance();
    EXPECT_EQ(repository->FindDataSource(id), nullptr);
    for (std::size_t r = 0; r < runs.size(); ++r)
        EXPECT_EQ(Values(input->GetDataSet(runs[r])), runValues[r]);
}

// Opening a document binds every source anew while the lines' workers compute.
TEST_F(CalculatedRunsTest, LoadWhileEveryRunIsComputedStopsTheWorkersBeforeTheSymbolsGo)
{
    const int index = manager->AsParser()->ParseAndSet(
        QStringLiteral("y = 2*[A]+sin([A])/3-[A]^2"), 1, -1, false, QUuid(), nullptr);
    ASSERT_GE(index, 0);
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("CalculationManager"));
    manager->Save(saved);
    ZCalculationMeasurement* calculation = Calculated(index);
    ASSERT_NE(calculation, nullptr);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return AllRunning(*calculation, runs); }));

    manager->Load(saved);
    ZCalcParserLib::ICalculationExpressionAccess* line =
        manager->GetScopeContainer(1)->GetExpressionAccess(index);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetCode(), 0);
    for (std::size_t r = 0; r < runs.size(); ++r)
        EXPECT_EQ(Values(input->GetDataSet(runs[r])), runValues[r]);
}

} // namespace
