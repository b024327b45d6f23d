// The slider tools.
#include "app/pages/tools/slider_tools.h"

#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_kinds.h"
#include "app/core/page_services.h"
#include "app/pages/controller/run_setting_ranges.h"
#include "app/pages/tools/page_tool_owner.h"
#include "app/pages/tools/tool_support.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "widgets/tool_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* MakeTitle(QWidget* parent, int id)
{
    auto* title = new QLabel(PageTools::Text(id), parent);
    // A long translated title wraps onto more lines instead of widening the tool.
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("PageSliderToolLabel"));
    return title;
}

// Builds the flat "-" and "+" buttons. A high display scale changes only the object name.
ZToolButton* MakeStepButton(QWidget* parent, int textId)
{
    auto* button = new ZToolButton(parent);
    button->setObjectName(PageTools::IsHighScale() ? QStringLiteral("HighDPIIncDecToolButton")
                                                   : QStringLiteral("IncDecToolButton"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setText(PageTools::Text(textId));
    return button;
}

ZToolButton* MakeChooseButton(QWidget* parent, int textId)
{
    auto* button = new ZToolButton(parent);
    button->setObjectName(PageTools::IsHighScale() ? QStringLiteral("HighDPIChooseItemToolButton")
                                                   : QStringLiteral("ChooseItemToolButton"));
    button->setText(PageTools::Text(textId));
    return button;
}

// A column of the title and a row of slider and value label.
QVBoxLayout* SliderColumn(QWidget* tool, QLabel* title, QSlider* slider, QLabel* label)
{
    // The layout is installed on the tool itself. It is returned so that a caller can add more
    // below the slider, as the Savitzky-Golay tool does with its lock button.
    auto* column = new QVBoxLayout(tool);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->addWidget(slider);
    row->addWidget(label);
    column->addLayout(row);
    return column;
}

// Languages whose "Auto Set" text is too long to stand beside the value.
bool StacksAutoSetRow()
{
    const QString language = ZLocaleSettings::Instance().GetLanguageAbbreviation();
    static const char* const prefixes[] = {"ru", "de", "th", "ce", "sv", "fi", "pt", "po",
                                           "nl", "it", "sk", "vi", "fr", "es", "chz"};
    for (const char* prefix : prefixes) {
        // Only the start has to match, so "pt" also covers longer abbreviations beginning with it,
        // while "chz" needs all three letters.
        if (language.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// The value with one decimal, trailing zeros kept.
QString OneDecimal(double value)
{
    // A whole number keeps its decimal place, so labels do not change form while the slider moves:
    // 3 is written with one zero decimal, like 2.5 with its five.
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(1);
    return formatter.FormatValue(value);
}

// These numbers tell the controller which setting a value belongs to, so they must agree with its
// own numbering and cannot be renumbered here alone.
constexpr int kNumScansSetting = 3;
constexpr int kSmoothAmountSetting = 4;
constexpr int kSGSpanSetting = 5;
constexpr int kSGLockSetting = 6;
constexpr int kBandwidthSetting = 8;

} // namespace

// ---- PageSliderTool ----

PageSliderTool::PageSliderTool(QWidget* parent, int minimum, int maximum, int initial, int pageStep,
                               const QString& unit)
    : QFrame(parent), m_unit(unit)
{
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    m_slider = new QSlider(Qt::Horizontal, this);
    if (PageTools::IsHighScale())
        m_slider->setObjectName(QStringLiteral("HighDPISlider"));
    // The range is set before the value, as QSlider forces a value into the range it has at that
    // moment. The slots are connected afterwards, so that building the slider does not run them
    // before the label exists.
    m_slider->setRange(minimum, maximum);
    m_slider->setValue(initial);
    m_slider->setPageStep(pageStep);
    connect(m_slider, &QSlider::valueChanged, this, &PageSliderTool::SlotValueChanged);
    connect(m_slider, &QSlider::sliderMoved, this, &PageSliderTool::SlotSliderMoved);
    connect(m_slider, &QSlider::actionTriggered, this, &PageSliderTool::SlotActionTriggered);
    m_valueLabel = new QLabel(this);
    m_valueLabel->setAlignment(Qt::AlignCenter);
    m_valueLabel->setObjectName(QStringLiteral("PageSliderToolLabel"));
}

int PageSliderTool::Minimum() const
{
    return m_slider->minimum();
}

int PageSliderTool::Maximum() const
{
    return m_slider->maximum();
}

// A derived constructor calls this once the parts its own slot uses exist; the base constructor
// could not reach that slot. It fills the label and passes the starting value on, which no signal
// would do because the slider does not move.
void PageSliderTool::ShowInitialValue()
{
    SlotValueChanged(Value());
}

int PageSliderTool::Value()
{
    return m_slider->value();
}

void PageSliderTool::SetValue(int v)
{
    // The slider keeps to its range; what it shows is what reaches the device.
    m_slider->setValue(v);
    // QSlider reports only a changed position, so the slot is called directly to make sure the
    // label and the device get the value. When the position does change the slot runs twice with
    // the same value, and overriding slots have to bear that.
    SlotValueChanged(m_slider->value());
}

void PageSliderTool::SetValueOrReset(int v)
{
    // -1 means that nothing is stored. A tool for which -1 is a real position, such as the
    // wavelength calibration, must use SetValue instead.
    if (v == -1)
        Reset();
    else
        SetValue(v);
}

// Turns a slider position into the number shown. Tools whose position is not that number, such as
// one counting tenths, override it.
QString PageSliderTool::NumberText(int v) const
{
    return ZNumberFormatter::FormatInteger(v, false, false);
}

// Only updates the label. The derived slots pass the value on to the device or a run and then call
// this one.
void PageSliderTool::SlotValueChanged(int v)
{
    const QString number = NumberText(v);
    m_valueLabel->setText(m_unit.isEmpty()
                              ? number
                              : PageTools::ValueWithUnit(STR_VALUE_UNIT_FORMAT, number, m_unit));
}

void PageSliderTool::SlotSliderMoved(int)
{
    // QSlider sends sliderMoved only while the user drags, so a value set by the code does not
    // mark the experiment as modified.
    PageServices::MarkExperimentModified();
}

void PageSliderTool::SlotActionTriggered(int action)
{
    // These actions are the single steps, the page steps and the jumps to either end. SliderMove
    // lies outside the range, as a drag is already covered by SlotSliderMoved.
    if (action >= QAbstractSlider::SliderSingleStepAdd &&
        action <= QAbstractSlider::SliderToMaximum)
        PageServices::MarkExperimentModified();
}

// ---- PageEnhancedSliderTool ----

PageEnhancedSliderTool::PageEnhancedSliderTool(QWidget* parent, int minimum, int maximum,
                                               int initial, int pageStep, const QString& unit)
    : PageSliderTool(parent, minimum, maximum, initial, pageStep, unit)
{
    m_decrement = MakeStepButton(this, STR_PAGE_TOOLBAR_DECREASE_RATE_BUTTON);
    m_increment = MakeStepButton(this, STR_PAGE_TOOLBAR_INCREASE_RATE_BUTTON);
    connect(m_decrement, &QToolButton::clicked, this,
            &PageEnhancedSliderTool::SlotDecrementClicked);
    connect(m_increment, &QToolButton::clicked, this,
            &PageEnhancedSliderTool::SlotIncrementClicked);
}

void PageEnhancedSliderTool::SlotDecrementClicked()
{
    // A step that would pass the end of the range is dropped, not shortened to fit.
    const int v = Value() - m_slider->singleStep();
    if (v >= m_slider->minimum())
        SetValue(v);
}

void PageEnhancedSliderTool::SlotIncrementClicked()
{
    const int v = Value() + m_slider->singleStep();
    if (v <= m_slider->maximum())
        SetValue(v);
}

// A column of the title, the row "-", slider, "+" and a row of the value label and a button.
static void StepColumn(PageEnhancedSliderTool* tool, QLabel* title, QWidget* button, bool stacked)
{
    // Arranges a tool that has step buttons. The row below the slider holds the extra button and
    // then the value; when stacked, the value stands above the centred button, which leaves room
    // for a long text.
    auto* column = new QVBoxLayout(tool);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->addWidget(tool->DecrementButton());
    row->addWidget(tool->Slider());
    row->addWidget(tool->IncrementButton());
    column->addLayout(row);
    if (stacked) {
        auto* further = new QVBoxLayout;
        further->addWidget(tool->ValueLabel());
        further->addWidget(button, 0, Qt::AlignHCenter);
        column->addLayout(further);
        return;
    }
    auto* further = new QHBoxLayout;
    further->addWidget(button);
    further->addWidget(tool->ValueLabel());
    column->addLayout(further);
}

// ---- IntegrationTimeTool ----

IntegrationTimeTool::IntegrationTimeTool(QWidget* parent, const QString& unit)
    : PageEnhancedSliderTool(parent, RunSettingRanges::ShortestIntegrationMs,
                             RunSettingRanges::LongestIntegrationMs, 10, 10, unit)
{
    m_title = MakeTitle(this, STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL);
    m_autoButton = MakeChooseButton(this, STR_PAGE_TOOLBAR_INTEGRATION_TIME_AUTO_SET_BUTTON);
    m_autoButton->setToolTip(PageTools::Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_AUTO_SET_TOOLTIP));
    m_autoButton->setCheckable(true);
    m_autoButton->setChecked(false);
    connect(m_autoButton, &QToolButton::clicked, this, &IntegrationTimeTool::SlotAutoButtonClicked);
    // The step buttons come from the base constructor, so the slot run here can already enable or
    // disable them.
    ShowInitialValue();
    StepColumn(this, m_title, m_autoButton, StacksAutoSetRow());
}

void IntegrationTimeTool::Reset()
{
    // This is the starting value given in the constructor. Going through SetValue also sends it to
    // the device.
    SetValue(10);
}

void IntegrationTimeTool::SetIntegrationTime(int microseconds)
{
    // The division drops what is below a millisecond: 12500 becomes 12, and if the slider's range
    // allows it the device is then given 12000.
    SetValue(microseconds / 1000);
}

void IntegrationTimeTool::SlotValueChanged(int v)
{
    // The position is in milliseconds and the device takes microseconds.
    if (Kestrom::ISpectrometerSettings* device = PageTools::Device())
        device->SetIntegrationTime(v * 1000);
    PageSliderTool::SlotValueChanged(v);
    // At each end of the range the button that would leave it is switched off.
    m_decrement->setEnabled(v > RunSettingRanges::ShortestIntegrationMs);
    m_increment->setEnabled(v < RunSettingRanges::LongestIntegrationMs);
}

void IntegrationTimeTool::SlotAutoButtonClicked(bool)
{
    // The checked state of the button is ignored, so each click asks the controller for a new
    // automatic setting of this tool.
    if (IPageController* controller = PageTools::Controller())
        controller->AutoSetIntegrationTime(this, false);
}

// ---- NumberOfScansToAverageTool ----

NumberOfScansToAverageTool::NumberOfScansToAverageTool(QWidget* parent)
    : PageSliderTool(parent, RunSettingRanges::FewestScans, RunSettingRanges::MostScans, 1, 1,
                     QString())
{
    m_title = MakeTitle(this, STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL);
    ShowInitialValue();
    SliderColumn(this, m_title, m_slider, m_valueLabel);
}

void NumberOfScansToAverageTool::Reset()
{
    // One scan is the starting value too, and means that nothing is averaged.
    SetValue(1);
}

void NumberOfScansToAverageTool::SlotValueChanged(int v)
{
    if (Kestrom::ISpectrometerSettings* device = PageTools::Device())
        device->SetScansToAverage(v);
    // No run is named in this call, so it is up to the controller which run takes the number. The
    // same holds for the smoothing tool.
    if (IPageController* controller = PageTools::Controller())
        controller->SetRecordingRunSetting(kNumScansSetting, v);
    PageSliderTool::SlotValueChanged(v);
}

// ---- SmoothingTool ----

SmoothingTool::SmoothingTool(QWidget* parent)
    : PageSliderTool(parent, RunSettingRanges::LeastSmoothing, RunSettingRanges::MostSmoothing, 1, 1,
                     QString())
{
    m_title = MakeTitle(this, STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL);
    ShowInitialValue();
    SliderColumn(this, m_title, m_slider, m_valueLabel);
}

void SmoothingTool::Reset()
{
    // Back to the starting value of the constructor, not to the lower end of the range.
    SetValue(1);
}

void SmoothingTool::SlotValueChanged(int v)
{
    // The device is told first, then the controller, and the label is updated last. Each step is
    // skipped on its own when its receiver is missing, so the label follows the slider in any
    // case.
    if (Kestrom::ISpectrometerSettings* device = PageTools::Device())
        device->SetBoxcarWidth(v);
    if (IPageController* controller = PageTools::Controller())
        controller->SetRecordingRunSetting(kSmoothAmountSetting, v);
    PageSliderTool::SlotValueChanged(v);
}

// ---- SavitzkyGolaySmoothingTool ----

SavitzkyGolaySmoothingTool::SavitzkyGolaySmoothingTool(QWidget* parent, int pageType,
                                                       IPageToolOwner* owner)
    : PageSliderTool(parent, 0, RunSettingRanges::LastSpanPosition, 0, 1, QString()),
      m_pageType(pageType), m_owner(owner)
{
    m_title = MakeTitle(this, STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL);
    m_lockButton = new ZToolButton(this);
    m_lockButton->setObjectName(QStringLiteral("PageToolsLockButton"));
    m_lockButton->setIconSize(QSize(40, 40));
    m_lockButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_lockButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_lockButton->setToolTip(PageTools::Text(STR_PAGE_TOOLBAR_SMOOTHING_LOCK_TOOLTIP));
    m_lockButton->setCheckable(true);
    // The button gets its state before the slot is connected, so building the tool does not count
    // as a click on the lock.
    m_lockButton->setChecked(false);
    connect(m_lockButton, &QToolButton::toggled, this,
            &SavitzkyGolaySmoothingTool::SlotLockButtonClicked);
    // The slot uses the page type and the owner, which the initialiser list has already set.
    ShowInitialValue();
    QVBoxLayout* column = SliderColumn(this, m_title, m_slider, m_valueLabel);
    column->addWidget(m_lockButton);
}

// Turns a slider position into a smoothing span. Pages that always smooth start at 29, so
// positions 0, 1 and 2 give 29, 31 and 33. On other pages position 0 means no smoothing, and 1 and
// 2 give 7 and 9. Apart from 0 the spans are odd, which a window centred on a point needs.
// SlotRunItemSelected holds the inverse.
int SavitzkyGolaySmoothingTool::SpanOf(int pageType, int v)
{
    if (PageKind::Of(pageType).AlwaysSmooths())
        return 2 * v + 29;
    return v == 0 ? 0 : 2 * v + 5;
}

QString SavitzkyGolaySmoothingTool::NumberText(int v) const
{
    // The label shows the span, not the position of the slider.
    return PageSliderTool::NumberText(SpanOf(m_pageType, v));
}

void SavitzkyGolaySmoothingTool::SlotValueChanged(int v)
{
    const int span = SpanOf(m_pageType, v);
    ZData::ZRunNumber run = 0;
    IPageController* controller = PageTools::Controller();
    // A change of position is stored for the selected run even when the code made it, so the right
    // run must be selected before the slider is set.
    if (controller && m_owner && m_owner->GetSelectedRun(run))
        controller->SetRunSetting(kSGSpanSetting, span, run);
    if (Kestrom::ISpectrometerSettings* device = PageTools::Device())
        device->SetSavitzkyGolaySpan(span);
    PageSliderTool::SlotValueChanged(v);
    // The signal goes out last, when the run and the device already have the new span.
    emit SignalSGSmoothingSpanChanged(span);
}

// Shows a lock state and notes it with the controller for the page, without writing it to a run.
// The tooltip names what the next click would do.
void SavitzkyGolaySmoothingTool::ShowLocked(bool locked)
{
    if (IPageController* controller = PageTools::Controller())
        controller->SetSmoothLockState(m_pageType, locked);
    m_lockButton->setToolTip(PageTools::Text(locked ? STR_PAGE_TOOLBAR_SMOOTHING_UNLOCK_TOOLTIP
                                                    : STR_PAGE_TOOLBAR_SMOOTHING_LOCK_TOOLTIP));
    // setChecked sends toggled, which would enter SlotLockButtonClicked and there ask the user or
    // write to the run; the flag makes that slot return at once.
    m_suppress = true;
    m_lockButton->setChecked(locked);
    m_suppress = false;
    m_slider->setEnabled(!locked);
}

// Handles the user's own click. Locking stores 1 for the selected run and unlocking stores 0; a
// stored 2 is a lock that is lifted only after a question.
void SavitzkyGolaySmoothingTool::SlotLockButtonClicked(bool on)
{
    if (m_suppress)
        return;
    IPageController* controller = PageTools::Controller();
    int lock = -1;
    ZData::ZRunNumber run = 0;
    // Run 0 stands for no selection: the page's lock state still changes, but no run is written.
    if (!m_owner || !m_owner->GetSelectedRun(run))
        run = 0;
    if (on) {
        m_lockButton->setToolTip(PageTools::Text(STR_PAGE_TOOLBAR_SMOOTHING_UNLOCK_TOOLTIP));
        if (run != 0) {
            int stored = -1;
            // The run is locked already. Setting run to 0 skips the write below, so that a stored
            // 2 is not lowered to 1 and unlocking goes on asking.
            if (controller && controller->GetSGSmoothLock(run, stored) && stored >= 1)
                run = 0;
            else
                lock = 1;
        }
    } else {
        if (run != 0 && controller)
            controller->GetSGSmoothLock(run, lock);
        if (lock == 2) {
            const QString message =
                PageTools::Text(STR_PROMPT_VERIFY_SMOOTHING_CHANGE_MESSAGE1) + QLatin1Char(' ') +
                PageTools::Text(STR_PROMPT_VERIFY_SMOOTHING_CHANGE_MESSAGE2) + QLatin1Char(' ') +
                PageTools::Text(STR_PROMPT_VERIFY_SMOOTHING_CHANGE_MESSAGE3);
            const int answer =
                SpectrometerYesNoPromptBox(PageTools::Text(STR_FILE_SAVE_WARNING_DIALOG_TITLE),
                                           message, PageServices::PromptParent())
                    .exec();
            // The button has already come up when the question is asked. It is pressed again under
            // the flag, and the return leaves the controller, the run and the slider as they were.
            if (answer == -1) {
                m_suppress = true;
                m_lockButton->setChecked(true);
                m_suppress = false;
                return;
            }
        }
        m_lockButton->setToolTip(PageTools::Text(STR_PAGE_TOOLBAR_SMOOTHING_LOCK_TOOLTIP));
        lock = 0;
    }
    if (controller) {
        // The page's state is noted on every completed click, the run's only when a run is left to
        // write.
        controller->SetSmoothLockState(m_pageType, on);
        if (run != 0)
            controller->SetRunSetting(kSGLockSetting, lock, run);
    }
    m_slider->setEnabled(!m_lockButton->isChecked());
}

void SavitzkyGolaySmoothingTool::ApplyLockState(int lock)
{
    // Both 1 and 2 show as locked; 0 and the -1 of a run without a stored lock show as unlocked.
    ShowLocked(lock > 0);
}

void SavitzkyGolaySmoothingTool::Reset()
{
    // Setting the position also stores the matching span for a selected run: 29 where the page
    // always smooths, otherwise 0. The unlocking that follows concerns the page and the display,
    // and leaves the run's stored lock alone.
    SetValue(0);
    ShowLocked(false);
}

// ---- BandwidthTool ----

BandwidthTool::BandwidthTool(QWidget* parent, const QString& unit)
    : PageSliderTool(parent, 0, RunSettingRanges::WidestBandwidthTenths, 10, 10, unit)
{
    m_title = MakeTitle(this, STR_PAGE_TOOLBAR_BANDWIDTH_LABEL);
    ShowInitialValue();
    SliderColumn(this, m_title, m_slider, m_valueLabel);
}

QString BandwidthTool::NumberText(int v) const
{
    // The widest position is written without a decimal place; the others have one, so 25 reads as
    // 2.5.
    return v == RunSettingRanges::WidestBandwidthTenths ? QStringLiteral("10")
                                                        : OneDecimal(v * 0.1);
}

void BandwidthTool::ShowUnstoredValue(int v)
{
    // The flag covers the whole of SetValue, which can run the slot twice. The value is shown and
    // sent to the device, but the run gets no bandwidth of its own and the experiment is not
    // marked as modified.
    m_showingUnstored = true;
    SetValue(v);
    m_showingUnstored = false;
}

void BandwidthTool::SlotValueChanged(int v)
{
    // The device gets the value in both cases, so this stands before the test for an unstored one.
    if (Kestrom::ISpectrometerSettings* device = PageTools::Device())
        device->SetBandwidth(v * 0.1);
    if (m_showingUnstored) {
        PageSliderTool::SlotValueChanged(v);
        return;
    }
    IPageController* controller = PageTools::Controller();
    // Showing a run's stored bandwidth (a page of an opened document shown) changes nothing
    // of the experiment; a bandwidth the run did not hold does.
    double stored = 0.0;
    // The stored bandwidth has to be read before the write below, after which the two would agree.
    // Both are compared in tenths, so a stored 2.5 matches position 25 and changes nothing.
    // Without a controller, a run or a stored value it counts as a change.
    const bool changed = !controller || m_run == 0 || !controller->GetBandwidth(m_run, stored) ||
                         std::lround(stored * 10) != v;
    // With run 0 there is nowhere to store the value.
    if (controller && m_run != 0)
        controller->SetRunBandwidth(kBandwidthSetting, v * 0.1, m_run);
    PageSliderTool::SlotValueChanged(v);
    if (changed)
        PageServices::MarkExperimentModified();
}

// ---- WavelengthCalibrationTool ----

WavelengthCalibrationTool::WavelengthCalibrationTool(QWidget* parent, const QString& unit)
    : PageEnhancedSliderTool(parent, -RunSettingRanges::LargestOffsetTenths,
                             RunSettingRanges::LargestOffsetTenths, 0, 1, unit)
{
    m_title = MakeTitle(this, STR_PAGE_TOOLBAR_WAVELENGHT_CALIBRATION_LABEL);
    m_doneButton = MakeChooseButton(this, STR_DONE);
    // The click is passed straight on as this tool's own signal; what follows is decided by
    // whoever listens.
    connect(m_doneButton, &QToolButton::clicked, this,
            &WavelengthCalibrationTool::SignalWavelengthOffsetDoneClicked);
    ShowInitialValue();
    StepColumn(this, m_title, m_doneButton, false);
}

void WavelengthCalibrationTool::Reset()
{
    // An offset of 0 goes to the device as well, through the slot.
    SetValue(0);
}

QString WavelengthCalibrationTool::NumberText(int v) const
{
    // The position counts tenths of a nanometre, so -3 reads as -0.3.
    return OneDecimal(v / 10.0);
}

void WavelengthCalibrationTool::ShowDeviceOffset(double nanometres)
{
    // The device's offset as it is when it can be shown; one the slider cannot show (none, or
    // past its ends) is shown and sent as the nearest it can.
    if (!std::isfinite(nanometres) ||
        std::abs(nanometres) > RunSettingRanges::LargestOffsetNm) {
        // NaN is tested first because comparing it with 0 is false, which would end at the
        // minimum. An infinite value goes to the end on its own side.
        SetValue(std::isnan(nanometres) ? 0 : nanometres > 0 ? Maximum() : Minimum());
        return;
    }
    // The pointer refers to the parameter of this method, so it holds only during SetValue and
    // must be null again before returning; a later move of the slider would otherwise read a value
    // that is gone.
    m_exactOffset = &nanometres;
    // The conversion cuts towards zero: 0.37 is shown as position 3, or 0.3, while the slot
    // returns the exact 0.37 to the device. Showing the offset therefore does not round it.
    SetValue(int(nanometres * 10));
    m_exactOffset = nullptr;
}

void WavelengthCalibrationTool::SlotValueChanged(int v)
{
    // A value set by the user has no exact offset behind it and is sent in whole tenths.
    if (Kestrom::ISpectrometerSettings* device = PageTools::Device())
        device->SetWavelengthOffset(m_exactOffset ? *m_exactOffset : v / 10.0);
    PageSliderTool::SlotValueChanged(v);
    // The buttons follow the value on each run of this slot, even if they were disabled before.
    // Code that wants them off has to disable them after setting the value, as ApplyToDevice does.
    m_decrement->setEnabled(v > -RunSettingRanges::LargestOffsetTenths);
    m_increment->setEnabled(v < RunSettingRanges::LargestOffsetTenths);
}
