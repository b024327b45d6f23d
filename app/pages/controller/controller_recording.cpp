// What a press of Record does: start a new run, resume one or stop the running one; insist on a
// calibration where absorbance is measured; name the new run and store its parameters for the
// page and tab in use; and follow the experiment control when it stops by itself.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/prompt_service.h"
#include "app/core/tab_spectrum.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/repository_run_control.h"
#include "data/repository/sampling_target.h"
#include "experiment/control/experiment_control_interface.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/data_symbol.h"
#include "foundation/namespace_factory.h"
#include "foundation/resource_manager.h"
#include "foundation/state_transition_table.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_spectrometer_settings.h"

#include <QAction>
#include <QDebug>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

namespace {

// Solution runs ask for their concentration group above this.
constexpr int kConcentrationGroupBase = 10000;
// Locked because analysis runs were recorded with the solution.
constexpr int kSmoothLockByAnalysis = 2;

// Answers of the calibration prompt's buttons.
constexpr int kCalibrateDarkAnswer = 2;
constexpr int kCalibrateReferenceAnswer = 3;

const QString kRunNamespace = QStringLiteral("Run");

void LogRecord(const QString& line)
{
    qDebug().noquote() << line;
}

QString FlagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

bool HasRunData(ZData::ZRunNumber run)
{
    ZData::IRepositoryRunControl* runControl = ZDataRepository::RunControl();
    return runControl &&
           runControl->HasRunData(ZData::IRepositoryRunControl::kRunKind, qint32(run));
}

// The data set a measurement holds for a run, null when either is missing.
ZData::IDataInfo* RunDataSet(const QUuid& measurementId, ZData::ZRunNumber run)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataMeasurement* measurement = repository && !measurementId.isNull()
                                               ? repository->FindMeasurement(measurementId)
                                               : nullptr;
    return measurement
               ? measurement->FindDataSetInfo(ZData::IRepositoryRunControl::kRunKind, qint32(run))
               : nullptr;
}

} // namespace

void SpectrometerController::SetRecordActionText(int stringId)
{
    const QString text = ZResourceManager::GetString(stringId);
    m_recordAction->setText(text);
    m_recordAction->setToolTip(text);
}

void SpectrometerController::RefuseRecording()
{
    const QSignalBlocker blocker(m_recordAction);
    m_recordAction->setChecked(false);
}

void SpectrometerController::SlotRecord(bool isChecked)
{
    ExperimentControls::IExperimentControl* control = Control();
    int mode = 0;
    int state = ExperimentState::Idle;
    if (control) {
        if (ExperimentControls::IExperimentSettings* settings = control->GetActiveSettings())
            mode = settings->GetRecordingMode();
        state = control->GetState();
    }
    LogRecord(QStringLiteral("SlotRecord invoked with isChecked = ") + FlagText(isChecked));

    if (control && isChecked &&
        (mode == ExperimentControls::RecordingMode::Continuous ||
         mode == ExperimentControls::RecordingMode::Manual) &&
        state == ExperimentState::Idle) {
        if (!StartRecordingCase())
            return;
    } else if (m_recordingRunNumber != 0) {
        StopRecordingCase();
    }
    LogRecord(QStringLiteral("Leaving SlotRecord() with isChecked = ") + FlagText(isChecked));
}

bool SpectrometerController::StartRecordingCase()
{
    ExperimentControls::IExperimentControl* control = Control();
    // Every tabbed page's absorbance is measured against the calibrated reference.
    const bool measuresAbsorbance =
        PageKind::Of(m_currentPage).HasTabs() && TabSpectrum::Of(m_currentTab).IsAbsorbance();
    emit SignalRecordRequested();
    if (measuresAbsorbance && !m_calibrated) {
        PromptForCalibration();
        if (!m_calibrated) {
            m_recordingRunNumber = 0;
            m_recordAction->setChecked(false);
            m_isRecording = false;
            UpdateLightSources();
            return false;
        }
    }
    if (!control->CanStartRecording())
        return false;
    LogRecord(QStringLiteral("SlotRecord invoked, we can start recording"));

    if (m_resumeRun) {
        LogRecord(QStringLiteral("SlotRecord invoked, resume recording with number ") +
                  QString::number(m_resumeRunNumber));
        // A refused resume leaves everything as it was.
        if (!control->ContinueRecording(ZNumberedObjectID(kRunNamespace, int(m_resumeRunNumber)))) {
            RefuseRecording();
            return false;
        }
        SelectMonitorData();
        m_recordingRunNumber = m_resumeRunNumber;
        m_isRecording = true;
        UpdateLightSources();
    } else {
        LogRecord(QStringLiteral("SlotRecord invoked, about to call StartRecording()"));
        ZNumberedObjectID runId;
        // A refused start has no run to name, number or show.
        if (!control->StartRecording(runId) || runId.Number() <= 0) {
            RefuseRecording();
            return false;
        }
        m_recordingRunNumber = ZData::ZRunNumber(runId.Number());
        m_isRecording = true;
        UpdateLightSources();
        NameNewRun(m_recordingRunNumber);
        const QString number = QString::number(m_recordingRunNumber);
        ZData::ZRunNumber solution = 0;
        ISpectrometerPage* page = CurrentPageObject();
        const bool hasSolution = page && page->GetSelectedRun(solution);
        const PageKind& kind = PageKind::Of(m_currentPage);
        if (kind.RecordsIntoSolutionRun()) {
            if (hasSolution) {
                NameConcentrationRun(m_recordingRunNumber, solution);
                emit SignalAssociateSolutionRunWithConcentrationRun(solution, m_recordingRunNumber);
                SetResumeRun(true, m_recordingRunNumber);
                SetRunSymbols(solution, m_recordingRunNumber, false);
                WriteParameter(solution, SGSmoothLockParam, kSmoothLockByAnalysis);
            }
            // The keep button shows at once beside the current row: it keeps into that row
            // without the row being chosen again, as on a resumed run.
            SelectMonitorData();
        } else if (kind.IsKnown()) {
            StoreRunSettings(m_recordingRunNumber);
        }
        if (kind.CalculatesConcentrations()) {
            if (hasSolution) {
                const QUuid calculation =
                    CreateConcentrationCalculation(solution, m_recordingRunNumber);
                // Without a calculation there is nothing to tell the pages of.
                if (!calculation.isNull())
                    emit SignalConcentrationCalculationMeasurementAdded(
                        SourceToken(calculation), m_recordingRunNumber, solution);
                SetRunSymbols(solution, m_recordingRunNumber, true);
                WriteParameter(solution, SGSmoothLockParam, kSmoothLockByAnalysis);
            }
        } else if (kind.RecordsSolutionRuns()) {
            SetRunSymbols(m_recordingRunNumber, m_recordingRunNumber, false);
        }
        if (kind.IsKnown())
            LogRecord(QStringLiteral("SlotRecord invoked in %1 page, started recording run number ")
                          .arg(QLatin1String(kind.LogName())) +
                      number);
    }
    LogRecord(QStringLiteral("SlotRecord invoked, send signal for run number ") +
              QString::number(m_recordingRunNumber));
    emit SignalRecordingStarted(m_recordingRunNumber);
    SetRecordActionText(STR_RECORD_BUTTON_STOP_TOOLTIP);
    return true;
}

void SpectrometerController::StopRecordingCase()
{
    LogRecord(QStringLiteral("SlotRecord invoked, and we will stop the activity"));
    if (ExperimentControls::IExperimentControl* control = Control())
        control->StopCollection();
    m_isRecording = false;
    UpdateLightSources();
    if (m_recordedSpecDevID == 0 && m_spectrometer) {
        m_recordedSpecDevName = GetInterfaceName(m_spectrometer);
        m_recordedSpecDevID = m_spectrometer->GetKind();
    }
    const PageKind& kind = PageKind::Of(m_currentPage);
    if (!kind.RecordsIntoSolutionRun()) {
        if (HasRunData(m_recordingRunNumber)) {
            StoreRunSettings(m_recordingRunNumber);
            if (kind.RecordsSolutionRuns()) {
                int group = 0;
                CreateConcentrationDataSet(int(m_recordingRunNumber) + kConcentrationGroupBase,
                                           &group);
                WriteParameter(m_recordingRunNumber, ConcGroupNumParam, unsigned(group));
                CreateUnknownConcentrationSet(group);
            }
        } else {
            // The next run takes the name this one would have had.
            m_runNameID.Release(false);
        }
    }
    if (kind.RecordsIntoSolutionRun() && m_resumeRun && m_resumeRunNumber != 0 &&
        !HasRunData(m_resumeRunNumber)) {
        const ZData::ZRunNumber dropped = m_resumeRunNumber;
        SetResumeRun(false, 0);
        ZData::ZRunNumber solution = 0;
        ISpectrometerPage* page = CurrentPageObject();
        if (page && page->GetSelectedRun(solution)) {
            WriteParameter(solution, ConcRunNumParam, 0u);
            page->ConcentrationRunDeleted(dropped);
        }
    }
    emit SignalRecordingStopped(m_recordingRunNumber);
    SetRecordActionText(STR_RECORD_BUTTON_START_TOOLTIP);
}

bool SpectrometerController::PromptForCalibration()
{
    auto text = [](int id) { return ZResourceManager::GetString(id); };
    PromptRequest request;
    request.kind = PromptRequest::Calibration;
    request.title = text(STR_FILE_SAVE_WARNING_DIALOG_TITLE);
    request.message = text(STR_ERROR_CALIBRATE_BEFORE_RECORDING_SOLUTION_MESSAGE);
    request.buttons.append(
        {text(STR_DISPLAY_TOOLBAR_CALIBRATE_DARK_BUTTON_TOOLTIP), kCalibrateDarkAnswer});
    // The reference spectrum needs the dark one first.
    if (m_darkCalibrated)
        request.buttons.append({text(STR_DISPLAY_TOOLBAR_CALIBRATE_STANDARD_BUTTON_TOOLTIP),
                                kCalibrateReferenceAnswer});
    // The calibration dialog takes the spectra itself, through CalibrateFromDialog, and answers
    // 1 once both are there; a prompt that only offers the buttons answers which one was
    // pressed, and that calibration is taken here. Either way the state is read afterwards.
    // Every answer ends the prompt: showing it again after a calibration that could not be
    // taken would offer the same button for ever. A press of Record that is still uncalibrated
    // asks again, with the reference button once the dark spectrum is there.
    const int answer = Prompts().Show(request, m_workspace);
    if ((answer == kCalibrateDarkAnswer || answer == kCalibrateReferenceAnswer) &&
        !m_calibrationInProgress)
        CalibrateFromDialog(answer == kCalibrateReferenceAnswer);
    return m_darkCalibrated && m_referenceCalibrated;
}

void SpectrometerController::OnExperimentStateChanged(
    ExperimentControls::IExperimentControl& control,
    ExperimentControls::ZExperimentControlEventArgs& args)
{
    if (control.GetState() == ExperimentState::Idle &&
        args.previousState == ExperimentState::Recording) {
        // The recording ended by itself: the action follows, which runs the stop case.
        m_recordAction->setChecked(false);
        m_recordAction->setEnabled(true);
    } else if (control.GetState() == ExperimentState::Recording) {
        m_experimentModified = true;
    }
}

// ---- the new run ----

void SpectrometerController::NameNewRun(ZData::ZRunNumber run)
{
    const PageKind& kind = PageKind::Of(m_currentPage);
    // A concentration run is named for its solution run when recording starts; here it only
    // notes which solution run that is.
    if (!kind.RunNamespace()) {
        if (kind.RecordsIntoSolutionRun())
            SetSolutionRunOfRun(run);
        return;
    }
    m_runNameID = CreateRunNameNumber(kind, run);
    if (kind.RecordsValues())
        SetSolutionRunOfRun(run);
    int measType = SpectrometerTypes::IntensitySpectrum;
    if (kind.HasTabs()) {
        const int tabType = kind.RecordsValues() ? TabSpectrum::Of(m_currentTab).TimeType()
                                                 : TabSpectrum::Of(m_currentTab).SpectrumType();
        if (tabType >= 0)
            measType = tabType;
    }
    WriteRunName(run, Namespaces::ZNamespaceFactory::Instance().Name(m_runNameID));
    WriteParameter(run, SpecMeasTypeParam, measType);
    WriteParameter(run, SpecRunTypeParam, kind.RunType());
    WriteParameter(run, SpecRunNumParam, m_runNameID.Number());
}

ZNumberedObjectID SpectrometerController::CreateRunNameNumber(const PageKind& kind,
                                                              ZData::ZRunNumber run) const
{
    // A damaged document may hold runs of this kind whose numbers its numbering lost: a new run
    // under such a number would be named as that run is, and its concentration calculations
    // would take the same names.
    ZData::IDataParameterControl* parameters = Parameters();
    const std::vector<quint32> runs =
        parameters ? parameters->GetRunNumbers() : std::vector<quint32>();
    return ZNumberedObjectID::CreatePassingOver(
        QString::fromLatin1(kind.RunNamespace()), [&](std::int32_t number) {
            return std::any_of(runs.begin(), runs.end(), [&](quint32 other) {
                int type = 0;
                int named = 0;
                return other != run && ReadInt(other, SpecRunTypeParam, type) &&
                       type == kind.RunType() && ReadInt(other, SpecRunNumParam, named) &&
                       named == number;
            });
        });
}

void SpectrometerController::StoreRunSettings(ZData::ZRunNumber run)
{
    if (!m_spectrometerSettings)
        return;
    const PageKind& kind = PageKind::Of(m_currentPage);
    if (kind.StoresAcquisitionSettings()) {
        WriteParameter(run, IntegrationTimeParam, m_spectrometerSettings->GetIntegrationTime());
        WriteParameter(run, NumScansAvgParam, m_spectrometerSettings->GetScansToAverage());
        WriteParameter(run, SmoothAmtParam, m_spectrometerSettings->GetBoxcarWidth());
        WriteParameter(run, SGSmoothingParam, m_spectrometerSettings->GetSavitzkyGolaySpan());
        WriteParameter(run, SGSmoothLockParam, GetSmoothLockState(m_currentPage) ? 1 : 0);
    } else if (kind.StoresBandwidth()) {
        WriteParameter(run, BandwidthParam, m_spectrometerSettings->GetBandwidth());
    }
}

void SpectrometerController::SetSolutionRunOfRun(ZData::ZRunNumber run)
{
    ZData::ZRunNumber solution = 0;
    ISpectrometerPage* page = CurrentPageObject();
    if (page && page->GetSelectedRun(solution))
        WriteParameter(run, SolnRunNumParam, unsigned(solution));
}

void SpectrometerController::NameConcentrationRun(ZData::ZRunNumber concRun,
                                                  ZData::ZRunNumber solnRun)
{
    if (concRun == 0)
        return;
    QString name = QStringLiteral("Concentration Run");
    int number = -1;
    int solutionNumber = 0;
    if (ReadInt(solnRun, SpecRunNumParam, solutionNumber)) {
        name = QStringLiteral("ConcRun%1 for Solution %2").arg(concRun).arg(solutionNumber);
        number = solutionNumber;
    }
    const int tabType = TabSpectrum::Of(m_currentTab).TimeType();
    const int measType = tabType >= 0 ? tabType : int(SpectrometerTypes::Absorbance);
    WriteParameter(solnRun, ConcRunNumParam, unsigned(concRun));
    WriteRunName(concRun, name);
    WriteParameter(concRun, SpecMeasTypeParam, measType);
    WriteParameter(concRun, SpecRunTypeParam, int(SpectrometerTypes::ConcentrationRunType));
    WriteParameter(concRun, SpecRunNumParam, number);
}

bool SpectrometerController::SetRunSymbols(ZData::ZRunNumber solnRun, ZData::ZRunNumber run,
                                           bool withCalculation)
{
    QUuid leading;
    QList<QUuid> companions;
    const PageKind& kind = PageKind::Of(m_currentPage);
    const TabSpectrum& tab = TabSpectrum::Of(m_currentTab);
    if (tab.IsFluorescence()) {
        // A fluorescence spectrum has no companions to share its symbol with.
        if (!kind.RecordsValues())
            return false;
        leading = m_intensityID;
        companions = {m_intensitySpectrumID};
    } else if (tab.IsAbsorbance()) {
        leading = kind.RecordsSolutionRuns() ? m_absorbanceSpectrumID : m_absorbanceID;
        if (kind.RecordsValues())
            companions.append(m_absorbanceSpectrumID);
        companions.append(m_transmittanceID);
        companions.append(m_transmittanceSpectrumID);
    } else {
        return false;
    }
    ZData::IDataInfo* leadingSet = RunDataSet(leading, run);
    const ZDataSymbol* symbol = leadingSet ? leadingSet->GetDataSymbol() : nullptr;
    if (!symbol)
        return false;
    const ZDataSymbol shared = *symbol;
    QList<ZData::IDataInfo*> targets;
    for (const QUuid& companion : qAsConst(companions))
        targets.append(RunDataSet(companion, run));
    if (withCalculation)
        targets.append(GetCalculationDataSet(solnRun, run));
    bool given = false;
    for (ZData::IDataInfo* target : qAsConst(targets)) {
        if (!target)
            continue;
        target->SetDataSymbol(shared);
        given = true;
    }
    return given;
}

void SpectrometerController::SelectMonitorData()
{
    ISpectrometerPage* page = CurrentPageObject();
    ISpectrometerPageDisplayContainer* container = page ? page->GetDisplayContainer() : nullptr;
    bool standards = false;
    int run = -1;
    if (!container || !container->MonitoredRun(standards, run) || run < 0)
        return;
    // Experiment control keeps a reading at its target's index, which is a table row: the row
    // of the keep button, not the analysed run's number.
    bool free = false;
    int row = -1;
    if (!container->KeepWidgetState(free, row) || row < 0)
        return;
    const bool fluorescence = TabSpectrum::Of(m_currentTab).IsFluorescence();
    QList<QUuid> ids;
    if (fluorescence)
        ids = {standards ? m_intensityID : m_intensityAbsorbanceID};
    else if (standards)
        ids = {m_absorbanceID, m_transmittanceID};
    else
        ids = {m_unknownAbsorbanceID, m_unknownTransmittanceID};
    const int display = standards ? 1 : 2;

    QList<ZData::IDataMeasurement*> measurements;
    for (const QUuid& id : qAsConst(ids)) {
        if (ZData::IDataMeasurement* measurement = FindMeasurement(id))
            measurements.append(measurement);
        else if (measurements.isEmpty())
            return;
    }
    if (measurements.size() == 2) {
        QUuid shown;
        if (container->BoundSourceId(display, true, shown) && shown == measurements[1]->GetEUID())
            measurements.swapItemsAt(0, 1);
    }
    QVector<ZData::SamplingTarget> targets;
    for (ZData::IDataMeasurement* measurement : qAsConst(measurements))
        targets.append(ZData::SamplingTarget{measurement->GetDataToken(), row});
    if (ExperimentControls::IExperimentControl* control = Control())
        control->SetActiveManualTargets(targets);
}
