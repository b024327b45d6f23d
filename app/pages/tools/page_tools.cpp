// The page tools panel: its column of tools, the tab strip, the open and close animation,
// scrolling, the language update and the "PageToolsInfo" element.
#include "app/pages/tools/page_tools.h"

#include "app/core/page_services.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/tools/tool_support.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "widgets/gui_appearance.h"
#include "widgets/tool_button.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSwipeGesture>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kSwipeGuardMs = 100;

const QString ToolsInfoElement = QStringLiteral("PageToolsInfo");
const QString WavelengthAttribute = QStringLiteral("PageToolWavelength");
const QString IntegrationAttribute = QStringLiteral("PageToolIntegrationTime");
const QString ScansAttribute = QStringLiteral("PageToolNumScansToAvg");
const QString SmoothAttribute = QStringLiteral("PageToolSmoothAmount");
const QString BandwidthAttribute = QStringLiteral("PageToolBandwidth");

QFrame* MakeSeparator(QWidget* parent)
{
    auto* separator = new QFrame(parent);
    separator->setObjectName(QStringLiteral("ToolSeparator"));
    separator->setMinimumHeight(1);
    separator->setMaximumHeight(1);
    separator->setMinimumWidth(0);
    separator->setMaximumWidth(180);
    return separator;
}

// A document's integer for a slider tool: text that is no number reads as 0, and the value is
// brought into the tool's range before it reaches the device.
int ToolValueFromDocument(const QString& text, const PageSliderTool* tool)
{
    bool ok = false;
    int value = text.toInt(&ok, 10);
    if (!ok)
        value = 0;
    return qBound(tool->Minimum(), value, tool->Maximum());
}

} // namespace

// ---- internal frame ----

QSize SpectrometerPageToolsInternalFrame::sizeHint() const
{
    QSize hint = QFrame::sizeHint();
    if (m_preferredWidth >= 0)
        hint.setWidth(m_preferredWidth);
    return hint;
}

QSize SpectrometerPageToolsInternalFrame::minimumSizeHint() const
{
    QSize hint = QFrame::sizeHint();
    hint.setWidth(0);
    return hint;
}

// ---- tab strip ----

SpectrometerPageToolsTabFrame::SpectrometerPageToolsTabFrame(QWidget* parent) : QFrame(parent)
{
    QFont stripFont = font();
    if (IGUIAppearance* appearance = GetGUIAppearance())
        stripFont = appearance->GetBaseDisplayFont();
    stripFont.setPointSizeF(10.0 * GUIAppearanceOrDefault::LanguageFontScale());
    setFont(stripFont);
    setObjectName(QStringLiteral("PageToolBarTabFrame"));
    setAutoFillBackground(true);
    setFixedWidth(SpectrometerPageTools::kStripWidth * PageServices::ScaleFactor());
    setFrameStyle(QFrame::NoFrame);
    auto makeButton = [this](const char* icon) {
        auto* button = new ZToolButton(this);
        button->setObjectName(QStringLiteral("UpDownScrollButton"));
        button->setContentsMargins(0, 0, 0, 0);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        button->setIcon(QIcon(QLatin1String(icon)));
        connect(button, &QToolButton::clicked, this,
                &SpectrometerPageToolsTabFrame::SlotButtonTriggered);
        return button;
    };
    m_scrollUp = makeButton(":/Resources/Images/scrollUp.ico");
    m_scrollDown = makeButton(":/Resources/Images/scrollDown.ico");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addWidget(m_scrollUp);
    column->addWidget(m_scrollDown);
    grabGesture(Qt::SwipeGesture);
}

QSize SpectrometerPageToolsTabFrame::sizeHint() const
{
    return QSize(SpectrometerPageTools::kStripWidth * PageServices::ScaleFactor(),
                 QFrame::sizeHint().height());
}

QSize SpectrometerPageToolsTabFrame::minimumSizeHint() const
{
    return QSize(SpectrometerPageTools::kStripWidth * PageServices::ScaleFactor(),
                 QFrame::minimumSizeHint().height());
}

void SpectrometerPageToolsTabFrame::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (m_swipeGuard)
        return;
    m_expanded = !m_expanded;
    emit SignalTabFrameStateChanged(m_expanded);
}

void SpectrometerPageToolsTabFrame::HandleSwipe(bool towardsLeft)
{
    if (towardsLeft == m_expanded) {
        m_swipeGuard = true;
        if (m_guardTimer != 0)
            killTimer(m_guardTimer);
        m_guardTimer = startTimer(kSwipeGuardMs);
        m_expanded = !m_expanded;
        emit SignalTabFrameStateChanged(m_expanded);
    }
    update();
}

bool SpectrometerPageToolsTabFrame::event(QEvent* event)
{
    if (event->type() != QEvent::Gesture)
        return QFrame::event(event);
    auto* gestureEvent = static_cast<QGestureEvent*>(event);
    if (auto* swipe = static_cast<QSwipeGesture*>(gestureEvent->gesture(Qt::SwipeGesture));
        swipe && swipe->state() == Qt::GestureFinished) {
        if (swipe->horizontalDirection() == QSwipeGesture::Left)
            HandleSwipe(true);
        else if (swipe->horizontalDirection() == QSwipeGesture::Right)
            HandleSwipe(false);
    }
    gestureEvent->accept();
    return true;
}

void SpectrometerPageToolsTabFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_guardTimer) {
        QFrame::timerEvent(event);
        return;
    }
    killTimer(m_guardTimer);
    m_guardTimer = 0;
    m_swipeGuard = false;
}

void SpectrometerPageToolsTabFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QPoint(8, 12), m_expanded ? QStringLiteral("<") : QStringLiteral(">"));
    const QString title = PageTools::Text(STR_PAGE_TOOLBAR_LABEL);
    const int w = QFontMetrics(font()).horizontalAdvance(title);
    const int h = height();
    painter.translate(width(), h);
    painter.rotate(270);
    const int p = 9 * h / 13;
    for (int y : {-7, -11, -15}) {
        painter.drawLine(p - 8, y, p - 33, y);
        painter.drawLine(p + w + 8, y, p + w + 33, y);
    }
    painter.drawText(QPoint(p, -6), title);
}

void SpectrometerPageToolsTabFrame::SlotButtonTriggered()
{
    emit SignalScrollUp(sender() == m_scrollUp);
}

void SpectrometerPageToolsTabFrame::SlotEnableScrollBarButtons(bool show)
{
    m_scrollUp->setVisible(show);
    m_scrollDown->setVisible(show);
}

// ---- the panel ----

int SpectrometerPageTools::FlagsOf(int pageType, int tabType)
{
    return PageKind::Of(pageType).ToolFlags(tabType);
}

SpectrometerPageTools::SpectrometerPageTools(int toolFlags, int pageType,
                                             SpectrometerTypes::MeasurementType measurementType,
                                             int runKind, QWidget* parent)
    : QFrame(parent), m_measurementType(measurementType), m_runKind(runKind), m_pageType(pageType),
      m_scale(PageServices::ScaleFactor())
{
    setObjectName(QStringLiteral("PageToolBarFrame"));
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    setContentsMargins(0, 0, 0, 0);
    setMinimumWidth(Scaled(kStripWidth));
    setMaximumWidth(Scaled(kOpenWidth));
    m_currentWidth = Scaled(kOpenWidth);

    CreateInternalFrame();
    CreateTabFrame();
    m_internalFrame->setLayout(CreateToolColumn(toolFlags));
    CreateScrollArea();

    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(0);
    row->addWidget(m_scrollArea);
    row->addWidget(m_tabFrame);

    SlotRunItemParametersEditable(false);
    grabGesture(Qt::SwipeGesture);
}

void SpectrometerPageTools::CreateInternalFrame()
{
    m_internalFrame = new SpectrometerPageToolsInternalFrame();
    m_internalFrame->setObjectName(QStringLiteral("PageToolBarInternalFrame"));
    m_internalFrame->setFrameStyle(QFrame::NoFrame);
    m_internalFrame->setAutoFillBackground(true);
    m_internalFrame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    m_internalFrame->SetPreferredWidth(Scaled(kColumnWidth));
    m_internalFrame->setContentsMargins(0, 0, 15, 0);
}

void SpectrometerPageTools::CreateTabFrame()
{
    m_tabFrame = new SpectrometerPageToolsTabFrame(this);
    m_tabFrame->setContentsMargins(0, 0, 0, 0);
    connect(m_tabFrame, &SpectrometerPageToolsTabFrame::SignalTabFrameStateChanged, this,
            &SpectrometerPageTools::SlotTabFrameStateChanged);
    connect(this, &SpectrometerPageTools::SignalEnableScrollBarButtons, m_tabFrame,
            &SpectrometerPageToolsTabFrame::SlotEnableScrollBarButtons);
    connect(m_tabFrame, &SpectrometerPageToolsTabFrame::SignalScrollUp, this,
            &SpectrometerPageTools::SlotScrollUpDown);
    m_tabFrame->ScrollUpButton()->setEnabled(false);
}

QVBoxLayout* SpectrometerPageTools::CreateToolColumn(int toolFlags)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    if (toolFlags & RunNameFlag)
        PlaceTool(column, CreateRunNameTool());
    if (toolFlags & AnalysisWavelengthFlag) {
        m_analysisWavelength = new AnalysisWavelengthTool(m_internalFrame);
        PlaceTool(column, m_analysisWavelength);
    }
    if (toolFlags & IntegrationTimeFlag) {
        m_integrationTime =
            new IntegrationTimeTool(m_internalFrame, PageTools::UnitName(UnitCode::Milliseconds));
        PlaceTool(column, m_integrationTime);
    }
    if (toolFlags & ScansToAverageFlag) {
        m_scans = new NumberOfScansToAverageTool(m_internalFrame);
        PlaceTool(column, m_scans);
    }
    if (toolFlags & SmoothingFlag) {
        m_smoothing = new SmoothingTool(m_internalFrame);
        PlaceTool(column, m_smoothing);
    }
    if (toolFlags & SavitzkyGolayFlag)
        PlaceTool(column, CreateSavitzkyGolayTool());
    if (toolFlags & SampleRateFlag) {
        m_sampleRate = new SampleRateTool(m_internalFrame, SamplingRate(1.0, UnitCode::Hertz));
        PlaceTool(column, m_sampleRate);
    }
    if (toolFlags & BandwidthFlag) {
        m_bandwidth = new BandwidthTool(m_internalFrame, PageTools::UnitName(UnitCode::Nanometres));
        PlaceTool(column, m_bandwidth);
    }
    if (toolFlags & LineFitFlag)
        PlaceTool(column, CreateLineFitTool());
    if (toolFlags & WavelengthCalibrationFlag)
        PlaceCalibrationTool(column);
    column->addStretch();
    return column;
}

void SpectrometerPageTools::PlaceTool(QVBoxLayout* column, QWidget* tool)
{
    if (column->count() > 0)
        column->addWidget(MakeSeparator(m_internalFrame));
    tool->setObjectName(QStringLiteral("PageToolBarToolFrame"));
    column->addWidget(tool);
}

RunNameEditorTool* SpectrometerPageTools::CreateRunNameTool()
{
    m_runName = new RunNameEditorTool(m_internalFrame, m_measurementType, m_runKind);
    m_runName->setEnabled(false);
    connect(m_runName, &RunNameEditorTool::SignalRunNameEdited, this,
            &SpectrometerPageTools::SlotRunNameEdited);
    connect(m_runName, &RunNameEditorTool::SignalRunNameModified, this,
            &SpectrometerPageTools::SlotRunNameModified);
    return m_runName;
}

SavitzkyGolaySmoothingTool* SpectrometerPageTools::CreateSavitzkyGolayTool()
{
    m_savitzkyGolay = new SavitzkyGolaySmoothingTool(m_internalFrame, m_pageType, this);
    connect(m_savitzkyGolay, &SavitzkyGolaySmoothingTool::SignalSGSmoothingSpanChanged, this,
            &SpectrometerPageTools::SignalPageToolsSGSmoothingSpanChanged);
    return m_savitzkyGolay;
}

LineFitTool* SpectrometerPageTools::CreateLineFitTool()
{
    m_lineFit = new LineFitTool(m_internalFrame, m_measurementType);
    connect(m_lineFit, &LineFitTool::SignalSlopeInterceptEdited, this,
            &SpectrometerPageTools::SlotSlopeInterceptEdited);
    connect(m_lineFit, &LineFitTool::SignalSlopeInterceptChanged, this,
            &SpectrometerPageTools::SignalSlopeInterceptChanged);
    return m_lineFit;
}

void SpectrometerPageTools::PlaceCalibrationTool(QVBoxLayout* column)
{
    // Its separator is kept so that hiding the tool hides the separator with it.
    if (column->count() > 0) {
        m_calibrationSeparator = MakeSeparator(m_internalFrame);
        column->addWidget(m_calibrationSeparator);
    }
    m_calibration =
        new WavelengthCalibrationTool(m_internalFrame, PageTools::UnitName(UnitCode::Nanometres));
    m_calibration->setObjectName(QStringLiteral("PageToolBarToolFrame"));
    connect(m_calibration, &WavelengthCalibrationTool::SignalWavelengthOffsetDoneClicked, this,
            &SpectrometerPageTools::SlotWavelengthOffsetDoneClicked);
    column->addWidget(m_calibration);
    ShowCalibrationTool(false);
}

void SpectrometerPageTools::CreateScrollArea()
{
    m_scrollArea = new QScrollArea();
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setObjectName(QStringLiteral("PageToolsScrollArea"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Ignored);
    m_scrollArea->setContentsMargins(0, 0, 0, 0);
    // Tab goes straight to the tools inside, which the area scrolls into view; a stop on the
    // area itself would show nothing where the focus is.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->installEventFilter(this);
    m_scrollArea->setWidget(m_internalFrame);
    // The panel shrunk (a smaller window) or its tools grown taller than the panel leave tools
    // out of sight: the scroll buttons come and go with that, not only when the panel opens.
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int minimum, int maximum) {
        if (!m_scrollArea->isVisible())
            return;
        emit SignalEnableScrollBarButtons(maximum > minimum);
        m_tabFrame->ScrollUpButton()->setEnabled(bar->value() > minimum);
        m_tabFrame->ScrollDownButton()->setEnabled(bar->value() < maximum);
    });
}

SpectrometerPageTools::~SpectrometerPageTools()
{
    if (m_nameTimer != 0)
        killTimer(m_nameTimer);
    if (m_slopeTimer != 0)
        killTimer(m_slopeTimer);
}

int SpectrometerPageTools::Scaled(int pixels) const
{
    return pixels * m_scale;
}

bool SpectrometerPageTools::IsExpanded() const
{
    return m_currentWidth > Scaled(kStripWidth);
}

QPropertyAnimation* SpectrometerPageTools::RunningAnimation() const
{
    return m_animation.data();
}

QSize SpectrometerPageTools::sizeHint() const
{
    return QSize(m_currentWidth, QFrame::sizeHint().height());
}

QSize SpectrometerPageTools::minimumSizeHint() const
{
    return QSize(m_currentWidth, QFrame::minimumSizeHint().height());
}

void SpectrometerPageTools::ShowCalibrationTool(bool show)
{
    if (m_calibrationSeparator)
        m_calibrationSeparator->setVisible(show);
    if (m_calibration)
        m_calibration->setVisible(show);
}

void SpectrometerPageTools::SetRateAndBandwidthEnabled(bool enabled)
{
    if (m_sampleRate)
        m_sampleRate->setEnabled(enabled);
    if (m_bandwidth)
        m_bandwidth->setEnabled(enabled);
}

// ---- opening and closing ----

void SpectrometerPageTools::Animate(int endValue, int durationMs)
{
    // A reversal takes over from the running animation instead of racing it for the width.
    if (m_animation)
        m_animation->stop();
    m_internalFrame->setMinimumWidth(0);
    setMinimumWidth(Scaled(kStripWidth));
    auto* animation = new QPropertyAnimation(this, QByteArrayLiteral("AnimateToolsWidth"), this);
    connect(animation, &QPropertyAnimation::finished, this,
            &SpectrometerPageTools::SlotCloseAnimationFinished);
    animation->setStartValue(m_currentWidth);
    animation->setEndValue(endValue);
    if (endValue == Scaled(kOpenWidth))
        m_scrollArea->show();
    animation->setDuration(durationMs);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpectrometerPageTools::SlotTabFrameStateChanged(bool expand)
{
    const int open = ((m_currentWidth - Scaled(kStripWidth)) * 100) / Scaled(kColumnWidth);
    if (expand)
        Animate(Scaled(kOpenWidth), 3 * (100 - open));
    else
        Animate(Scaled(kStripWidth), 3 * open);
}

void SpectrometerPageTools::SetAnimateToolsWidth(int width)
{
    const QMargins margins = contentsMargins();
    const int m = margins.left() + margins.right();
    const int c = Scaled(kStripWidth);
    int extra = 0;
    if (width >= m + c) {
        m_internalFrame->SetPreferredWidth(width - c);
    } else {
        m_internalFrame->SetPreferredWidth(0);
        extra = m + c - width;
    }
    if (m_currentWidth < width && m_currentWidth == c)
        m_tabFrame->SetExpanded(true);
    else if (width <= m_currentWidth && width == c)
        m_tabFrame->SetExpanded(false);
    m_currentWidth = width;
    m_internalFrame->updateGeometry();
    resize(width + extra, height());
    emit SignalPageToolsWidthAnimated(width + extra);
}

void SpectrometerPageTools::SlotCloseAnimationFinished()
{
    auto* animation = qobject_cast<QPropertyAnimation*>(sender());
    if (animation && animation->endValue().toInt() == Scaled(kStripWidth))
        m_scrollArea->hide();
}

// ---- scrolling ----

bool SpectrometerPageTools::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollArea && event->type() == QEvent::Show) {
        emit SignalEnableScrollBarButtons(m_scrollArea->height() != 0 &&
                                          m_internalFrame->height() > m_scrollArea->height());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void SpectrometerPageTools::SlotScrollUpDown(bool up)
{
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    if (up) {
        bar->setValue(bar->value() - bar->pageStep());
        if (bar->value() <= bar->minimum())
            m_tabFrame->ScrollUpButton()->setEnabled(false);
        m_tabFrame->ScrollDownButton()->setEnabled(true);
        return;
    }
    bar->setValue(bar->value() + bar->pageStep());
    if (bar->value() >= bar->maximum())
        m_tabFrame->ScrollDownButton()->setEnabled(false);
    m_tabFrame->ScrollUpButton()->setEnabled(true);
}

void SpectrometerPageTools::SlotWavelengthOffsetDoneClicked()
{
    ShowCalibrationTool(false);
}

// ---- language ----

void SpectrometerPageTools::UpdateLanguage()
{
    using PageTools::Text;
    if (m_runName)
        m_runName->TitleLabel()->setText(Text(m_runName->TitleId()));
    if (m_analysisWavelength) {
        m_analysisWavelength->TitleLabel()->setText(
            Text(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL));
        m_analysisWavelength->ValueLabel()->setText(
            Text(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_HINT_LABEL));
    }
    if (m_integrationTime) {
        m_integrationTime->AutoButton()->setText(
            Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_AUTO_SET_BUTTON));
        m_integrationTime->AutoButton()->setToolTip(
            Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_AUTO_SET_TOOLTIP));
        m_integrationTime->TitleLabel()->setText(Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL));
    }
    if (m_scans)
        m_scans->TitleLabel()->setText(Text(STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL));
    if (m_smoothing)
        m_smoothing->TitleLabel()->setText(Text(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL));
    if (m_lineFit)
        m_lineFit->UpdateLanguage();
    if (m_bandwidth)
        m_bandwidth->TitleLabel()->setText(Text(STR_PAGE_TOOLBAR_BANDWIDTH_LABEL));
    if (m_sampleRate) {
        m_sampleRate->Chooser()->setToolTip(Text(STR_PAGE_TOOLBAR_SAMPLE_RATE_TOOLTIP));
        m_sampleRate->TitleLabel()->setText(Text(STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL));
        m_sampleRate->DecrementButton()->setText(Text(STR_PAGE_TOOLBAR_DECREASE_RATE_BUTTON));
        m_sampleRate->DecrementButton()->setToolTip(Text(STR_PAGE_TOOLBAR_DECREASE_RATE_TOOLTIP));
        m_sampleRate->IncrementButton()->setText(Text(STR_PAGE_TOOLBAR_INCREASE_RATE_BUTTON));
        m_sampleRate->IncrementButton()->setToolTip(Text(STR_PAGE_TOOLBAR_INCREASE_RATE_TOOLTIP));
    }
    if (m_calibration) {
        m_calibration->DoneButton()->setText(Text(STR_DONE));
        m_calibration->TitleLabel()->setText(Text(STR_PAGE_TOOLBAR_WAVELENGHT_CALIBRATION_LABEL));
    }
}

// ---- persistence ----

void SpectrometerPageTools::SaveToolsInfo(QDomElement& parent, int toolFlags)
{
    QDomElement info = parent.ownerDocument().createElement(ToolsInfoElement);
    parent.appendChild(info);
    if ((toolFlags & AnalysisWavelengthFlag) && m_analysisWavelength)
        info.setAttribute(WavelengthAttribute, m_analysisWavelength->Wavelength());
    if ((toolFlags & IntegrationTimeFlag) && m_integrationTime)
        info.setAttribute(IntegrationAttribute, m_integrationTime->Value());
    if ((toolFlags & ScansToAverageFlag) && m_scans)
        info.setAttribute(ScansAttribute, m_scans->Value());
    if ((toolFlags & SmoothingFlag) && m_smoothing)
        info.setAttribute(SmoothAttribute, m_smoothing->Value());
    if ((toolFlags & BandwidthFlag) && m_bandwidth)
        info.setAttribute(BandwidthAttribute, m_bandwidth->Value());
}

void SpectrometerPageTools::LoadToolsInfo(const QDomElement& parent, int toolFlags)
{
    // The rate lives in the experiment's settings, read before the pages: the tool shows it,
    // so that showing the page hands the document's rate back rather than the tool's own.
    if (toolFlags & SampleRateFlag)
        ShowDocumentRate();
    const QDomElement info = parent.firstChildElement(ToolsInfoElement);
    if (info.isNull())
        return;
    if ((toolFlags & AnalysisWavelengthFlag) && m_analysisWavelength &&
        info.hasAttribute(WavelengthAttribute)) {
        bool ok = false;
        const double nm = info.attribute(WavelengthAttribute).toDouble(&ok);
        if (ok && std::isfinite(nm) && nm >= 0.0)
            m_analysisWavelength->SetWavelength(nm);
    }
    auto load = [&](int flag, PageSliderTool* tool, const QString& name) {
        if ((toolFlags & flag) && tool && info.hasAttribute(name))
            tool->SetValue(ToolValueFromDocument(info.attribute(name), tool));
    };
    load(IntegrationTimeFlag, m_integrationTime, IntegrationAttribute);
    load(ScansToAverageFlag, m_scans, ScansAttribute);
    load(SmoothingFlag, m_smoothing, SmoothAttribute);
    // The page's bandwidth is what it showed; the runs keep their own, which this must not
    // overwrite (the tool may still be bound to a run of the document open before).
    if ((toolFlags & BandwidthFlag) && m_bandwidth && info.hasAttribute(BandwidthAttribute))
        m_bandwidth->ShowUnstoredValue(
            ToolValueFromDocument(info.attribute(BandwidthAttribute), m_bandwidth));
}
