// How the page tools panel follows the page's runs: the selected and recording run, renaming,
// slope and intercept after a pause in typing, the analysis wavelength picked on the graph, the
// values handed to the spectrometer when the page becomes current, and the reset.
#include "app/pages/tools/page_tools.h"

#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/page_services.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/controller/run_setting_ranges.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/tools/tool_support.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "experiment/common/rate_steps.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/number_formatter.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "widgets/tool_button.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSlider>
#include <QTimerEvent>

#include <cmath>

namespace {

// Both edit timers wait this long. Each further edit restarts the wait, so a name or a line is
// taken once, two seconds after the last change.
constexpr int kCommitDelayMs = 2000;

// The run whose data set the renderer draws; 0 when it draws no run.
ZData::ZRunNumber RendererRun(SpectrometerTwoDimensionDataRender* renderer)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!renderer || !repository)
        return 0;
    // The token leads to the data set in two steps, first the measurement by its EUID, then the
    // set by its own id. A null id or a failed lookup at either step leaves a null set and ends as
    // run 0.
    const ZDataToken token = renderer->GetDataToken();
    ZData::IDataMeasurement* measurement =
        token.EUID().isNull() ? nullptr : repository->FindMeasurement(token.EUID());
    ZData::IDataInfo* set = measurement && !token.DataSetID().isNull()
                                ? measurement->GetDataSetInfo(token.DataSetID())
                                : nullptr;
    // A data set that is no run gives 0 too, although it has a group number.
    return set && set->IsRun() ? ZData::ZRunNumber(set->GetDataGroupNumber()) : 0;
}

// Climbs from the item's parent upwards until an ancestor is a plot area. A null item, or one
// outside any plot area, gives null, and the caller then sets the wavelength on the renderer
// itself.
SpectrometerPlotArea* PlotAreaOf(QGraphicsItem* item)
{
    for (QGraphicsItem* parent = item ? item->parentItem() : nullptr; parent;
         parent = parent->parentItem()) {
        if (auto* area = dynamic_cast<SpectrometerPlotArea*>(parent))
            return area;
    }
    return nullptr;
}

// The rate the Time settings set holds, when it is usable (a damaged document's rate is not
// shown) and its sensor's record (the rate a recording takes) agrees with it.
bool HeldTimeRate(SamplingRate& held)
{
    ExperimentControls::IExperimentSettings* settings = SampleRateTool::TimeSettings();
    if (!settings)
        return false;
    // The rate is written to the caller's variable before it is checked, so it means something
    // only when the result is true.
    held = settings->GetCommonSamplingRate();
    if (!ExperimentControls::IsUsableRate(held))
        return false;
    ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor();
    // Without a sensor there is no second record to disagree, and the rate of the settings stands
    // alone.
    return !sensor || SamplingRate::IsEqual(held, sensor->GetSamplingRate());
}

} // namespace

// The run name tool holds the selection. Without that tool, or with no run in it, the run is set
// to 0 and the answer is false.
bool SpectrometerPageTools::GetSelectedRun(ZData::ZRunNumber& run)
{
    run = m_runName ? m_runName->Run() : 0;
    return run != 0;
}

void SpectrometerPageTools::ShowRunName(ZData::ZRunNumber run)
{
    // SetRun's answer decides whether the name can be edited, so a refused run leaves the tool
    // disabled.
    if (m_runName)
        m_runName->setEnabled(m_runName->SetRun(run));
}

void SpectrometerPageTools::SlotRunItemParametersEditable(bool editable)
{
    if (m_integrationTime)
        m_integrationTime->setEnabled(editable);
    if (m_scans)
        m_scans->setEnabled(editable);
    if (m_smoothing)
        m_smoothing->setEnabled(editable);
    // The calibration tool is switched part by part rather than as a whole, which leaves its Done
    // button out of it.
    if (m_calibration) {
        m_calibration->TitleLabel()->setEnabled(editable);
        m_calibration->Slider()->setEnabled(editable);
        m_calibration->ValueLabel()->setEnabled(editable);
        m_calibration->DecrementButton()->setEnabled(editable);
        m_calibration->IncrementButton()->setEnabled(editable);
    }
}

// Puts the panel into its recording state: the run's name is shown and the run's parameters can be
// changed, while sample rate and bandwidth are closed.
void SpectrometerPageTools::BeginRunRecording(ZData::ZRunNumber run)
{
    if (m_runName) {
        ShowRunName(run);
        IPageController* controller = PageTools::Controller();
        double nm = -1.0;
        // Only the answer of GetWavelength counts here, the number is dropped. A run without a
        // wavelength of its own must not go on showing that of the run before.
        if (m_analysisWavelength && !(controller && controller->GetWavelength(run, nm)))
            m_analysisWavelength->ShowNone();
    }
    SlotRunItemParametersEditable(true);
    SetRateAndBandwidthEnabled(false);
}

// Brings the tools to what the controller stored for the run. The sliders pass their values on as
// they move, so showing a run also hands its settings to the device.
void SpectrometerPageTools::SlotRunItemSelected(ZData::ZRunNumber run)
{
    // Without a run the three plain sliders go back to their starting values, while the
    // Savitzky-Golay tool keeps its span and lock.
    if (run == 0) {
        if (m_analysisWavelength)
            m_analysisWavelength->ShowNone();
        if (m_integrationTime)
            m_integrationTime->Reset();
        if (m_scans)
            m_scans->Reset();
        if (m_smoothing)
            m_smoothing->Reset();
        return;
    }
    IPageController* controller = PageTools::Controller();
    // -1 stands for a setting that is not stored: SetValueOrReset turns it into a reset, and the
    // wavelength and span are tested for it below.
    double wavelength = -1.0;
    int integrationMs = -1;
    int scans = -1;
    int smoothing = -1;
    int span = -1;
    // When the controller has no settings for the run, the tools stay as they are.
    if (!controller ||
        !controller->GetRunSettings(run, wavelength, integrationMs, scans, smoothing, span))
        return;
    if (m_analysisWavelength) {
        if (wavelength == -1.0)
            m_analysisWavelength->ShowNone();
        else
            m_analysisWavelength->SetWavelength(wavelength);
        // The stored text goes in after the number because both are shown by the same tool, and
        // the text is to win.
        QString text;
        if (controller->GetWavelengthText(run, text))
            m_analysisWavelength->SetWavelengthText(text);
    }
    if (m_integrationTime)
        m_integrationTime->SetValueOrReset(integrationMs);
    if (m_scans)
        m_scans->SetValueOrReset(scans);
    if (m_smoothing)
        m_smoothing->SetValueOrReset(smoothing);
    if (!m_savitzkyGolay)
        return;
    if (span == -1) {
        m_savitzkyGolay->Reset();
    } else {
        // This is the inverse of SavitzkyGolaySmoothingTool::SpanOf, and the two must change
        // together. Where the page always smooths, span 35 gives (35 - 29) / 2 = 3; elsewhere span
        // 11 gives (11 - 5) / 2 = 3, and spans 0 and 1 give position 0.
        int v = 0;
        if (PageKind::Of(m_pageType).AlwaysSmooths())
            v = (span - 29) / 2;
        else
            v = span <= 1 ? 0 : (span - 5) / 2;
        if (v == -1)
            m_savitzkyGolay->Reset();
        else if (v >= 0)
            m_savitzkyGolay->Slider()->setValue(v);
    }
    // The lock comes after the span, since Reset above also unlocks the tool and would undo it. A
    // failed lookup counts as -1, which ApplyLockState shows as unlocked.
    int lock = -1;
    if (!controller->GetSGSmoothLock(run, lock))
        lock = -1;
    m_savitzkyGolay->ApplyLockState(lock);
}

void SpectrometerPageTools::SlotRunActivated(ZData::ZRunNumber run)
{
    // The name tool must hold the new run first. Moving the Savitzky-Golay slider in
    // SlotRunItemSelected stores the span for the selected run, which would otherwise still be the
    // previous one.
    ShowRunName(run);
    SlotRunItemSelected(run);
}

void SpectrometerPageTools::SlotRunRenamed(ZData::ZRunNumber run)
{
    // Setting the same run again refreshes its name. Unlike ShowRunName this leaves the enabled
    // state alone, and a renamed run that is not shown is ignored.
    if (m_runName && m_runName->Run() == run)
        m_runName->SetRun(run);
}

// The name is cleared only if it belongs to this run; another run's name stays and can be edited
// again. Slope and intercept are shown for run 0 in both cases.
void SpectrometerPageTools::ClearRun(ZData::ZRunNumber run)
{
    if (m_runName) {
        if (m_runName->Run() == run)
            m_runName->Clear();
        else
            m_runName->setEnabled(true);
    }
    if (m_lineFit)
        m_lineFit->ShowSlopeIntercept(0);
}

void SpectrometerPageTools::Reset()
{
    if (m_runName) {
        // The name is cleared ahead of the Savitzky-Golay reset below, because that reset stores
        // its span for whichever run is still selected.
        m_runName->Clear();
        SlotRunItemParametersEditable(true);
    }
    if (m_analysisWavelength)
        m_analysisWavelength->ShowNone();
    if (m_lineFit) {
        m_lineFit->AnalyzedLabel()->hide();
        m_lineFit->SlopeEdit()->SetDoubleValue(1.0);
        m_lineFit->InterceptEdit()->SetDoubleValue(0.0);
    }
    if (m_savitzkyGolay)
        m_savitzkyGolay->Reset();
    ShowCalibrationTool(false);
    // A panel narrower than its open width is brought back to that width.
    if (m_currentWidth <= Scaled(kStripWidth) || m_currentWidth < Scaled(kOpenWidth))
        Animate(Scaled(kOpenWidth), 1);
}

// Hands over the values of those tools whose flag is set and which this page has. Without a device
// nothing is done, and the sample rate and the lock are left alone as well.
void SpectrometerPageTools::ApplyToDevice(int toolFlags)
{
    Kestrom::ISpectrometerSettings* device = PageTools::Device();
    if (!device)
        return;
    // The slider counts milliseconds and the device takes microseconds, so 10 becomes 10000.
    if ((toolFlags & IntegrationTimeFlag) && m_integrationTime)
        device->SetIntegrationTime(m_integrationTime->Value() * 1000);
    if ((toolFlags & ScansToAverageFlag) && m_scans)
        device->SetScansToAverage(m_scans->Value());
    if ((toolFlags & SmoothingFlag) && m_smoothing)
        device->SetBoxcarWidth(m_smoothing->Value());
    if (toolFlags & SampleRateFlag)
        ApplySampleRate();
    // The spectrometer keeps one smoothing for every page: the page shown hands it the one its
    // slider shows, so a run recorded here is smoothed, stored and drawn with that number and
    // not with the one another page left behind.
    if ((toolFlags & SavitzkyGolayFlag) && m_savitzkyGolay) {
        device->SetSavitzkyGolaySpan(m_savitzkyGolay->Span());
        ZData::ZRunNumber run = 0;
        // The lock shown may date from another run, so it is read again for the selected one. With
        // no run selected the lock button keeps its state.
        if (GetSelectedRun(run)) {
            int lock = -1;
            if (IPageController* controller = PageTools::Controller();
                !controller || !controller->GetSGSmoothLock(run, lock))
                lock = -1;
            m_savitzkyGolay->ApplyLockState(lock);
        }
    }
    // The slider counts tenths of a nanometre: position 25 is sent as 2.5.
    if ((toolFlags & BandwidthFlag) && m_bandwidth)
        device->SetBandwidth(m_bandwidth->Value() * 0.1);
    if ((toolFlags & WavelengthCalibrationFlag) && m_calibration) {
        // Here the value travels from the device to the tool. This has to come before the parts
        // are disabled, as the tool's slot enables the step buttons again according to the value.
        m_calibration->ShowDeviceOffset(device->GetWavelengthOffset());
        m_calibration->TitleLabel()->setEnabled(false);
        m_calibration->Slider()->setEnabled(false);
        m_calibration->ValueLabel()->setEnabled(false);
        m_calibration->DecrementButton()->setEnabled(false);
        m_calibration->IncrementButton()->setEnabled(false);
    }
}

void SpectrometerPageTools::ApplySampleRate()
{
    // A rate the experiment already holds wins, and ShowHeldRate has then brought the tool to it,
    // so nothing is written.
    if (!m_sampleRate || ShowHeldRate())
        return;
    const SamplingRate rate = m_sampleRate->Rate();
    // Both records get the rate, since HeldTimeRate refuses one on which the sensor and the
    // settings differ.
    if (ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor())
        sensor->SetSamplingRate(rate, false);
    if (ExperimentControls::IExperimentSettings* settings = SampleRateTool::TimeSettings())
        settings->SetCommonSamplingRate(rate);
}

bool SpectrometerPageTools::ShowsSampleRate(const SamplingRate& rate) const
{
    return m_sampleRate && SamplingRate::IsEqual(m_sampleRate->Rate(), rate);
}

// The rate the Time settings set holds is the experiment's: a page shown takes it as it is when
// it already holds the tool's rate or one the tool offers (chosen on another tab, or kept in an
// opened document), so that looking at a page never changes it. Only the rate every set starts
// with, which no tool offers, gives way to the tool's own when the page is shown, and so does a
// set whose two records of the rate disagree (a damaged document): the tool's rate then goes to
// both, so that what is recorded is what the tool shows.
bool SpectrometerPageTools::ShowHeldRate()
{
    // The sample rate tool must exist by now; ApplySampleRate tests it before calling.
    SamplingRate held;
    if (!HeldTimeRate(held))
        return false;
    // Equality is tested before the offered rates, so a rate from a document that ShowDocumentRate
    // has put into the tool is kept even if the tool does not offer it.
    if (SamplingRate::IsEqual(held, m_sampleRate->Rate()))
        return true;
    if (!SampleRateTool::IsOfferedRate(held))
        return false;
    m_sampleRate->ShowRate(held);
    return true;
}

// Shows the held rate without asking whether the tool offers it, and writes nothing to the
// settings or the sensor.
void SpectrometerPageTools::ShowDocumentRate()
{
    SamplingRate held;
    if (m_sampleRate && HeldTimeRate(held))
        m_sampleRate->ShowRate(held);
}

void SpectrometerPageTools::SetBandwidthRun(ZData::ZRunNumber run)
{
    if (!m_bandwidth)
        return;
    // The tool needs its run before its value: its slot compares the value with that run's stored
    // bandwidth and writes it there, so the other order would change the previous run.
    m_bandwidth->SetRun(run);
    // The controller hands the stored bandwidth on within the tool's range.
    double nm = 0.0;
    // The slider counts tenths, so 2.5 nm becomes 25. Rounding keeps a product that falls just
    // below a whole number from losing a step. Run 0 without a bandwidth leaves the slider where
    // it is.
    if (IPageController* controller = PageTools::Controller();
        controller && controller->GetBandwidth(run, nm))
        m_bandwidth->SetValue(int(std::lround(nm * 10)));
    else if (run != 0)
        // A solution without a bandwidth of its own is analysed with the first one.
        m_bandwidth->ShowUnstoredValue(int(std::lround(RunSettingRanges::FirstBandwidthNm * 10)));
}

// ---- renaming and slope and intercept ----

void SpectrometerPageTools::SlotRunNameEdited(const QString&)
{
    // The running timer is stopped first, so that one pause commits the name once however many
    // letters were typed.
    if (m_nameTimer != 0)
        killTimer(m_nameTimer);
    m_nameTimer = startTimer(kCommitDelayMs);
}

// Tells the listeners about the new name only if the name tool accepted it. Marking the experiment
// as modified is left to the caller, which is why the outcome is returned.
bool SpectrometerPageTools::CommitRunName()
{
    if (!m_runName || !m_runName->CommitName())
        return false;
    emit SignalPageToolsRunNameChanged(m_runName->MeasurementType(), m_runName->Run());
    return true;
}

void SpectrometerPageTools::SlotRunNameModified()
{
    // The edit has ended, so the name is taken at once; a timer left running would commit it a
    // second time.
    if (m_nameTimer != 0) {
        killTimer(m_nameTimer);
        m_nameTimer = 0;
    }
    CommitRunName();
}

void SpectrometerPageTools::SlotSlopeInterceptEdited()
{
    // Slope and intercept share a timer of their own, so typing here does not put off a pending
    // name.
    if (m_slopeTimer != 0)
        killTimer(m_slopeTimer);
    m_slopeTimer = startTimer(kCommitDelayMs);
}

void SpectrometerPageTools::timerEvent(QTimerEvent* event)
{
    // Qt timers repeat until killed, and an id of 0 means that none is running. Clearing the id
    // before the commit lets an edit start a fresh wait.
    if (event->timerId() == m_nameTimer && m_nameTimer != 0) {
        killTimer(m_nameTimer);
        m_nameTimer = 0;
        if (CommitRunName())
            PageServices::MarkExperimentModified();
        return;
    }
    if (event->timerId() == m_slopeTimer && m_slopeTimer != 0) {
        killTimer(m_slopeTimer);
        m_slopeTimer = 0;
        // A refused text leaves the timer stopped, and the next change to the text starts it
        // again.
        double slope = 0.0;
        double intercept = 0.0;
        // A text that is no number yet is judged, and refused, when the user ends the edit.
        if (!m_lineFit || !m_lineFit->ReadSlopeIntercept(slope, intercept) ||
            !LineFitTool::IsTypedLine(slope, intercept))
            return;
        emit SignalSlopeInterceptChanged(slope, intercept);
        m_lineFit->KeepSlopeIntercept();
        PageServices::MarkExperimentModified();
        return;
    }
    // Timers other than these two belong to the base class.
    QFrame::timerEvent(event);
}

// ---- the analysis wavelength from the graph ----

void SpectrometerPageTools::SlotWavelengthSpecified(const QString& text)
{
    // Only shows the text; no run is changed and no signal is sent.
    if (m_analysisWavelength)
        m_analysisWavelength->SetWavelengthText(text);
}

void SpectrometerPageTools::SlotWavelengthChanged(const QString& text,
                                                  SpectrometerTwoDimensionDataRender* renderer)
{
    if (renderer)
        SlotWavelengthAdjusted(text, renderer, SpectrometerTypes::Interactive);
}

void SpectrometerPageTools::SlotWavelengthAdjusted(const QString& text,
                                                   SpectrometerTwoDimensionDataRender* renderer,
                                                   SpectrometerTypes::WavelengthAssignmentType type)
{
    // A renderer that is null or draws no run gives run 0.
    AssignAnalysisWavelength(RendererRun(renderer), text, renderer, type);
}

// Stores the wavelength for a run and, if it is the current run, carries it to the tool, the graph
// and the listeners. StoreOnly leaves out the tool's text and ShowOnly the signal, but both still
// store. For a run that is not current, storing is all that happens.
void SpectrometerPageTools::AssignAnalysisWavelength(
    ZData::ZRunNumber r, const QString& text, SpectrometerTwoDimensionDataRender* renderer,
    SpectrometerTypes::WavelengthAssignmentType type)
{
    // Without a page owner the run counts as current, because c keeps the value of r. With an
    // owner whose page is missing or has no run, c is 0 and only run 0 matches.
    ZData::ZRunNumber c = r;
    if (ISpectrometerPageOwner* owner = PageServices::PageOwner()) {
        ISpectrometerPage* page = owner->GetCurrentPage();
        c = 0;
        if (page && !page->GetCurrentRun(c))
            c = 0;
    }
    const bool current = r == c;
    if (current && type != SpectrometerTypes::StoreOnly && m_analysisWavelength)
        m_analysisWavelength->SetWavelengthText(text);
    IPageController* controller = PageTools::Controller();
    if (controller) {
        const double x = ZNumberFormatter::ParseNumber(text);
        bool hasConcentrationRuns = false;
        bool hasTimeRuns = false;
        // Other runs can depend on this solution's wavelength, so the user is asked before
        // anything is stored.
        if (controller->GetSolutionDependents(r, hasConcentrationRuns, hasTimeRuns)) {
            const int answer =
                SpectrometerWarningBox(PageTools::Text(STR_PROMPT_VERIFY_WAVELENGTH_CHANGE_MESSAGE),
                                       PageServices::PromptParent(), true)
                    .exec();
            // On a refusal the tool may already show the new text, so it gets the stored
            // wavelength back. Nothing is stored, marked or signalled.
            if (answer == -1 || answer == 0) {
                double stored = -1.0;
                controller->GetWavelength(r, stored);
                if (current && m_analysisWavelength)
                    m_analysisWavelength->SetWavelength(stored);
                return;
            }
        }
        // The text is kept beside the number, as SlotRunItemSelected shows the text in preference
        // to the number.
        controller->SetWavelengthText(r, text);
        controller->SetWavelength(r, x);
        if (!current)
            return;
        if (renderer) {
            const ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
            const QUuid runId = renderer->GetDataToken().DataSetID();
            // The marker belongs to the data set drawn, so its run number is looked up by the
            // set's id; r serves only when no parameter control exists.
            const ZData::ZRunNumber run = parameters ? parameters->GetRunNumber(runId) : r;
            if (SpectrometerPlotArea* area = PlotAreaOf(renderer))
                area->SetSingleValueMarker(run, runId, text);
            else
                renderer->SetWavelength(x);
            renderer->SetLabel(text);
        }
    }
    // The test for the current run is still needed here, since the return above is reached only
    // when there is a controller.
    if (current && type != SpectrometerTypes::ShowOnly)
        emit SignalAnalysisWavelengthSelected(text);
}
