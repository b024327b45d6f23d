// The road of a calculated column: "y = 2*[A]" typed into the calculator over a sensor A that
// records a run through the repository, computed live while the run records, then saved with
// the calculator's lines and reopened, the user's deletions kept.
#include "calculator/expressions/calc_manager.h"
#include "calculator/expressions/expression_access.h"
#include "calculator/parser/calculation_parser.h"
#include "calculator/scopes/calculation_scope_container.h"
#include "calculator/scopes/transaction_info.h"
#include "data/bundles/bundle_classes.h"
#include "data/measurements/calculation_measurement.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_set.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <limits>
#include <memory>

namespace {

class CalculatedColumnRoadTest : public RunTest::RunFixture {
protected:
    CalculatedColumnRoadTest()
    {
        RegisterMeasurementClasses();
        RegisterDataBundleClasses();
        ZCalcManager::CreateInstance();
        manager = ZCalcManager::GetInstance();
        manager->Clear();
        transaction.reset(manager->CreateTransactionInfo(0));
    }
    ~CalculatedColumnRoadTest() override
    {
        transaction.reset();
        // The calculator's lines go before the sources they compute.
        ZCalcManager::DestroyInstance();
        repository->Clear();
    }

    ZCalculationMeasurement* Calculated() const
    {
        ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
        for (int i = 0; scope && i < scope->GetCount(); ++i) {
            ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(i);
            if (!line || scope->IsBlank(i))
                continue;
            if (auto* calculated = dynamic_cast<ZCalculationMeasurement*>(
                    ZDataRepository::ToDataSource(repository->FindDataSource(line->Identity()))))
                return calculated;
        }
        return nullptr;
    }
    static std::vector<double> Values(const ZDataSet* set)
    {
        std::vector<double> values;
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZDataValue value;
            set->GetValue(i, value);
            const double number = value.number;
            values.push_back(number);
        }
        return values;
    }

    TestSupport::CurrentThreadQueue queue;
    ZCalcManager* manager = nullptr;
    std::unique_ptr<ZCalcTransactionInfo> transaction;
};

TEST_F(CalculatedColumnRoadTest, ColumnIsComputedLiveAndComesBackWithTheUsersDeletions)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("A"));
    ZSensorMeasurement* a = Offer(hardware);
    ASSERT_NE(a, nullptr);
    a->SetLongName(QStringLiteral("A"));
    ASSERT_GE(manager->AsParser()->ParseAndSet(QStringLiteral("y = 2*[A]"), 1, -1, false, QUuid(),
                                               transaction.get()),
              0);
    ZCalculationMeasurement* y = Calculated();
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->GetExpression(), nullptr);
    EXPECT_TRUE(y->GetDataSetsTrackRuns());
    y->BeginLiveCalculation();

    control->BeginRun(1, 1, QStringLiteral("Run 1"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    const QUuid run = repository->GetRunState().runId;
    hardware.Start(root);
    std::vector<double> expected;
    for (int s = 0; s < 12; ++s) {
        const double value = 20.0 + 0.5 * s;
        Stream(hardware, {{double(s), value}});
        expected.push_back(2.0 * value);
        // Computed while the run records, row by row.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Values(y->GetDataSet(run)) == expected; }))
            << "row " << s;
    }
    hardware.Stop(root);
    control->EndRun();
    y->EndLiveCalculation();
    ZDataSet* computed = y->GetDataSet(run);
    ASSERT_NE(computed, nullptr);
    EXPECT_EQ(computed->GetDataGroupKind(), 1);

    // The run's closing changes leave every row as it was computed live.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Values(computed) == expected; }));
    QUuid deletion;
    ASSERT_EQ(computed->DeleteRange(deletion, 3, 5, true), 0u);
    expected.erase(expected.begin() + 3, expected.begin() + 6);
    ASSERT_EQ(Values(computed), expected);

    const QUuid yId = y->GetEUID();
    const TestSupport::SavedExperiment saved =
        TestSupport::SavedExperiment::Take(*repository, m_work + QStringLiteral("/data"));
    QDomDocument lines;
    QDomElement calculator = lines.createElement(QStringLiteral("CalculationManager"));
    lines.appendChild(calculator);
    manager->Save(calculator);

    manager->Clear();
    repository->Clear();
    ASSERT_EQ(repository->FindDataSource(yId), nullptr);
    saved.RestoreFiles();
    Offer(hardware);
    repository->Load(saved.Element());
    manager->Load(calculator);

    auto* reopened =
        dynamic_cast<ZCalculationMeasurement*>(ZDataRepository::ToDataSource(
            repository->FindDataSource(yId)));
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened->GetExpression(), nullptr);
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return Values(reopened->GetDataSet(run)) == expected; }));
    EXPECT_FALSE(reopened->HasPendingTransactions());
}

} // namespace
