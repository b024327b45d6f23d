// Stand-in for the spectrometer controller until the controller is built: the object the main
// window, the tool bars and the pages reach, with its signals and slots, its record action,
// the experiment-level flags the shell reads and writes, and the calls the shell makes when an
// experiment is created, reset or opened. It follows the hardware root far enough to know
// whether a spectrometer is connected; every data query answers "nothing found".
#pragma once

#include "app/pages/controller/controller_interfaces.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace Kestrom {
class IKestrom;
class ISpectrometerSettings;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
} // namespace Kestrom

class SpectrometerController : public QObject,
                               public ISavable,
                               public IDataParameterHelper,
                               public ISpectrometerController,
                               public ZEventHandlerHost {
    Q_OBJECT

public:
    // Connection states: 0 connected; 1 none; 5 another device connected.
    static constexpr int Connected = 0;
    static constexpr int NotConnected = 1;
    static constexpr int OtherDeviceConnected = 5;

    explicit SpectrometerController(QObject* parent = nullptr);
    ~SpectrometerController() override;

    void SetWorkspace(QWidget* workspace) { m_workspace = workspace; }
    QWidget* Workspace() const { return m_workspace; }
    // The checkable action behind the display tool bar's record button.
    QAction* RecordAction() const { return m_recordAction; }

    // ---- the experiment, as the shell drives it ----
    bool IsExperimentModified() const { return m_experimentModified; }
    void SetExperimentModified(bool modified) { m_experimentModified = modified; }
    int CurrentPage() const { return m_currentPage; }
    int CurrentTab() const { return m_currentTab; }
    void SetCurrentPage(int page, bool apply);
    void SetCurrentTab(int tab) { m_currentTab = tab; }
    quint32 XCSettings1ID() const { return m_settingsIds[0]; }
    quint32 XCSettings2ID() const { return m_settingsIds[1]; }
    quint32 XCSettings3ID() const { return m_settingsIds[2]; }
    void SetExperimentSettingsIds(quint32 first, quint32 second, quint32 third);
    bool HadConnection() const { return m_hadConnection; }
    int ConnectionState() const { return m_connectionState; }
    Kestrom::ISpectrometerSettings* SpectrometerSettings() const;

    // Subscribes the experiment-state handler to the experiment control.
    void SubscribeExperimentState();
    void RegisterRunParameters();
    void CreateReferenceSpectra();
    // The known-concentration data set of the group; its id.
    QUuid CreateConcentrationDataSet(int group);
    void CreateUnknownConcentrationSet(const QUuid& concentrationSet);
    // A new experiment-settings set of the recording mode (1 continuous, 2 manual); its id.
    quint32 CreateExperimentSettings(int recordingMode);
    void Reset();
    // The dark, reference and calibrated flags, the calibrated device and integration time.
    void ClearCalibrationState();
    void SetCalibrationInProgress(bool inProgress) { m_calibrationInProgress = inProgress; }

    // ISavable: the "Controller" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ---- IDataParameterHelper: no run parameters yet ----
    bool FindRunId(ZData::ZRunNumber, int, int, QUuid&) override { return false; }
    bool GetRunName(ZData::ZRunNumber, int, int, QString&) override { return false; }
    bool GetRunTypes(ZData::ZRunNumber, int&, int&) override { return false; }
    bool SetWavelengthText(ZData::ZRunNumber, const QString&) override { return false; }
    bool GetWavelengthText(ZData::ZRunNumber, QString&) override { return false; }
    bool SetWavelength(ZData::ZRunNumber, double) override { return false; }
    bool GetWavelength(ZData::ZRunNumber, double& nm) override;
    bool GetSGSmoothing(ZData::ZRunNumber, int& span) override;
    bool GetSGSmoothLock(ZData::ZRunNumber, int& lock) override;
    bool SetSmoothLockState(int pageType, bool locked) override;
    bool GetSmoothLockState(int pageType) override;
    bool SetBandwidth(ZData::ZRunNumber, double) override { return false; }
    bool GetBandwidth(ZData::ZRunNumber, double& nm) override;
    bool GetRunSettings(ZData::ZRunNumber, double& wavelength, int& integrationTimeMs, int& scans,
                        int& smoothing, int& span) override;
    bool GetSampleRateAndBandwidth(ZData::ZRunNumber, double&, double& nm) override;
    bool FindRuns(int, int, bool, QList<int>&, QStringList&) override { return false; }
    bool FindSolutionRun(int, ZData::ZRunNumber&) override { return false; }
    bool FindSolutionRunWithWavelength(int, ZData::ZRunNumber&) override { return false; }
    bool HasWavelength(ZData::ZRunNumber) override { return false; }
    bool GetSolutionDependents(ZData::ZRunNumber, bool& hasConcentrationRuns,
                               bool& hasTimeRuns) override;
    bool IsRunOfTab(ZData::ZRunNumber, int) override { return false; }
    bool GetConcentrationRun(ZData::ZRunNumber, ZData::ZRunNumber& concentrationRun,
                             int& measType) override;
    bool GetConcGroupNum(ZData::ZRunNumber, int&) override { return false; }
    bool ApplyRunIntegrationTime(ZData::ZRunNumber) override { return false; }
    void SetRecordingRunSetting(int, int) override {}
    void SetRunBandwidth(int, double, ZData::ZRunNumber) override {}
    void SetRunSetting(int, int, ZData::ZRunNumber) override {}
    bool FormatSampleRate(double period, int& value, QString& unitName) override;

    // ---- ISpectrometerController: connection and calibration state; no data yet ----
    ZDataToken GetIndependentToken(SpectrometerTypes::MeasurementType) override { return {}; }
    ZDataToken GetMeasurementToken(SpectrometerTypes::MeasurementType, bool) override { return {}; }
    ZDataToken GetCounterpartToken(const ZData::ZDataSourceID&, int) override { return {}; }
    ZDataToken GetRunToken(SpectrometerTypes::MeasurementType, ZData::ZRunNumber) override
    {
        return {};
    }
    ZDataToken GetDataSetToken(const ZData::ZDataSourceID&, ZData::ZRunNumber) override
    {
        return {};
    }
    ZDataToken GetPageMeasurementToken(int, int, bool) override { return {}; }
    ZDataToken GetReferenceSpectrumToken(int) override { return {}; }
    ZDataToken GetConcentrationToken(ZData::ZRunNumber) override { return {}; }
    ZDataToken GetUnknownConcentrationToken(ZData::ZRunNumber) override { return {}; }
    ZDataToken GetSelectedRunConcentrationToken() override { return {}; }
    int GetUnknownConcentrationCount(ZData::ZRunNumber) override { return 0; }
    int EnsureUnknownConcentrationRows(const ZData::ZDataSetID&, int) override { return 0; }
    SpectrometerTypes::MeasurementType GetMeasurementType(const ZDataToken&) override
    {
        return SpectrometerTypes::AbsorbanceSpectrum;
    }
    SpectrometerTypes::MeasurementType GetTabMeasurementType(const ZDataToken&) override
    {
        return SpectrometerTypes::AbsorbanceSpectrum;
    }
    bool SetResumeRun(bool resume, ZData::ZRunNumber run) override;
    void AssignRunColor(ZData::IDataSource*, ZData::IDataSet*, SpectrometerTypes::MeasurementType,
                        int) override
    {
    }
    void OnRunDataSetDeleted(ZData::IDataSource*, ZData::IDataSet*, int) override {}
    void PrepareSolutionRunDeletion(const ZData::ZDataSetID&) override {}
    void ReleaseAnalysisRunCalculation(const ZData::ZDataSetID&) override {}
    void SelectMonitorData() override {}
    bool AutoSetIntegrationTime(IIntegrationTimeTool*, bool) override { return false; }
    void SetLinearFitShown(ZData::ZRunNumber, bool) override {}
    bool IsLinearFitShown(ZData::ZRunNumber) override { return false; }
    void SetSolutionRunSlopeAndIntercept(SolutionRunNumber, double, double,
                                         SpectrometerTypes::SlopeInterceptSource) override
    {
    }
    bool GetSolutionRunSlopeAndIntercept(SolutionRunNumber, double&, double&,
                                         SpectrometerTypes::SlopeInterceptSource&) override
    {
        return false;
    }
    bool GetAnalysisRuns(SolutionRunNumber, QVector<ZData::ZRunNumber>&, QList<QUuid>&) override
    {
        return false;
    }
    bool GetConcentrationCalculations(SolutionRunNumber, QVector<ZData::ZRunNumber>&,
                                      QVector<ZDataToken>&) override
    {
        return false;
    }
    bool GetCalculationToken(SolutionRunNumber, ZData::ZRunNumber, ZDataToken&) override
    {
        return false;
    }
    bool FindConcentrationCalculation(const QUuid&, ZData::ZRunNumber&, QUuid&) override
    {
        return false;
    }
    bool IsWirelessSpectrometer() override;
    bool GetRecordingRun(ZData::ZRunNumber&) override { return false; }
    void CalibrateFromDialog(bool reference) override;
    bool IsCalibrated(bool reference) override
    {
        return reference ? m_referenceCalibrated : m_darkCalibrated;
    }
    bool IsCalibrationInProgress() override { return m_calibrationInProgress; }
    QString GetSavedDeviceName() override;
    bool GetConnectionStatus(bool& usable, bool& sameKind) override;
    Kestrom::IInterface* GetSpectrometer() override { return m_spectrometer; }
    bool SetGraphAxisScales(ZData::ZRunNumber, const QUuid&, double, double, double,
                            double) override
    {
        return false;
    }
    bool GetGraphAxisScales(ZData::ZRunNumber, const QUuid&, double&, double&, double&,
                            double&) override
    {
        return false;
    }
    bool IsConcentrationPage() override { return m_currentPage == 2; }
    bool IsConnected() override { return m_connectionState == Connected; }

    // ---- following the hardware root ----
    void OnInterfaceConnected(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnInterfaceDisconnected(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnInterfaceRemoved(Kestrom::IKestrom& root, Kestrom::InterfaceRemovedEventArgs& args);

signals:
    void SignalSpectrometerConnected();
    void SignalSpectrometerDisconnected(bool hadConnection);
    void SignalSpectrometerCalibrated(SpectrometerTypes::TabType tabType, bool reference,
                                      bool calibrated);
    void SignalRecordRequested();
    void SignalRecordingStarted(ZData::ZRunNumber runNumber);
    void SignalRecordingStopped(ZData::ZRunNumber runNumber);
    void SignalMeasurementTypeFound(SpectrometerTypes::MeasurementType measType,
                                    ZData::ZDataSourceID dsid);
    void SignalMeasurementPairFound(SpectrometerTypes::MeasurementType type1,
                                    ZData::ZDataSourceID dsid1,
                                    SpectrometerTypes::MeasurementType type2,
                                    ZData::ZDataSourceID dsid2);
    void SignalSolutionRunDeleted(const ZData::ZDataSetID& set, ZData::ZRunNumber runNumber);
    void SignalSourceRunDeleted(const ZData::ZDataSetID& set, ZData::ZRunNumber runNumber);
    void SignalSolutionRunWavelengthDefined(ZData::ZRunNumber solutionRunNumber);
    void SignalSolutionRunWavelengthModified(ZData::ZRunNumber solutionRunNumber);
    void SignalAssociateSolutionRunWithConcentrationRun(SolutionRunNumber solnRunNumber,
                                                        ConcentrationRunNumber concRunNumber);
    void SignalConcentrationCalculationMeasurementAdded(const ZDataToken& calcToken,
                                                        ZData::ZRunNumber absRunNumber,
                                                        SolutionRunNumber solnRunNumber);
    void SignalSolutionRunSlopeAndInterceptChanged(SolutionRunNumber solnRunNumber, double slope,
                                                   double intercept,
                                                   SpectrometerTypes::SlopeInterceptSource source);

public slots:
    void SlotPageTabSelected(int page, int tab);
    void SlotCalibrateSpectrometer(SpectrometerTypes::TabType tabType, bool reference);
    void SlotRecord(bool isChecked);

private:
    void FollowSpectrometer(Kestrom::IInterface* interface);
    void LeaveSpectrometer(bool removed);

    QWidget* m_workspace = nullptr;
    QAction* m_recordAction = nullptr;
    bool m_experimentModified = false;
    int m_currentPage = 0;
    int m_currentTab = 0;
    quint32 m_settingsIds[3] = {0, 0, 0};
    quint32 m_nextSettingsId = 1;
    Kestrom::IInterface* m_spectrometer = nullptr;
    int m_connectionState = NotConnected;
    bool m_spectrometerConnected = false;
    bool m_hadConnection = false;
    int m_originalKind = 0;
    int m_recordedKind = 0;
    QString m_recordedDeviceName;
    QString m_recentDeviceName;
    bool m_darkCalibrated = false;
    bool m_referenceCalibrated = false;
    bool m_calibrated = false;
    QString m_calibratedDeviceName;
    int m_lastCalibrationIntegrationTime = 0;
    bool m_calibrationInProgress = false;
    bool m_lightSmoothingLocked = false;
    bool m_solutionSmoothingLocked = false;
    bool m_resumeRun = false;
    ZData::ZRunNumber m_resumeRunNumber = 0;
};
