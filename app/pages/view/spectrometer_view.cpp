// The page view: building the page's scene (graphs, legend, tables and their captions), its
// background, and what it does when the page is shown, left, recorded on or emptied.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/data_selector.h"
#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "graph/framework/axis/linear_axis.h"
#include "widgets/gui_appearance.h"

#include <QFocusEvent>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QPen>

const QColor SpectrometerView::kDefaultBackground(230, 231, 232);

namespace {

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

// What a caption shows before its measurement is bound (no spectrometer yet): the name with the
// unit it has once bound, so that the axis and the columns read the same before and after.
QString PlaceholderOf(int measurementType, const QString& label)
{
    if (measurementType == SpectrometerTypes::AbsorbanceSpectrum)
        return FormatNameAndUnit(label, UnitTextForTag(QStringLiteral("AU")), false, false);
    return label;
}

QString ConcentrationPlaceholder()
{
    return FormatNameAndUnit(
        ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME),
        ZDatasheetStrings::Instance().UnitName(UnitCode::MolesPerLitre), false, false);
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
                                   bool usesAppearanceBackground, const ViewProfile& profile)
    : ApplicationView(page), m_pageType(pageType), m_tabType(tabType), m_profile(profile),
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

QString SpectrometerView::AxisLabelText(PageKind::Horizontal across)
{
    QString name;
    QString unit;
    switch (across) {
    case PageKind::Horizontal::Concentration:
        name = ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
        unit = ZDatasheetStrings::Instance().UnitName(UnitCode::MolesPerLitre);
        break;
    case PageKind::Horizontal::Time:
        name = ZResourceManager::GetString(STR_REPOSITORY_TIME_LONG_NAME);
        unit = UnitTextForTag(QStringLiteral("s"));
        break;
    case PageKind::Horizontal::Wavelength:
    case PageKind::Horizontal::None: // a view on no page shows spectra
        name = ZResourceManager::GetString(STR_REPOSITORY_WAVELENGTH_LONG_NAME);
        unit = UnitTextForTag(QStringLiteral("nm"));
        break;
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
    const bool pointMode = mainGraph && m_profile.drawsPoints;
    const bool quickCalc = mainGraph && m_profile.offersQuickCalculations;
    return new SpectrometerLineGraph(parent, this, this, mainGraph, pointMode, quickCalc, minimum,
                                     maximum, smoothingSpan);
}

void SpectrometerView::BuildContent(const QVector<QRectF>& regions, int legendKind,
                                    int measurementType, int legendMode, double legendHeight,
                                    const ZDataToken&)
{
    const QSizeF size = PreferredSceneSize();
    const double width = size.width();
    const double height = size.height();
    m_measurementType = measurementType;
    const QString xLabel = AxisLabelText(PageKind::Of(m_pageType).HorizontalAxis());
    const double minimum = TabSpectrum::Of(m_tabType).AxisMinimum();
    const double maximum = TabSpectrum::Of(m_tabType).AxisMaximum();
    bool custom = false;
    const QString label =
        MeasurementLabel(measurementType, ZLocaleSettings::Instance().UsesWesternDigits(), custom);
    const QString placeholder = PlaceholderOf(measurementType, label);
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
    m_mainGraph = MakeGraph(nullptr, true, minimum, maximum, m_profile.mainSmoothingSpan);
    m_mainGraph->SetReadablesHeld(m_readablesHeld);
    scene()->addItem(m_mainGraph);
    if (custom)
        SetCaption(m_mainGraph->DependentSelector(), label);
    SetPlaceholder(m_mainGraph->DependentSelector(), placeholder);
    SetPlaceholder(m_mainGraph->IndependentSelector(), xLabel);
    m_mainGraph->setGeometry(width * r0.x(), height * r0.y(), width * r0.width(),
                             height * r0.height());
    m_mainGraph->setFlag(QGraphicsItem::ItemClipsToShape);
    m_mainGraph->setFlag(QGraphicsItem::ItemClipsChildrenToShape);

    if (m_profile.framesAxisSelectors || legendKind == 1 || legendKind == 6) {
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
    if (m_profile.showsVisibleSpectrum)
        m_mainGraph->SetVisibleSpectrumShown(true);
    if (m_profile.keepsStandards) {
        m_rowWidgets = std::make_unique<SpectrometerTableRowWidgets>(m_knownTable, m_unknownTable,
                                                                     this, scene());
    } else if (m_profile.legendFollowsSourceType && m_legend) {
        // A run over time grows while it is recorded: the axes take in each new point. A run
        // shown afresh keeps the ranges the graph kept for it (and a document opened, the ranges
        // it was saved with): fitted to it at once, they would be lost.
        if (SpectrometerPlotArea* area = m_mainGraph->GetPlotArea())
            area->SetAutoScalingBehaviorWhenDataPointChanges(3);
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
    const double minimum = TabSpectrum::Of(tabType).AxisMinimum();
    const double maximum = TabSpectrum::Of(tabType).AxisMaximum();
    SpectrometerPlotArea* mainArea = m_mainGraph->GetPlotArea();
    ZDataArea* dataArea = mainArea ? mainArea->GetDataArea() : nullptr;
    if (!dataArea)
        return;
    // The live scan: a small graph over the main graph's data, dragged rather than panned, that
    // keeps each run's axis ranges and does not rescale itself when it takes another measurement.
    m_insetGraph = MakeGraph(dataArea, false, minimum, maximum, 29);
    bool custom = false;
    const QString label =
        MeasurementLabel(measurementType, ZLocaleSettings::Instance().UsesWesternDigits(), custom);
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
    const QRectF scene = sceneRect();
    const bool shared = !size.isEmpty() && !m_insetShare.isEmpty() && !scene.isEmpty();
    m_insetGraph->setGeometry(
        insetRect.x() * size.width(), insetRect.y() * size.height(),
        shared ? m_insetShare.width() * scene.width() : insetRect.width() * size.width(),
        shared ? m_insetShare.height() * scene.height() : insetRect.height() * size.height());
    if (!size.isEmpty() && !scene.isEmpty()) {
        const QRectF built = InsetRect();
        if (m_insetDefaultPlaceKnown) {
            // Kept inside the data area as it stands now; the next layout, over the data area
            // laid out at the view's size, puts it at that place again.
            SetInsetRect(QRectF(m_insetDefaultPlace, built.size()));
            m_insetDefaultPending = true;
        } else {
            m_insetDefaultPlace = built.topLeft();
            m_insetDefaultPlaceKnown = true;
        }
    }
    m_insetGraph->setFlag(QGraphicsItem::ItemClipsToShape);
    m_insetGraph->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    m_insetShown = true;
}

void SpectrometerView::SetupDataSelectors()
{
    const QString xLabel = AxisLabelText(PageKind::Of(m_pageType).HorizontalAxis());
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
        SetPlaceholder(table->ColumnSelector(0), ConcentrationPlaceholder());
        SetPlaceholder(table->ColumnSelector(1), PlaceholderOf(m_measurementType, label));
    }
    if (m_mainGraph) {
        SetPlaceholder(m_mainGraph->DependentSelector(), PlaceholderOf(m_measurementType, label));
        SetPlaceholder(m_mainGraph->IndependentSelector(), xLabel);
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
    SetPlaceholder(table->ColumnSelector(0), ConcentrationPlaceholder());
    SetPlaceholder(table->ColumnSelector(1), placeholder);
    PlaceTable(table, region, text);
    table->SetCellListener(this);
    if (SpectrometerContentTable* content = table->Content()) {
        content->SetCellListener(table);
        content->SetReportCellChanges(true);
    }
    return table;
}

void SpectrometerView::keyPressEvent(QKeyEvent* event)
{
    QGraphicsView::keyPressEvent(event);
}

void SpectrometerView::focusInEvent(QFocusEvent* event)
{
    QGraphicsView::focusInEvent(event);
    // Marked only where the keyboard brought the focus: a click into the graph shows nothing
    // new. A menu or another window taking the focus for a while leaves the mark as it was.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
        break;
    default:
        m_keyboardFocus = false;
        break;
    }
    // Tab goes on through the graph's parts before it leaves the graph; each stop must show.
    disconnect(m_sceneFocusWatch);
    if (QGraphicsScene* shown = scene())
        m_sceneFocusWatch = connect(shown, &QGraphicsScene::focusItemChanged, viewport(),
                                    [this] { viewport()->update(); });
    viewport()->update();
}

void SpectrometerView::focusOutEvent(QFocusEvent* event)
{
    QGraphicsView::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    m_keyboardFocus = false;
    viewport()->update();
}

void SpectrometerView::SetFocusMarkColor(const QColor& color)
{
    m_focusMarkColor = color;
    viewport()->update();
}

void SpectrometerView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsView::drawForeground(painter, rect);
    if (!m_keyboardFocus || !hasFocus() || !m_focusMarkColor.isValid())
        return;
    // A border along the view's edges, as on the tool bars' controls.
    painter->save();
    painter->resetTransform();
    painter->setPen(QPen(m_focusMarkColor, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    // And around the part of the graph that has the keys (the plot or an axis), which Tab moves
    // between: the arrow keys act on it.
    if (QGraphicsItem* focused = scene() ? scene()->focusItem() : nullptr) {
        const QRect part = mapFromScene(focused->sceneBoundingRect()).boundingRect();
        painter->drawRect(QRectF(part.intersected(viewport()->rect())).adjusted(1, 1, -1, -1));
    }
    painter->restore();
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
    if (m_insetGraph && !m_insetGraph->geometry().isEmpty()) {
        const QRectF share = InsetRect();
        if (!share.isEmpty())
            m_insetShare = share.size();
    }
    scene()->clear();
    m_recording = false;
    m_insetShown = false;
    // The place a document gave the inset is the old inset's; the next one starts at its page's
    // own place unless a document gives it another.
    m_insetPlaceKnown = false;
    m_insetDefaultPending = false;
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

void SpectrometerView::SetRecording(bool recording)
{
    m_recording = recording;
    // A Time run begins on the whole scale of the measurement shown, not on ranges fitted to an
    // earlier run; its axes then take in each new point as it comes.
    if (recording && m_pageType == SpectrometerTypes::TimePage && m_mainGraph && isVisible()) {
        if (SpectrometerPlotArea* area = m_mainGraph->GetPlotArea())
            area->ShowRecordingScale();
    }
    // So does the measurement of a Concentration run, whose live point would otherwise be
    // placed on axes fitted to what another caption showed; the concentrations keep their range.
    if (recording && m_pageType == SpectrometerTypes::ConcentrationPage && m_mainGraph &&
        isVisible()) {
        SpectrometerPlotArea* area = m_mainGraph->GetPlotArea();
        if (ZLinearAxis* y = area ? area->GetLeftAxis(0) : nullptr)
            area->ShowWholeScale(y, y->CurrentDataToken());
    }
    if (m_rowWidgets)
        m_rowWidgets->ApplyRecording(recording);
    if (m_legend)
        m_legend->update();
    // The graphs drew the newest reading as live. A run that kept nothing into them ends without
    // any change to their data, so nothing else would have them drawn again without that mark.
    if (!recording)
        viewport()->update();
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
        IPageController* controller = PageServices::Controller();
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
