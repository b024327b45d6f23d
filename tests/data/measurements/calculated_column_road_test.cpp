// The road of a calculated column: "y = 2*[A]" typed into the calculator over a sensor A that
// records a run through the repository, computed live while the run records, then saved with
// the calculator's lines and reopened, the user's deletions kept: once as the two elements a
// document holds, once as a ".lmx" document file saved and opened by the document manager.
#include "calculator/expressions/calc_manager.h"
#include "calculator/parser/expression_access.h"
#include "calculator/parser/parser_interfaces.h"
#include "calculator/parser/scope_container_interface.h"
#include "calculator/parser/transaction_info.h"
#include "data/bundles/bundle_classes.h"
#include "data/measurements/calculation_measurement.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_set.h"
#include "experiment/documents/app_document.h"
#include "experiment/documents/app_document_manager.h"
#include "foundation/settings.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/settings_folders.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <limits>
#include <memory>

namespace {

// An experiment document of the repository and the calculator, as the program's own holds them.
class ColumnDocument : public ZAppDocument {
public:
    ColumnDocument(const QString& name, const std::function<void()>& beforeLoad)
        : ZAppDocument(name), m_beforeLoad(beforeLoad)
    {
    }
    bool SaveDocumentDom(QDomDocument& dom) override
    {
        QDomElement root = dom.createElement(QStringLiteral("SpectrometerExperiment"));
        dom.appendChild(root);
        QDomElement header = dom.createElement(QStringLiteral("Header"));
        WriteHeader(header);
        root.appendChild(header);
        QDomElement repository = dom.createElement(QStringLiteral("DataRepository"));
        root.appendChild(repository);
        ZDataRepository::Instance()->Save(repository);
        QDomElement calculations = dom.createElement(QStringLiteral("CalculationManager"));
        root.appendChild(calculations);
        ZCalcManager::GetInstance()->Save(calculations);
        WriteMainXml(dom);
        return true;
    }
    bool LoadDocumentDom(QDomDocument& dom) override
    {
        QFile file(GetAbsoluteFilePath(QStringLiteral("main.xml")));
        if (!file.open(QIODevice::ReadOnly) || !dom.setContent(&file))
            return false;
        const QDomElement root = dom.documentElement();
        m_beforeLoad();
        ZDataRepository::Instance()->Load(root.firstChildElement(QStringLiteral("DataRepository")));
        ZCalcManager::GetInstance()->Load(
            root.firstChildElement(QStringLiteral("CalculationManager")));
        return true;
    }
    void WriteHeader(QDomElement& header) override
    {
        header.setAttribute(QStringLiteral("Version"), QStringLiteral("1.0"));
    }
    void ReadHeader(QDomElement&) override {}

private:
    std::function<void()> m_beforeLoad;
};

// Saves and opens ".lmx" files; a new or opened experiment clears the calculator's lines and the
// repository.
class ColumnDocuments : public ZAppDocumentManager {
public:
    explicit ColumnDocuments(const std::function<void()>& beforeLoad)
        : ZAppDocumentManager(false, false, nullptr), m_beforeLoad(beforeLoad)
    {
        SetExtension(QStringLiteral(".lmx"));
        ZDocumentResetHooks hooks;
        hooks.clearCalculations = [] { ZCalcManager::GetInstance()->Clear(); };
        hooks.clearRepository = [] { ZDataRepository::Instance()->Clear(); };
        SetResetHooks(hooks);
    }
    ZAppDocument* CreateDocumentObject(const QString& name) override
    {
        return new ColumnDocument(name, m_beforeLoad);
    }

private:
    std::function<void()> m_beforeLoad;
};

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

    static std::string Shown(const std::vector<double>& values)
    {
        std::string text = std::to_string(values.size()) + " values:";
        for (double value : values)
            text += ' ' + std::to_string(value);
        return text;
    }

    void RecordAndEdit(std::vector<double>& expected, QUuid& run, ZCalculationMeasurement*& y);

    TestSupport::CurrentThreadQueue queue;
    ZCalcManager* manager = nullptr;
    std::unique_ptr<ZCalcTransactionInfo> transaction;
    TestSupport::FakeMeasurement* hardware = nullptr;
};

// The documents live in folders of the test's own; the sensor stays connected while a document
// is opened.
class CalculatedColumnDocumentTest : public CalculatedColumnRoadTest {
protected:
    CalculatedColumnDocumentTest()
        : settings(m_temp.FilePath(QStringLiteral("settings"))),
          applicationName(GetSettingsApplicationName())
    {
        SetSettingsApplicationName(QStringLiteral("Lumetra"));
        DocumentLocations locations;
        locations.dataLocation = m_temp.FilePath(QStringLiteral("documents-root"));
        locations.tempLocation = m_temp.FilePath(QStringLiteral("tmp"));
        locations.documentsLocation = m_temp.FilePath(QStringLiteral("documents"));
        QDir().mkpath(locations.tempLocation);
        QDir().mkpath(locations.documentsLocation);
        SetDocumentLocations(locations);
    }
    ~CalculatedColumnDocumentTest() override
    {
        // The experiment goes before the working folder that holds its value files.
        manager->Clear();
        repository->Clear();
        documents.reset();
        SetDocumentLocations(DocumentLocations());
        SetSettingsApplicationName(applicationName);
    }

    // The column recorded and edited by RecordAndEdit, saved as a document file by the document
    // manager, which offers the sensor again before every open.
    void RecordEditAndSave(const QString& path, std::vector<double>& expected, QUuid& run,
                           QUuid& yId)
    {
        documents = std::make_unique<ColumnDocuments>([this] {
            if (hardware)
                Offer(*hardware);
        });
        documents->Initialize();
        ZCalculationMeasurement* y = nullptr;
        RecordAndEdit(expected, run, y);
        if (HasFatalFailure())
            return;
        yId = y->GetEUID();
        ASSERT_TRUE(documents->SaveDocument(path));
        ASSERT_TRUE(QFileInfo(path).isFile());
    }

    // Opens the document; the column it brings back, once that shows the expected rows.
    ZCalculationMeasurement* OpenColumn(const QString& path, const QUuid& yId, const QUuid& run,
                                        const std::vector<double>& expected)
    {
        if (!documents->OpenDocument(path)) {
            ADD_FAILURE() << "the document did not open";
            return nullptr;
        }
        manager = ZCalcManager::GetInstance();
        auto* reopened = dynamic_cast<ZCalculationMeasurement*>(
            ZDataRepository::ToDataSource(repository->FindDataSource(yId)));
        if (!reopened || !reopened->GetExpression()) {
            ADD_FAILURE() << "the column came back without its expression";
            return nullptr;
        }
        EXPECT_TRUE(
            TestSupport::WaitUntil([&] { return Values(reopened->GetDataSet(run)) == expected; }))
            << Shown(Values(reopened->GetDataSet(run))) << " instead of " << Shown(expected);
        return reopened;
    }

    TestSupport::SettingsFolders settings;
    QString applicationName;
    std::unique_ptr<ColumnDocuments> documents;
};

// A (sensor) records a run of 12 samples while "y = 2*[A]" is computed live, row by row; then
// the user deletes rows 3 to 5 of y. The values y keeps, and y, come back.
void CalculatedColumnRoadTest::RecordAndEdit(std::vector<double>& expected, QUuid& run,
                                             ZCalculationMeasurement*& y)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    hardware = &NewHardware(sensor, QStringLiteral("A"));
    ZSensorMeasurement* a = Offer(*hardware);
    ASSERT_NE(a, nullptr);
    a->SetLongName(QStringLiteral("A"));
    ASSERT_GE(manager->AsParser()->ParseAndSet(QStringLiteral("y = 2*[A]"), 1, -1, false, QUuid(),
                                               transaction.get()),
              0);
    y = Calculated();
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->GetExpression(), nullptr);
    EXPECT_TRUE(y->GetDataSetsTrackRuns());
    y->BeginLiveCalculation();

    control->BeginRun(1, 1, QStringLiteral("Run 1"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    run = repository->GetRunState().runId;
    hardware->Start(root);
    for (int s = 0; s < 12; ++s) {
        const double value = 20.0 + 0.5 * s;
        Stream(*hardware, {{double(s), value}});
        expected.push_back(2.0 * value);
        // Computed while the run records, row by row.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Values(y->GetDataSet(run)) == expected; }))
            << "row " << s;
    }
    hardware->Stop(root);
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
}

// Each derivative reads its sensor through a hidden calculation of its own; the line reads
// sensor data all the same, so it follows its sensors live with interval x values, and the
// sensors are in use.
TEST_F(CalculatedColumnRoadTest, DerivativesOfTwoSensorsReadSensorDataAndPutTheSensorsInUse)
{
    ZSensorMeasurement* sensors[2] = {};
    const QString names[2] = {QStringLiteral("A"), QStringLiteral("B")};
    for (int i = 0; i < 2; ++i) {
        TestSupport::FakeSensor& sensor = NewSensor(1500 + i);
        sensors[i] = Offer(NewHardware(sensor, names[i]));
        ASSERT_NE(sensors[i], nullptr);
        sensors[i]->SetLongName(names[i]);
    }
    ASSERT_NE(repository->GetMasterTime(), nullptr);
    const QString time = repository->GetMasterTime()->GetLongName();
    const QString text = QStringLiteral("y = derivative(5,[A],[%1]) + derivative(5,[B],[%1])")
                             .arg(time);
    ASSERT_GE(manager->AsParser()->ParseAndSet(text, 1, -1, false, QUuid(), transaction.get()), 0);
    ZCalculationMeasurement* y = Calculated();
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->GetExpression(), nullptr);
    EXPECT_TRUE(y->GetExpression()->ReadsSensorData());
    EXPECT_TRUE(y->IsSensorUnflagged());
    for (ZSensorMeasurement* sensor : sensors)
        EXPECT_GT(sensor->GetUseCount(), 0) << sensor->GetLongName().toStdString();
}

TEST_F(CalculatedColumnRoadTest, ColumnIsComputedLiveAndComesBackWithTheUsersDeletions)
{
    std::vector<double> expected;
    QUuid run;
    ZCalculationMeasurement* y = nullptr;
    RecordAndEdit(expected, run, y);
    if (HasFatalFailure())
        return;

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
    Offer(*hardware);
    repository->Load(saved.Element());
    manager->Load(calculator);

    auto* reopened = dynamic_cast<ZCalculationMeasurement*>(
        ZDataRepository::ToDataSource(repository->FindDataSource(yId)));
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened->GetExpression(), nullptr);
    EXPECT_TRUE(
        TestSupport::WaitUntil([&] { return Values(reopened->GetDataSet(run)) == expected; }))
        << Shown(Values(reopened->GetDataSet(run))) << " instead of " << Shown(expected);
    EXPECT_FALSE(reopened->HasPendingTransactions());
}

TEST_F(CalculatedColumnDocumentTest, ColumnComesBackFromItsDocumentFileWithTheUsersDeletions)
{
    std::vector<double> expected;
    QUuid run;
    QUuid yId;
    const QString path = m_temp.FilePath(QStringLiteral("calculated column.lmx"));
    RecordEditAndSave(path, expected, run, yId);
    if (HasFatalFailure())
        return;

    // A new experiment leaves nothing of the column, not even its value files.
    documents->NewDocument();
    ASSERT_EQ(repository->FindDataSource(yId), nullptr);
    ASSERT_TRUE(
        QDir(GetExperimentSubfolder(kExperimentData).path()).entryList(QDir::Files).isEmpty());

    ZCalculationMeasurement* reopened = OpenColumn(path, yId, run, expected);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->HasPendingTransactions());
}

// The user's road past the first reopening: the column comes back with its deletions, is saved
// again (plain Save, to the file it came from) and opened once more; the deletions must hold in
// every generation of the document, not only in the first.
TEST_F(CalculatedColumnDocumentTest, DeletionsOfAReopenedColumnSurviveTheNextSaveAndOpen)
{
    std::vector<double> expected;
    QUuid run;
    QUuid yId;
    const QString path = m_temp.FilePath(QStringLiteral("calculated column.lmx"));
    RecordEditAndSave(path, expected, run, yId);
    if (HasFatalFailure())
        return;

    for (int generation = 1; generation <= 3; ++generation) {
        SCOPED_TRACE(generation);
        documents->NewDocument();
        ASSERT_EQ(repository->FindDataSource(yId), nullptr);
        ZCalculationMeasurement* reopened = OpenColumn(path, yId, run, expected);
        ASSERT_NE(reopened, nullptr);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !reopened->HasPendingTransactions(); }));
        ASSERT_TRUE(documents->SaveDocument(path));
    }
}

} // namespace
