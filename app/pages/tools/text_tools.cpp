// The text and value tools.
#include "app/pages/tools/text_tools.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/refusal_word.h"
#include "app/pages/tools/tool_support.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "experiment/common/rate_steps.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/data_source_types.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/string_ids.h"
#include "foundation/typed_number.h"
#include "foundation/unit_codes.h"
#include "widgets/double_validator.h"
#include "widgets/menu.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using ExperimentControls::PeriodSeconds;

namespace {

QLabel* MakeLabel(QWidget* parent, int id, const char* name)
{
    auto* label = new QLabel(PageTools::Text(id), parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

ZToolButton* MakeRateButton(QWidget* parent, int textId, int tipId)
{
    auto* button = new ZToolButton(parent);
    button->setObjectName(PageTools::IsHighScale() ? QStringLiteral("HighDPIIncDecToolButton")
                                                   : QStringLiteral("IncDecToolButton"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setText(PageTools::Text(textId));
    button->setToolTip(PageTools::Text(tipId));
    return button;
}

} // namespace

// ---- focus edits ----

void FocusTextEdit::focusOutEvent(QFocusEvent* event)
{
    // The base class finishes its own focus handling before the signal goes out. The modified flag
    // is set by typing and cleared by setText(), so a field that was merely visited emits nothing.
    ZLineEdit::focusOutEvent(event);
    if (isModified())
        emit SignalLostFocus();
}

namespace {

// Lets every key through to the field, keeping the range and the number checks of the real-number
// validator for the values the program sets.
class EveryKeyValidator : public ZDoubleValidator {
public:
    using ZDoubleValidator::ZDoubleValidator;

    // QLineEdit drops a key whose result would be Invalid. Reported as Intermediate, the text
    // stays in the field until ReadTyped() or a refusal deals with it, and it still does not count
    // as acceptable input.
    State validate(QString& input, int& position) const override
    {
        const State state = ZDoubleValidator::validate(input, position);
        return state == Invalid ? Intermediate : state;
    }
};

} // namespace

// The base class has already put the first value into the field when m_textInForce copies its
// text, so there is something to go back to before the textChanged connection exists.
FocusNumberEdit::FocusNumberEdit(int numberType, double value, QWidget* parent)
    : ZNumberEdit(numberType, value, parent), m_textInForce(text())
{
    // Range, decimals and notation are carried over from the validator the base class installed. A
    // field with another kind of validator, or none, is left as it is.
    if (const auto* typed = qobject_cast<const ZDoubleValidator*>(validator())) {
        auto* everyKey =
            new EveryKeyValidator(typed->bottom(), typed->top(), typed->decimals(), this);
        everyKey->setNotation(typed->notation());
        setValidator(everyKey);
    }
    // A text the program sets is in force at once; what the user types waits to be judged.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!isModified())
            m_textInForce = text();
    });
}

// Reads without side effects: the text, the modified flag and the text in force stay as they are,
// so the caller decides between KeepTyped() and RefuseTyped().
bool FocusNumberEdit::ReadTyped(double& value) const
{
    return ReadTypedNumber(text(), &value);
}

// setModified() does not emit textChanged, so the handler connected in the constructor does not
// run and the text in force has to be copied here. With the flag cleared, leaving the field
// afterwards emits no SignalLostFocus.
void FocusNumberEdit::KeepTyped()
{
    m_textInForce = text();
    setModified(false);
}

void FocusNumberEdit::RefuseTyped()
{
    // The word is chosen from the typed text, so this has to come before setText() replaces it.
    // setText() also clears the modified flag, so the same refusal is not repeated when the focus
    // leaves, and with everything selected the next key starts a new entry.
    RefusalWord::ShowBeside(*this, RefusalWord::ForField(text(), JudgeTypedNumber(text())));
    setText(m_textInForce);
    selectAll();
}

// For a text that does read as a number but whose value the caller cannot use. The reason is
// therefore given as OutOfRange instead of being judged from the text.
void FocusNumberEdit::RefuseTypedNumber()
{
    RefusalWord::ShowBeside(*this, RefusalWord::ForField(text(), TypedNumber::OutOfRange));
    setText(m_textInForce);
    selectAll();
}

// Replaces what was typed with the field's own form of the number, then takes that form as the
// text in force. The cursor goes to the start so that a long number shows its leading digits.
void FocusNumberEdit::ShowKept(double value)
{
    SetDoubleValue(value);
    setCursorPosition(0);
    KeepTyped();
}

void FocusNumberEdit::focusOutEvent(QFocusEvent* event)
{
    // After KeepTyped() or a refusal the flag is clear, so an entry already settled with Enter is
    // not judged a second time here.
    ZNumberEdit::focusOutEvent(event);
    if (isModified())
        emit SignalLostFocus();
}

// ---- RunNameEditorTool ----

RunNameEditorTool::RunNameEditorTool(QWidget* parent,
                                     SpectrometerTypes::MeasurementType measurementType,
                                     int runKind)
    : QFrame(parent), m_measurementType(measurementType), m_runKind(runKind)
{
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto* column = new QVBoxLayout(this);
    m_titleLabel = MakeLabel(this, TitleId(), "SolutionNameLabel");
    // The title shows the run's name as the user typed it; tags in a name are not markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    column->addWidget(m_titleLabel);
    // The name field starts hidden and only the title shows; nothing in this class makes the field
    // visible.
    m_nameEdit = new FocusTextEdit(this);
    m_nameEdit->hide();
    column->addWidget(m_nameEdit);
    // Each keystroke is passed on as an edit, while Enter and a focus loss after typing both count
    // as the finished name. The tool stores nothing by itself at that point: the name is written
    // when CommitName() is called.
    connect(m_nameEdit, &QLineEdit::textEdited, this, &RunNameEditorTool::SignalRunNameEdited);
    connect(m_nameEdit, &ZLineEdit::EnterPressed, this, &RunNameEditorTool::SignalRunNameModified);
    connect(m_nameEdit, &FocusTextEdit::SignalLostFocus, this,
            &RunNameEditorTool::SignalRunNameModified);
}

// Any run kind other than a light source gets the solution title.
int RunNameEditorTool::TitleId() const
{
    return m_runKind == SpectrometerTypes::LightSourceRunType
               ? STR_PAGE_TOOLBAR_LIGHT_SOURCE_EDIT_LABEL
               : STR_PAGE_TOOLBAR_SOLUTION_EDIT_LABEL;
}

// The run number is taken before the name is looked up, so it changes even when false is returned;
// the field and the title then keep their former text.
bool RunNameEditorTool::SetRun(ZData::ZRunNumber run)
{
    m_run = run;
    IPageController* controller = PageTools::Controller();
    QString name;
    if (!controller || !controller->GetRunName(run, m_measurementType, m_runKind, name))
        return false;
    // setText() emits no textEdited and clears the modified flag, so showing a run is not mistaken
    // for the user renaming it.
    m_nameEdit->setText(name);
    m_titleLabel->setText(name);
    return true;
}

// Run 0 means no run, and CommitName() then writes no name. The tool is disabled here, and
// SetRun() does not enable it again, so that is up to the caller.
void RunNameEditorTool::Clear()
{
    m_run = 0;
    m_nameEdit->clear();
    m_titleLabel->setText(PageTools::Text(TitleId()));
    setEnabled(false);
}

// Finds the run's data set by way of the controller's measurement token and the repository, and
// writes the name there. True means that a stored name was replaced; a missing controller,
// repository, measurement or data set gives false, and so does a name that is already the same.
bool RunNameEditorTool::CommitName()
{
    const QString text = m_nameEdit->text();
    bool changed = false;
    IPageController* controller = PageTools::Controller();
    ZDataRepository* repository = ZDataRepository::Instance();
    if (controller && repository && m_run != 0) {
        const ZDataToken token = controller->GetMeasurementToken(m_measurementType, false);
        ZData::IDataMeasurement* measurement =
            token.EUID().isNull() ? nullptr : repository->FindMeasurement(token.EUID());
        ZData::IDataInfo* set =
            measurement ? measurement->FindDataSetInfo(DataGroup::Run, qint32(m_run)) : nullptr;
        if (set && set->GetName() != text) {
            set->SetName(text);
            // The title shows the run's name, as it did when the run was shown.
            m_titleLabel->setText(text);
            changed = true;
        }
    }
    PageServices::MarkExperimentModified();
    // Enter leaves the focus in the field. With the flag cleared, leaving it later does not report
    // the same name again.
    m_nameEdit->setModified(false);
    return changed;
}

// ---- AnalysisWavelengthTool ----

AnalysisWavelengthTool::AnalysisWavelengthTool(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto* column = new QVBoxLayout(this);
    m_titleLabel =
        MakeLabel(this, STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL, "PageSliderToolLabel");
    m_titleLabel->setContentsMargins(2, 0, 2, 0);
    m_valueLabel =
        MakeLabel(this, STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_HINT_LABEL, "PageSliderToolHintLabel");
    m_valueLabel->setContentsMargins(2, 0, 2, 0);
    // Ignored in both directions makes the layout disregard the label's size hint, so a long hint
    // or value cannot widen the panel.
    m_valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(m_titleLabel);
    column->addWidget(m_valueLabel);
}

// The number is kept as given; only the label gets the formatted text, so m_wavelength is not
// limited to the digits shown.
void AnalysisWavelengthTool::SetWavelength(double nm)
{
    m_wavelength = nm;
    m_valueLabel->setText(PageTools::Text(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL)
                              .arg(ZNumberFormatter::FormatNumber(nm, false, 3, false, false),
                                   PageTools::UnitName(UnitCode::Nanometres)));
}

// The reverse of SetWavelength(): the text is shown as it was handed in, and the number kept is
// the one parsed from it.
void AnalysisWavelengthTool::SetWavelengthText(const QString& text)
{
    m_valueLabel->setText(PageTools::ValueWithUnit(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL,
                                                   text,
                                                   PageTools::UnitName(UnitCode::Nanometres)));
    m_wavelength = ZNumberFormatter::ParseNumber(text);
}

void AnalysisWavelengthTool::ShowNone()
{
    // -1 marks that no wavelength is chosen; no real wavelength is negative.
    m_wavelength = -1.0;
    m_valueLabel->setText(PageTools::Text(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_HINT_LABEL));
}

// ---- SampleRateTool ----

SampleRateTool::SampleRateTool(QWidget* parent, const SamplingRate& rate)
    : QFrame(parent), m_menu(std::make_unique<ZMenu>()), m_rate(rate)
{
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto* column = new QVBoxLayout(this);
    m_titleLabel = MakeLabel(this, STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL, "PageSliderToolLabel");
    column->addWidget(m_titleLabel);
    m_menu->SetFlag(true);
    // The menu is filled when it is about to open and not here, because the sensor whose rates it
    // lists may not be there yet when the tool is built.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &SampleRateTool::SlotAboutToShowMenu);
    connect(m_menu.get(), &QMenu::triggered, this, &SampleRateTool::SlotMenuTriggered);
    m_decrement = MakeRateButton(this, STR_PAGE_TOOLBAR_DECREASE_RATE_BUTTON,
                                 STR_PAGE_TOOLBAR_DECREASE_RATE_TOOLTIP);
    connect(m_decrement, &QToolButton::clicked, this, &SampleRateTool::SlotDecrementClicked);
    m_chooser = new ZToolButton(this);
    m_chooser->setObjectName(PageTools::IsHighScale()
                                 ? QStringLiteral("HighDPIChooseItemToolButton")
                                 : QStringLiteral("ChooseItemToolButton"));
    m_chooser->setAutoRaise(true);
    // setMenu() does not take ownership; the menu stays with m_menu.
    m_chooser->setMenu(m_menu.get());
    m_chooser->setPopupMode(QToolButton::InstantPopup);
    m_chooser->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_chooser->setCheckable(true);
    m_chooser->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_chooser->setMinimumSize(0, 0);
    m_chooser->setText(FormatRate(m_rate));
    m_chooser->setToolTip(PageTools::Text(STR_PAGE_TOOLBAR_SAMPLE_RATE_TOOLTIP));
    m_increment = MakeRateButton(this, STR_PAGE_TOOLBAR_INCREASE_RATE_BUTTON,
                                 STR_PAGE_TOOLBAR_INCREASE_RATE_TOOLTIP);
    // The comparison is negative for periods longer than one second, so the button starts enabled
    // for a rate below 1 Hz and disabled at 1 Hz and above.
    m_increment->setEnabled(ComparePeriodWithOneSecond(m_rate) < 0);
    connect(m_increment, &QToolButton::clicked, this, &SampleRateTool::SlotIncrementClicked);
    auto* row = new QHBoxLayout;
    row->addWidget(m_decrement);
    row->addWidget(m_chooser);
    row->addWidget(m_increment);
    column->addLayout(row);
}

// m_menu is a member and is destroyed right after this body, while the chooser is a child widget
// that lives until the QFrame destructor runs. Between the two the chooser would otherwise hold a
// menu that is gone.
SampleRateTool::~SampleRateTool()
{
    // The chooser must not reach the menu while it goes.
    m_chooser->setMenu(nullptr);
}

// Rates of 1 Hz and faster are shown in hertz, slower ones as a period in the largest unit that
// gives at least 1. A period of 0.5 s reads 2 Hz, 1 s reads 1 Hz, 30 s stays in seconds, 90 s
// becomes 1.5 minutes, 7200 s 2 hours and 86400 s 1 day.
QString SampleRateTool::FormatRate(const SamplingRate& rate)
{
    const double period = PeriodSeconds(rate);
    SamplingRate shown(rate);
    int unit = UnitCode::Seconds;
    double value = period;
    if (period <= 1.0) {
        unit = UnitCode::Hertz;
        // ConvertToUnit() changes the object it is called on, which is why it works on the copy
        // and not on the caller's rate.
        shown.ConvertToUnit(UnitCode::Hertz);
        value = shown.ToDouble();
    } else if (period < 60.0) {
        unit = UnitCode::Seconds;
    } else if (period < 3600.0) {
        unit = UnitCode::Minutes;
        value = period / 60.0;
    } else if (period < 86400.0) {
        unit = UnitCode::Hours;
        value = period / 3600.0;
    } else {
        unit = UnitCode::Days;
        value = period / 86400.0;
    }
    ZNumberFormatter formatter;
    return PageTools::Text(STR_SAMPLE_RATE_FORMAT)
        .arg(formatter.FormatValue(value), PageTools::UnitName(unit));
}

// The sign follows the rate, not the period: 0.5 s gives 1 (faster than 1 Hz), 2 s gives -1
// (slower), and exactly 1 s gives 0. Callers therefore test for <= 0 to mean "at most 1 Hz".
int SampleRateTool::ComparePeriodWithOneSecond(const SamplingRate& rate)
{
    const double period = PeriodSeconds(rate);
    if (period == 1.0)
        return 0;
    return period < 1.0 ? 1 : -1;
}

// Searches from the end for the last rate of at most 1 Hz and returns how many entries lead up to
// it. With periods of 60, 10, 1 and 0.5 s the search stops at index 2 and gives 3. The result is a
// leading part of the list, so it relies on the rates running from slow to fast.
int SampleRateTool::SelectableRateCount(const QVector<SamplingRate>& rates)
{
    for (int index = rates.size() - 1; index >= 0; --index) {
        if (ComparePeriodWithOneSecond(rates[index]) <= 0)
            return index + 1;
    }
    return 0;
}

ExperimentControls::IExperimentSettings* SampleRateTool::TimeSettings()
{
    IPageController* controller = PageTools::Controller();
    // HasInstance() is asked first so that Instance() is not called while there is no experiment
    // control.
    if (!controller || !ExperimentControls::ZExperimentControl::HasInstance())
        return nullptr;
    return ExperimentControls::ZExperimentControl::Instance().GetSettings(
        controller->XCSettings3ID());
}

// Null when there is no controller, no experiment control or no settings, as well as when the
// settings have no active sensor. The callers treat all of these alike, as having no sensor.
ExperimentControls::ISensorSettings* SampleRateTool::RateSensor()
{
    ExperimentControls::IExperimentSettings* settings = TimeSettings();
    return settings ? settings->GetActiveSensorSettings() : nullptr;
}

namespace {

QVector<SamplingRate> AvailableRates(ExperimentControls::ISensorSettings* sensor)
{
    QVector<SamplingRate> rates;
    if (sensor) {
        for (const SamplingRate& rate : sensor->GetAvailableRates())
            rates.append(rate);
    }
    return rates;
}

// Where the rate stands among the first count rates (the ones the menu offers); -1 elsewhere.
int OfferedIndex(const QVector<SamplingRate>& rates, int count, const SamplingRate& rate)
{
    // count must not exceed the size of the list; SelectableRateCount() keeps to that. For
    // duplicates the first position is returned.
    for (int index = 0; index < count; ++index) {
        if (SamplingRate::IsEqual(rates[index], rate))
            return index;
    }
    return -1;
}

} // namespace

// Without a sensor there is no list to search, so the general limit of 1 Hz decides alone. With
// one, the rate must also equal an entry the menu would offer.
bool SampleRateTool::IsOfferedRate(const SamplingRate& rate)
{
    ExperimentControls::ISensorSettings* sensor = RateSensor();
    if (!sensor)
        return ComparePeriodWithOneSecond(rate) <= 0;
    const QVector<SamplingRate> rates = AvailableRates(sensor);
    return OfferedIndex(rates, SelectableRateCount(rates), rate) >= 0;
}

void SampleRateTool::SlotAboutToShowMenu()
{
    // Filled once and then kept. If there was no sensor the menu is still empty, so the next
    // opening tries again.
    if (!m_menu->isEmpty())
        return;
    ExperimentControls::ISensorSettings* sensor = RateSensor();
    if (!sensor)
        return;
    const QVector<SamplingRate> rates = AvailableRates(sensor);
    const int count = SelectableRateCount(rates);
    for (int index = 0; index < count; ++index) {
        QAction* action = m_menu->addAction(FormatRate(rates[index]));
        // The value as it is: a period of 2.5 s must not become 2 s.
        action->setProperty("Rate", rates[index].ToDouble());
        action->setProperty("Unit", int(rates[index].Units()));
    }
}

void SampleRateTool::SlotMenuTriggered(QAction* action)
{
    ExperimentControls::ISensorSettings* sensor = RateSensor();
    if (!action || !sensor)
        return;
    // Rebuilds the rate from the value and unit stored on the action, not from its text, which is
    // formatted for display and may be in another unit. The text is handed on only so that the
    // chooser shows what was picked.
    const SamplingRate rate(action->property("Rate").toDouble(),
                            std::int32_t(action->property("Unit").toInt()));
    ApplyRate(sensor, rate, action->text());
}

void SampleRateTool::SlotDecrementClicked()
{
    StepRate(false);
}

void SampleRateTool::SlotIncrementClicked()
{
    StepRate(true);
}

// Moves one entry through the offered rates, where a higher index is a faster rate. At either end
// of the offered part nothing happens, so stepping up stops at 1 Hz even if the sensor's list goes
// on.
void SampleRateTool::StepRate(bool up)
{
    ExperimentControls::ISensorSettings* sensor = RateSensor();
    if (!sensor)
        return;
    const QVector<SamplingRate> rates = AvailableRates(sensor);
    const int count = SelectableRateCount(rates);
    const int current = OfferedIndex(rates, count, m_rate);
    if (current < 0) {
        // A rate the menu does not offer (the one every set starts with, or an opened
        // document's): the step goes to the nearest offered rate that way.
        const double period = PeriodSeconds(m_rate);
        // Up looks for shorter periods, down for longer ones. From 5 s, with 60, 10 and 1 s
        // offered, up finds only 1 s; down first takes 60 s and then replaces it with 10 s, since
        // 5 is less than 55. If no rate lies that way, nearest stays -1 and nothing is applied.
        int nearest = -1;
        for (int index = 0; index < count; ++index) {
            const double offered = PeriodSeconds(rates[index]);
            const bool thatWay = up ? offered < period : offered > period;
            if (thatWay && (nearest < 0 || std::fabs(offered - period) <
                                               std::fabs(PeriodSeconds(rates[nearest]) - period)))
                nearest = index;
        }
        if (nearest >= 0)
            ApplyRate(sensor, rates[nearest], FormatRate(rates[nearest]));
        return;
    }
    const int next = up ? current + 1 : current - 1;
    if (next < 0 || next >= count)
        return;
    if (!SamplingRate::IsEqual(rates[next], m_rate))
        ApplyRate(sensor, rates[next], FormatRate(rates[next]));
}

// The one place where a chosen rate takes effect: it goes to the sensor and to the experiment's
// common rate, and the experiment is marked as modified. Menu and step buttons both end here.
void SampleRateTool::ApplyRate(ExperimentControls::ISensorSettings* sensor,
                               const SamplingRate& rate, const QString& text)
{
    m_rate = rate;
    if (sensor)
        sensor->SetSamplingRate(rate, false);
    if (ExperimentControls::IExperimentSettings* settings = TimeSettings())
        settings->SetCommonSamplingRate(rate);
    // The sensor is asked only after it has been given the new rate, so that both answers apply to
    // that rate. Faster steps also need a period above one second, whatever the sensor itself
    // could do.
    m_decrement->setEnabled(sensor && sensor->CanDecreaseSamplingRate());
    m_increment->setEnabled(sensor && sensor->CanIncreaseSamplingRate() &&
                            ComparePeriodWithOneSecond(rate) < 0);
    m_chooser->setText(text);
    PageServices::MarkExperimentModified();
}

// Display only: unlike ApplyRate() it sets nothing on the sensor or the experiment and does not
// mark a modification. Use it for a rate that is already in force. Without a sensor both step
// buttons are disabled.
void SampleRateTool::ShowRate(const SamplingRate& rate)
{
    m_rate = rate;
    ExperimentControls::ISensorSettings* sensor = RateSensor();
    m_decrement->setEnabled(sensor && sensor->CanDecreaseSamplingRate());
    m_increment->setEnabled(sensor && sensor->CanIncreaseSamplingRate() &&
                            ComparePeriodWithOneSecond(rate) < 0);
    m_chooser->setText(FormatRate(rate));
}

// ---- LineFitTool ----

LineFitTool::LineFitTool(QWidget* parent, int measurementType)
    : QFrame(parent), m_measurementType(measurementType)
{
    setObjectName(QStringLiteral("PageToolBarToolFrame"));
    auto* column = new QVBoxLayout(this);
    m_titleLabel = new QLabel(TitleText(measurementType), this);
    m_titleLabel->setObjectName(QStringLiteral("PageSliderToolLabel"));
    m_titleLabel->setWordWrap(true);
    column->addWidget(m_titleLabel);

    // Both fields share the same slots, so Enter or a focus loss in either one judges slope and
    // intercept together.
    auto makeEdit = [this](double value) {
        auto* edit = new FocusNumberEdit(ZNumberEdit::StandardReal, value, this);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhNoPredictiveText);

        connect(edit, &QLineEdit::textEdited, this, &LineFitTool::SlotTextEdited);
        connect(edit, &ZLineEdit::EnterPressed, this, &LineFitTool::SlotTextEntered);
        connect(edit, &FocusNumberEdit::SignalLostFocus, this, &LineFitTool::SlotLostFocus);
        return edit;
    };
    m_slopeLabel = MakeLabel(this, STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL, "PageSliderToolLabel");
    m_slopeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_slopeLabel->setWordWrap(!PageTools::IsRightToLeft());
    // Slope 1 and intercept 0 are also what ShowSlopeIntercept() falls back to when a run has no
    // line to show.
    m_slopeEdit = makeEdit(1.0);
    m_slopeRow = new QHBoxLayout;
    m_slopeRow->addStretch();
    m_slopeRow->addWidget(m_slopeLabel);
    m_slopeRow->addWidget(m_slopeEdit, 0, Qt::AlignRight);
    column->addLayout(m_slopeRow);

    m_interceptLabel =
        MakeLabel(this, STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL, "PageSliderToolLabel");
    m_interceptLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_interceptEdit = makeEdit(0.0);
    m_interceptRow = new QHBoxLayout;
    m_interceptRow->addStretch();
    m_interceptRow->addWidget(m_interceptLabel);
    m_interceptRow->addWidget(m_interceptEdit, 0, Qt::AlignRight);
    column->addLayout(m_interceptRow);

    m_analyzedLabel = MakeLabel(this, STR_PAGE_TOOLBAR_USING_LINEAR_FIT_SLOPE_INTERCEPT_LABEL,
                                "PageSliderToolLabel");
    // This label and the hint below exclude each other: ShowLine() shows this one for a line that
    // cannot be edited and the hint for one that can.
    m_analyzedLabel->hide();
    column->addWidget(m_analyzedLabel);
    m_hintLabel = MakeLabel(this, STR_PAGE_TOOLBAR_USING_DEFAULT_SLOPE_INTERCEPT_HINT,
                            "PageSliderToolHintLabel");
    column->addWidget(m_hintLabel);
}

// A measurement type not listed here gives an empty title.
QString LineFitTool::TitleText(int measurementType)
{
    QString quantity;
    switch (measurementType) {
    case SpectrometerTypes::Absorbance:
        quantity = PageTools::Text(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME);
        break;
    case SpectrometerTypes::Fluorescence405:
        quantity = PageTools::Text(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET);
        break;
    case SpectrometerTypes::Fluorescence500:
        quantity = PageTools::Text(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN);
        break;
    default:
        return QString();
    }
    if (measurementType != SpectrometerTypes::Absorbance &&
        !ZLocaleSettings::Instance().UsesWesternDigits()) {
        // The wavelength is part of the translated name and would keep its Western digits. It is
        // replaced with Arabic-Indic digits before the name goes into the title, so the rest of
        // the title is not touched.
        quantity.replace(QStringLiteral("405"), QString::fromUtf16(u"\u0664\u0660\u0665"));
        quantity.replace(QStringLiteral("500"), QString::fromUtf16(u"\u0665\u0660\u0660"));
    }
    return PageTools::Text(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_INTERCEPT_LABEL_FORMAT)
        .arg(quantity, PageTools::Text(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
}

// Only texts are set again. The numbers in the fields, and which of the two notes is visible, stay
// as they are.
void LineFitTool::UpdateLanguage()
{
    m_titleLabel->setText(TitleText(m_measurementType));
    m_slopeLabel->setText(PageTools::Text(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL));
    m_interceptLabel->setText(PageTools::Text(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL));
    m_analyzedLabel->setText(
        PageTools::Text(STR_PAGE_TOOLBAR_USING_LINEAR_FIT_SLOPE_INTERCEPT_LABEL));
    m_hintLabel->setText(PageTools::Text(STR_PAGE_TOOLBAR_USING_DEFAULT_SLOPE_INTERCEPT_HINT));
}

// Runs for each change the user types, not for values set by the program. The text may be half
// finished here, so it is not read; that waits for SlotTextEntered().
void LineFitTool::SlotTextEdited(const QString&)
{
    PageServices::MarkExperimentModified();
    emit SignalSlopeInterceptEdited();
}

void LineFitTool::SlotTextEntered()
{
    PageServices::MarkExperimentModified();
    // A field that holds no number says so and shows its value in force again; nothing is
    // handed on until both hold a number.
    double slope = 0.0;
    double intercept = 0.0;
    // Both fields are read before either is refused, so two bad entries are both reported in one
    // go. If only one is bad, the other keeps its typed text and its modified flag and is judged
    // again with the next attempt.
    const bool slopeRead = m_slopeEdit->ReadTyped(slope);
    const bool interceptRead = m_interceptEdit->ReadTyped(intercept);
    if (!slopeRead)
        m_slopeEdit->RefuseTyped();
    if (!interceptRead)
        m_interceptEdit->RefuseTyped();
    if (!slopeRead || !interceptRead)
        return;
    // Numbers no concentration can be computed with are refused as well, with the same word:
    // a flat line has no inverse, and the line rule bounds both figures.
    if (!IsTypedLine(slope, intercept)) {
        // Tests the intercept together with a slope of 1 to find out which field to blame. If that
        // line is not usable the intercept is refused, otherwise the slope; a slope of 0 with a
        // usable intercept thus ends at the slope field.
        if (!IsUsableLine(1.0, intercept))
            m_interceptEdit->RefuseTypedNumber();
        else
            m_slopeEdit->RefuseTypedNumber();
        return;
    }
    RefusalWord::Withdraw();
    // Receivers run before the fields are rewritten. Slope and intercept are local copies, so the
    // fields end up showing the accepted numbers whatever a receiver did to them meanwhile.
    emit SignalSlopeInterceptChanged(slope, intercept);
    m_slopeEdit->ShowKept(slope);
    m_interceptEdit->ShowKept(intercept);
}

bool LineFitTool::IsTypedLine(double slope, double intercept)
{
    return slope != 0.0 && IsUsableLine(slope, intercept);
}

// Reads without refusing anything or applying the line rule. If the slope is not a number the
// intercept is not read at all, so both values count only when the result is true.
bool LineFitTool::ReadSlopeIntercept(double& slope, double& intercept) const
{
    return m_slopeEdit->ReadTyped(slope) && m_interceptEdit->ReadTyped(intercept);
}

// The counterpart of ReadSlopeIntercept() for a caller that has accepted the numbers itself: both
// texts come into force, and leaving the fields no longer triggers a judgement.
void LineFitTool::KeepSlopeIntercept()
{
    m_slopeEdit->KeepTyped();
    m_interceptEdit->KeepTyped();
}

void LineFitTool::SlotLostFocus()
{
    SlotTextEntered();
}

namespace {

// The widest text ZNumberEdit::FormatValue can give at `digits` in `metrics`: the longest plain
// number below the exponent form and the longest exponent form, every digit counted as the widest
// of its kind (plain, native or superscript), so that any value the field can hold fits.
int WidestValueText(const QFontMetrics& metrics, int digits)
{
    // Superscript digits are not consecutive in Unicode (1, 2 and 3 stand apart from the others),
    // so they have to be listed and cannot be counted up from their zero.
    static const QString superscripts = QString::fromUtf16(
        u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079");
    const auto widestOf = [&metrics](const QString& kind) {
        QChar widest = kind.at(0);
        for (QChar c : kind) {
            if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest))
                widest = c;
        }
        return widest;
    };
    const QChar widestSuperscript = widestOf(superscripts);
    int width = 0;
    for (double longest : {-8888888.888888, -8.888888e-308}) {
        // Formatted by the same function as the field's own values, so the sign, separators and
        // native digits of the locale are measured as they will appear.
        QString text = ZNumberEdit::FormatValue(longest, digits);
        for (QChar& c : text) {
            if (superscripts.contains(c)) {
                c = widestSuperscript;
            } else if (c.isDigit() && c.digitValue() >= 0) {
                // Decimal digits run from their zero in order.
                QString kind;
                // A digit's code less its value gives the zero of its script: U+0668, value 8,
                // leads to U+0660, and the loop builds the ten digits from there.
                const ushort zero = c.unicode() - ushort(c.digitValue());
                for (ushort digit = 0; digit < 10; ++digit)
                    kind += QChar(ushort(zero + digit));
                c = widestOf(kind);
            }
        }
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    return width;
}

// The width a line edit needs to show a text `textWidth` wide whole: its frame and padding, the
// margins the edit keeps beside its text, and a pixel for the cursor.
int EditWidthFor(const QLineEdit& edit, int textWidth)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // The width of 1000 is only a trial size. What counts is how much of it the style takes away:
    // if the contents come out 990 wide, frame and padding need 10.
    option.rect = QRect(0, 0, 1000, edit.height());
    option.lineWidth =
        edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                        : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    // QLineEdit keeps this margin on each side of its text and offers no way to ask for it. With a
    // text of 80, no text margins and 10 for frame and padding, the result is 80 + 1 + 4 + 10 =
    // 95.
    constexpr int kEditTextMargin = 2;
    return textWidth + 1 + 2 * kEditTextMargin + margins.left() + margins.right() +
           (option.rect.width() - contents.width());
}

} // namespace

// SizeFields() sets the direction of the rows only while the tool is visible, so a tool sized
// while hidden is gone over again when it appears.
void LineFitTool::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    SizeFields();
}

void LineFitTool::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    SizeFields();
}

void LineFitTool::SizeFields()
{
    // Each field is wide enough for the longest number it can show, the exponent form
    // included, so that no value shows cut. Where the panel leaves either field too little room
    // beside its label, both labels go above their fields.
    struct Row {
        ZNumberEdit* edit;
        QLabel* label;
        QBoxLayout* layout;
        int needed;
    };
    Row rows[] = {{m_slopeEdit, m_slopeLabel, m_slopeRow, 0},
                  {m_interceptEdit, m_interceptLabel, m_interceptRow, 0}};
    const QMargins margins = layout()->contentsMargins();
    const int inner = contentsRect().width() - margins.left() - margins.right();
    // Before the tool is visible and has a width, the room beside the labels means nothing. The
    // fields then just get the width they need, and the rows keep their direction.
    const bool laidOut = isVisible() && inner > 0;
    bool fitBeside = true;
    for (Row& row : rows) {
        // Applies the style sheet and font before measuring; otherwise the metrics could belong to
        // a font the field will not use.
        row.edit->ensurePolished();
        row.needed =
            EditWidthFor(*row.edit, WidestValueText(row.edit->fontMetrics(), row.edit->Digits()));
        // With 200 inside, a spacing of 6 and a label of 80, 114 is left: a field needing 95 fits,
        // one needing 120 does not, and then both rows are stacked.
        const int beside = inner - row.layout->spacing() - row.label->minimumSizeHint().width();
        fitBeside = fitBeside && row.needed <= beside;
    }
    // A second pass, because the direction depends on both rows and is not known until the first
    // pass is complete.
    for (Row& row : rows) {
        int width = row.needed;
        if (laidOut) {
            row.layout->setDirection(fitBeside ? QBoxLayout::LeftToRight
                                               : QBoxLayout::TopToBottom);
            // A field never gets wider than the panel, even if its longest number would then not
            // fit.
            width = std::min(width, inner);
        }
        // A width already in force is left alone, so a resize that changes nothing does not set
        // off another layout.
        if (row.edit->minimumWidth() != width || row.edit->maximumWidth() != width)
            row.edit->setFixedWidth(width);
    }
}

// Without a controller the fields keep what they show.
void LineFitTool::ShowSlopeIntercept(ZData::ZRunNumber solutionRun)
{
    IPageController* controller = PageTools::Controller();
    if (!controller)
        return;
    double slope = 1.0;
    double intercept = 0.0;
    SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
    bool editable = true;
    if (controller->GetSolutionRunSlopeAndIntercept(solutionRun, slope, intercept, source)) {
        // A line that comes from a fit is shown but cannot be typed over; any other source leaves
        // the fields open.
        editable = source != SpectrometerTypes::SlopeInterceptFromFit;
    } else {
        // The call receives both numbers by reference and may have changed them before it failed,
        // so the defaults are set again.
        slope = 1.0;
        intercept = 0.0;
    }
    ShowLine(slope, intercept, editable);
}

void LineFitTool::ShowTypedLine(double slope, double intercept)
{
    ShowLine(slope, intercept, true);
}

// Shared end of ShowSlopeIntercept() and ShowTypedLine(). It changes the display only: no signal
// of this tool is emitted here and the experiment is not marked as modified.
void LineFitTool::ShowLine(double slope, double intercept, bool editable)
{
    m_slopeEdit->SetDoubleValue(slope);
    m_interceptEdit->SetDoubleValue(intercept);
    m_analyzedLabel->setVisible(!editable);
    m_hintLabel->setVisible(editable);
    m_slopeEdit->setEnabled(editable);
    m_interceptEdit->setEnabled(editable);
    m_slopeEdit->setCursorPosition(0);
    m_interceptEdit->setCursorPosition(0);
}
