// The file menu's commands on a started program: Save of a new experiment asks for a name and
// gives it the document extension; New, Open and Quit ask before unsaved changes are lost;
// closing asks once and switches the light sources off; the folders of the choosers are
// remembered; the run information of an export per page; the error box of a file error; and the
// box that tells of a failed allocation on any thread.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/export_column.h"
#include "app/pages/page_defaults.h"
#include "app/pages/run_info_table.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/allocation_failure.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include <sys/resource.h>

using namespace ShellTest;

namespace {

class DocumentCommandsTest : public ShellFixture {
protected:
    DocumentCommandsTest()
    {
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        EXPECT_EQ(core.Start(), 0);
    }
    ~DocumentCommandsTest() override { core.Shutdown(); }

    MainWindow& Window() { return *core.GetMainWindow(); }
    SpectrometerController& Controller() { return *core.GetController(); }
    SpectrometerDocumentManager& Manager() { return *core.GetDocumentManager(); }
    QString Documents() const { return folder.FilePath(QStringLiteral("documents")); }
    QString InDocuments(const QString& name) const { return QDir(Documents()).filePath(name); }
    int SaveWarnings() const
    {
        int count = 0;
        for (const PromptRequest& request : prompts.shown)
            count += request.kind == PromptRequest::SaveWarning;
        return count;
    }
    // Runs the command inside the application's event loop, as the program does, and tells
    // whether it ended the loop (a quit); otherwise the loop ends with 7 right after it.
    static bool Quits(const std::function<void()>& command)
    {
        // The timers go with the guard, so none is left to end a later loop.
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            command();
            QTimer::singleShot(0, &guard, [] { QCoreApplication::exit(7); });
        });
        return QCoreApplication::exec() == 0;
    }

    ScriptedFileChoosers choosers;
    SpectrometerAppCore core;
};

TEST_F(DocumentCommandsTest, TheChoosersStartInDocumentsOrTheHomeFolderNeverAtTheRoot)
{
    const QByteArray previousHome = qgetenv("HOME");
    const QString home = folder.FilePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", home.toLocal8Bit());
    // A fresh account without a Documents folder, then with one; a remembered folder that
    // went is forgotten.
    ZSettings().setValue(QStringLiteral("SaveToFolder"), folder.FilePath(QStringLiteral("gone")));
    const QStringList expected = {home + QDir::separator(),
                                  QDir(home).filePath(QStringLiteral("Documents")) +
                                      QDir::separator()};
    for (const QString& start : expected) {
        if (start != expected.first()) {
            ASSERT_TRUE(QDir(home).mkpath(QStringLiteral("Documents")));
        }
        EXPECT_FALSE(Window().SlotSaveAsExperiment());
        ASSERT_FALSE(choosers.calls.isEmpty());
        EXPECT_EQ(choosers.calls.last().folder, start);
    }
    qputenv("HOME", previousHome);
}

TEST_F(DocumentCommandsTest, SaveOfANeverSavedExperimentAsksForANameAndAddsTheExtension)
{
    ASSERT_TRUE(QDir().mkpath(Documents()));
    // The user's Documents folder, or the home folder of an account without one.
    QString documents = QStandardPaths::locate(QStandardPaths::DocumentsLocation, QString(),
                                               QStandardPaths::LocateDirectory);
    documents = (documents.isEmpty() ? QDir::homePath() : documents) + QDir::separator();
    Controller().SetExperimentModified(true);
    choosers.Queue(InDocuments(QStringLiteral("run1")));
    ASSERT_TRUE(Window().SlotSaveExperiment());
    ASSERT_EQ(choosers.calls.size(), 1);
    EXPECT_TRUE(choosers.calls[0].save);
    EXPECT_EQ(choosers.calls[0].title, StringText(STR_EXPERIMENT_SAVE_AS_DLG_TITLE));
    EXPECT_EQ(choosers.calls[0].folder, documents);
    EXPECT_EQ(choosers.calls[0].filter, StringText(STR_VARNIC_EXPERIMENT_FILES));
    const QString run1 = InDocuments(QStringLiteral("run1.lmx"));
    EXPECT_TRUE(QFileInfo::exists(run1));
    EXPECT_EQ(Manager().CurrentFilePath(), run1);
    EXPECT_EQ(Window().windowFilePath(), run1);
    EXPECT_FALSE(Controller().IsExperimentModified());
    EXPECT_EQ(ZSettings().value(QStringLiteral("SaveToFolder")).toString(), Documents());

    // Saved once, Save writes the same file again without asking.
    QFile::remove(run1);
    ASSERT_TRUE(Window().SlotSaveExperiment());
    EXPECT_EQ(choosers.calls.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(run1));

    // A name with the extension in capitals keeps it; the chooser starts in the last folder.
    choosers.Queue(InDocuments(QStringLiteral("Second.LMX")));
    ASSERT_TRUE(Window().SlotSaveAsExperiment());
    ASSERT_EQ(choosers.calls.size(), 2);
    EXPECT_EQ(choosers.calls[1].folder, Documents());
    EXPECT_TRUE(QFileInfo::exists(InDocuments(QStringLiteral("Second.LMX"))));
    EXPECT_FALSE(QFileInfo::exists(InDocuments(QStringLiteral("Second.LMX.lmx"))));

    // No name chosen: nothing saved.
    EXPECT_FALSE(Window().SlotSaveAsExperiment());
}

// Each command with unsaved changes: Cancel keeps everything, Discard goes on, and Save goes on
// only once the save succeeded.
TEST_F(DocumentCommandsTest, UnsavedChangesAreOnlyLostWhenTheUserSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(Documents()));
    enum Command { New, Open, Quit };
    const struct {
        Command command;
        int answer;
        const char* saveAs; // the name Save asks for; null: none chosen
        bool goesOn;
    } cases[] = {
        {New, -1, nullptr, false}, {New, 0, nullptr, true},    {New, 1, nullptr, false},
        {New, 1, "kept", true},    {Open, -1, nullptr, false}, {Open, 0, nullptr, true},
        {Open, 1, "opened", true}, {Quit, -1, nullptr, false}, {Quit, 0, nullptr, true},
        {Quit, 1, nullptr, false}, {Quit, 1, "quit", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " answer " << c.answer);
        Manager().SetCurrentFilePath(QString());
        Controller().SetExperimentModified(true);
        prompts.shown.clear();
        choosers.calls.clear();
        prompts.Queue(c.answer);
        if (c.saveAs)
            choosers.Queue(InDocuments(QString::fromLatin1(c.saveAs)));

        bool quit = false;
        switch (c.command) {
        case New:
            Window().SlotNewExperiment();
            break;
        case Open:
            Window().SlotOpenExperiment();
            break;
        case Quit:
            quit = Quits([this] { Window().QuitExperiment(); });
            break;
        }
        ASSERT_EQ(SaveWarnings(), 1);
        const PromptRequest& warning = prompts.shown.first();
        EXPECT_EQ(warning.title, StringText(STR_FILE_SAVE_WARNING_DIALOG_TITLE));
        EXPECT_EQ(warning.message, StringText(STR_FILE_SAVE_WARNING_DIALOG_TEXT));
        ASSERT_EQ(warning.buttons.size(), 3);
        EXPECT_EQ(warning.buttons[0].result, 1);
        EXPECT_EQ(warning.buttons[1].result, 0);
        EXPECT_EQ(warning.buttons[2].result, -1);
        if (c.saveAs) {
            EXPECT_TRUE(QFileInfo::exists(InDocuments(QString::fromLatin1(c.saveAs) + ".lmx")));
        }

        // Whether the command itself went on after the question.
        const int saves = c.answer == 1 ? 1 : 0;
        switch (c.command) {
        case New:
            EXPECT_EQ(!Controller().IsExperimentModified() && Manager().CurrentFilePath().isEmpty(),
                      c.goesOn);
            EXPECT_EQ(choosers.calls.size(), saves);
            break;
        case Open:
            // The open chooser comes after any save chooser.
            EXPECT_EQ(choosers.calls.size(), saves + (c.goesOn ? 1 : 0));
            if (c.goesOn) {
                EXPECT_FALSE(choosers.calls.last().save);
            }
            break;
        case Quit:
            EXPECT_EQ(quit, c.goesOn);
            break;
        }
    }
}

TEST_F(DocumentCommandsTest, NothingUnsavedAsksNothing)
{
    Controller().SetExperimentModified(false);
    EXPECT_TRUE(Window().ConfirmDiscardChanges());
    EXPECT_TRUE(Quits([this] { Window().QuitExperiment(); }));
    EXPECT_EQ(SaveWarnings(), 0);
}

TEST_F(DocumentCommandsTest, OpenStartsInTheLastFolderAndRemembersTheOpenedOne)
{
    ASSERT_TRUE(QDir().mkpath(InDocuments(QStringLiteral("older"))));
    choosers.Queue(InDocuments(QStringLiteral("older/first")));
    ASSERT_TRUE(Window().SlotSaveAsExperiment());
    Controller().SetExperimentModified(false);
    choosers.Queue(InDocuments(QStringLiteral("older/first.lmx")));
    Window().SlotOpenExperiment();
    ASSERT_EQ(choosers.calls.size(), 2);
    const ScriptedFileChoosers::Call& open = choosers.calls[1];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.title, StringText(STR_EXPERIMENT_OPEN_DLG_TITLE));
    EXPECT_EQ(open.folder, InDocuments(QStringLiteral("older")));
    EXPECT_EQ(Manager().CurrentFilePath(), InDocuments(QStringLiteral("older/first.lmx")));
    EXPECT_EQ(ZSettings().value(QStringLiteral("SaveToFolder")).toString(),
              InDocuments(QStringLiteral("older")));
}

// The error is shown over the experiment as it was, under its own title also while it is up;
// Save still writes it. A folder that carries the extension is said to be one.
TEST_F(DocumentCommandsTest, AFailedOpenLeavesTheWindowTitledAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(Documents()));
    choosers.Queue(InDocuments(QStringLiteral("first")));
    ASSERT_TRUE(Window().SlotSaveAsExperiment());
    const QString first = InDocuments(QStringLiteral("first.lmx"));
    ASSERT_EQ(Window().windowFilePath(), first);
    const QString bogus = InDocuments(QStringLiteral("bogus.lmx"));
    {
        QFile text(bogus);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not an experiment\n");
    }
    const QString folderNamed = InDocuments(QStringLiteral("folder.lmx"));
    ASSERT_TRUE(QDir().mkpath(folderNamed));
    const struct {
        QString chosen;
        QString message; // empty: any
    } cases[] = {
        {bogus, QString()},
        {folderNamed, QStringLiteral("The name given is a folder, not an experiment document.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        Controller().SetExperimentModified(false);
        prompts.shown.clear();
        choosers.Queue(c.chosen);
        prompts.Queue(1);
        QString titleWhileShown;
        prompts.whileShown = [&](const PromptRequest&) { titleWhileShown = Window().windowFilePath(); };
        Window().SlotOpenExperiment();
        prompts.whileShown = nullptr;
        EXPECT_EQ(titleWhileShown, first);
        EXPECT_EQ(Window().windowFilePath(), first);
        EXPECT_EQ(Manager().CurrentFilePath(), first);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(prompts.shown[0].message, c.message);
        }
    }
}

// A save that fails writes nothing in place of the open document: the title, Save and the
// question before Quit all still go to that document, and its changes stay marked.
TEST_F(DocumentCommandsTest, AFailedSaveOrSaveAsKeepsTheOpenDocument)
{
    ASSERT_TRUE(QDir().mkpath(Documents()));
    choosers.Queue(InDocuments(QStringLiteral("first")));
    ASSERT_TRUE(Window().SlotSaveAsExperiment());
    const QString first = InDocuments(QStringLiteral("first.lmx"));
    ASSERT_TRUE(QFileInfo(first).isFile());
    const auto expectStillOpen = [&] {
        EXPECT_EQ(Manager().CurrentFilePath(), first);
        EXPECT_EQ(Window().windowFilePath(), first);
        EXPECT_TRUE(Controller().IsExperimentModified());
    };

    // Save As into a folder that is not there: the system's text, and the document as it was.
    Controller().SetExperimentModified(true);
    choosers.Queue(InDocuments(QStringLiteral("missing/folder/run")));
    prompts.Queue(1);
    EXPECT_FALSE(Window().SlotSaveAsExperiment());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
    EXPECT_EQ(prompts.shown[0].message, QString::fromLocal8Bit(std::strerror(ENOENT)));
    expectStillOpen();

    // Save writes the open document again without asking for a name.
    ASSERT_TRUE(QFile::remove(first));
    const int chosen = choosers.calls.size();
    EXPECT_TRUE(Window().SlotSaveExperiment());
    EXPECT_EQ(choosers.calls.size(), chosen);
    EXPECT_TRUE(QFileInfo(first).isFile());

    // A Save that meets a limit on the size of the files the program may write fails with the
    // system's words for it, rather than the system ending the program: the document keeps its
    // bytes, and the experiment stays open.
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray kept = bytesOf(first);
    ASSERT_FALSE(kept.isEmpty());
    Controller().SetExperimentModified(true);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Less than any document.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    prompts.Queue(1);
    const bool savedPastTheLimit = Window().SlotSaveExperiment();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_FALSE(savedPastTheLimit);
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].title, StringText(STR_ERROR_DIALOG_TITLE));
    EXPECT_EQ(prompts.shown[1].message, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(bytesOf(first), kept);
    expectStillOpen();

    // A Save that fails on the document's own path (a folder stands there now) keeps it too.
    ASSERT_TRUE(QFile::remove(first));
    ASSERT_TRUE(QDir().mkpath(first));
    Controller().SetExperimentModified(true);
    prompts.Queue(1);
    EXPECT_FALSE(Window().SlotSaveExperiment());
    EXPECT_EQ(choosers.calls.size(), chosen);
    expectStillOpen();

    // Quit with the changes: Save goes to the document, and quits only once it was written.
    prompts.Queue(1);
    prompts.Queue(1);
    EXPECT_FALSE(Quits([this] { Window().QuitExperiment(); }));
    EXPECT_EQ(choosers.calls.size(), chosen);
    expectStillOpen();
    ASSERT_TRUE(QDir().rmdir(first));
    prompts.Queue(1);
    EXPECT_TRUE(Quits([this] { Window().QuitExperiment(); }));
    EXPECT_EQ(choosers.calls.size(), chosen);
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_FALSE(Controller().IsExperimentModified());
}

// A failed allocation ends only the work that asked for it: the user is told in one box however
// many failed meanwhile, on whichever thread, and the experiment, its file and its changed mark
// stay; a later failure is told again.
TEST_F(DocumentCommandsTest, AFailedAllocationOnAnyThreadIsToldOnceAndTheExperimentStays)
{
    ASSERT_TRUE(QDir().mkpath(Documents()));
    choosers.Queue(InDocuments(QStringLiteral("kept")));
    ASSERT_TRUE(Window().SlotSaveAsExperiment());
    const QString kept = InDocuments(QStringLiteral("kept.lmx"));
    Controller().SetExperimentModified(true);
    prompts.shown.clear();
    const auto runOutOfMemory = [] {
        Platform::RunReportingAllocationFailure("a calculated column",
                                                [] { throw std::bad_alloc(); });
    };
    const QString told = QStringLiteral(
        "There was not enough memory for a calculated column, so it stopped. What the experiment "
        "held is kept: save it, and close other programs before going on.");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::thread worker([&] {
            runOutOfMemory();
            runOutOfMemory();
        });
        worker.join();
        runOutOfMemory();
        prompts.Queue(1);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return prompts.shown.size() == round; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts.shown.size(), round);
        EXPECT_EQ(prompts.shown.last().title, StringText(STR_ERROR_DIALOG_TITLE));
        EXPECT_EQ(prompts.shown.last().message, told);
        EXPECT_EQ(Window().windowFilePath(), kept);
        EXPECT_EQ(Manager().CurrentFilePath(), kept);
        EXPECT_TRUE(Controller().IsExperimentModified());
    }
}

// A second close of a confirmed window does not ask again, and the light sources are off.
TEST_F(DocumentCommandsTest, ClosingAsksOnceAndSwitchesTheLightSourcesOff)
{
    subsystems.PlugSpectrometer();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return Controller().SpectrometerSettings() != nullptr;
    }));
    Kestrom::ISpectrometerSettings* settings = Controller().SpectrometerSettings();
    Controller().SetLightSources(true);
    settings->SetOutput(1, true);
    settings->SetOutput(2, true);
    Controller().SetExperimentModified(true);

    prompts.Queue(-1);
    QCloseEvent refused;
    QCoreApplication::sendEvent(&Window(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(settings->GetOutput(1));

    prompts.Queue(0);
    QCloseEvent first;
    QCoreApplication::sendEvent(&Window(), &first);
    EXPECT_TRUE(first.isAccepted());
    QCloseEvent second;
    QCoreApplication::sendEvent(&Window(), &second);
    EXPECT_TRUE(second.isAccepted());
    EXPECT_EQ(SaveWarnings(), 2);
    for (int output = 0; output < 8; ++output)
        EXPECT_FALSE(settings->GetOutput(output)) << output;
}

// A page of any type answering with fixed runs.
class InfoPage : public SpectrometerPageDefaults {
public:
    InfoPage(int pageType, int tabType, ZData::ZRunNumber solutionRun)
        : m_pageType(pageType), m_tabType(tabType), m_solutionRun(solutionRun)
    {
    }
    int GetPageType() override { return m_pageType; }
    int GetTabType() override { return m_tabType; }
    bool GetTitles(QString&, QString&) override { return false; }
    bool GetSolutionRun(ZData::ZRunNumber& run) override
    {
        run = m_solutionRun;
        return m_solutionRun != 0;
    }
    void UpdateLanguage() override {}
    bool IsPageToolsExpanded() override { return false; }
    void SetPageToolsExpanded(bool) override {}
    bool ShowWavelengthCalibrationTool(bool) override { return false; }
    int GetDisplayToolsMask() override { return 0; }
    bool RouteDataSelectorChange(SpectrometerTypes::MeasurementType, int, const ZDataToken&,
                                 const ZDataToken&) override
    {
        return false;
    }
    bool SetSelectorMeasurements(int, int, const ZDataToken&, const ZDataToken&) override
    {
        return false;
    }
    bool IsAnalysisReady() override { return true; }
    bool GetSelectedRun(ZData::ZRunNumber&) override { return false; }
    bool GetCurrentRun(ZData::ZRunNumber&) override { return false; }
    void SetRecordingState(bool, ZData::ZRunNumber, bool) override {}
    void OnActivated(bool) override {}
    void OnDeactivated() override {}
    ISpectrometerPageDisplayContainer* GetDisplayContainer() override { return nullptr; }
    bool IsTabbed() override { return false; }
    ISpectrometerPage* GetTab(int) override { return nullptr; }
    ISpectrometerPage* SelectTab(int) override { return nullptr; }
    void SetTabsEnabled(int, bool) override {}
    void ApplyRunSmoothing(int, int, ZData::ZRunNumber) override {}
    void SavePageState(QDomElement&) override {}
    void LoadPageState(const QDomElement&) override {}
    void Reset() override {}
    void RebuildContent() override {}
    bool GetExportColumns(int&, int&, QList<ExportColumn>*) override { return false; }

private:
    int m_pageType;
    int m_tabType;
    ZData::ZRunNumber m_solutionRun;
};

// Run n has the wavelength 400 + n nm, n × 10 ms integration, n scans, smoothing n + 1, a
// sample period of 0.2 s, bandwidth 2 nm, a fitted line of slope 0.1370019 n and intercept
// -0.0059006 n (more decimals than a wavelength is given); the data set i of a column
// is named "Set i" and belongs to run i (run 0: none).
class TableLookups : public IRunInfoLookups {
public:
    bool GetRunName(ZData::ZRunNumber run, int measType, int runType, QString& name) override
    {
        name = QStringLiteral("Solution %1 (%2, %3)").arg(run).arg(measType).arg(runType);
        return true;
    }
    bool GetWavelength(ZData::ZRunNumber run, double& nm) override
    {
        nm = 400 + run;
        return true;
    }
    bool GetRunSettings(ZData::ZRunNumber run, double& wavelength, int& integrationTimeMs,
                        int& scans, int& smoothing, int& span) override
    {
        wavelength = -1;
        integrationTimeMs = int(run) * 10;
        scans = int(run);
        smoothing = int(run) + 1;
        span = -1;
        return true;
    }
    bool GetSampleRateAndBandwidth(ZData::ZRunNumber, double& period, double& nm) override
    {
        period = 0.2;
        nm = 2;
        return true;
    }
    bool GetSlopeAndIntercept(ZData::ZRunNumber run, double& slope, double& intercept,
                              int& source) override
    {
        slope = 0.1370019 * run;
        intercept = -0.0059006 * run;
        source = SpectrometerTypes::SlopeInterceptFromFit;
        return true;
    }
    bool FindDataSet(const QUuid&, const QUuid& dataSetId, QString& name,
                     ZData::ZRunNumber& run) override
    {
        const int index = dataSetId.toString().mid(1, 8).toInt(nullptr, 16);
        name = QStringLiteral("Set %1").arg(index);
        run = ZData::ZRunNumber(index);
        return true;
    }
};

QList<ExportColumn> ColumnsOfSets(std::initializer_list<int> sets)
{
    QList<ExportColumn> columns;
    for (int set : sets) {
        ExportColumn column;
        column.sourceId = QUuid::createUuid();
        column.runId = QUuid(
            QStringLiteral("{%1-0000-0000-0000-000000000000}").arg(set, 8, 16, QLatin1Char('0')));
        columns.append(column);
    }
    return columns;
}

TEST_F(DocumentCommandsTest, RunInformationRowsAndColumnsFollowThePageType)
{
    const QString nm = ZDatasheetStrings::Instance().UnitName(1288);
    const QString ms = ZDatasheetStrings::Instance().UnitName(257);
    const QString hz = ZDatasheetStrings::Instance().UnitName(7936);
    const QString wavelength = StringText(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL);
    const QString integration = StringText(STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL);
    const QString scans = StringText(STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL);
    const QString smoothing = StringText(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL);
    const QString slope = StringText(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL);
    const QString intercept = StringText(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL);
    const QString rate = StringText(STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL);
    const QString bandwidth = StringText(STR_PAGE_TOOLBAR_BANDWIDTH_LABEL);
    const struct {
        int page;
        int tab;
        QStringList rows;
        QStringList columns;
        QList<QStringList> values;
    } cases[] = {
        // Smoothing is the span the run's exported values carry, not the stored boxcar width.
        {0, 3, {integration, scans, smoothing}, {"Set 2", "Set 0"}, {{"20 " + ms, "2", "31"}, {}}},
        {1,
         0,
         {wavelength, integration, scans, smoothing},
         {"Set 2", "Set 0"},
         {{"402.000 " + nm, "20 " + ms, "2", "31"}, {}}},
        {2,
         1,
         {wavelength, slope, intercept},
         {"Solution 9 (3, 2)"},
         {{"409.000 " + nm, "1.233017", "-0.053105"}}},
        {3,
         0,
         {wavelength, slope, intercept, rate, bandwidth},
         {"Set 2", "Set 0"},
         {{"409.000 " + nm, "1.233017", "-0.053105", "5 " + hz, "2.000 " + nm}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        InfoPage page(c.page, c.tab, 9);
        TableLookups lookups;
        RunInfoTable info;
        // Every second column belongs to the run before it.
        QList<ExportColumn> columns = ColumnsOfSets({2, 3, 0, 5});
        columns[0].smoothingSpan = 31;
        ASSERT_TRUE(FillRunInfoTable(page, 2, columns, lookups, info));
        EXPECT_FALSE(info.noRunInformation);
        EXPECT_EQ(info.parameterNames, c.rows);
        EXPECT_EQ(info.columnNames, c.columns);
        EXPECT_EQ(info.values, c.values);
    }

    InfoPage other(4, 3, 9);
    TableLookups lookups;
    RunInfoTable info;
    EXPECT_FALSE(FillRunInfoTable(other, 1, ColumnsOfSets({2}), lookups, info));
    InfoPage light(0, 3, 0);
    EXPECT_FALSE(FillRunInfoTable(light, 1, {}, lookups, info));
    EXPECT_TRUE(info.noRunInformation);
}

TEST_F(DocumentCommandsTest, SamplePeriodsBecomeWholeCountsOfTheirUnit)
{
    const struct {
        double period;
        int count;
        int unit;
    } cases[] = {{0.2, 5, 7936},  {0.5, 2, 7936}, {0.001, 1000, 7936}, {1, 1, 256},
                 {59.5, 59, 256}, {120, 2, 259},  {3599, 59, 259},     {7200, 2, 260}};
    for (const auto& c : cases) {
        int count = 0;
        int unit = 0;
        FormatSampleRate(c.period, count, unit);
        EXPECT_EQ(count, c.count) << c.period;
        EXPECT_EQ(unit, c.unit) << c.period;
    }
}

} // namespace
