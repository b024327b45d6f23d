// The spectrometer controller as pages, page tools, tool bars, dialogs, the run legend, the
// tables and the spectrum graphs see it: data sources and sets by measurement type, page, tab
// and run; calibration and connection state; solution runs and their analysis runs; and the
// per-run parameters behind one helper.
#pragma once

#include "app/core/spectrometer_types.h"
#include "foundation/data_token.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

class ISpectrometerPageOwner;
class QAction;
class QWidget;

namespace Kestrom {
class IInterface;
class ISpectrometerSettings;
} // namespace Kestrom

namespace ZData {
class IDataSource;
class IDataInfo;
} // namespace ZData

// A page tool that shows the spectrometer's integration time.
class IIntegrationTimeTool {
public:
    virtual void SetIntegrationTime(int microseconds) = 0;

protected:
    ~IIntegrationTimeTool() = default;
};

class ISpectrometerController {
public:
    // Tokens of data sources and data sets; an empty token when nothing is found.
    virtual ZDataToken GetIndependentToken(SpectrometerTypes::MeasurementType type) = 0;
    virtual ZDataToken GetMeasurementToken(SpectrometerTypes::MeasurementType type,
                                           bool unknown) = 0;
    virtual ZDataToken GetCounterpartToken(const ZData::ZDataSourceID& id, int relation) = 0;
    virtual ZDataToken GetRunToken(SpectrometerTypes::MeasurementType type,
                                   ZData::ZRunNumber run) = 0;
    virtual ZDataToken GetDataSetToken(const ZData::ZDataSourceID& id, ZData::ZRunNumber run) = 0;
    virtual ZDataToken GetPageMeasurementToken(int page, int tab, bool unknown) = 0;
    virtual ZDataToken GetReferenceSpectrumToken(int referenceType) = 0;
    virtual ZDataToken GetConcentrationToken(ZData::ZRunNumber group) = 0;
    // The known concentrations the readings of a concentration run stand at: the standards'
    // set of the group its solution owns, which the known-concentration table shows. Empty for
    // data of any other run.
    virtual ZDataToken GetStandardsToken(const ZDataToken& readings) = 0;
    virtual ZDataToken GetUnknownConcentrationToken(ZData::ZRunNumber group) = 0;
    virtual ZDataToken GetSelectedRunConcentrationToken() = 0;
    virtual int GetUnknownConcentrationCount(ZData::ZRunNumber group) = 0;
    virtual int EnsureUnknownConcentrationRows(const ZData::ZDataSetID& set, int rows) = 0;
    // A known-concentration table leaves the set `shown` for `next`: a solution's set that no
    // table has shown yet takes the standards typed while the table showed the experiment's own.
    virtual void TableTakesConcentrations(const ZDataToken& shown, const ZDataToken& next) = 0;
    virtual SpectrometerTypes::MeasurementType GetMeasurementType(const ZDataToken& token) = 0;
    virtual SpectrometerTypes::MeasurementType GetTabMeasurementType(const ZDataToken& token) = 0;

    virtual bool SetResumeRun(bool resume, ZData::ZRunNumber run) = 0;
    // The data set is the one the measurement gained or lost.
    virtual void AssignRunColor(ZData::IDataSource* source, ZData::IDataInfo* dataSet,
                                SpectrometerTypes::MeasurementType legendType, int legendMode) = 0;
    virtual void OnRunDataSetDeleted(ZData::IDataSource* source, ZData::IDataInfo* dataSet,
                                     int legendMode) = 0;
    virtual void PrepareSolutionRunDeletion(const ZData::ZDataSetID& set) = 0;
    virtual void ReleaseAnalysisRunCalculation(const ZData::ZDataSetID& set) = 0;
    virtual void SelectMonitorData() = 0;
    virtual bool AutoSetIntegrationTime(IIntegrationTimeTool* tool, bool forCalibration) = 0;

    virtual void SetLinearFitShown(ZData::ZRunNumber run, bool shown) = 0;
    virtual bool IsLinearFitShown(ZData::ZRunNumber run) = 0;
    virtual void
    SetSolutionRunSlopeAndIntercept(SolutionRunNumber run, double slope, double intercept,
                                    SpectrometerTypes::SlopeInterceptSource source) = 0;
    virtual bool
    GetSolutionRunSlopeAndIntercept(SolutionRunNumber run, double& slope, double& intercept,
                                    SpectrometerTypes::SlopeInterceptSource& source) = 0;
    // The standards of a run whose line came from their fit no longer give one: the run goes
    // back to the default line it had before any fit. A typed line stays.
    virtual void DropSolutionRunFitLine(SolutionRunNumber run) = 0;
    virtual bool GetAnalysisRuns(SolutionRunNumber run, QVector<ZData::ZRunNumber>& runs,
                                 QList<QUuid>& runIds) = 0;
    virtual bool GetConcentrationCalculations(SolutionRunNumber run,
                                              QVector<ZData::ZRunNumber>& runs,
                                              QVector<ZDataToken>& tokens) = 0;
    virtual bool GetCalculationToken(SolutionRunNumber run, ZData::ZRunNumber analysisRun,
                                     ZDataToken& token) = 0;
    virtual bool FindConcentrationCalculation(const QUuid& calculationId,
                                              ZData::ZRunNumber& analysisRun, QUuid& runId) = 0;
    // The solution run whose line a concentration calculation of the analysis run uses.
    virtual bool FindSolutionRunOfAnalysisRun(ZData::ZRunNumber run, int& solutionRun) const = 0;

    virtual bool IsWirelessSpectrometer() = 0;
    virtual bool GetRecordingRun(ZData::ZRunNumber& run) = 0;
    virtual void CalibrateFromDialog(bool reference) = 0;
    virtual bool IsCalibrated(bool reference) = 0;
    virtual bool IsCalibrationInProgress() = 0;
    virtual QString GetSavedDeviceName() = 0;
    // usable: a spectrometer is connected and can be used; sameKind: it is of the kind the
    // experiment's runs were recorded with. False without a spectrometer.
    virtual bool GetConnectionStatus(bool& usable, bool& sameKind) = 0;
    virtual Kestrom::IInterface* GetSpectrometer() = 0;
    virtual bool SetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId, double xMin,
                                    double xMax, double yMin, double yMax) = 0;
    virtual bool GetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId, double& xMin,
                                    double& xMax, double& yMin, double& yMax) = 0;
    virtual bool IsConcentrationPage() = 0;
    virtual bool IsConnected() = 0;

protected:
    ~ISpectrometerController() = default;
};

// The fourteen per-run parameters of the controller, by run number, and the lock flags of the
// two Savitzky-Golay smoothing tools.
class IDataParameterHelper {
public:
    virtual bool FindRunId(ZData::ZRunNumber run, int measType, int runType, QUuid& id) = 0;
    virtual bool GetRunName(ZData::ZRunNumber run, int measType, int runType, QString& name) = 0;
    virtual bool GetRunTypes(ZData::ZRunNumber run, int& measType, int& runType) = 0;
    virtual bool SetWavelengthText(ZData::ZRunNumber run, const QString& text) = 0;
    virtual bool GetWavelengthText(ZData::ZRunNumber run, QString& text) = 0;
    virtual bool SetWavelength(ZData::ZRunNumber run, double nm) = 0;
    virtual bool GetWavelength(ZData::ZRunNumber run, double& nm) = 0;
    virtual bool GetSGSmoothing(ZData::ZRunNumber run, int& span) = 0;
    virtual bool GetSGSmoothLock(ZData::ZRunNumber run, int& lock) = 0;
    virtual bool SetSmoothLockState(int pageType, bool locked) = 0;
    virtual bool GetSmoothLockState(int pageType) = 0;
    virtual bool SetBandwidth(ZData::ZRunNumber run, double nm) = 0;
    virtual bool GetBandwidth(ZData::ZRunNumber run, double& nm) = 0;
    virtual bool GetRunSettings(ZData::ZRunNumber run, double& wavelength, int& integrationTimeMs,
                                int& scans, int& smoothing, int& span) = 0;
    virtual bool GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period, double& nm) = 0;
    virtual bool FindRuns(int measType, int runType, bool withWavelengthOnly, QList<int>& runs,
                          QStringList& names) = 0;
    virtual bool FindSolutionRun(int measType, ZData::ZRunNumber& run) = 0;
    virtual bool FindSolutionRunWithWavelength(int measType, ZData::ZRunNumber& run) = 0;
    virtual bool HasWavelength(ZData::ZRunNumber run) = 0;
    virtual bool GetSolutionDependents(ZData::ZRunNumber solutionRun, bool& hasConcentrationRuns,
                                       bool& hasTimeRuns) = 0;
    virtual bool IsRunOfTab(ZData::ZRunNumber run, int tabType) = 0;
    virtual bool GetConcentrationRun(ZData::ZRunNumber solutionRun,
                                     ZData::ZRunNumber& concentrationRun, int& measType) = 0;
    virtual bool GetConcGroupNum(ZData::ZRunNumber run, int& group) = 0;
    virtual bool ApplyRunIntegrationTime(ZData::ZRunNumber run) = 0;
    virtual void SetRecordingRunSetting(int setting, int value) = 0;
    virtual void SetRunBandwidth(int setting, double nm, ZData::ZRunNumber run) = 0;
    virtual void SetRunSetting(int setting, int value, ZData::ZRunNumber run) = 0;
    virtual bool FormatSampleRate(double period, int& value, QString& unitName) = 0;

protected:
    ~IDataParameterHelper() = default;
};

// The controller as everything but the shell that makes and wires it sees it: both interfaces
// above and the few pieces of the controller's state the pages, graphs, tool bars and dialogs
// read or set.
class IPageController : public ISpectrometerController, public IDataParameterHelper {
public:
    // Whether the experiment has changes not yet saved.
    virtual void SetExperimentModified(bool modified) = 0;
    virtual bool IsExperimentModified() const = 0;
    virtual int CurrentPage() const = 0;
    virtual Kestrom::ISpectrometerSettings* SpectrometerSettings() const = 0;
    // The third experiment-settings set (the Time page's).
    virtual quint32 XCSettings3ID() const = 0;
    // The checkable action behind the display tool bar's record button.
    virtual QAction* RecordAction() const = 0;
    // The pages the controller works with.
    virtual ISpectrometerPageOwner* GetPageOwner() const = 0;
    // The widget prompts and progress displays are shown over.
    virtual QWidget* Workspace() const = 0;
    // Ends the spectrometer's connection at the user's word: what is said next is that no
    // spectrometer is connected, not that its connection was lost.
    virtual void DisconnectSpectrometer() = 0;

protected:
    ~IPageController() = default;
};

// Whether the controller takes the line for computing concentrations through it: finite, and
// neither so steep, so flat (but not flat) nor so far off that its numbers are absurd. Others
// are refused. Defined with the controller's runs.
bool IsUsableLine(double slope, double intercept);
