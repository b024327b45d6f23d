// The page view: building the scene, its layout and background, and the page's requests.
#include "app/graphs/spectrometer_view.h"

#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/data_selector.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_services.h"
#include "app/shell/dialogs/message_boxes.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/tools/smart_tool_box.h"
#include "widgets/gui_appearance.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsScene>
#include <QScrollBar>

#include <cmath>

const QColor SpectrometerView::kDefaultBackground(230, 231, 232);

namespace {

const QString PageDisplayElement = QStringLiteral("PageDisplay");
const QString PlaceholderText = QStringLiteral("!Choose!");

// The unit texts of the x quantities; the symbol itself when the datasheet strings lack it.
QString UnitTextForTag(const QString& tag)
{
    const QString name = ZDatasheetStrings::Instance().UnitNameForTag(tag);
    return name.isEmpty() ? tag : name;
}

SpectrometerDataSelector* AsSpectrometerSelector(ZDataSelectorGraphicsItem* selector)
{
    return qobject_cast<SpectrometerDataSelector*>(selector);
}

void SetPlaceholder(ZDataSelectorGraphicsItem* item, const QString& text)
{
    if (SpectrometerDataSelector* selector = AsSpectrometerSelector(item)) {
        selector->SetDefaultCaption(text);
        selector->RefreshCaption();
    }
}

void SetCaption(ZDataSelectorGraphicsItem* item, const QString& text)
{
    if (!item)
        return;
    item->SetCaptionText(text);
    item->SetNamingConvention(5);
}

// Tabs 0, 1 and 2 record runs of these measurement types.
int RunTypeOfTab(int tab)
{
    switch (tab) {
    case SpectrometerTypes::AbsorbanceTransmittanceTab:
        return SpectrometerTypes::AbsorbanceSpectrum;
    case SpectrometerTypes::Fluorescence405Tab:
        return SpectrometerTypes::Fluorescence405Spectrum;
    case SpectrometerTypes::Fluorescence500Tab:
        return SpectrometerTypes::Fluorescence500Spectrum;
    default:
        return -1;
    }
}

constexpr int kViewSolutionRunType = 2;

} // namespace

SpectrometerView::SpectrometerView(QWidget* page, int pageType, int tabType,
                                   bool usesAppearanceBackground)
    : ApplicationView(page), m_pageType(pageType), m_tabType(tabType),
      m_usesAppearanceBackground(usesAppearanceBackground)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(false);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::NoDrag);
    setRubberBandSelectionMode(Qt::ContainsItemBoundingRect);
    viewport()->unsetCursor();
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setViewportMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        connect(appearance, &IGUIAppearance::UpdateColorAppearance, this,
                &SpectrometerView::SlotUpdateColorAppearance);
}

SpectrometerView::~SpectrometerView()
{
    // The scene's items point at the view as their listener; they go first.
    if (QGraphicsScene* own = scene())
        own->clear();
}

QString SpectrometerView::AxisLabelText(int pageType)
{
    QString name;
    QString unit;
    if (pageType == SpectrometerTypes::ConcentrationPage) {
        name = ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
        unit = ZDatasheetStrings::Instance().UnitName(11777);
    } else if (pageType == SpectrometerTypes::TimePage) {
        name = ZResourceManager::GetString(STR_REPOSITORY_TIME_LONG_NAME);
        unit = UnitTextForTag(QStringLiteral("s"));
    } else {
        name = ZResourceManager::GetString(STR_REPOSITORY_WAVELENGTH_LONG_NAME);
        unit = UnitTextForTag(QStringLiteral("nm"));
    }
    return FormatNameAndUnit(name, unit, false, false);
}

QString SpectrometerView::MeasurementLabel(int measurementType, bool westernDigits, bool& custom)
{
    custom = false;
    QString label = PlaceholderText;
    switch (measurementType) {
    case SpectrometerTypes::Fluorescence500Spectrum:
        label = ZResourceManager::GetString(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN);
        custom = true;
        break;
    case SpectrometerTypes::Fluorescence405Spectrum:
        label = ZResourceManager::GetString(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET);
        custom = true;
        break;
    case SpectrometerTypes::AbsorbanceSpectrum:
        return ZResourceManager::GetString(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME);
    case SpectrometerTypes::IntensitySpectrum:
        return ZResourceManager::GetString(STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME);
    default:
        return label;
    }
    if (!westernDigits) {
        label.replace(QStringLiteral("500"), QString::fromUtf16(u"\u0665\u0660\u0660"));
        label.replace(QStringLiteral("405"), QString::fromUtf16(u"\u0664\u0660\u0665"));
    }
    return label;
}

SpectrometerLineGraph* SpectrometerView::MakeGraph(QGraphicsItem* parent, bool mainGraph,
                                                   double minimum, double maximum,
                                                   int smoothingSpan)
{
    const bool pointMode = mainGraph && m_pageType == SpectrometerTypes::ConcentrationPage;
    const bool quickCalc = mainGraph && m_pageType == SpectrometerTypes::TimePage;
    return new SpectrometerLineGraph(parent, this, this, mainGraph, pointMode, quickCalc, minimum,
                                     maximum, smoothingSpan);
}

void SpectrometerView::BuildContent(const QVector<QRectF>& regions, int pageType, int tabType,
                                    int legendKind, int measurementType, int legendMode,
                                    double legendHeight, const ZDataToken&)
{
    m_pageType = pageType;
    m_tabType = tabType;
    const QSizeF size = PreferredSceneSize();
    const double width = size.width();
    const double height = size.height();
    m_measurementType = measurementType;
    const QString xLabel = AxisLabelText(pageType);
    const double minimum = tabType == SpectrometerTypes::AbsorbanceTransmittanceTab ? -0.1 : -1.0;
    const double maximum = tabType == SpectrometerTypes::AbsorbanceTransmittanceTab ? 4.2 : 101.0;
    bool custom = false;
    const QString label =
        MeasurementLabel(measurementType, ZLocaleSettings::Instance().UsesWesternDigits(), custom);
    const QString placeholder = label;
    m_legendHeight = legendHeight;
    m_regions = regions;
    const int given = regions.size();
    while (m_regions.size() < 4)
        m_regions.append(QRectF());
    CreateScene();
    ApplyBackground(false);

    QRectF r0 = m_regions[0];
    if (legendHeight > 0 && r0.width() > 0 && r0.height() > 0) {
        m_legend = new SpectrometerRunLegend(this, legendKind, legendMode, nullptr);
        scene()->addItem(m_legend);
        m_legend->setGeometry(width * r0.x(), height * r0.y(), width * r0.width(), legendHeight);
        m_legend->setFlag(QGraphicsItem::ItemClipsToShape);
        m_legend->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
        r0.setTop(r0.top() + legendHeight / height);
    }
    if (given < 1 || given > 4)
        return;
    // Tables are not part of this view yet: the known and unknown concentration regions stay
    // empty.
    if (given == 4) {
        m_insetGraph = MakeGraph(nullptr, false, minimum, maximum, 29);
        scene()->addItem(m_insetGraph);
        if (custom)
            SetCaption(m_insetGraph->DependentSelector(), label);
        const QRectF r3 = m_regions[3];
        m_insetGraph->setGeometry(width * r3.x(), height * r3.y(), width * r3.width(),
                                  height * r3.height());
        m_insetGraph->setFlag(QGraphicsItem::ItemClipsToShape);
        m_insetGraph->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
        m_insetShown = true;
    }
    m_mainGraph = MakeGraph(nullptr, true, minimum, maximum,
                            pageType == SpectrometerTypes::AnalyzeSolutionPage ? 29 : 0);
    scene()->addItem(m_mainGraph);
    if (custom)
        SetCaption(m_mainGraph->DependentSelector(), label);
    SetPlaceholder(m_mainGraph->DependentSelector(), placeholder);
    SetPlaceholder(m_mainGraph->IndependentSelector(), xLabel);
    m_mainGraph->setGeometry(width * r0.x(), height * r0.y(), width * r0.width(),
                             height * r0.height());
    m_mainGraph->setFlag(QGraphicsItem::ItemClipsToShape);
    m_mainGraph->setFlag(QGraphicsItem::ItemClipsChildrenToShape);

    if (pageType == SpectrometerTypes::TimePage || legendKind == 1 || legendKind == 6) {
        if (ZDataSelectorGraphicsItem* independent = m_mainGraph->IndependentSelector();
            independent && !independent->IsPassive()) {
            independent->SetDataSetNameEditable(false);
            independent->SetAlwaysFramed(true);
            independent->SetDisplayOption(true);
        }
        if (ZDataSelectorGraphicsItem* dependent = m_mainGraph->DependentSelector();
            dependent && dependent->IsPassive()) {
            dependent->SetDataSetNameEditable(true);
            dependent->SetAlwaysFramed(true);
            dependent->SetDisplayOption(false);
        }
    }
    if (pageType == SpectrometerTypes::AnalyzeLightPage ||
        pageType == SpectrometerTypes::AnalyzeSolutionPage)
        m_mainGraph->SetVisibleSpectrumShown(true);
    if (pageType == SpectrometerTypes::TimePage && m_legend) {
        if (auto* selector = AsSpectrometerSelector(m_mainGraph->DependentSelector()))
            connect(selector, &SpectrometerDataSelector::SignalTokenSourceTypeChange, m_legend,
                    &SpectrometerRunLegend::SlotTokenSourceTypeChange);
    }
}

void SpectrometerView::SetupDataSelectors()
{
    const QString xLabel = AxisLabelText(m_pageType);
    bool custom = false;
    const QString label = MeasurementLabel(m_measurementType,
                                           ZLocaleSettings::Instance().UsesWesternDigits(), custom);
    if (custom) {
        if (m_insetGraph)
            SetCaption(m_insetGraph->DependentSelector(), label);
        if (m_mainGraph)
            SetCaption(m_mainGraph->DependentSelector(), label);
    }
    if (m_mainGraph) {
        SetPlaceholder(m_mainGraph->DependentSelector(), label);
        SetPlaceholder(m_mainGraph->IndependentSelector(), xLabel);
    }
}

void SpectrometerView::Relayout(const QSizeF& size)
{
    if (!scene() || !m_mainGraph)
        return;
    const QRectF r0 = m_regions.value(0);
    const QRectF inset = m_insetGraph ? InsetRect() : m_regions.value(3);
    const double width = size.width();
    const double height = size.height();
    const QRectF area(0, 0, width, height);
    setSceneRect(area);
    scene()->setSceneRect(area);
    const double legend = m_legend ? m_legendHeight : 0.0;
    m_mainGraph->setGeometry(width * r0.x(), height * r0.y() + legend, width * r0.width(),
                             height * r0.height() - legend);
    if (m_legend) {
        const QRectF current = m_legend->geometry();
        m_legend->setGeometry(m_mainGraph->geometry().x(), current.y(),
                              m_mainGraph->geometry().width(), current.height());
    }
    if (m_insetGraph)
        SetInsetRect(inset);
}

void SpectrometerView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    Relayout(PreferredSceneSize());
    FitSceneIntoView();
}

void SpectrometerView::keyPressEvent(QKeyEvent* event)
{
    QGraphicsView::keyPressEvent(event);
}

void SpectrometerView::ApplyBackground(bool printerFriendly)
{
    IGUIAppearance* appearance = GetGUIAppearance();
    if (printerFriendly || m_usesAppearanceBackground) {
        if (appearance)
            setBackgroundBrush(appearance->GetBackgroundBrush());
        return;
    }
    setBackgroundBrush(kDefaultBackground);
}

void SpectrometerView::SlotUpdateColorAppearance(bool isPrinterFriendly)
{
    if (!GetGUIAppearance())
        return;
    ApplyBackground(isPrinterFriendly);
}

void SpectrometerView::Clear()
{
    m_analysisRun = 0;
    m_presetWavelength.clear();
    if (!scene())
        return;
    scene()->clear();
    m_recording = false;
    m_insetShown = false;
    m_usesAppearanceBackground = true;
    m_mainGraph = nullptr;
    m_insetGraph = nullptr;
    m_legend = nullptr;
}

SpectrometerLineGraph* SpectrometerView::GraphOf(int display) const
{
    if (display == 0)
        return m_mainGraph;
    if (display == 3)
        return m_insetGraph;
    return nullptr;
}

IEmbeddableContent* SpectrometerView::ContentOf(int display) const
{
    return GraphOf(display);
}

bool SpectrometerView::RouteDataSelectorChange(int display, const ZDataToken& independent,
                                               const ZDataToken& dependent)
{
    IEmbeddableContent* content = ContentOf(display);
    if (!content)
        return false;
    content->SetMeasurements(independent, dependent);
    if (display == 0 && m_legend) {
        m_legend->SetMeasurementId(dependent.EUID());
        m_legend->TrackMeasurement(dependent.EUID());
    }
    return true;
}

void SpectrometerView::ExecuteGraphCommand(int display, int command)
{
    SpectrometerLineGraph* graph = GraphOf(display);
    if (!graph)
        return;
    if (command == SpectrometerTypes::ScaleToFit) {
        graph->StartStatisticsRequest();
        return;
    }
    if (display != 0)
        return;
    switch (command) {
    case SpectrometerTypes::CoordinateTool:
        AddCoordinatesTool(graph);
        break;
    case SpectrometerTypes::Annotation:
        graph->CreateToolOnPlotArea(1);
        break;
    case SpectrometerTypes::LinearFit:
        if (m_pageType != SpectrometerTypes::ConcentrationPage)
            graph->ApplyCurveFitToAllRenderSets(true);
        break;
    case SpectrometerTypes::Selection:
        if (QUuid run; GetCurrentRun(run) && graph->FindRunRenderer(run))
            graph->ToggleSelectionTool(run);
        break;
    case SpectrometerTypes::Monitor: {
        bool created = false;
        SpecCoordinatesTool* monitor = graph->MonitorTool();
        graph->ToggleCoordinatesTool(monitor ? monitor->GetDataToken().DataSetID() : QUuid(),
                                     created);
        break;
    }
    default:
        break;
    }
}

void SpectrometerView::SetDisplaySwitch(int display, int displaySwitch, bool on)
{
    switch (displaySwitch) {
    case SpectrometerTypes::ComparisonMode:
        if (m_legend && m_legend->IsComparisonMode() != on)
            m_legend->ToggleComparisonMode();
        break;
    case SpectrometerTypes::ColorSpectrumBackground:
        if (SpectrometerLineGraph* graph = GraphOf(display)) {
            graph->SetVisibleSpectrumShown(on);
            viewport()->update();
        }
        break;
    case SpectrometerTypes::DualYAxes:
        if (display == 0 && m_mainGraph) {
            m_mainGraph->SetSecondAxisEnabled(on);
            viewport()->update();
        }
        break;
    case SpectrometerTypes::LiveScan:
        if (display == 3 && m_mainGraph && m_insetGraph && on != m_insetShown) {
            m_insetShown = on;
            m_insetGraph->setVisible(on);
            viewport()->update();
        }
        break;
    default:
        break;
    }
}

bool SpectrometerView::DisplaySwitch(int display, int displaySwitch)
{
    switch (displaySwitch) {
    case SpectrometerTypes::ComparisonMode:
        return m_legend && (m_legend->IsComparisonMode() || m_legend->IsPendingComparisonMode());
    case SpectrometerTypes::ColorSpectrumBackground:
        return display == 0 && m_mainGraph && m_mainGraph->IsVisibleSpectrumShown();
    case SpectrometerTypes::DualYAxes:
        return display == 0 && m_mainGraph && m_mainGraph->IsSecondAxisEnabled();
    case SpectrometerTypes::LiveScan:
        return display == 3 && m_insetGraph && m_insetShown;
    default:
        return false;
    }
}

bool SpectrometerView::BoundSourceId(int display, bool dependent, QUuid& sourceId)
{
    IEmbeddableContent* content = display >= 0 && display <= 2 ? ContentOf(display) : nullptr;
    return content && content->GetAxisSourceId(dependent, sourceId);
}

void SpectrometerView::ShowElementSpectrum(int display, int element)
{
    if (display != 0 || !m_mainGraph)
        return;
    SpectrometerController* controller = PageServices::Controller();
    const ZDataToken token =
        controller ? controller->GetReferenceSpectrumToken(element) : ZDataToken();
    if (token == m_mainGraph->ReferenceSpectrumToken())
        return;
    m_mainGraph->ShowReferenceSpectrum(token);
}

void SpectrometerView::AcceptLegendEditing()
{
    if (m_legend && m_legend->IsEditing())
        m_legend->SlotEditingAccepted();
}

void SpectrometerView::SetRecording(bool recording)
{
    m_recording = recording;
    if (m_legend)
        m_legend->update();
}

void SpectrometerView::Activate(bool usesAppearanceBackground)
{
    if (usesAppearanceBackground != m_usesAppearanceBackground) {
        m_usesAppearanceBackground = usesAppearanceBackground;
        if (GetGUIAppearance())
            ApplyBackground(false);
    }
    if (m_mainGraph) {
        if (IExtendedDataSelector* selector = m_mainGraph->GetAxisSelector(true))
            selector->RefreshCaption();
        m_mainGraph->SetDisplayMode(true);
    }
    if (m_insetGraph)
        m_insetGraph->SetDisplayMode(true);
}

void SpectrometerView::Deactivate()
{
    for (SpectrometerLineGraph* graph : {m_mainGraph, m_insetGraph}) {
        if (graph)
            graph->SetDisplayMode(false);
    }
}

void SpectrometerView::RevealWidget(QGraphicsWidget* item, bool reveal)
{
    if (item && reveal)
        return;
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

IExtendedDataSelector* SpectrometerView::DependentSelector()
{
    return m_mainGraph ? m_mainGraph->GetAxisSelector(true) : nullptr;
}

SpectrometerTwoDimensionDataRender* SpectrometerView::MainGraphCurrentRenderer()
{
    return m_mainGraph ? m_mainGraph->CurrentRunRenderer() : nullptr;
}

void SpectrometerView::RelayoutAt(const QSizeF& size, bool temporary)
{
    if (!temporary) {
        Relayout(size);
        return;
    }
    SetPreferredSceneSize(size);
    Relayout(size);
    SetPreferredSceneSize(QSizeF(-1, -1));
}

bool SpectrometerView::KeepWidgetState(bool&, int&)
{
    return false;
}

bool SpectrometerView::MonitoredRun(bool&, int&)
{
    return false;
}

bool SpectrometerView::CurrentRunHasLinearFit()
{
    return false;
}

bool SpectrometerView::CurrentRunHasSelectionTool()
{
    QUuid run;
    if (!m_mainGraph || !GetCurrentRun(run))
        return false;
    SpecSelectionTool* tool = m_mainGraph->SelectionToolFor(run);
    return tool && tool->Box() && tool->Box()->isVisible();
}

bool SpectrometerView::CoordinatesToolState()
{
    SpecCoordinatesTool* monitor = m_mainGraph ? m_mainGraph->MonitorTool() : nullptr;
    return monitor && monitor->IsMonitorVisible();
}

void SpectrometerView::AddCoordinatesTool(SpectrometerLineGraph* graph)
{
    auto* tool = qobject_cast<SpecCoordinatesTool*>(
        graph->CreateToolOnPlotArea(SpecSmartToolOwner::CoordinatesCode));
    if (!tool)
        return;
    if (m_pageType == SpectrometerTypes::ConcentrationPage)
        tool->SetSnapDistance(10);
    QUuid run;
    if (GetCurrentRun(run) && !tool->IsAssociatedWithData())
        tool->SetPendingRunId(run);
    tool->SetUpForPageType(m_pageType);
    connect(tool, &SpecCoordinatesTool::SignalWavelengthSpecified, this,
            &SpectrometerView::SlotWavelengthSpecified);
    connect(tool, &SpecCoordinatesTool::SignalWavelengthChanged, this,
            &SpectrometerView::SlotWavelengthChanged);
}

bool SpectrometerView::CurrentRunToolState(bool& linearFit, bool& selection, bool& coordinates)
{
    QUuid run;
    if (!m_mainGraph || !GetCurrentRun(run) || !m_mainGraph->FindRunRenderer(run))
        return false;
    linearFit = CurrentRunHasLinearFit();
    selection = CurrentRunHasSelectionTool();
    coordinates = CoordinatesToolState();
    return true;
}

QRectF SpectrometerView::InsetRect()
{
    if (!m_insetGraph || !m_mainGraph)
        return {};
    const QRectF scene = sceneRect();
    const QRectF main = m_mainGraph->geometry();
    const QRectF inset = m_insetGraph->geometry();
    if (scene.width() <= 0 || scene.height() <= 0)
        return {};
    return QRectF((main.x() + inset.x()) / scene.width(), (main.y() + inset.y()) / scene.height(),
                  inset.width() / scene.width(), inset.height() / scene.height());
}

void SpectrometerView::SetInsetRect(const QRectF& rect)
{
    if (!m_insetGraph || !m_mainGraph)
        return;
    const QRectF scene = sceneRect();
    const QRectF main = m_mainGraph->geometry();
    double x = scene.width() * rect.x();
    double y = scene.height() * rect.y();
    const double w = scene.width() * rect.width();
    const double h = scene.height() * rect.height();
    if (x < main.x())
        x = main.x();
    else if (x + w > main.x() + main.width())
        x = main.x() + main.width() - w;
    if (y < main.y())
        y = main.y();
    else if (y + h > main.y() + main.height())
        y = main.y() + main.height() - h;
    m_insetGraph->setGeometry(x - main.x(), y - main.y(), w, h);
}

QString SpectrometerView::InsetPositionText()
{
    if (!m_insetGraph || !m_mainGraph)
        return {};
    const QSizeF main = m_mainGraph->size();
    const QPointF position = m_insetGraph->pos();
    const double x = main.width() != 0 ? position.x() / main.width() : 0.0;
    const double y = main.height() != 0 ? position.y() / main.height() : 0.0;
    return QStringLiteral("%1,%2").arg(x, 0, 'g').arg(y, 0, 'g');
}

void SpectrometerView::SetInsetPositionText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (!m_insetGraph || !m_mainGraph || parts.size() < 2)
        return;
    // A document's position that is no finite number, or lies beyond any, would put the inset
    // nowhere.
    const QSizeF main = m_mainGraph->size();
    const QPointF position(parts[0].toDouble() * main.width(), parts[1].toDouble() * main.height());
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return;
    m_insetGraph->setGeometry(QRectF(position, m_insetGraph->size()));
}

void SpectrometerView::SavePageDisplays(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    for (int display = 0; display < 4; ++display) {
        SpectrometerLineGraph* graph = GraphOf(display);
        if (!graph)
            continue;
        QDomElement saved = document.createElement(PageDisplayElement);
        saved.setAttribute(QStringLiteral("PageDisplayType"), display);
        graph->Save(saved);
        element.appendChild(saved);
    }
    if (m_pageType == SpectrometerTypes::AnalyzeSolutionPage && !m_presetWavelength.isEmpty())
        element.setAttribute(QStringLiteral("PresetWavelength"), m_presetWavelength);
}

void SpectrometerView::LoadPageDisplays(const QDomElement& element)
{
    for (QDomElement saved = element.firstChildElement(PageDisplayElement); !saved.isNull();
         saved = saved.nextSiblingElement(PageDisplayElement)) {
        bool ok = false;
        const int display = saved.attribute(QStringLiteral("PageDisplayType")).toInt(&ok);
        SpectrometerLineGraph* graph = ok ? GraphOf(display) : nullptr;
        if (!graph)
            continue;
        graph->Load(saved);
        if (display != 0)
            continue;
        for (ZGraphTool* tool : graph->ToolList()) {
            auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
            if (!coordinates)
                continue;
            connect(coordinates, &SpecCoordinatesTool::SignalWavelengthChanged, this,
                    &SpectrometerView::SignalCoordinateWavelengthChanged);
            if (coordinates->IsMonitorTool())
                graph->SetMonitorTool(coordinates);
        }
    }
    if (m_pageType == SpectrometerTypes::TimePage && m_mainGraph) {
        const int entry = m_tabType == SpectrometerTypes::AbsorbanceTransmittanceTab ? 2 : 1;
        IExtendedDataSelector* selector = m_mainGraph->GetAxisSelector(true);
        SpectrometerController* controller = PageServices::Controller();
        if (selector && controller && selector->IsTokenEmpty(entry)) {
            const ZDataToken known = controller->GetConcentrationToken(0);
            if (!known.EUID().isNull())
                selector->SetToken(entry, known);
        }
    }
    if (m_pageType == SpectrometerTypes::AnalyzeSolutionPage &&
        element.hasAttribute(QStringLiteral("PresetWavelength")))
        m_presetWavelength = element.attribute(QStringLiteral("PresetWavelength"));
}

void SpectrometerView::SaveLegend(QDomElement& element)
{
    if (m_legend)
        m_legend->Save(element);
}

void SpectrometerView::LoadLegend(const QDomElement& element)
{
    if (m_legend)
        m_legend->Load(element);
}

void SpectrometerView::OnRunActivated(int runNumber)
{
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    const QUuid runId = parameters ? parameters->GetRunId(quint32(runNumber)) : QUuid();
    if (m_mainGraph)
        m_mainGraph->ShowRunMarker(ZData::ZRunNumber(runNumber), runId);
    emit SignalRunActivated(ZData::ZRunNumber(runNumber));
}

void SpectrometerView::OnRunVisibilityChanged(const QUuid& sourceId, const QUuid& runId,
                                              int runNumber, bool visible, bool userAction)
{
    if (m_mainGraph)
        m_mainGraph->ShowRun(sourceId, runId, visible);
    if (m_insetGraph)
        m_insetGraph->ShowRun(m_recording ? QUuid() : sourceId, runId, visible);
    if (m_pageType == SpectrometerTypes::AnalyzeSolutionPage && runNumber != 0 && visible &&
        userAction) {
        if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
            owner->SetSolutionRun(SpectrometerTypes::AnalyzeSolutionPage, m_tabType,
                                  ZData::ZRunNumber(runNumber));
    }
}

void SpectrometerView::OnRunRenamed(const QUuid&, const QUuid&, int runNumber)
{
    emit SignalRunRenamed(ZData::ZRunNumber(runNumber));
}

void SpectrometerView::OnRunShown(const QUuid& dataSetId, int, const QUuid& previousDataSetId,
                                  int previousRunNumber)
{
    if (!m_mainGraph)
        return;
    if (m_pageType == SpectrometerTypes::AnalyzeSolutionPage && previousRunNumber != 0)
        m_mainGraph->CopyCoordinatesToolsToRun(dataSetId, previousDataSetId, 0,
                                               SpectrometerTypes::AnalyzeSolutionPage, this);
    m_mainGraph->ReattachCoordinatesTools(dataSetId);
}

bool SpectrometerView::GetCurrentRun(QUuid& runId)
{
    if (m_legend)
        return m_legend->GetActiveRunId(runId);
    return false;
}

bool SpectrometerView::GetCurrentRunNumber(int& runNumber)
{
    if (m_legend) {
        const int active = m_legend->ActiveItemIndex();
        if (active < 0 || active >= m_legend->Items().size())
            return false;
        runNumber = m_legend->Items()[active].runNumber;
        return true;
    }
    if (m_pageType == SpectrometerTypes::ConcentrationPage && m_concentrationRun != 0) {
        runNumber = int(m_concentrationRun);
        return true;
    }
    return false;
}

bool SpectrometerView::GetDisplayedRuns(QList<QUuid>& sourceIds, QList<QUuid>& dataSetIds)
{
    if (!m_legend)
        return false;
    for (const QUuid& runId : m_legend->Selection()) {
        dataSetIds.append(runId);
        QUuid source = m_legend->MeasurementId();
        if (m_legend->IsUsingCalculations()) {
            source = QUuid();
            for (const SpectrometerRunLegend::RunItem& item : m_legend->Items()) {
                if (item.calculationDataSetId == runId) {
                    source = item.calculationSourceId;
                    break;
                }
            }
        }
        sourceIds.append(source);
    }
    return true;
}

void SpectrometerView::SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType,
                                                   ZData::ZRunNumber runNumber)
{
    SpectrometerController* controller = PageServices::Controller();
    if (!m_legend || !controller)
        return;
    const ZDataToken token = controller->GetMeasurementToken(measType, false);
    if (m_legend->IsUsingCalculations() || m_legend->MeasurementId() != token.EUID())
        return;
    const QList<SpectrometerRunLegend::RunItem>& items = m_legend->Items();
    for (int index = 0; index < items.size(); ++index) {
        if (items[index].runNumber == int(runNumber)) {
            m_legend->UpdateItemWidths(index);
            m_legend->UpdateScrollState(0, false);
            break;
        }
    }
    m_legend->update();
}

void SpectrometerView::SlotPageToolsSGSmoothingSpanChanged(int span)
{
    SpectrometerLineGraph* graph = m_pageType == SpectrometerTypes::ConcentrationPage ||
                                           m_pageType == SpectrometerTypes::TimePage
                                       ? m_insetGraph
                                       : m_mainGraph;
    if (graph)
        graph->SetSmoothingSpan(span);
}

int SpectrometerView::RunMeasurementType() const
{
    return RunTypeOfTab(m_tabType);
}

bool SpectrometerView::LastRunIdOfTab(QUuid& runId) const
{
    SpectrometerController* controller = PageServices::Controller();
    const int type = RunMeasurementType();
    QList<int> runs;
    QStringList names;
    if (!controller || type < 0 ||
        !controller->FindRuns(type, kViewSolutionRunType, false, runs, names) || runs.isEmpty())
        return false;
    return controller->FindRunId(ZData::ZRunNumber(runs.last()), type, kViewSolutionRunType, runId);
}

void SpectrometerView::SlotWavelengthSpecified(QString waveLength)
{
    SpectrometerController* controller = PageServices::Controller();
    const int type = RunMeasurementType();
    if (!controller || type < 0)
        return;
    QList<int> runs;
    QStringList names;
    if (controller->FindRuns(type, kViewSolutionRunType, false, runs, names) && !runs.isEmpty())
        return;
    m_presetWavelength = waveLength;
    emit SignalCoordinateWavelengthSpecified(waveLength);
}

void SpectrometerView::SlotWavelengthChanged(QString waveLength,
                                             SpectrometerTwoDimensionDataRender* renderer)
{
    emit SignalCoordinateWavelengthChanged(waveLength, renderer);
    QUuid runId;
    if (renderer && m_mainGraph && LastRunIdOfTab(runId) &&
        m_mainGraph->FindRunRenderer(runId) == renderer)
        m_presetWavelength = waveLength;
}

void SpectrometerView::SetAnalysisWavelength(ZData::ZRunNumber run, int, bool, bool rebuildLegend)
{
    if (run == m_analysisRun)
        return;
    m_analysisRun = run;
    if (rebuildLegend && m_legend)
        m_legend->Rebuild(int(run));
    if (m_pageType != SpectrometerTypes::TimePage || !m_mainGraph)
        return;
    SpectrometerController* controller = PageServices::Controller();
    if (!controller ||
        m_mainGraph->GetAxisToken(true).SourceType() != DataSourceType::DataCalculation)
        return;
    double slope = 0.0;
    double intercept = 0.0;
    SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
    if (controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) &&
        source != SpectrometerTypes::NoSlopeIntercept)
        return;
    SpectrometerWarningBox(ZResourceManager::GetString(
                               STR_WARNING_PROMPT_SLOPE_INTERCEPT_NOT_SET_FOR_CONCENTRATION_DATA),
                           PageServices::PromptParent(), false)
        .exec();
}

void SpectrometerView::ResetRunTokens(ZData::ZRunNumber run)
{
    if (run != m_analysisRun)
        return;
    m_analysisRun = 0;
    if (m_pageType == SpectrometerTypes::ConcentrationPage)
        m_concentrationRun = 0;
}
