// The setting of the controller's tests: the hardware root with the shipped catalogue and a
// simulated spectrometer on a USB host of the test's own, the repository and the process-wide
// experiment control over them, the English string table and the program's run names, and
// stand-ins for what the controller reaches beyond them (prompts, pages, spectrometer settings).
#pragma once

#include "app/core/page_interfaces.h"
#include "app/core/prompt_service.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/qt_print.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/worker_sync.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class OOInterface;
class ZInterfaceFactoryScope;

namespace ExperimentControls {
class ZExperimentControl;
}

namespace ControllerTest {

using SpectrometerTest::Model;

// Spectrometer settings that keep what they are told and list every output switched, as in
// "0+" and "2-".
class FakeSpectrometerSettings : public Kestrom::ISpectrometerSettings {
public:
    bool SetWavelengthOffset(double nanometres) override;
    bool SetIntegrationTime(int microseconds) override;
    bool SetScansToAverage(int scans) override;
    bool SetBoxcarWidth(int halfWidth) override;
    bool SetAnalysisWavelength(double) override { return true; }
    bool SetSavitzkyGolaySpan(int span) override;
    bool SetBandwidth(double nanometres) override;
    bool SetOutput(int index, bool on) override;
    bool SetOutputLevel(int, int) override { return true; }
    bool SetColorTemperature(double) override { return true; }
    bool SetAuxiliaryFlag(bool) override { return true; }
    bool SetDeviceSetting1(int) override { return true; }
    bool SetDeviceSetting2(int) override { return true; }
    double GetWavelengthOffset() override { return offset; }
    int GetIntegrationTime() override { return integrationTime; }
    int GetScansToAverage() override { return scans; }
    int GetBoxcarWidth() override { return boxcar; }
    double GetAnalysisWavelength() override { return 0.0; }
    int GetSavitzkyGolaySpan() override { return span; }
    double GetBandwidth() override { return bandwidth; }
    bool GetOutput(int index) override;
    double GetColorTemperature() override { return 0.0; }
    bool GetAuxiliaryFlag() override { return false; }
    int GetDeviceSetting1() override { return 0; }
    int GetDeviceSetting2() override { return 0; }
    // Both keep the integration time and the white output (0) of the moment they were taken.
    bool TakeReference() override;
    bool TakeDark() override;
    bool HasReference() override { return hasReference; }
    bool HasDark() override { return hasDark; }
    bool ClearCalibration() override { return true; }
    // Runs searchAction first; it may throw to stand for a cancelled search.
    bool AutoIntegrationTime() override;

    QStringList outputCalls;
    bool outputs[8] = {};
    double offset = 0.0;
    int integrationTime = 50000;
    int scans = 1;
    int boxcar = 0;
    int span = 0;
    double bandwidth = 0.0;
    bool hasDark = false;
    bool hasReference = false;
    bool searchResult = true;
    int searchedTime = 0;
    std::function<void()> searchAction;
    int referenceTime = -1;
    bool referenceWhite = false;
    int darkTime = -1;
    bool darkWhite = true;
};

// A spectrometer interface of a kind and a name, with settings of its own.
struct FakeSpectrometer {
    explicit FakeSpectrometer(const QString& name,
                              int kind = SpectrometerTypes::VarnicSpectrometerKind);
    TestSupport::FakeInterface interface;
    FakeSpectrometerSettings settings;
};

// Answers every prompt through a function (-1, closed, without one) and keeps what was asked.
class RecordingPrompts : public IPromptService {
public:
    RecordingPrompts() { SetPromptService(this); }
    ~RecordingPrompts() override { SetPromptService(nullptr); }
    int Show(PromptRequest& request, QWidget* parent) override;
    void Close(int) override {}

    QList<PromptRequest> shown;
    std::function<int(const PromptRequest&)> answer;
};

// A page view that answers which run it monitors and which source a display shows.
class FakeDisplayContainer : public ISpectrometerPageDisplayContainer {
public:
    void ExecuteGraphCommand(int, int) override {}
    void SetDisplaySwitch(int, int, bool) override {}
    bool DisplaySwitch(int, int) override { return false; }
    bool BoundSourceId(int display, bool dependent, QUuid& sourceId) override;
    void ShowElementSpectrum(int, int) override {}
    void AcceptLegendEditing() override {}
    void SetRecording(bool) override {}
    void Activate(bool) override {}
    void Deactivate() override {}
    void RevealWidget(QGraphicsWidget*, bool) override {}
    QRectF SceneRect() override { return {}; }
    QGraphicsScene* Scene() override { return nullptr; }
    QWidget* View() override { return nullptr; }
    IExtendedDataSelector* DependentSelector() override { return nullptr; }
    SpectrometerTwoDimensionDataRender* MainGraphCurrentRenderer() override { return nullptr; }
    void RelayoutAt(const QSizeF&, bool) override {}
    bool KeepWidgetState(bool& free, int& row) override;
    bool MonitoredRun(bool& standardsFlag, int& runNumber) override;
    bool CurrentRunHasLinearFit() override { return false; }
    bool CurrentRunHasSelectionTool() override { return false; }
    bool CoordinatesToolState() override { return false; }
    bool CurrentRunToolState(bool&, bool&, bool&) override { return false; }
    QRectF InsetRect() override { return {}; }
    void SetInsetRect(const QRectF&) override {}
    QString InsetPositionText() override { return {}; }
    void SetInsetPositionText(const QString&) override {}
    void SavePageDisplays(QDomElement&) override {}
    void LoadPageDisplays(const QDomElement&) override {}
    void SaveLegend(QDomElement&) override {}
    void LoadLegend(const QDomElement&) override {}

    // No answer while hasContent is false.
    bool hasContent = true;
    bool standards = true;
    int run = 0;
    // The row of the keep button; -1 when no cell was chosen.
    int keepRow = -1;
    // The source each display shows on its dependent axis.
    QMap<int, QUuid> shown;
};

// A page whose selected run and concentration-run notices a test sets and reads.
class FakePage : public ISpectrometerPage {
public:
    int GetPageType() override { return pageType; }
    int GetTabType() override { return tabType; }
    bool AnalysesSolutionRun() override { return analysesSolution; }
    bool GetTitles(QString&, QString&) override { return false; }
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
    bool SetGraphMeasurement(SpectrometerTypes::MeasurementType, int, const ZDataToken&) override
    {
        return false;
    }
    bool SetSelectorMeasurements(int, int, const ZDataToken&, const ZDataToken&) override
    {
        return false;
    }
    bool SetSelectorMeasurementList(int, int, const QVector<ZDataToken>&) override { return false; }
    bool IsAnalysisReady() override { return false; }
    bool GetSelectedRun(ZData::ZRunNumber& run) override;
    bool GetSolutionRun(ZData::ZRunNumber&) override { return false; }
    bool GetCurrentRun(ZData::ZRunNumber&) override { return false; }
    void SetRecordingState(bool, ZData::ZRunNumber, bool) override {}
    void SetSolutionRun(ZData::ZRunNumber) override {}
    void SetPendingSolutionRun(ZData::ZRunNumber) override {}
    void TakeHandedSolutionRun() override {}
    bool SolutionRunDeleted(ZData::ZRunNumber) override { return false; }
    void SourceRunDeleted(ZData::ZRunNumber) override {}
    void AssociateConcentrationRun(ZData::ZRunNumber, ZData::ZRunNumber) override {}
    void ConcentrationRunDeleted(ZData::ZRunNumber run) override { deletedRuns.append(run); }
    void ConcentrationCalculationAdded(const ZDataToken&, ZData::ZRunNumber,
                                       ZData::ZRunNumber) override
    {
    }
    void SolutionRunWavelengthModified(ZData::ZRunNumber) override {}
    void SlopeInterceptChanged(ZData::ZRunNumber) override {}
    void OnActivated(bool) override {}
    void OnDeactivated() override {}
    ISpectrometerPageDisplayContainer* GetDisplayContainer() override { return container; }
    bool IsTabbed() override { return false; }
    ISpectrometerPage* GetTab(int) override { return nullptr; }
    ISpectrometerPage* SelectTab(int) override { return nullptr; }
    void SetTabsEnabled(int, bool) override {}
    void SetFluorescenceTabsShown(bool) override {}
    void ResetAnalysisWavelength() override {}
    void SavePageTools(QDomElement&, int) override {}
    void LoadPageTools(const QDomElement&, int) override {}
    void SavePageState(QDomElement&) override {}
    void LoadPageState(const QDomElement&) override {}
    void SetSelectedRun(ZData::ZRunNumber run) override { selectedRun = run; }
    void ApplyRunSmoothing(int, int, ZData::ZRunNumber) override {}
    void Reset() override {}
    void RebuildContent() override {}
    void CreateCoordinateTool() override {}
    bool GetExportColumns(int&, int&, QList<ExportColumn>*) override { return false; }

    int pageType = 0;
    bool analysesSolution = false;
    int tabType = 0;
    // 0 for none.
    ZData::ZRunNumber selectedRun = 0;
    QList<ZData::ZRunNumber> deletedRuns;
    ISpectrometerPageDisplayContainer* container = nullptr;
};

// Every page and tab is the one fake page.
class FakePageOwner : public ISpectrometerPageOwner {
public:
    ISpectrometerPage* GetCurrentPage() override { return &page; }
    ISpectrometerPage* GetTabPage(int, int) override { return &page; }
    ISpectrometerPage* GetPage(int) override { return &page; }
    int GetLastSelectedTab() override { return 0; }
    void SetSolutionRun(int, int, ZData::ZRunNumber) override {}
    void UpdateLinearFitButton(ZData::ZRunNumber, bool) override {}
    void ResetSolutionWavelength(int) override {}
    bool RefreshTimeConcentration(int) override { return false; }
    void UpdateDisplayToolButtons() override {}
    void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType, bool) override {}
    bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType) override { return false; }
    bool SetRunPickerRun(ZData::ZRunNumber) override { return false; }

    FakePage page;
};

// Every signal of a controller, in the order emitted, as one line each ("connected",
// "started 1", "found 0", "pair 1 2", ...).
class SignalLog {
public:
    explicit SignalLog(SpectrometerController& controller);
    int Count(const QString& line) const { return lines.count(line); }
    // Lines that start with the prefix.
    int CountPrefix(const QString& prefix) const;
    QStringList lines;
    // The connections end with the log.
    QObject context;
};

class ControllerFixture : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }
    ExperimentControls::ZExperimentControl& Control();
    // A controller as the main window makes it, with the fake pages and the test's opening flag.
    SpectrometerController& MakeController();
    // What the main window does for a new experiment: run parameters, the three settings sets
    // (the first in use), "Analyze Solution" on its first tab.
    void PrepareNewExperiment();
    // Shows the page and tab as the page manager reports them.
    void ShowPage(int page, int tab);
    // A connected controller of a new experiment, with the simulated instrument attached.
    void StartConnected();
    // The root announces the fake device connected, disconnected or removed.
    void Connect(FakeSpectrometer& device);
    void Disconnect(FakeSpectrometer& device);
    void Remove(FakeSpectrometer& device);
    // Loads a workspace whose "Controller" element has the attributes.
    void LoadAttributes(const QMap<QString, QString>& attributes);
    // A simulated instrument of the model on the bus, found and connected by the root.
    void PlugSimulated(Model model = Model::Varnic);
    OOInterface* SimulatedInterface() const;
    // The root's spectrometer measurement of that measurement id, null when there is none.
    Kestrom::IMeasurement* SensorMeasurement(int measurementId) const;
    // Polls the hardware until the run's set of the measurement holds at least that many
    // spectra.
    bool SpectraArrive(const QUuid& measurementId, ZData::ZRunNumber run, int spectra = 1);
    // Presses Record, lets spectra arrive in the run and releases Record; the run's number.
    ZData::ZRunNumber RecordRunWithData();
    // A run of that number in the run parameters, as the repository registers one.
    QUuid AddRun(ZData::ZRunNumber run);
    QString RunName(ZData::ZRunNumber run) const;
    QVariant Parameter(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter) const;
    // The text of a string id in the loaded English table.
    static QString Text(int id);

    // The GUI thread's message queue, as the program has one from start-up: workers (the
    // statistics of the pages' bundles) hand their results back through it instead of calling
    // the bundles from their own threads.
    TestSupport::CurrentThreadQueue guiQueue;
    RecordingPrompts prompts;
    FakePageOwner pages;
    bool opening = false;
    bool otherLanguage = false;
    std::unique_ptr<SpectrometerController> controller;

private:
    std::unique_ptr<ZInterfaceFactoryScope> m_interfaces;
    QDir m_resources;
    QString m_simulatedId;
};

} // namespace ControllerTest
