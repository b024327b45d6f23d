// The one object that ties the spectrometer, the experiment control, the data repository and the
// pages together: it follows which spectrometer is in use, owns the Record action, switches the
// light sources with the page and tab, keeps the per-run parameters of spectrometer runs and the
// experiment's settings sets, hands out run colours, and saves its state in the "Controller"
// element of the workspace.
#pragma once

#include "app/core/controller_interfaces.h"
#include "foundation/events.h"
#include "foundation/numbered_object_id.h"
#include "foundation/savable.h"

#include <QMap>
#include <QObject>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <functional>

class ISpectrometerPage;
class PageKind;
class ISpectrometerPageOwner;
class QAction;
class QDomNode;
class QWidget;

namespace ExperimentControls {
class IExperimentControl;
class IExperimentSettings;
class ZExperimentControlEventArgs;
} // namespace ExperimentControls

namespace Kestrom {
class IKestrom;
class IMeasurement;
class ISensor;
class ISpectrometerSettings;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
class MeasurementAddedEventArgs;
class SensorEventArgs;
} // namespace Kestrom

namespace ZData {
class IDataInfo;
class IDataMeasurement;
class IDataParameterControl;
class IDataRead;
class IDataSource;
class IUserEnteredDataMeasurement;
class ZDataChangedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

class SpectrometerController : public QObject,
                               public ISavable,
                               public IPageController,
                               public ZEventHandlerHost {
    Q_OBJECT

public:
    // Connection states.
    static constexpr int Connected = 0;
    static constexpr int NotConnected = 1;
    static constexpr int Disconnected = 2;
    static constexpr int DisconnectedWhileOpening = 3;
    static constexpr int OtherKindWhileOpening = 4;
    static constexpr int OtherDeviceConnected = 5;

    // The spectrometer's sensor, and its measurements by measurement id.
    static constexpr int SpectrometerSensorId = 3001;
    static constexpr int IntensityMeasurementId = 0;
    static constexpr int AbsorbanceMeasurementId = 2;
    static constexpr int TransmittanceMeasurementId = 3;
    static constexpr int IntensitySpectrumMeasurementId = 5;
    static constexpr int AbsorbanceSpectrumMeasurementId = 7;
    static constexpr int TransmittanceSpectrumMeasurementId = 8;

    // A run number the experiment holds without counting as recorded data.
    static constexpr ZData::ZRunNumber ReservedRunNumber = 4294967294u;
    static constexpr int RunPaletteSize = 24;
    // The colour of a palette index; black outside 0-23.
    static QRgb RunPaletteColor(int index);

    // The fourteen run parameters of the controller, in the order they are registered.
    enum RunParameter {
        SpecMeasTypeParam,
        SpecRunTypeParam,
        SpecRunNumParam,
        SolnRunNumParam,
        ConcRunNumParam,
        ConcGroupNumParam,
        WavelengthParam,
        WavelengthStrParam,
        IntegrationTimeParam,
        NumScansAvgParam,
        SmoothAmtParam,
        SGSmoothingParam,
        SGSmoothLockParam,
        BandwidthParam,
        RunParameterCount
    };
    // The name a parameter is registered under ("SpecMeasType", ...).
    static QString RunParameterName(RunParameter parameter);

    // Per run: two sets of axis limits, each with the data source they belong to.
    struct GraphAxisScales {
        double xMin1 = 0, xMax1 = 0, yMin1 = 0, yMax1 = 0;
        QUuid dataSource1;
        double xMin2 = 0, xMax2 = 0, yMin2 = 0, yMax2 = 0;
        QUuid dataSource2;

        // Slot 0 is the first set, 1 the second.
        const QUuid& Source(int slot) const { return slot == 0 ? dataSource1 : dataSource2; }
        void SetSlot(int slot, const QUuid& source, double xMin, double xMax, double yMin,
                     double yMax);
        void GetSlot(int slot, double& xMin, double& xMax, double& yMin, double& yMax) const;
    };
    // Per solution run: its calibration line and the concentration calculation of each of its
    // analysis runs.
    struct SolutionRunInfo {
        double slope = 1.0;
        double intercept = 0.0;
        int source = SpectrometerTypes::NoSlopeIntercept;
        QMap<ZData::ZRunNumber, QUuid> calculations;
    };
    // What goes once a solution run's deletion completes.
    struct SolutionRunDeletion {
        ZData::ZRunNumber concentrationRun = 0;
        int concentrationGroup = 0;
        QVector<ZData::ZRunNumber> analysisRuns;
        QList<QUuid> calculations;
    };

    explicit SpectrometerController(QObject* parent = nullptr);
    ~SpectrometerController() override;

    // ---- what the controller works with ----
    // The main window; prompts and progress displays are shown over it.
    void SetWorkspace(QWidget* workspace) { m_workspace = workspace; }
    QWidget* Workspace() const override { return m_workspace; }
    // The pages; without one set, the main window's page manager.
    void SetPageOwner(ISpectrometerPageOwner* owner) { m_pageOwner = owner; }
    ISpectrometerPageOwner* GetPageOwner() const override { return PageOwner(); }
    // Whether a document is being opened, and whether that document was saved in another
    // language; without them, the application's document manager answers.
    void SetOpeningQuery(std::function<bool()> opening) { m_openingQuery = std::move(opening); }
    void SetLanguageChangedQuery(std::function<bool()> changed)
    {
        m_languageChangedQuery = std::move(changed);
    }

    // The checkable action behind the display tool bar's record button.
    QAction* RecordAction() const override { return m_recordAction; }

    // ---- the experiment, as the shell drives it ----
    bool IsExperimentModified() const override { return m_experimentModified; }
    void SetExperimentModified(bool modified) override { m_experimentModified = modified; }
    int CurrentPage() const override { return m_currentPage; }
    int CurrentTab() const { return m_currentTab; }
    void SetCurrentTab(int tab) { m_currentTab = tab; }
    quint32 XCSettings1ID() const { return m_xcSettings1ID; }
    quint32 XCSettings2ID() const { return m_xcSettings2ID; }
    quint32 XCSettings3ID() const override { return m_xcSettings3ID; }
    void SetExperimentSettingsIds(quint32 first, quint32 second, quint32 third);
    bool HadConnection() const { return m_hadConnection; }
    // No spectrometer is connected since the one there was went away without the user asking
    // for it.
    bool ConnectionLost() const
    {
        return m_hadConnection && !m_spectrometerConnected && !m_disconnectChosen;
    }
    void DisconnectSpectrometer() override;
    int ConnectionState() const { return m_connectionState; }
    int PreviousConnectionState() const { return m_previousConnectionState; }
    bool IsSpectrometerConnected() const { return m_spectrometerConnected; }
    Kestrom::ISpectrometerSettings* SpectrometerSettings() const override
    {
        return m_spectrometerSettings;
    }
    Kestrom::IInterface* MismatchedSpectrometer() const { return m_mismatchedSpectrometer; }
    Kestrom::IInterface* PendingSpectrometer() const { return m_pendingSpectrometer; }
    QUuid SpectrometerSensorID() const { return m_spectrometerSensorID; }
    bool IsRecording() const { return m_isRecording; }
    ZData::ZRunNumber RecordingRunNumber() const { return m_recordingRunNumber; }
    bool IsResumeRun() const { return m_resumeRun; }
    ZData::ZRunNumber ResumeRunNumber() const { return m_resumeRunNumber; }
    int OrigSpecDevID() const { return m_origSpecDevID; }
    int RecordedSpecDevID() const { return m_recordedSpecDevID; }
    QString RecordedSpecDevName() const { return m_recordedSpecDevName; }
    QString RecentSpecDevName() const { return m_recentSpecDevName; }
    QString CalibratedSpecDevName() const { return m_calibratedSpecDevName; }
    void SetCalibratedSpecDevName(const QString& name) { m_calibratedSpecDevName = name; }
    bool IsCalibratedForRecording() const { return m_calibrated; }
    unsigned int LastCalIntgrnTime() const { return m_lastCalIntgrnTime; }
    void SetLastCalIntgrnTime(unsigned int microseconds) { m_lastCalIntgrnTime = microseconds; }
    int NextRunColorIndex() const { return m_nextRunColorIndex; }
    QUuid RunParameterId(RunParameter parameter) const { return m_runParameters[parameter]; }
    // The measurement ids of the spectrometer sensor and its unknown-sample copies.
    QUuid IntensitySpectrumID() const { return m_intensitySpectrumID; }
    QUuid AbsorbanceSpectrumID() const { return m_absorbanceSpectrumID; }
    QUuid TransmittanceSpectrumID() const { return m_transmittanceSpectrumID; }
    QUuid IntensityID() const { return m_intensityID; }
    QUuid AbsorbanceID() const { return m_absorbanceID; }
    QUuid TransmittanceID() const { return m_transmittanceID; }
    QUuid IntensityAbsorbanceID() const { return m_intensityAbsorbanceID; }
    QUuid UnknownAbsorbanceID() const { return m_unknownAbsorbanceID; }
    QUuid UnknownTransmittanceID() const { return m_unknownTransmittanceID; }
    QUuid ConcentrationID() const { return m_concentrationID; }
    QUuid UnknownConcentrationID() const { return m_unknownConcentrationID; }
    QUuid RefSpectraSrcID() const { return m_refSpectraSrcID; }
    const QMap<int, QUuid>& RefSpectraIDMap() const { return m_refSpectraIDMap; }
    const QMap<ZData::ZRunNumber, SolutionRunInfo>& SolutionRunInfoMap() const
    {
        return m_solutionRunInfoMap;
    }
    const QMap<ZData::ZRunNumber, GraphAxisScales>& GraphAxisScalesMap() const
    {
        return m_graphAxisScalesMap;
    }
    // A wavelength offset waiting for the device of that name to connect.
    void SetPendingWavelengthOffset(const QString& deviceName, double offset);
    bool HasPendingWavelengthOffset() const { return m_hasPendingWavelengthOffset; }

    // Subscribes the experiment-state handler to the experiment control (again).
    void SubscribeExperimentState();
    // Registers the fourteen run parameters under new ids.
    void RegisterRunParameters();
    void CreateReferenceSpectra();
    void AddNitrogenReferenceSpectrum(const QUuid& refSpectraSrcId);
    // The known-concentration data set of the group (10000 for 0) with four standards, and the
    // group number it got.
    QUuid CreateConcentrationDataSet(int group, int* groupNumber = nullptr);
    // The unknown-concentration data set of the group the known set got, with one empty row.
    QUuid CreateUnknownConcentrationSet(int group);
    // Long name (kept when empty), the short name "Concentration", three decimals, symbol "C"
    // and the concentration unit; false without the source.
    bool ConfigureConcentrationSource(const QUuid& id, const QString& name,
                                      const QString& unitText);
    // The known concentration's unit label (labelOnly) or its user unit's name; mol/L without it.
    QString GetConcentrationUnitText(bool labelOnly) const;
    void DeleteConcentrationSet(const QUuid& measurementId, int group);
    // Gives the set the rows of the experiment's own standards (group 10000); false when there
    // are none to give.
    bool CopyExperimentStandards(ZData::IUserEnteredDataMeasurement& measurement,
                                 const QUuid& target);
    // The known concentration's unit goes to the unknown concentration and every calculation.
    void OnConcentrationUnitChanged(ZData::IDataSource* source, ZData::ZUnitChangedEventArgs& args);
    // The first solution whose calculations hold the run.
    bool FindSolutionRunOfAnalysisRun(ZData::ZRunNumber run, int& solutionRun) const override;
    // The computed data set of the analysis run's calculation; null when anything is missing.
    ZData::IDataInfo* GetCalculationDataSet(ZData::ZRunNumber solutionRun,
                                            ZData::ZRunNumber analysisRun) const;
    // "ConcCalcForSoln<n>Run<m>" by the runs' numbers within their kinds, or their run numbers
    // with "_" for the sign when they have none.
    QString ConcentrationCalculationName(ZData::ZRunNumber solutionRun,
                                         ZData::ZRunNumber analysisRun) const;
    // The concentration term that inverts value = slope * concentration + intercept for the
    // analysis run's absorbance (or intensity) data.
    QString BuildConcentrationExpression(double slope, double intercept,
                                         ZData::ZRunNumber analysisRun, bool absorbance) const;
    // A calculation of concentration over time is shown as "Concentration", in this language.
    void GiveCalculationDisplayName(const QUuid& calculation);
    // The calculated measurement of concentration over time of a Time-page run; null when the
    // calculator made none.
    QUuid CreateConcentrationCalculation(ZData::ZRunNumber solutionRun,
                                         ZData::ZRunNumber analysisRun);
    // Rewrites every calculation of the solution run with its current slope and intercept.
    void UpdateConcentrationCalculations(ZData::ZRunNumber solutionRun);
    // The repair of a document written before its header carried the program's version: each
    // concentration calculation's data set takes its analysis run's name, and the controller's
    // measurements and every calculation show three fixed decimals.
    void RenameConcentrationCalculations();
    void ApplyConcentrationNumberFormats();
    // A new experiment-settings set of the recording mode (1 continuous, 2 manual) at 5 Hz; its
    // number, 0 without an experiment control.
    quint32 CreateExperimentSettings(int recordingMode);
    void ApplyDefaultSamplingRate(ExperimentControls::IExperimentSettings* settings);
    void Reset();
    // After an experiment reset: the calibration flags, the calibrated device and the
    // calibration's integration time.
    void ClearCalibrationState();
    void SetCalibrationInProgress(bool inProgress) { m_calibrationInProgress = inProgress; }

    // ---- calibration and light sources ----
    // All three calibration flags and the running calibration cleared; with notify, the pages
    // hear of the dark and then the reference spectrum as gone.
    void ClearCalibration(bool notify);
    void SetLightSources(bool on);
    void UpdateLightSources();
    // The page's settings set in use and only the page's measurements producing data; every
    // measurement while a document is being opened.
    void SetCurrentPage(int page, bool opening);

    // ---- spectrometers ----
    bool IsSpectrometerSwitchAllowed(Kestrom::IInterface* current, Kestrom::IInterface* other);
    // The interface's name, or the device it reports when it has none.
    static QString GetInterfaceName(Kestrom::IInterface* interface);
    void AttachSpectrometer(Kestrom::IInterface* interface, bool connected);
    void SettleAttachedSpectrometer(Kestrom::IInterface* interface);
    void SwitchSpectrometer(Kestrom::IInterface* from, Kestrom::IInterface* to, bool sameDevice);
    bool BindSpectrometerMeasurement(Kestrom::IMeasurement* measurement);
    QUuid CreateUnknownMeasurement(const QUuid& sourceId, const QString& longName,
                                   const QString& shortName);
    bool EmitMeasurementPair(SpectrometerTypes::MeasurementType type1, const QUuid& id1,
                             SpectrometerTypes::MeasurementType type2, const QUuid& id2);

    // ---- the hardware root's and the experiment control's events ----
    void OnInterfaceAdded(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnInterfaceRemoved(Kestrom::IKestrom& root, Kestrom::InterfaceRemovedEventArgs& args);
    void OnInterfaceConnected(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnInterfaceDisconnected(Kestrom::IKestrom& root, Kestrom::InterfaceEventArgs& args);
    void OnMeasurementAdded(Kestrom::IKestrom& root, Kestrom::MeasurementAddedEventArgs& args);
    void OnSensorMeasurementsAdded(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorConnected(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    // Tells the pages of the spectrometer's measurements and shows the current page again.
    void EmitSpectrometerMeasurements(bool opening);
    void OnSensorAdded(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnExperimentStateChanged(ExperimentControls::IExperimentControl& control,
                                  ExperimentControls::ZExperimentControlEventArgs& args);

    // ---- runs ----
    bool GetRunMeasType(ZData::ZRunNumber run, int& type);

    // ISavable: the "Controller" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // The experiment-settings sets the controller's element in a saved workspace names.
    static QSet<quint32> SettingsIdsNamedIn(const QDomElement& workspace);

    // ---- IDataParameterHelper ----
    bool FindRunId(ZData::ZRunNumber run, int measType, int runType, QUuid& id) override;
    bool GetRunName(ZData::ZRunNumber run, int measType, int runType, QString& name) override;
    bool GetRunTypes(ZData::ZRunNumber run, int& measType, int& runType) override;
    bool SetWavelengthText(ZData::ZRunNumber run, const QString& text) override;
    bool GetWavelengthText(ZData::ZRunNumber run, QString& text) override;
    bool SetWavelength(ZData::ZRunNumber run, double nm) override;
    bool GetWavelength(ZData::ZRunNumber run, double& nm) override;
    bool GetSGSmoothing(ZData::ZRunNumber run, int& span) override;
    bool GetSGSmoothLock(ZData::ZRunNumber run, int& lock) override;
    bool SetSmoothLockState(int pageType, bool locked) override;
    bool GetSmoothLockState(int pageType) override;
    bool SetBandwidth(ZData::ZRunNumber run, double nm) override;
    bool GetBandwidth(ZData::ZRunNumber run, double& nm) override;
    bool GetRunSettings(ZData::ZRunNumber run, double& wavelength, int& integrationTimeMs,
                        int& scans, int& smoothing, int& span) override;
    bool GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period, double& nm) override;
    bool FindRuns(int measType, int runType, bool withWavelengthOnly, QList<int>& runs,
                  QStringList& names) override;
    bool FindSolutionRun(int measType, ZData::ZRunNumber& run) override;
    bool FindSolutionRunWithWavelength(int measType, ZData::ZRunNumber& run) override;
    bool HasWavelength(ZData::ZRunNumber run) override;
    bool GetSolutionDependents(ZData::ZRunNumber solutionRun, bool& hasConcentrationRuns,
                               bool& hasTimeRuns) override;
    bool IsRunOfTab(ZData::ZRunNumber run, int tabType) override;
    bool GetConcentrationRun(ZData::ZRunNumber solutionRun, ZData::ZRunNumber& concentrationRun,
                             int& measType) override;
    bool GetConcGroupNum(ZData::ZRunNumber run, int& group) override;
    bool ApplyRunIntegrationTime(ZData::ZRunNumber run) override;
    void SetRecordingRunSetting(int setting, int value) override;
    void SetRunBandwidth(int setting, double nm, ZData::ZRunNumber run) override;
    void SetRunSetting(int setting, int value, ZData::ZRunNumber run) override;
    bool FormatSampleRate(double period, int& value, QString& unitName) override;

    // ---- ISpectrometerController ----
    ZDataToken GetIndependentToken(SpectrometerTypes::MeasurementType type) override;
    ZDataToken GetMeasurementToken(SpectrometerTypes::MeasurementType type, bool unknown) override;
    ZDataToken GetCounterpartToken(const ZData::ZDataSourceID& id, int relation) override;
    ZDataToken GetRunToken(SpectrometerTypes::MeasurementType type, ZData::ZRunNumber run) override;
    ZDataToken GetDataSetToken(const ZData::ZDataSourceID& id, ZData::ZRunNumber run) override;
    ZDataToken GetPageMeasurementToken(int page, int tab, bool unknown) override;
    ZDataToken GetReferenceSpectrumToken(int referenceType) override;
    ZDataToken GetConcentrationToken(ZData::ZRunNumber group) override;
    ZDataToken GetStandardsToken(const ZDataToken& readings) override;
    ZDataToken GetUnknownConcentrationToken(ZData::ZRunNumber group) override;
    ZDataToken GetSelectedRunConcentrationToken() override;
    int GetUnknownConcentrationCount(ZData::ZRunNumber group) override;
    int EnsureUnknownConcentrationRows(const ZData::ZDataSetID& set, int rows) override;
    void TableTakesConcentrations(const ZDataToken& shown, const ZDataToken& next) override;
    SpectrometerTypes::MeasurementType GetMeasurementType(const ZDataToken& token) override;
    SpectrometerTypes::MeasurementType GetTabMeasurementType(const ZDataToken& token) override;
    bool SetResumeRun(bool resume, ZData::ZRunNumber run) override;
    void AssignRunColor(ZData::IDataSource* source, ZData::IDataInfo* dataSet,
                        SpectrometerTypes::MeasurementType legendType, int legendMode) override;
    void OnRunDataSetDeleted(ZData::IDataSource* source, ZData::IDataInfo* dataSet,
                             int legendMode) override;
    void PrepareSolutionRunDeletion(const ZData::ZDataSetID& set) override;
    void ReleaseAnalysisRunCalculation(const ZData::ZDataSetID& set) override;
    void SelectMonitorData() override;
    bool AutoSetIntegrationTime(IIntegrationTimeTool* tool, bool forCalibration) override;
    void SetLinearFitShown(ZData::ZRunNumber run, bool shown) override;
    bool IsLinearFitShown(ZData::ZRunNumber run) override;
    void SetSolutionRunSlopeAndIntercept(SolutionRunNumber run, double slope, double intercept,
                                         SpectrometerTypes::SlopeInterceptSource source) override;
    bool GetSolutionRunSlopeAndIntercept(SolutionRunNumber run, double& slope, double& intercept,
                                         SpectrometerTypes::SlopeInterceptSource& source) override;
    void DropSolutionRunFitLine(SolutionRunNumber run) override;
    bool GetAnalysisRuns(SolutionRunNumber run, QVector<ZData::ZRunNumber>& runs,
                         QList<QUuid>& runIds) override;
    bool GetConcentrationCalculations(SolutionRunNumber run, QVector<ZData::ZRunNumber>& runs,
                                      QVector<ZDataToken>& tokens) override;
    bool GetCalculationToken(SolutionRunNumber run, ZData::ZRunNumber analysisRun,
                             ZDataToken& token) override;
    bool FindConcentrationCalculation(const QUuid& calculationId, ZData::ZRunNumber& analysisRun,
                                      QUuid& runId) override;
    bool IsWirelessSpectrometer() override;
    bool GetRecordingRun(ZData::ZRunNumber& run) override;
    void CalibrateFromDialog(bool reference) override;
    bool IsCalibrated(bool reference) override
    {
        return reference ? m_referenceCalibrated : m_darkCalibrated;
    }
    bool IsCalibrationInProgress() override { return m_calibrationInProgress; }
    QString GetSavedDeviceName() override;
    bool GetConnectionStatus(bool& usable, bool& sameKind) override;
    Kestrom::IInterface* GetSpectrometer() override { return m_spectrometer; }
    bool SetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId, double xMin, double xMax,
                            double yMin, double yMax) override;
    bool GetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId, double& xMin,
                            double& xMax, double& yMin, double& yMax) override;
    bool IsConcentrationPage() override;
    bool IsConnected() override { return m_connectionState == Connected; }

signals:
    void SignalSpectrometerConnected();
    // Every settings set went back to the starting rate (a sensor arrived); the Time set held
    // the rate given (value and unit) before.
    void SignalSamplingRatesReset(double timeRateValue, int timeRateUnit);
    void SignalSpectrometerDisconnected(bool hadConnection);
    // The spectrometer that connected keeps or lost its calibration and offset; Record is
    // offered right after.
    void SignalSpectrometerAttached();
    // Another spectrometer's interface, with settings of its own, takes the place of the one the
    // program knew, the runs' own device coming back on its interface included (raised before
    // it is attached).
    void SignalSpectrometerSwitched();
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
    // The collaborators, looked up at each use; null when absent.
    static ExperimentControls::IExperimentControl* Control();
    static ZData::IDataParameterControl* Parameters();
    static ZData::IDataMeasurement* FindMeasurement(const QUuid& id);
    static ZDataToken SourceToken(const QUuid& id);
    ISpectrometerPageOwner* PageOwner() const;
    // The page object of the current page and tab; none on "Analyze Light".
    ISpectrometerPage* CurrentPageObject() const;
    bool IsOpening() const;
    bool IsDocumentInAnotherLanguage() const;
    bool IsBrolight() const;

    // Run parameters of a run: false when nothing is stored or the write is refused.
    bool ReadParameter(ZData::ZRunNumber run, RunParameter parameter, QVariant& value) const;
    bool ReadInt(ZData::ZRunNumber run, RunParameter parameter, int& value) const;
    bool ReadUnsigned(ZData::ZRunNumber run, RunParameter parameter, unsigned int& value) const;
    bool ReadDouble(ZData::ZRunNumber run, RunParameter parameter, double& value) const;
    bool WriteParameter(ZData::ZRunNumber run, RunParameter parameter, const QVariant& value);
    bool WriteRunName(ZData::ZRunNumber run, const QString& name);
    QString ReadRunName(ZData::ZRunNumber run) const;
    bool RunHasTypes(ZData::ZRunNumber run, int measType, int runType);

    // Recording. The start case answers false where the press ends without its last log line.
    bool StartRecordingCase();
    void StopRecordingCase();
    // Unchecks the action without running the record slot again.
    void RefuseRecording();
    bool PromptForCalibration();
    void NameNewRun(ZData::ZRunNumber run);
    ZNumberedObjectID CreateRunNameNumber(const PageKind& kind, ZData::ZRunNumber run) const;
    void StoreRunSettings(ZData::ZRunNumber run);
    void SetSolutionRunOfRun(ZData::ZRunNumber run);
    void NameConcentrationRun(ZData::ZRunNumber concRun, ZData::ZRunNumber solnRun);
    bool SetRunSymbols(ZData::ZRunNumber solnRun, ZData::ZRunNumber run, bool withCalculation);
    // The smoothing lock a page's runs follow; nullptr for a page without one.
    bool* SmoothLockOf(int pageType);
    void CompleteSolutionRunDeletion(ZData::ZRunNumber run);
    // A user-entered measurement named by the string, configured as a concentration; null when
    // none was made.
    QUuid MakeConcentrationSource(int nameId, const QString& unitText);
    bool CreateConcentrationSet(ZData::IUserEnteredDataMeasurement* measurement, int group,
                                QUuid& set);
    void OnConcentrationSetChanged(ZData::IDataRead* set, ZData::ZDataChangedEventArgs& args);
    // Absorbance spectra on the absorbance tab, intensity spectra on the fluorescence tabs.
    QUuid CurrentTabSpectrumSourceId() const;
    void SetRecordActionText(int stringId);

    // Tracking: the spectrometer in use went away, leaving the connection state given.
    void LeaveSpectrometer(int state);

    // Queries.
    QUuid SampleSourceOf(int type, bool unknown) const;
    ZDataToken DataSetTokenOf(const QUuid& sourceId, int kind, int number) const;

    // Persistence.
    void SaveRefSpectraIDMap(QDomNode& controller) const;
    void LoadRefSpectraIDMap(const QDomNode& controller);
    void SaveSolutionRunInfoMap(QDomNode& controller) const;
    void LoadSolutionRunInfoMap(const QDomNode& controller);
    void SaveLinearFitShownMap(QDomNode& controller) const;
    void LoadLinearFitShownMap(const QDomNode& controller);
    void SaveGraphAxisScalesMap(QDomNode& controller) const;
    void LoadGraphAxisScalesMap(const QDomNode& controller);
    void RenameOwnSourcesForLanguage();

    QWidget* m_workspace = nullptr;
    QAction* m_recordAction = nullptr;
    // Saving the experiment clears it.
    mutable bool m_experimentModified = false;
    bool m_isRecording = false;
    bool m_resumeRun = false;
    bool m_calibrationInProgress = false;
    bool m_darkCalibrated = false;
    bool m_referenceCalibrated = false;
    bool m_calibrated = false;
    bool m_spectrometerConnected = false;
    bool m_hadConnection = false;
    // The user disconnected the spectrometer; cleared when one connects.
    bool m_disconnectChosen = false;
    int m_connectionState = NotConnected;
    int m_previousConnectionState = NotConnected;
    bool m_lightSmoothingLocked = false;
    bool m_solutionSmoothingLocked = false;
    int m_origSpecDevID = 0;
    unsigned int m_lastCalIntgrnTime = 0;
    int m_nextRunColorIndex = 0;
    int m_currentPage = -1;
    int m_currentTab = -1;
    Kestrom::IInterface* m_spectrometer = nullptr;
    Kestrom::IInterface* m_mismatchedSpectrometer = nullptr;
    Kestrom::IInterface* m_pendingSpectrometer = nullptr;
    QUuid m_spectrometerSensorID;
    Kestrom::ISpectrometerSettings* m_spectrometerSettings = nullptr;
    QString m_recentSpecDevName;
    QString m_calibratedSpecDevName;
    QString m_recordedSpecDevName;
    int m_recordedSpecDevID = 0;
    ZData::ZRunNumber m_recordingRunNumber = 0;
    ZData::ZRunNumber m_resumeRunNumber = 0;
    quint32 m_xcSettings1ID = 0;
    quint32 m_xcSettings2ID = 0;
    quint32 m_xcSettings3ID = 0;
    ZNumberedObjectID m_runNameID;
    QUuid m_runParameters[RunParameterCount];
    QUuid m_concentrationID;
    QUuid m_unknownConcentrationID;
    QUuid m_intensitySpectrumID;
    QUuid m_absorbanceSpectrumID;
    QUuid m_transmittanceSpectrumID;
    QUuid m_intensityID;
    QUuid m_absorbanceID;
    QUuid m_transmittanceID;
    QUuid m_intensityAbsorbanceID;
    QUuid m_unknownAbsorbanceID;
    QUuid m_unknownTransmittanceID;
    QUuid m_refSpectraSrcID;
    QMap<int, QUuid> m_refSpectraIDMap;
    QMap<ZData::ZRunNumber, SolutionRunDeletion> m_pendingSolutionDeletions;
    QMap<ZData::ZRunNumber, SolutionRunInfo> m_solutionRunInfoMap;
    QMap<ZData::ZRunNumber, GraphAxisScales> m_graphAxisScalesMap;
    QMap<ZData::ZRunNumber, bool> m_linearFitShownMap;
    // Solutions' standards made while this experiment was open that no table has shown yet.
    QSet<int> m_unshownConcentrationGroups;
    bool m_hasPendingWavelengthOffset = false;
    QString m_pendingWavelengthOffsetDevName;
    double m_pendingWavelengthOffset = 0.0;

    ISpectrometerPageOwner* m_pageOwner = nullptr;
    std::function<bool()> m_openingQuery;
    std::function<bool()> m_languageChangedQuery;
};
