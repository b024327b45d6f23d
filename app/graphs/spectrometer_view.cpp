// The page view: building the scene, its layout and background, and the page's requests.
#include "app/graphs/spectrometer_view.h"

#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_curve_fit_observer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/data_selector.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_services.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/shell/dialogs/message_boxes.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "graph/tools/smart_tool_box.h"
#include "widgets/gui_appearance.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QScrollBar>

#include <algorithm>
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
    DeleteObservers();
    m_rowWidgets.reset();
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
        unit = ZDatasheetStrings::Instance().UnitName(UnitCode::MolesPerLitre);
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
    // A page without tables gives their places as empty rectangles: no table, no label.
    if (given >= 3 && !m_regions[2].isEmpty())
        m_unknownTable = MakeTable(true, STR_DISPLAY_UNKNOWN_CONCENTRATION_TABLE_LABEL,
                                   m_regions[2], custom, label, placeholder);
    if (given >= 2 && !m_regions[1].isEmpty())
        m_knownTable = MakeTable(false, STR_DISPLAY_KNOWN_CONCENTRATION_TABLE_LABEL, m_regions[1],
                                 custom, label, placeholder);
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
    if (pageType == SpectrometerTypes::ConcentrationPage) {
        m_rowWidgets = std::make_unique<SpectrometerTableRowWidgets>(m_knownTable, m_unknownTable,
                                                                     this, scene());
    } else if (pageType == SpectrometerTypes::TimePage && m_legend) {
        if (auto* selector = AsSpectrometerSelector(m_mainGraph->DependentSelector()))
            connect(selector, &SpectrometerDataSelector::SignalTokenSourceTypeChange, m_legend,
                    &SpectrometerRunLegend::SlotTokenSourceTypeChange);
    }
}

void SpectrometerView::BuildTabContent(const QRectF& insetRect, int tabType, int measurementType)
{
    if (!scene() || !m_mainGraph || m_insetGraph)
        return;
    while (m_regions.size() < 4)
        m_regions.append(QRectF());
    m_regions[3] = insetRect;
    const double minimum = tabType == SpectrometerTypes::AbsorbanceTransmittanceTab ? -0.1 : -1.0;
    const double maximum = tabType == SpectrometerTypes::AbsorbanceTransmittanceTab ? 4.2 : 101.0;
    SpectrometerPlotArea* mainArea = m_mainGraph->GetPlotArea();
    ZDataArea* dataArea = mainArea ? mainArea->GetDataArea() : nullptr;
    if (!dataArea)
        return;
    // The live scan: a small graph over the main graph's data, dragged rather than panned, that
    // keeps each run's axis ranges and does not rescale itself when it takes another measurement.
    m_insetGraph = MakeGraph(dataArea, false, minimum, maximum, 29);
    bool custom = false;
    const QString label = MeasurementLabel(measurementType,
                                           ZLocaleSettings::Instance().UsesWesternDigits(), custom);
    if (custom)
        SetCaption(m_insetGraph->DependentSelector(), label);
    m_insetGraph->setZValue(100);
    m_insetGraph->SetMovable(true);
    m_insetGraph->SetNoRescaleOnMeasurementChange(true);
    m_insetGraph->setFlag(QGraphicsItem::ItemIsMovable);
    if (SpectrometerPlotArea* area = m_insetGraph->GetPlotArea()) {
        area->setFlag(QGraphicsItem::ItemIsMovable);
        area->SetTabPageMode(true);
        if (auto* insetData = dynamic_cast<SpectrometerDataArea*>(area->GetDataArea())) {
            insetData->setFlag(QGraphicsItem::ItemIsMovable);
            insetData->SetForwardMoves(true);
        }
    }
    const QSizeF size = dataArea->size();
    m_insetGraph->setGeometry(insetRect.x() * size.width(), insetRect.y() * size.height(),
                              insetRect.width() * size.width(),
                              insetRect.height() * size.height());
    m_insetGraph->setFlag(QGraphicsItem::ItemClipsToShape);
    m_insetGraph->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    m_insetShown = true;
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
        for (SpectrometerTable* table : {m_knownTable, m_unknownTable})
            if (table)
                SetCaption(table->ColumnSelector(1), label);
    }
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable}) {
        if (!table)
            continue;
        SetPlaceholder(table->ColumnSelector(0),
                       ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
        SetPlaceholder(table->ColumnSelector(1), label);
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
    // An inset not yet placed (its data area had no size when it was built) takes its
    // rectangle in fractions of the data area once the main graph is laid out.
    const bool insetPlaced = m_insetGraph && !m_insetGraph->geometry().isEmpty();
    const QRectF inset = insetPlaced ? InsetRect() : m_regions.value(3);
    const double width = size.width();
    const double height = size.height();
    const QRectF area(0, 0, width, height);
    setSceneRect(area);
    scene()->setSceneRect(area);
    const double legend = m_legend ? m_legendHeight : 0.0;
    const double left = GraphLeft(width);
    m_mainGraph->setGeometry(left, height * r0.y() + legend, width * (r0.x() + r0.width()) - left,
                             height * r0.height() - legend);
    if (m_legend) {
        const QRectF current = m_legend->geometry();
        m_legend->setGeometry(m_mainGraph->geometry().x(), current.y(),
                              m_mainGraph->geometry().width(), current.height());
    }
    if (m_knownTable || m_unknownTable)
        LayoutTables(size);
    if (m_insetGraph && (insetPlaced || !m_insetGraph->parentItem())) {
        SetInsetRect(inset);
    } else if (m_insetGraph) {
        const QSizeF frame = InsetFrame().size();
        m_insetGraph->setGeometry(inset.x() * frame.width(), inset.y() * frame.height(),
                                  inset.width() * frame.width(), inset.height() * frame.height());
    }
    if (m_rowWidgets)
        m_rowWidgets->PositionRowWidgets(false);
}

double SpectrometerView::TableWidth(const QRectF& region, double sceneWidth) const
{
    const double d = 32 * PageServices::ScaleFactor();
    double headers = 0.0;
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable})
        if (table)
            headers = std::max(headers, table->HeaderWidth());
    const double share = sceneWidth * region.width() - 2 * d;
    const double limit = sceneWidth / 2 - sceneWidth * region.x() - 2 * d;
    return std::max(share, std::min(headers, limit));
}

double SpectrometerView::GraphLeft(double sceneWidth) const
{
    const double d = 32 * PageServices::ScaleFactor();
    double left = sceneWidth * m_regions.value(0).x();
    if (m_knownTable)
        left = std::max(left, sceneWidth * m_regions.value(1).x() + 2 * d +
                                  TableWidth(m_regions.value(1), sceneWidth));
    if (m_unknownTable)
        left = std::max(left, sceneWidth * m_regions.value(2).x() + 2 * d +
                                  TableWidth(m_regions.value(2), sceneWidth));
    return left;
}

void SpectrometerView::LayoutTables(const QSizeF& size)
{
    const double width = size.width();
    const double height = size.height();
    const double scale = PageServices::ScaleFactor();
    const double d = 32 * scale;
    const double e = 22 * scale;
    const double c = 15 * scale;
    const QRectF r1 = m_regions.value(1);
    const QRectF r2 = m_regions.value(2);
    double unknownLabelY = height * r2.y() - c;
    if (m_unknownTable && m_unknownLabel) {
        QRectF table(width * r2.x() + d, height * r2.y() + (e - c), TableWidth(r2, width),
                     height * r2.height() - (e - c));
        double cells = 0.0;
        if (m_unknownTable->GetCellsHeight(cells)) {
            table.setY(table.y() + table.height() - cells - c);
            table.setHeight(cells);
            unknownLabelY = table.y() - e;
            if (unknownLabelY < height / 2) {
                unknownLabelY = height / 2;
                table.setY(height / 2 + e);
                table.setHeight(height - (height / 2 + e));
            }
        }
        m_unknownLabel->setPos(width * r2.x() + d, unknownLabelY);
        m_unknownTable->setGeometry(table);
    }
    if (m_knownTable && m_knownLabel) {
        const double labelY = double(int(height * r1.y()));
        m_knownLabel->setPos(width * r1.x() + d, labelY);
        m_knownTable->setGeometry(width * r1.x() + d, labelY + e, TableWidth(r1, width),
                                  unknownLabelY - labelY - e - c);
    }
}

QGraphicsTextItem* SpectrometerView::CreateTableLabel(int labelId)
{
    auto* label = new QGraphicsTextItem(ZResourceManager::GetString(labelId));
    label->setObjectName(QStringLiteral("DisplayLabel"));
    if (IGUIAppearance* appearance = GetGUIAppearance())
        label->setFont(appearance->GetMediumFont());
    label->setDefaultTextColor(QColor(0, 102, 176, 255));
    scene()->addItem(label);
    return label;
}

void SpectrometerView::PlaceTable(SpectrometerTable* table, const QRectF& region,
                                  QGraphicsTextItem* label)
{
    const QSizeF size = PreferredSceneSize();
    const double width = size.width();
    const double height = size.height();
    if (label) {
        label->setPos(width * region.x(), height * region.y());
        table->setGeometry(width * region.x(), height * region.y() + 22, width * region.width(),
                           height * region.height() - 22);
    } else {
        table->setGeometry(width * region.x(), height * region.y(), width * region.width(),
                           height * region.height());
    }
    scene()->addItem(table);
    table->setFlag(QGraphicsItem::ItemClipsToShape);
    table->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
}

SpectrometerTable* SpectrometerView::MakeTable(bool unknown, int labelId, const QRectF& region,
                                               bool customLabel, const QString& label,
                                               const QString& placeholder)
{
    QGraphicsTextItem* text = CreateTableLabel(labelId);
    (unknown ? m_unknownLabel : m_knownLabel) = text;
    auto* table = new SpectrometerTable(unknown);
    if (SpectrometerContentTable* content = table->Content())
        content->SetFirstColumnEditable(!unknown);
    if (customLabel)
        SetCaption(table->ColumnSelector(1), label);
    SetPlaceholder(table->ColumnSelector(0),
                   ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
    SetPlaceholder(table->ColumnSelector(1), placeholder);
    PlaceTable(table, region, text);
    table->SetCellListener(this);
    if (SpectrometerContentTable* content = table->Content()) {
        content->SetCellListener(table);
        content->SetReportCellChanges(true);
    }
    return table;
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
    m_rowWidgets.reset();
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
    m_knownTable = nullptr;
    m_unknownTable = nullptr;
    m_knownLabel = nullptr;
    m_unknownLabel = nullptr;
    DeleteObservers();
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
    if (display == 1)
        return m_knownTable;
    if (display == 2)
        return m_unknownTable;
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
        ToggleLinearFit(graph);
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

void SpectrometerView::ToggleLinearFit(SpectrometerLineGraph* graph)
{
    QUuid runId;
    const bool hasRun = GetCurrentRun(runId);
    SpectrometerTwoDimensionDataRender* renderer = hasRun ? graph->FindRunRenderer(runId) : nullptr;
    const bool hadFit = renderer && !renderer->CurveFits().isEmpty();
    if (m_pageType != SpectrometerTypes::ConcentrationPage) {
        graph->ApplyCurveFitToAllRenderSets(true);
    } else {
        graph->SetSupportsInvisibleCurveFits(true);
        bool shown = false;
        if (renderer) {
            if (hadFit) {
                ICurveFitDisplayItem* fit = renderer->CurveFits().front();
                const bool visible = fit->IsCurveFitShown();
                if (auto* linear = dynamic_cast<SpecLinearCurveFit*>(fit))
                    linear->SetDisplaySuppressed(visible);
                fit->SetCurveFitShown(!visible);
                fit->SetCurveFitVisible(!visible);
                shown = !visible;
            } else {
                ICurveFitDisplayItem* made = renderer->ToggleCurveFit(1, 0, true);
                if (auto* linear = dynamic_cast<SpecLinearCurveFit*>(made))
                    linear->SetDisplaySuppressed(false);
                shown = made != nullptr;
            }
        }
        SpectrometerController* controller = PageServices::Controller();
        int runNumber = 0;
        // Without a renderer nothing is shown, and the run's flag says so.
        if (controller && GetCurrentRunNumber(runNumber))
            controller->SetLinearFitShown(ZData::ZRunNumber(runNumber), shown);
    }
    if (!renderer || hadFit || renderer->CurveFits().isEmpty() ||
        !IsConcentrationMeasurementShown())
        return;
    if (auto* controls = dynamic_cast<ICurveFitControls*>(renderer->CurveFits().front())) {
        auto* observer =
            new SpectrometerCurveFitObserver(int(m_analysisRun), controls, graph, this);
        observer->AttachTo(controls, false);
        m_observers.append(observer);
    }
}

void SpectrometerView::SetRecording(bool recording)
{
    m_recording = recording;
    if (m_rowWidgets)
        m_rowWidgets->ApplyRecording(recording);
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
    if (m_insetGraph) {
        m_insetGraph->SetDisplayMode(true);
        CreateConcentrationTable();
        double wavelength = 0.0;
        SpectrometerController* controller = PageServices::Controller();
        if (m_analysisRun != 0 && controller &&
            controller->GetWavelength(m_analysisRun, wavelength))
            if (SpectrometerPlotArea* area = m_insetGraph->GetPlotArea())
                area->ShowSingleValueMarker(wavelength);
    }
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable})
        if (table && table->Content())
            table->Content()->SetActive(true);
}

void SpectrometerView::Deactivate()
{
    for (SpectrometerLineGraph* graph : {m_mainGraph, m_insetGraph}) {
        if (graph)
            graph->SetDisplayMode(false);
    }
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable}) {
        if (table && table->Content()) {
            table->Content()->SetActive(false);
            table->Content()->UpdateLiveMode();
        }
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

bool SpectrometerView::KeepWidgetState(bool& free, int& row)
{
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    if (!keep)
        return false;
    row = keep->Row();
    SpectrometerTable* table = TableOf(keep->Table());
    free = !(table && table->HasValue(row, 1));
    return true;
}

bool SpectrometerView::MonitoredRun(bool& standards, int& run)
{
    if (!m_knownTable && !m_unknownTable)
        return false;
    run = int(m_analysisRun);
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    standards = !(keep && keep->Table() && keep->Table() == m_unknownTable);
    return true;
}

bool SpectrometerView::CurrentRunHasLinearFit()
{
    QUuid run;
    SpectrometerTwoDimensionDataRender* renderer =
        m_mainGraph && GetCurrentRun(run) ? m_mainGraph->FindRunRenderer(run) : nullptr;
    if (!renderer)
        return false;
    for (ICurveFitDisplayItem* fit : renderer->CurveFits())
        if (fit->GetCurveFitType() == CurveFitDisplayLinear)
            return true;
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

QRectF SpectrometerView::InsetFrame() const
{
    // The rectangle the inset lives in, in scene coordinates: the main graph's data area it is a
    // child of, or the main graph itself for an inset placed in the scene.
    if (!m_mainGraph)
        return {};
    if (QGraphicsItem* parent = m_insetGraph ? m_insetGraph->parentItem() : nullptr)
        return parent->mapRectToScene(parent->boundingRect());
    return m_mainGraph->geometry();
}

QRectF SpectrometerView::InsetRect()
{
    if (!m_insetGraph || !m_mainGraph)
        return {};
    const QRectF scene = sceneRect();
    const QRectF frame = InsetFrame();
    const QRectF inset = m_insetGraph->geometry();
    if (scene.width() <= 0 || scene.height() <= 0)
        return {};
    return QRectF((frame.x() + inset.x()) / scene.width(), (frame.y() + inset.y()) / scene.height(),
                  inset.width() / scene.width(), inset.height() / scene.height());
}

void SpectrometerView::SetInsetRect(const QRectF& rect)
{
    if (!m_insetGraph || !m_mainGraph)
        return;
    const QRectF scene = sceneRect();
    const QRectF frame = InsetFrame();
    double x = scene.width() * rect.x();
    double y = scene.height() * rect.y();
    const double w = scene.width() * rect.width();
    const double h = scene.height() * rect.height();
    if (x < frame.x())
        x = frame.x();
    else if (x + w > frame.x() + frame.width())
        x = frame.x() + frame.width() - w;
    if (y < frame.y())
        y = frame.y();
    else if (y + h > frame.y() + frame.height())
        y = frame.y() + frame.height() - h;
    m_insetGraph->setGeometry(x - frame.x(), y - frame.y(), w, h);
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
        SpectrometerTable* table = display == 1   ? m_knownTable
                                   : display == 2 ? m_unknownTable
                                                  : nullptr;
        if (!graph && !table)
            continue;
        QDomElement saved = document.createElement(PageDisplayElement);
        saved.setAttribute(QStringLiteral("PageDisplayType"), display);
        if (graph)
            graph->Save(saved);
        else
            table->Save(saved);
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
        SpectrometerTable* table = !ok            ? nullptr
                                   : display == 1 ? m_knownTable
                                   : display == 2 ? m_unknownTable
                                                  : nullptr;
        if (table) {
            table->Load(saved);
            if (table->Content())
                table->Content()->SelectCell(0, 1, false);
            continue;
        }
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
    if (m_pageType == SpectrometerTypes::ConcentrationPage)
        CreateRunFitObservers();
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
    if (m_mainGraph) {
        m_mainGraph->ShowRunMarker(ZData::ZRunNumber(runNumber), runId);
        // A tool placed before the run existed goes to this run's spectrum once a value is
        // typed into it, rather than staying where it was put.
        for (ZGraphTool* tool : m_mainGraph->ToolList()) {
            auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
            if (coordinates && !coordinates->IsAssociatedWithData() && !runId.isNull())
                coordinates->SetPendingRunId(runId);
        }
    }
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
    SpectrometerController* controller = PageServices::Controller();
    if (m_pageType != SpectrometerTypes::ConcentrationPage || m_concentrationRun == 0 ||
        !controller)
        return false;
    const ZDataToken token = controller->GetDataSetToken(
        controller->GetMeasurementToken(ConcentrationKindOfTab(), false).EUID(),
        m_concentrationRun);
    if (token.DataSetID().isNull())
        return false;
    runId = token.DataSetID();
    return true;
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
    if (!m_legend) {
        SpectrometerController* controller = PageServices::Controller();
        if (m_pageType != SpectrometerTypes::ConcentrationPage || m_concentrationRun == 0 ||
            !controller)
            return false;
        const ZDataToken token = controller->GetDataSetToken(
            controller->GetMeasurementToken(SpectrometerTypes::Absorbance, false).EUID(),
            m_concentrationRun);
        sourceIds.append(token.EUID());
        dataSetIds.append(token.DataSetID());
        return true;
    }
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
    return SpectrometerTypes::SpectrumTypeOfTab(m_tabType);
}

bool SpectrometerView::LastRunIdOfTab(QUuid& runId) const
{
    SpectrometerController* controller = PageServices::Controller();
    const int type = RunMeasurementType();
    QList<int> runs;
    QStringList names;
    if (!controller || type < 0 ||
        !controller->FindRuns(type, SpectrometerTypes::SolutionRunType, false, runs, names) ||
        runs.isEmpty())
        return false;
    return controller->FindRunId(ZData::ZRunNumber(runs.last()), type,
                                 SpectrometerTypes::SolutionRunType, runId);
}

void SpectrometerView::SlotWavelengthSpecified(QString waveLength)
{
    SpectrometerController* controller = PageServices::Controller();
    const int type = RunMeasurementType();
    if (!controller || type < 0)
        return;
    QList<int> runs;
    QStringList names;
    if (controller->FindRuns(type, SpectrometerTypes::SolutionRunType, false, runs, names) &&
        !runs.isEmpty())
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

SpectrometerTypes::MeasurementType SpectrometerView::ConcentrationKindOfTab() const
{
    switch (m_tabType) {
    case SpectrometerTypes::Fluorescence405Tab:
        return SpectrometerTypes::Fluorescence405;
    case SpectrometerTypes::Fluorescence500Tab:
        return SpectrometerTypes::Fluorescence500;
    default:
        return SpectrometerTypes::Absorbance;
    }
}

void SpectrometerView::SetAnalysisWavelength(ZData::ZRunNumber run, int reason,
                                             bool applyConcentration, bool rebuildLegend)
{
    SpectrometerController* controller = PageServices::Controller();
    const bool changed = run != m_analysisRun;
    if (changed) {
        m_analysisRun = run;
        if (m_insetGraph) {
            double wavelength = 0.0;
            if (SpectrometerPlotArea* area = m_insetGraph->GetPlotArea()) {
                if (controller && controller->GetWavelength(run, wavelength))
                    area->ShowSingleValueMarker(wavelength);
                else if (QGraphicsItem* marker = area->GetValueMarker())
                    marker->setVisible(false);
            }
            CreateConcentrationTable();
        }
        if (rebuildLegend && m_legend)
            m_legend->Rebuild(int(run));
        if (m_pageType == SpectrometerTypes::TimePage && m_mainGraph && controller &&
            m_mainGraph->GetAxisToken(true).SourceType() == DataSourceType::DataCalculation) {
            double slope = 0.0;
            double intercept = 0.0;
            SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
            if (!controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) ||
                source == SpectrometerTypes::NoSlopeIntercept)
                SpectrometerWarningBox(
                    ZResourceManager::GetString(
                        STR_WARNING_PROMPT_SLOPE_INTERCEPT_NOT_SET_FOR_CONCENTRATION_DATA),
                    PageServices::PromptParent(), false)
                    .exec();
        }
    }
    if (m_pageType != SpectrometerTypes::ConcentrationPage)
        return;
    if (applyConcentration && controller) {
        ZData::ZRunNumber concentrationRun = 0;
        int kind = 0;
        int group = 0;
        if (controller->GetConcentrationRun(run, concentrationRun, kind) && concentrationRun != 0 &&
            controller->GetConcGroupNum(run, group)) {
            if (changed || reason == 1)
                BindConcentrationRun(concentrationRun, group);
            // The next recording on this page goes on with the concentration run and its kept
            // standards rather than starting a new one, also after the page was left.
            m_concentrationRun = concentrationRun;
            controller->SetResumeRun(true, concentrationRun);
            SetOutputsEnabled(true);
        }
        RedrawUnknownPoints();
    }
    RefreshUnknownColumn();
}

void SpectrometerView::ResetRunTokens(ZData::ZRunNumber run)
{
    if (run == 0 || run != m_analysisRun)
        return;
    m_analysisRun = 0;
    if (m_insetGraph)
        if (SpectrometerPlotArea* area = m_insetGraph->GetPlotArea())
            if (QGraphicsItem* marker = area->GetValueMarker())
                marker->setVisible(false);
    if (m_pageType != SpectrometerTypes::ConcentrationPage)
        return;
    m_concentrationRun = 0;
    SpectrometerController* controller = PageServices::Controller();
    if (controller) {
        const ZDataToken known = controller->GetConcentrationToken(0);
        const ZDataToken unknown = controller->GetUnknownConcentrationToken(0);
        for (SpectrometerTable* table : {m_knownTable, m_unknownTable}) {
            if (!table)
                continue;
            ZDataToken measured = table->GetAxisToken(true);
            measured.SetDataSetID(QUuid());
            table->SetMeasurements(table == m_knownTable ? known : unknown, measured);
        }
    }
    for (int index = 0; index < m_observers.size(); ++index) {
        if (m_observers[index]->Run() == int(run)) {
            delete m_observers.takeAt(index);
            break;
        }
    }
}

void SpectrometerView::SetOutputsEnabled(bool)
{
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable})
        if (table && table->Content())
            table->Content()->UpdateLiveMode();
}

void SpectrometerView::RefreshTableRows(int group)
{
    SpectrometerController* controller = PageServices::Controller();
    if (!m_unknownTable || !controller)
        return;
    const int samples = controller->GetUnknownConcentrationCount(ZData::ZRunNumber(group));
    int rows = 0;
    m_unknownTable->GetRowCount(rows);
    if (samples != rows) {
        m_unknownTable->SetRowCount(std::max(samples, 1));
        if (unsigned(samples) > unsigned(rows))
            OnRowsAdded(m_unknownTable, samples);
        else
            OnRowsRemoved(m_unknownTable, samples);
    }
    if (m_rowWidgets) {
        m_rowWidgets->ValidateKeepRow();
        m_rowWidgets->PositionRowWidgets(false);
    }
}

void SpectrometerView::CreateConcentrationTable()
{
    SpectrometerController* controller = PageServices::Controller();
    SpectrometerPlotArea* area = m_insetGraph ? m_insetGraph->GetPlotArea() : nullptr;
    if (!area || !controller || m_analysisRun == 0)
        return;
    QUuid id;
    m_insetGraph->GetAxisSourceId(true, id);
    double xMin = 0, xMax = 10, yMin = 0, yMax = 10;
    if (!controller->GetGraphAxisScales(m_analysisRun, id, xMin, xMax, yMin, yMax))
        area->StoreDefaultRunAxisRanges(quint32(m_analysisRun), m_insetGraph->GetAxisToken(true));
    if (area->RestoresAxisRanges())
        area->RestoreRunAxisRanges(quint32(m_analysisRun));
}

void SpectrometerView::BindConcentrationRun(ZData::ZRunNumber concentrationRun, int group)
{
    SpectrometerController* controller = PageServices::Controller();
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    if (!controller || !parameters || parameters->GetRunId(quint32(concentrationRun)).isNull())
        return;
    const QUuid measurement =
        controller->GetMeasurementToken(ConcentrationKindOfTab(), false).EUID();
    const ZDataToken measured = controller->GetDataSetToken(measurement, concentrationRun);
    const ZDataToken unknownMeasured = controller->GetDataSetToken(
        controller->GetCounterpartToken(measurement, 0).EUID(), concentrationRun);
    if (m_knownTable)
        m_knownTable->SetMeasurements(controller->GetConcentrationToken(ZData::ZRunNumber(group)),
                                      measured);
    if (m_unknownTable)
        m_unknownTable->SetMeasurements(
            controller->GetUnknownConcentrationToken(ZData::ZRunNumber(group)), unknownMeasured);
    const QUuid spectra =
        controller
            ->GetDataSetToken(controller->GetCounterpartToken(measurement, 1).EUID(),
                              concentrationRun)
            .DataSetID();
    if (m_mainGraph && m_mainGraph->SelectRenderSetByToken(spectra) &&
        controller->IsLinearFitShown(concentrationRun))
        ExecuteGraphCommand(0, SpectrometerTypes::LinearFit);
    if (m_insetGraph)
        m_insetGraph->SelectRenderSetByToken(spectra);
}

void SpectrometerView::RefreshUnknownColumn()
{
    if (!m_knownTable || !m_unknownTable)
        return;
    int filled = 0;
    m_knownTable->CountCompleteRows(filled);
    SpectrometerContentTable* content = m_unknownTable->Content();
    if (!content)
        return;
    content->SetFirstColumnEditable(filled > 1);
    int rows = 0;
    m_unknownTable->GetRowCount(rows);
    for (int row = 0; row < rows; ++row)
        m_unknownTable->SetCellEditable(row, 0, m_unknownTable->HasValue(row, 1));
}

void SpectrometerView::RedrawUnknownPoints()
{
    ZDataToken concentration;
    ZDataToken measured;
    if (!m_mainGraph || !m_unknownTable ||
        !m_unknownTable->GetColumnTokens(concentration, measured))
        return;
    if (SpectrometerPlotArea* area = m_mainGraph->GetPlotArea())
        area->UpdateUnknownConcentrationPoints(quint32(m_analysisRun), concentration, measured);
}

SpectrometerTable* SpectrometerView::TableOf(ISpectrometerTable* table) const
{
    if (table && table == m_knownTable)
        return m_knownTable;
    if (table && table == m_unknownTable)
        return m_unknownTable;
    return nullptr;
}

// ---- table events ---------------------------------------------------------------------------

void SpectrometerView::OnCellEdited(ISpectrometerTable* table, int row, int column, const QRectF&,
                                    bool byMouse)
{
    QRectF band;
    if (!m_rowWidgets || !table || !table->GetRowRect(row, band))
        return;
    m_rowWidgets->OnCurrentCellChanged(table, row, column, band, byMouse, m_recording);
}

void SpectrometerView::OnCellValueChanged(ISpectrometerTable* table, int, int, const QRectF&)
{
    if (table && table == m_unknownTable) {
        bool free = false;
        int row = -1;
        // The unknown samples' points follow the table's values.
        if (!m_rowWidgets || KeepWidgetState(free, row))
            RedrawUnknownPoints();
        if (m_rowWidgets)
            m_rowWidgets->PositionAddUnknownWidget(table);
        RefreshUnknownColumn();
    } else if (table && table == m_knownTable) {
        RefreshFitState();
        RefreshUnknownColumn();
    }
}

void SpectrometerView::OnRowsAdded(ISpectrometerTable* table, int rowCount)
{
    RelayoutAt(PreferredSceneSize(), false);
    if (m_rowWidgets) {
        if (SpectrometerTableAddUnknown* add = m_rowWidgets->AddWidget())
            add->SetHidden(true);
        if (table && table == m_unknownTable) {
            if (rowCount <= 1)
                if (SpectrometerTableRemoveUnknown* remove = m_rowWidgets->RemoveWidget())
                    remove->SetHidden(true);
            m_rowWidgets->SetUnknownRowCount(rowCount);
        }
    }
    SpectrometerController* controller = PageServices::Controller();
    if (table && table == m_unknownTable && controller) {
        const ZDataToken unknown = m_unknownTable->GetAxisToken(false);
        if (!unknown.DataSetID().isNull())
            controller->EnsureUnknownConcentrationRows(unknown.DataSetID(), rowCount);
    }
}

void SpectrometerView::OnRowsRemoved(ISpectrometerTable* table, int rowCount)
{
    RelayoutAt(PreferredSceneSize(), false);
    if (m_rowWidgets && table && table == m_unknownTable) {
        if (rowCount <= 1)
            if (SpectrometerTableRemoveUnknown* remove = m_rowWidgets->RemoveWidget())
                remove->SetHidden(true);
        m_rowWidgets->SetUnknownRowCount(rowCount);
    }
    if (table && table == m_unknownTable)
        RedrawUnknownPoints();
}

void SpectrometerView::OnTableReleased(ISpectrometerTable* table)
{
    SpectrometerTableKeepWidget* keep = m_rowWidgets ? m_rowWidgets->KeepWidget() : nullptr;
    if (keep && keep->Table() == table)
        keep->SetHidden(true);
}

void SpectrometerView::OnTableResized(ISpectrometerTable* table, int argument)
{
    if (!table)
        return;
    // Captions that need other widths move the graph's edge as well as the tables.
    if (argument == CaptionWidths) {
        if (table != m_knownTable && table != m_unknownTable)
            return;
        // The live-scan inset keeps its place over the data, in proportion, while the graph
        // gives width to the tables or takes it back.
        const QRectF before = m_insetGraph ? InsetFrame() : QRectF();
        const QRectF inset = m_insetGraph ? m_insetGraph->geometry() : QRectF();
        Relayout(PreferredSceneSize());
        const QRectF after = InsetFrame();
        if (m_insetGraph && m_insetGraph->parentItem() && !before.isEmpty() && !after.isEmpty() &&
            after.size() != before.size()) {
            const double x = inset.x() * after.width() / before.width();
            const double y = inset.y() * after.height() / before.height();
            m_insetGraph->setPos(
                std::clamp(x, 0.0, std::max(0.0, after.width() - inset.width())),
                std::clamp(y, 0.0, std::max(0.0, after.height() - inset.height())));
        }
        return;
    }
    if (table != m_unknownTable)
        return;
    LayoutTables(PreferredSceneSize());
    if (m_rowWidgets)
        m_rowWidgets->PositionRowWidgets(false);
}

void SpectrometerView::OnTableScrolled(ISpectrometerTable*)
{
    if (m_rowWidgets)
        m_rowWidgets->PositionRowWidgets(false);
}

void SpectrometerView::OnCellUnfocused(ISpectrometerTable*)
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void SpectrometerView::OnKeepRequested(ISpectrometerTable* table, int, int)
{
    if (table && table == m_unknownTable && m_mainGraph) {
        if (m_rowWidgets)
            m_rowWidgets->PositionAddUnknownWidget(table);
        RefreshUnknownColumn();
        RedrawUnknownPoints();
    } else if (table && table == m_knownTable) {
        RefreshFitState();
        RefreshUnknownColumn();
    }
}
