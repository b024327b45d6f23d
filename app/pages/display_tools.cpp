// The display tool bar: construction, the flag masks of the pages, enabling, the run picker's
// run and the flashing of calibrate buttons.
#include "app/pages/display_tools.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_interfaces.h"
#include "app/pages/calibration_done_widget.h"
#include "app/pages/display_tool_flags.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/run_item_picker.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "widgets/gui_appearance.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIconSide = 36;
constexpr int kLayoutSpacing = 18;
// The least room between two controls when the bar is narrow.
constexpr int kNarrowestSpacing = 4;

QIcon ToolIcon(const QString& file)
{
    QIcon icon;
    icon.addFile(file, QSize(), QIcon::Normal, QIcon::Off);
    // The disabled look has its own picture where one exists.
    const QString disabled =
        file.left(file.indexOf(QLatin1Char('.'))) + QStringLiteral("_Disabled.ico");
    if (QFile::exists(file))
        icon.addFile(disabled, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}

QSpacerItem* ExpandingSpacer()
{
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored);
}

void SetLayoutSpacing(QHBoxLayout* layout)
{
    layout->setSpacing(kLayoutSpacing);
    layout->setContentsMargins(5, 0, 5, 0);
}

} // namespace

SpectrometerDisplayTools::SpectrometerDisplayTools(IPageController* controller, QWidget* parent)
    : QFrame(parent), m_controller(controller),
      m_iconSize(kIconSide * GUIAppearanceOrDefault::ScaleFactor())
{
    const IGUIAppearance* appearance = GetGUIAppearance();
    setObjectName(appearance && appearance->IsHighScaleFactor()
                      ? QStringLiteral("HighDPIDisplayToolBarFrame")
                      : QStringLiteral("DisplayToolBarFrame"));
    setFrameStyle(0);
    setAutoFillBackground(true);

    QVBoxLayout* recordLayout = CreateRecordButton();
    CreateCalibrationButtons();
    CreateGraphButtons();
    CreateRunPicker();
    m_referenceSpectraTool = new ReferenceSpectraTool(m_controller, this);
    connect(m_referenceSpectraTool, &ReferenceSpectraTool::SignalReferenceSpectrumChanged, this,
            &SpectrometerDisplayTools::SignalReferenceSpectrumChanged);
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("DisplayToolBarLabel"));
    m_logo->setPixmap(QPixmap(QStringLiteral(":/Resources/Images/VarnicLogo.png")));

    m_mainLayout = new QHBoxLayout;
    SetLayoutSpacing(m_mainLayout);
    m_mainLayout->addLayout(recordLayout);
    m_mainLayout->addWidget(m_runPicker);
    m_mainLayout->addItem(ExpandingSpacer());
    m_mainLayout->addWidget(m_calibrationFrame);
    m_mainLayout->addItem(ExpandingSpacer());
    for (ZToolButton* button :
         {m_scaleButton, m_coordinatesButton, m_annotationButton, m_linearFitButton,
          m_selectionButton, m_comparisonButton, m_colorBackgroundButton, m_liveScanButton,
          m_dualAxesButton, m_monitorButton})
        m_mainLayout->addWidget(button);
    m_mainLayout->addItem(ExpandingSpacer());
    m_mainLayout->addWidget(m_referenceSpectraTool);
    m_mainLayout->addItem(ExpandingSpacer());
    m_mainLayout->addWidget(m_logo);
    // The bar's least width is its own (minimumSizeHint), not that of the layout at its widest
    // spacing with the logo.
    m_mainLayout->setSizeConstraint(QLayout::SetNoConstraint);
    setLayout(m_mainLayout);
}

SpectrometerDisplayTools::ShownWidths SpectrometerDisplayTools::ShownControlWidths() const
{
    ShownWidths shown;
    for (int i = 0; i < m_mainLayout->count(); ++i) {
        QLayoutItem* item = m_mainLayout->itemAt(i);
        if (item->isEmpty() || item->widget() == m_logo)
            continue;
        shown.controls += item->sizeHint().width();
        ++shown.count;
    }
    return shown;
}

QSize SpectrometerDisplayTools::minimumSizeHint() const
{
    const ShownWidths shown = ShownControlWidths();
    const QMargins margins = m_mainLayout->contentsMargins();
    const QMargins frame = contentsMargins();
    return QSize(shown.controls + std::max(0, shown.count - 1) * (kNarrowestSpacing + 1) +
                     margins.left() + margins.right() + frame.left() + frame.right(),
                 QFrame::minimumSizeHint().height());
}

void SpectrometerDisplayTools::FitToWidth()
{
    const ShownWidths shown = ShownControlWidths();
    const QMargins margins = m_mainLayout->contentsMargins();
    const int room = contentsRect().width() - margins.left() - margins.right();
    const int gaps = std::max(0, shown.count - 1);
    const bool logo =
        shown.controls + (gaps + 1) * (kLayoutSpacing + 1) + m_logo->sizeHint().width() <= room;
    // A pixel of each gap is left over for the layout's rounding.
    const int spacing =
        logo || gaps == 0
            ? kLayoutSpacing
            : std::clamp((room - shown.controls) / gaps - 1, kNarrowestSpacing, kLayoutSpacing);
    if (m_logo->isHidden() == logo)
        m_logo->setVisible(logo);
    if (m_mainLayout->spacing() != spacing)
        m_mainLayout->setSpacing(spacing);
    const int least = minimumSizeHint().width();
    if (least != m_leastWidth) {
        m_leastWidth = least;
        updateGeometry();
    }
}

bool SpectrometerDisplayTools::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    // A control shown, hidden or given another text changes what the bar must hold.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        FitToWidth();
    return handled;
}

QVBoxLayout* SpectrometerDisplayTools::CreateRecordButton()
{
    m_recordButton = new ZToolButton(this);
    m_recordButton->setObjectName(QStringLiteral("RecordButton"));
    m_recordButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_recordButton->setIconSize(QSize(m_iconSize, m_iconSize));
    if (m_controller)
        m_recordButton->setDefaultAction(m_controller->RecordAction());
    m_recordButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* recordLayout = new QVBoxLayout;
    recordLayout->setSpacing(0);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    recordLayout->addWidget(m_recordButton);
    return recordLayout;
}

void SpectrometerDisplayTools::CreateCalibrationButtons()
{
    m_calibrationFrame = new QFrame(this);
    m_calibrationFrame->setObjectName(QStringLiteral("DisplayToolBarLabel"));
    m_darkButton = CreateClickableTool(m_calibrationFrame,
                                       QStringLiteral(":/Resources/Images/CalibrateDark.ico"),
                                       STR_DISPLAY_TOOLBAR_CALIBRATE_DARK_BUTTON_TOOLTIP,
                                       &SpectrometerDisplayTools::SlotCalibrateDark);
    m_referenceButton =
        CreateClickableTool(m_calibrationFrame, QStringLiteral(":/Resources/Images/Calibrate.ico"),
                            STR_DISPLAY_TOOLBAR_CALIBRATE_STANDARD_BUTTON_TOOLTIP,
                            &SpectrometerDisplayTools::SlotCalibrate);
    m_wavelengthButton = CreateClickableTool(
        m_calibrationFrame, QStringLiteral(":/Resources/Images/CalibrateWavelength.ico"),
        STR_DISPLAY_TOOLBAR_CALIBRATE_WAVELENGTH_BUTTON_TOOLTIP,
        &SpectrometerDisplayTools::SlotCalibrateWavelength);
    // Dark and reference wait for a spectrometer; the wavelength needs none.
    m_darkButton->setEnabled(false);
    m_referenceButton->setEnabled(false);
    m_darkCheckMark = new SpectrometerCalibrationDoneWidget(m_darkButton, Qt::WindowFlags());
    m_referenceCheckMark =
        new SpectrometerCalibrationDoneWidget(m_referenceButton, Qt::WindowFlags());
    for (SpectrometerCalibrationDoneWidget* mark : {m_darkCheckMark, m_referenceCheckMark}) {
        mark->setObjectName(QStringLiteral("DisplayToolBarLabel"));
        mark->setGeometry(2, 2, 24, 24);
        mark->hide();
    }
    auto* calibrationLayout = new QHBoxLayout;
    SetLayoutSpacing(calibrationLayout);
    calibrationLayout->addWidget(m_darkButton);
    calibrationLayout->addWidget(m_referenceButton);
    calibrationLayout->addWidget(m_wavelengthButton);
    m_calibrationFrame->setLayout(calibrationLayout);
}

void SpectrometerDisplayTools::CreateGraphButtons()
{
    m_scaleButton = CreateClickableTool(this, QStringLiteral(":/Resources/Images/AutoScale.ico"),
                                        STR_DISPLAY_TOOLBAR_AUTOSCALE_BUTTON_TOOLTIP,
                                        &SpectrometerDisplayTools::SlotScaleToFit);
    m_linearFitButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/ShowLinearFit.ico"),
                            STR_DISPLAY_TOOLBAR_ADD_LINEAR_FIT_BUTTON_TOOLTIP,
                            &SpectrometerDisplayTools::SlotCreateCurveFit);
    m_coordinatesButton =
        CreateClickableTool(this, QStringLiteral(":/Resources/Images/CoordinatesTool.ico"),
                            STR_DISPLAY_TOOLBAR_ADD_COORDINATE_TOOL_BUTTON_TOOLTIP,
                            &SpectrometerDisplayTools::SlotCreateSmartTool);
    m_annotationButton =
        CreateClickableTool(this, QStringLiteral(":/Resources/Images/AnnotationTool.ico"),
                            STR_DISPLAY_TOOLBAR_ADD_ANNOTATION_TOOL_BUTTON_TOOLTIP,
                            &SpectrometerDisplayTools::SlotCreateAnnotation);
    m_comparisonButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/ShowAllRuns.ico"),
                            STR_DISPLAY_TOOLBAR_TOGGLE_COMPARISON_MODE_TOOLTIP,
                            &SpectrometerDisplayTools::SlotToggleComparisonMode);
    m_colorBackgroundButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/ShowGradient.ico"),
                            STR_DISPLAY_TOOLBAR_TOGGLE_COLOR_SPECTRUM_BACKGROUND_TOOLTIP,
                            &SpectrometerDisplayTools::SlotToggleColorSpectrumBackground);
    m_dualAxesButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/ShowTwoAxes.ico"),
                            STR_DISPLAY_TOOLBAR_TOGGLE_DUAL_Y_AXES_TOOLTIP,
                            &SpectrometerDisplayTools::SlotToggleDualYAxes);
    m_selectionButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/SelectTool.ico"),
                            STR_STR_DISPLAY_TOOLBAR_ADD_SELECTION_BUTTON_TOOLTIP,
                            &SpectrometerDisplayTools::SlotCreateSelection);
    m_liveScanButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/ShowWavelengthScanGraph.ico"),
                            STR_DISPLAY_TOOLBAR_TOGGLE_LIVE_SCAN_DISPLAY_TOOLTIP,
                            &SpectrometerDisplayTools::SlotToggleLiveScanDisplay);
    m_monitorButton =
        CreateCheckableTool(this, QStringLiteral(":/Resources/Images/MonitorTool.ico"),
                            STR_DISPLAY_TOOLBAR_SHOW_MONITOR_DISPLAY_BUTTON_TOOLTIP,
                            &SpectrometerDisplayTools::SlotToggleMonitorDisplay);
}

void SpectrometerDisplayTools::SetPageOwner(ISpectrometerPageOwner* owner)
{
    m_pageOwner = owner;
    if (m_runPicker)
        m_runPicker->SetPageOwner(owner);
}

void SpectrometerDisplayTools::CreateRunPicker()
{
    m_runPicker = new SpectrometerRunItemPickerTool(this);
    m_runPicker->setObjectName(QStringLiteral("PageToolBarToolFrame"));
    m_runPicker->SetController(m_controller);
    m_runPicker->SetPageOwner(m_pageOwner);
    connect(m_runPicker, &SpectrometerRunItemPickerTool::SignalRunItemSelected, this,
            &SpectrometerDisplayTools::SlotRunItemSelected);
}

ZToolButton* SpectrometerDisplayTools::CreateTool(QWidget* parent, const QString& name,
                                                  const QString& icon, int tooltip)
{
    auto* button = new ZToolButton(parent);
    button->setObjectName(name);
    button->setIconSize(QSize(m_iconSize, m_iconSize));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(ToolIcon(icon));
    button->setToolTip(ZResourceManager::GetString(tooltip));
    return button;
}

template <typename Slot>
ZToolButton* SpectrometerDisplayTools::CreateClickableTool(QWidget* parent, const QString& icon,
                                                           int tooltip, Slot slot)
{
    ZToolButton* button =
        CreateTool(parent, QStringLiteral("DisplayToolBarClickableTool"), icon, tooltip);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

template <typename Slot>
ZToolButton* SpectrometerDisplayTools::CreateCheckableTool(QWidget* parent, const QString& icon,
                                                           int tooltip, Slot slot)
{
    ZToolButton* button =
        CreateTool(parent, QStringLiteral("DisplayToolBarCheckableTool"), icon, tooltip);
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

void SpectrometerDisplayTools::UpdateButtons(int toolFlags)
{
    m_runPicker->setVisible(toolFlags & DisplayToolFlags::RunPicker);
    if (toolFlags & DisplayToolFlags::DarkAndReference) {
        const std::pair<ZToolButton*, SpectrometerCalibrationDoneWidget*> buttons[] = {
            {m_darkButton, m_darkCheckMark}, {m_referenceButton, m_referenceCheckMark}};
        for (const auto& [button, mark] : buttons) {
            if (button->isHidden())
                button->show();
            if (mark->isHidden())
                BlinkButton(button);
        }
    } else {
        m_darkButton->hide();
        m_referenceButton->hide();
    }
    const std::pair<QWidget*, int> controls[] = {
        {m_wavelengthButton, DisplayToolFlags::WavelengthCalibration},
        {m_scaleButton, DisplayToolFlags::ScaleToFit},
        {m_coordinatesButton, DisplayToolFlags::CoordinateTool},
        {m_annotationButton, DisplayToolFlags::Annotation},
        {m_linearFitButton, DisplayToolFlags::LinearFit},
        {m_comparisonButton, DisplayToolFlags::ComparisonMode},
        {m_colorBackgroundButton, DisplayToolFlags::ColorSpectrumBackground},
        {m_dualAxesButton, DisplayToolFlags::DualYAxes},
        {m_referenceSpectraTool, DisplayToolFlags::ReferenceSpectra},
        {m_selectionButton, DisplayToolFlags::Selection},
        {m_liveScanButton, DisplayToolFlags::LiveScan},
        {m_monitorButton, DisplayToolFlags::Monitor},
    };
    for (const auto& [control, flag] : controls)
        control->setVisible(toolFlags & flag);
    // An empty calibration frame would still take its margins and the room beside it.
    m_calibrationFrame->setVisible(!m_darkButton->isHidden() || !m_referenceButton->isHidden() ||
                                   !m_wavelengthButton->isHidden());
}

void SpectrometerDisplayTools::UpdateToolsEnabled(bool toolsEnabled, bool pickerEnabled)
{
    m_recordButton->setEnabled(toolsEnabled && m_controller && m_controller->IsConnected());
    for (ZToolButton* button :
         {m_scaleButton, m_linearFitButton, m_coordinatesButton, m_annotationButton,
          m_selectionButton, m_comparisonButton, m_liveScanButton, m_monitorButton})
        button->setEnabled(toolsEnabled);
    m_runPicker->setEnabled(toolsEnabled || pickerEnabled);
}

void SpectrometerDisplayTools::SetRunItem(ZData::ZRunNumber run)
{
    if (run == 0) {
        m_runPicker->ResetText();
        return;
    }
    int measType = 0;
    int runType = 0;
    if (!m_controller || !m_controller->GetRunTypes(run, measType, runType))
        return;
    m_runPicker->SetMeasurementType(measType);
    m_runPicker->SetRunType(runType);
    m_runPicker->SetSelectedRun(run);
    QString name;
    if (QToolButton* button = m_runPicker->Button()) {
        if (m_controller->GetRunName(run, measType, runType, name)) {
            button->setText(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
            button->setEnabled(false);
            emit m_runPicker->SignalRunItemParametersEditable(false);
        }
        button->setEnabled(m_runPicker->IsChoosingAllowed());
    }
    if (m_runPicker->AppliesRunSettings()) {
        m_runPicker->ApplyRunAcquisitionSettings();
        m_runPicker->ApplyRunBandwidth();
    }
}

void SpectrometerDisplayTools::BlinkButton(ZToolButton* button)
{
    auto* animation = new QPropertyAnimation(button, "Alpha", this);
    animation->setDuration(BlinkDurationMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setKeyValueAt(0.0, 1.0);
    // The steps are summed as they come, so the tenth lies just below 1.0.
    double step = 0.0;
    for (int key = 0; key < 10; ++key) {
        step += 0.1;
        animation->setKeyValueAt(step, key % 2 == 0 ? 0.5 : 0.0);
    }
    animation->setKeyValueAt(1.0, 1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

ZToolButton*
SpectrometerDisplayTools::CheckableButton(SpectrometerTypes::DisplayToolsType type) const
{
    switch (type) {
    case SpectrometerTypes::LinearFit:
        return m_linearFitButton;
    case SpectrometerTypes::ComparisonMode:
        return m_comparisonButton;
    case SpectrometerTypes::ColorSpectrumBackground:
        return m_colorBackgroundButton;
    case SpectrometerTypes::DualYAxes:
        return m_dualAxesButton;
    case SpectrometerTypes::Selection:
        return m_selectionButton;
    case SpectrometerTypes::LiveScan:
        return m_liveScanButton;
    case SpectrometerTypes::Monitor:
        return m_monitorButton;
    default:
        return nullptr;
    }
}

void SpectrometerDisplayTools::SetToolChecked(SpectrometerTypes::DisplayToolsType type,
                                              bool checked)
{
    if (ZToolButton* button = CheckableButton(type))
        button->setChecked(checked);
}

bool SpectrometerDisplayTools::IsToolChecked(SpectrometerTypes::DisplayToolsType type) const
{
    ZToolButton* button = CheckableButton(type);
    return button && button->isChecked();
}

SpectrometerTypes::TabType SpectrometerDisplayTools::CurrentTab() const
{
    ISpectrometerPage* page = m_pageOwner ? m_pageOwner->GetCurrentPage() : nullptr;
    if (!page)
        return SpectrometerTypes::NoTab;
    return static_cast<SpectrometerTypes::TabType>(page->GetTabType());
}

void SpectrometerDisplayTools::MarkModified()
{
    if (m_controller)
        m_controller->SetExperimentModified(true);
}

void SpectrometerDisplayTools::Triggered(SpectrometerTypes::DisplayToolsType tool)
{
    emit SignalDisplayToolTriggered(tool);
    MarkModified();
}

void SpectrometerDisplayTools::Toggled(SpectrometerTypes::DisplayToolsType tool, bool state)
{
    emit SignalDisplayToolToggled(tool, state);
    MarkModified();
}

void SpectrometerDisplayTools::SlotSpectrometerConnected()
{
    m_darkButton->setEnabled(true);
    m_referenceButton->setEnabled(true);
}

void SpectrometerDisplayTools::SlotSpectrometerDisconnected(bool hadConnection)
{
    Q_UNUSED(hadConnection);
    m_darkButton->setEnabled(false);
    m_referenceButton->setEnabled(false);
}

void SpectrometerDisplayTools::SlotRunItemSelected(ZData::ZRunNumber runNumber)
{
    ISpectrometerPage* page = m_pageOwner ? m_pageOwner->GetCurrentPage() : nullptr;
    if (!page)
        return;
    page->SetSolutionRun(runNumber);
    ISpectrometerPageDisplayContainer* container = page->GetDisplayContainer();
    if (page->PickedRunSetsToolButtons() && container) {
        bool linearFit = false;
        bool selection = false;
        bool monitor = false;
        if (!container->CurrentRunToolState(linearFit, selection, monitor))
            linearFit = selection = monitor = false;
        m_linearFitButton->setChecked(linearFit);
        m_selectionButton->setChecked(selection);
        m_monitorButton->setChecked(monitor);
    }
    UpdateToolsEnabled(true, true);
}

void SpectrometerDisplayTools::SlotShowPageTools(bool checked)
{
    emit SignalPageToolVisibilityTriggered(checked);
    MarkModified();
}

void SpectrometerDisplayTools::SlotCalibrateDark()
{
    emit SignalCalibrateSpectrometer(CurrentTab(), false);
}

void SpectrometerDisplayTools::SlotCalibrate()
{
    emit SignalCalibrateSpectrometer(CurrentTab(), true);
}

void SpectrometerDisplayTools::SlotCalibrateWavelength()
{
    emit SignalShowCalibrateWavelengthTool();
}

void SpectrometerDisplayTools::SlotScaleToFit()
{
    Triggered(SpectrometerTypes::ScaleToFit);
}

void SpectrometerDisplayTools::SlotCreateCurveFit()
{
    Triggered(SpectrometerTypes::LinearFit);
}

void SpectrometerDisplayTools::SlotCreateSmartTool()
{
    Triggered(SpectrometerTypes::CoordinateTool);
}

void SpectrometerDisplayTools::SlotCreateAnnotation()
{
    Triggered(SpectrometerTypes::Annotation);
}

void SpectrometerDisplayTools::SlotToggleComparisonMode(bool checked)
{
    Toggled(SpectrometerTypes::ComparisonMode, checked);
}

void SpectrometerDisplayTools::SlotToggleColorSpectrumBackground(bool checked)
{
    Toggled(SpectrometerTypes::ColorSpectrumBackground, checked);
}

void SpectrometerDisplayTools::SlotToggleDualYAxes(bool checked)
{
    Toggled(SpectrometerTypes::DualYAxes, checked);
}

void SpectrometerDisplayTools::SlotCreateSelection()
{
    Triggered(SpectrometerTypes::Selection);
}

void SpectrometerDisplayTools::SlotToggleMonitorDisplay(bool checked)
{
    // The page manager reads the monitor's state back from the page itself.
    Q_UNUSED(checked);
    Triggered(SpectrometerTypes::Monitor);
}

void SpectrometerDisplayTools::SlotToggleLiveScanDisplay(bool checked)
{
    Toggled(SpectrometerTypes::LiveScan, checked);
}

void SpectrometerDisplayTools::SlotSpectrometerCalibrated(SpectrometerTypes::TabType tabType,
                                                          bool reference, bool calibrated)
{
    Q_UNUSED(tabType);
    (reference ? m_referenceCheckMark : m_darkCheckMark)->setVisible(calibrated);
}
