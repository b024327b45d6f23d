// The multi-plot-area coordinates tool: its texts, life, entries, labels, subscriptions, tool
// operations and drawing.
#include "graph/tools/multi_plot_area_tool.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/nearest_data_point.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_value.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"

#include <QCursor>
#include <QSet>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Runs a vertical line with a draggable handle across several plot areas and keeps one entry, with
// a label, per data bundle drawn there. Refresh is the centre: it rebuilds the entries from the
// renderers, creates missing labels, asks the bundles for values at the cursor and updates the
// line from the handle. Answers come as events, so an entry is subscribed before it is asked and
// unsubscribed before it is deleted. The cursor is held twice, as an axis value in m_cursorValue
// and as the handle's pixel position, and the tool's own plot area's axis converts between them.
constexpr int kMultiToolLabelZ = 100;

// One id is enough to make a token count here, and the unit type plays no part.
bool MultiToolIsNullToken(const ZDataToken& token)
{
    return token.EUID().isNull() && token.DataSetID().isNull();
}

} // namespace

// --- Texts -----------------------------------------------------------------------------------

QString ZMultiPlotAreaCoordinatesToolUITextProvider::CreateToolText() const
{
    return QStringLiteral("ZMP Create Multi-Plot Area Coordinates Tool");
}

QString ZMultiPlotAreaCoordinatesToolUITextProvider::MoveToolText() const
{
    return QStringLiteral("ZMP Move multi plot area coordinates tool");
}

QString ZMultiPlotAreaCoordinatesToolUITextProvider::DeleteToolText() const
{
    return QStringLiteral("ZMP Delete multi plot area coordinates tool");
}

QString ZMultiPlotAreaCoordinatesToolUITextProvider::ReleaseMouseText() const
{
    return QStringLiteral("ZMP Release mouse of multi plot area coordinates tool");
}

// CreateBundleLabels gives this text to each new label as its undo text.
QString ZMultiPlotAreaCoordinatesToolUITextProvider::MoveLabelText() const
{
    return QStringLiteral("ZMP Move Multi-Plot Area Coordinates Tool Label");
}

QString ZMultiPlotAreaCoordinatesToolUITextProvider::StepUpText() const
{
    return QStringLiteral("ZMP Move Multi-Plot Area tool step up");
}

QString ZMultiPlotAreaCoordinatesToolUITextProvider::StepDownText() const
{
    return QStringLiteral("ZMP Move Multi-Plot Area tool step down");
}

// --- Life ------------------------------------------------------------------------------------

ZSpanMultiplePlotAreaTool::ZSpanMultiplePlotAreaTool(QGraphicsWidget* owner,
                                                     const QList<ZPlotArea*>& plotAreas)
    : ZRestrictedMoveTool(owner, plotAreas.value(0)), m_plotAreas(plotAreas), m_owner(owner)
{
    // The first plot area becomes the tool's own, whose axis turns handle pixels into values. For
    // an empty list value(0) would hand the base a null pointer.
    Q_ASSERT(!plotAreas.isEmpty());
    setParentItem(owner);
    // There are no entries yet, so the own plot area gives the width.
    UpdateDataAreaRect();
    const QRectF ownerRect = owner ? owner->geometry() : QRectF();
    m_handleRow = int(ownerRect.top() + ownerRect.height() - HandleRowOffset);
    // Covering the whole owner from (0, 0) makes the tool's coordinates the same as the owner's.
    if (OwnPlotArea())
        setGeometry(QRectF(QPointF(0, 0), owner ? owner->size() : QSizeF()));

    ZAttachableAnnotation* annotation = m_annotation;
    ZSmartToolBox* handle = annotation->MainBox();
    annotation->showBox = true;
    handle->SetShown(true);
    handle->SetShape(ZSmartToolBox::CalloutShape);
    handle->SetDrawBorder(false);
    // The handle slides along x only; its y stays on m_handleRow, just above the owner's bottom
    // edge by HandleRowOffset.
    handle->SetAllowAxisMovementX(true);
    handle->SetAllowAxisMovementY(false);
    handle->SetTextMargins(4, 1);
    handle->SetTextColor(Qt::black);
    handle->SetWidthFollowsText(true, HandleMinimumWidth);
    handle->setCursor(Qt::SplitHCursor);
    handle->setPos(handle->pos().x(), m_handleRow);
    // Qt accepts a scene event filter only between two items of the same scene, so the filter is
    // skipped while either has none.
    if (scene() && handle->scene() == scene())
        handle->installSceneEventFilter(this);
    for (ZPlotArea* plotArea : m_plotAreas)
        WatchDataArea(plotArea);

    annotation->MoveBy(0, QPointF());
    // Subscribing comes after the set-up above, so a move event raised by the first placement does
    // not reach OnHandleMoved.
    SubscribeHandle(true);
    annotation->UnitChanged.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnAxisChanged);
    annotation->KeepBoxInDisplayArea();
    setAcceptHoverEvents(true);
    // Without this flag Qt would not give the item keyboard focus.
    setFlag(ItemIsFocusable, true);
}

ZSpanMultiplePlotAreaTool::~ZSpanMultiplePlotAreaTool()
{
    // The events are cut first, while the entries are still whole, so no bundle can call into a
    // half-destroyed tool.
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        SubscribeBundle(entry, false);
    SubscribeHandle(false);
    // The map is emptied before the labels are deleted, and each label loses its owner first. A
    // call to OnSmartToolDestroyed during the deletes would thus find no entry to touch.
    const EntryMap entries = m_entries;
    m_entries.clear();
    for (ZMultiPlotAreaBundleEntry* entry : entries) {
        if (ZAttachableAnnotation* label = entry->label) {
            label->SetOwner(nullptr);
            delete label;
        }
        delete entry;
    }
}

// --- Small helpers ---------------------------------------------------------------------------

ZSmartToolBox* ZSpanMultiplePlotAreaTool::Handle() const
{
    return m_annotation ? m_annotation->MainBox() : nullptr;
}

// The point is in the coordinates of the handle's parent; without a handle it is (0, 0).
QPointF ZSpanMultiplePlotAreaTool::HandleCentre() const
{
    const ZSmartToolBox* handle = Handle();
    return handle ? handle->geometry().center() : QPointF();
}

// Turns a centre into the top left corner that setPos needs: a handle of 80 by 20 centred on (300,
// 400) goes to (260, 390). The line and the cursor value are not brought up to date here; callers
// do that with UpdateLine or UpdateFromHandle.
void ZSpanMultiplePlotAreaTool::CentreHandleOn(const QPointF& centre)
{
    ZSmartToolBox* handle = Handle();
    if (!handle)
        return;
    const QSizeF size = handle->size();
    handle->setPos(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    handle->update();
    update();
    if (m_annotation)
        m_annotation->MoveBy(0, QPointF());
}

// The rectangle reaches LineHitBand to either side of the line, from the top of the tool down to
// the handle, so that the handle itself is not part of it. Without a handle its height is 0.
QRectF ZSpanMultiplePlotAreaTool::LineHitRect() const
{
    const ZSmartToolBox* handle = Handle();
    const double top = handle ? handle->geometry().top() : 0.0;
    return QRectF(QPointF(m_line.x1() - LineHitBand, 0),
                  QPointF(m_line.x1() + LineHitBand, top));
}

// SetInService sets the suspended flag that is read here. A tool that has lost its annotation
// counts as hidden as well.
bool ZSpanMultiplePlotAreaTool::IsToolHidden() const
{
    return !m_annotation || m_annotation->IsSuspended();
}

void ZSpanMultiplePlotAreaTool::RefreshUnlessHidden()
{
    if (!IsToolHidden())
        Refresh();
}

ZPlotArea* ZSpanMultiplePlotAreaTool::OwnPlotArea() const
{
    return GetPlotArea();
}

ZLinearAxis* ZSpanMultiplePlotAreaTool::OwnXAxis() const
{
    ZPlotArea* plotArea = OwnPlotArea();
    return plotArea ? plotArea->GetIndependentAxis() : nullptr;
}

// The pixel counts from the left edge of the data area, so callers subtract DataAreaLeft() from a
// handle position. The 0.0 for a missing axis looks the same as a real value of 0.
double ZSpanMultiplePlotAreaTool::OwnValueAt(double pixel) const
{
    ZLinearAxis* axis = OwnXAxis();
    return axis ? axis->PixelToValue(pixel) : 0.0;
}

// The inverse of OwnValueAt: the result counts from the data area's left edge, and callers add
// DataAreaLeft() to place the handle.
double ZSpanMultiplePlotAreaTool::OwnPixelOf(double value) const
{
    ZLinearAxis* axis = OwnXAxis();
    return axis ? axis->ValueToPixel(value) : 0.0;
}

ZMultiPlotAreaBundleEntry* ZSpanMultiplePlotAreaTool::Entry(ZData::IDataBundle2D* bundle) const
{
    return m_entries.value(bundle, nullptr);
}

QPointF ZSpanMultiplePlotAreaTool::DataAreaOrigin(const ZMultiPlotAreaBundleEntry& entry) const
{
    ZPlotArea* plotArea = entry.plotArea;
    if (!plotArea || !plotArea->DataAreaWidget())
        return QPointF();
    return plotArea->DataAreaWidget()->pos();
}

bool ZSpanMultiplePlotAreaTool::ReadPixelPoint(const ZMultiPlotAreaBundleEntry& entry, int index,
                                               QPointF& pixel) const
{
    // Both axes are required even though y may turn out to be missing.
    ZTwoDimensionDataRender* renderer = entry.renderer;
    if (!renderer || !renderer->GetXAxis() || !renderer->GetYAxis() || !entry.bundle)
        return false;
    ZDataValue x;
    ZDataValue y;
    // GetPoint answers 0 for success. A point needs a valid x, while an invalid y gives pixel 0
    // and still counts as read.
    if (entry.bundle->GetPoint(index, x, y) != 0 || !x.IsValid())
        return false;
    pixel = QPointF(renderer->GetXAxis()->ValueToPixel(x.ToDouble()),
                    y.IsValid() ? renderer->GetYAxis()->ValueToPixel(y.ToDouble()) : 0.0);
    return true;
}

// --- Entries and labels ----------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::UpdateDataAreaRect()
{
    // An owner that does not offer the margins leaves the rectangle as it was.
    auto* bounds = dynamic_cast<IDataAreaBoundsOwner*>(m_owner.data());
    if (!bounds || !m_owner)
        return;
    const double left = bounds->DataAreaLeftMargin();
    const double right = bounds->DataAreaRightMargin();
    const double height = m_owner->size().height();
    if (m_entries.isEmpty()) {
        // Until entries exist the own plot area gives the width.
        if (ZPlotArea* own = OwnPlotArea())
            m_dataAreaRect = QRectF(left, 0, own->size().width() - right - left, height);
        return;
    }
    // Each entry with a plot area overwrites the rectangle, so the last one decides the width.
    // Margins of 60 and 20 in a plot area 500 wide give a rectangle from 60 with width 420.
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries) {
        ZPlotArea* plotArea = entry->plotArea ? entry->plotArea.data() : OwnPlotArea();
        if (plotArea)
            m_dataAreaRect = QRectF(left, 0, plotArea->size().width() - right - left, height);
    }
}

// Brings the entries in line with the bundles now drawn: new bundles get an entry, known ones keep
// theirs with its label and state, and vanished ones are deleted. Labels are not made here, so
// CreateBundleLabels has to follow.
void ZSpanMultiplePlotAreaTool::RebuildBundleEntries()
{
    m_results.clear();
    QSet<ZData::IDataBundle2D*> present;
    for (ZPlotArea* plotArea : m_plotAreas) {
        if (!plotArea)
            continue;
        ZPlotArea::RendererLists lists;
        plotArea->CollectRendererLists(lists);
        for (const auto& list : lists) {
            for (const ZTwoDimensionDataRendererInputDefinition& definition : list) {
                auto* bundle = dynamic_cast<ZData::IDataBundle2D*>(definition.bundle);
                if (!bundle || MultiToolIsNullToken(definition.dependentToken))
                    continue;
                // Noted before the check for a known bundle, or the sweep at the end would delete
                // the entries that already exist.
                present.insert(bundle);
                // A bundle drawn by two renderers gets one entry, with the renderer that was met
                // first.
                if (m_entries.contains(bundle))
                    continue;
                auto* entry = new ZMultiPlotAreaBundleEntry;
                entry->bundle = bundle;
                entry->renderer = definition.renderer;
                if (definition.renderer)
                    entry->name = definition.renderer->GetDependentName();
                m_entries.insert(bundle, entry);
                SubscribeBundle(entry, true);
            }
        }
    }
    // The sweep walks a copy because DeleteEntry removes from m_entries.
    const EntryMap entries = m_entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!present.contains(it.key()))
            DeleteEntry(it.value());
    }
}

// The order matters: unsubscribing and both removals read entry->bundle, so the entry itself goes
// last. The bundle must still be alive, since SubscribeBundle calls it.
void ZSpanMultiplePlotAreaTool::DeleteEntry(ZMultiPlotAreaBundleEntry* entry)
{
    SubscribeBundle(entry, false);
    m_entries.remove(entry->bundle);
    m_results.remove(entry->bundle);
    if (ZAttachableAnnotation* label = entry->label) {
        SubscribeLabel(entry, false);
        label->SetOwner(nullptr);
        delete label;
    }
    delete entry;
}

// Looks for a definition with the entry's renderer whose input 1 has the same two ids as the
// entry's bundle. Comparing ids as well as the renderer tells apart several bundles drawn by one
// renderer. Null means that no plot area of the tool shows it.
ZPlotArea* ZSpanMultiplePlotAreaTool::FindPlotAreaOfRenderer(
    const ZMultiPlotAreaBundleEntry& entry) const
{
    ZDataToken wanted;
    entry.bundle->GetInputDataToken(wanted, 1);
    for (ZPlotArea* plotArea : m_plotAreas) {
        if (!plotArea)
            continue;
        ZPlotArea::RendererLists lists;
        plotArea->CollectRendererLists(lists);
        for (const auto& list : lists) {
            for (const ZTwoDimensionDataRendererInputDefinition& definition : list) {
                if (definition.renderer != entry.renderer || !definition.bundle)
                    continue;
                ZDataToken token;
                definition.bundle->GetInputDataToken(token, 1);
                if (token.EUID() == wanted.EUID() && token.DataSetID() == wanted.DataSetID())
                    return plotArea;
            }
        }
    }
    return nullptr;
}

// Gives a label to entries that have none, so repeated calls are harmless to existing labels. The
// value x is where the first interpolation is asked for.
void ZSpanMultiplePlotAreaTool::CreateBundleLabels(double x)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label)
            continue;
        ZPlotArea* plotArea = FindPlotAreaOfRenderer(*entry);
        // Stored even when null: UpdateDataAreaRect then falls back on the own plot area, and the
        // entry is tried again at the next call because it still has no label.
        entry->plotArea = plotArea;
        if (!plotArea)
            continue;
        auto* label = new ZAttachableAnnotation(plotArea->DataAreaWidget(), plotArea,
                                                QSizeF(100, 100), QPointF(100, 100),
                                                QPointF(0, 0));
        ZSmartToolBox* box = label->MainBox();
        box->SetWidthFollowsText(true, 0.0);
        // From here on the label knows the tool, so whoever deletes the label must first set its
        // owner to null, as DeleteEntry does.
        label->SetOwner(this);
        box->setZValue(kMultiToolLabelZ);
        label->SetUndoText(MoveLabelText());
        label->showBox = true;
        box->SetShown(true);
        // The line and the anchor are switched off in the annotation's flags and in the items
        // themselves, which leaves just the box.
        label->showLine = false;
        label->Line()->SetShown(false);
        label->Line()->setVisible(false);
        label->showAnchor = false;
        label->AnchorBox()->SetShown(false);
        label->AnchorBox()->setVisible(false);
        box->SetFillOpacities(254, 254);
        box->SetFillColors(m_fillColor, m_fillColor);
        const QColor colour = entry->renderer ? entry->renderer->GetEffectiveColor() : Qt::black;
        // The active and inactive borders share the renderer's colour, so the label keeps matching
        // its curve whether focused or not.
        box->SetActiveBorderColor(colour);
        box->SetInactiveBorderColor(colour);
        box->SetDrawBorder(true);
        box->SetShowText(true);
        label->keepBoxOnScreen = true;
        label->ignoreAxesChanges = false;
        box->SetBoxSize(QSizeF(60, 25));
        box->resize(60, 25);
        box->UpdateBorderLines();
        entry->label = label;
        // Must follow the assignment above, because SubscribeLabel does nothing while entry->label
        // is null.
        SubscribeLabel(entry, true);
        label->MoveBy(0, QPointF());
        // The box starts hidden because no value is known yet; the request below asks for it.
        box->setVisible(false);
        OnLabelCreated(entry);
        RequestValueAt(entry, x, ZMultiPlotAreaBundleEntry::PlaceLabel);
    }
}

void ZSpanMultiplePlotAreaTool::RequestValueAt(ZMultiPlotAreaBundleEntry* entry, double x,
                                               int pendingKind)
{
    // Set before the request so that the kind is already there if the answer comes at once. There
    // is one slot per entry, so a second request replaces the kind of one still waiting.
    entry->pendingKind = pendingKind;
    entry->bundle->RequestInterpolation(1, ZDataValue(x), 1);
}

// The order is fixed: entries must exist before labels can be made, and labels are made before the
// values to place them are asked for. UpdateFromHandle comes last and may replace m_cursorValue.
void ZSpanMultiplePlotAreaTool::Refresh()
{
    UpdateDataAreaRect();
    RebuildBundleEntries();
    double x = m_cursorValue;
    // A cursor value of 0.0 is taken as not set, and the handle's position is used. With the
    // handle centred at 350 and the data area starting at 50, that is the value at pixel 300.
    if (x == 0.0)
        x = OwnValueAt(HandleCentre().x() - DataAreaLeft());
    CreateBundleLabels(x);
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        RequestValueAt(entry, x, ZMultiPlotAreaBundleEntry::PlaceLabel);
    UpdateFromHandle();
}

void ZSpanMultiplePlotAreaTool::PlaceAtStart()
{
    RebuildBundleEntries();
    ZSmartToolBox* handle = Handle();
    if (!handle)
        return;
    if (m_entries.isEmpty()) {
        const double x = OwnValueAt(200);
        handle->resize(handle->size().width(), 40);
        CentreHandleOn(QPointF(DataAreaLeft() + 200, m_handleRow));
        OnCursorValueChanged(x);
        UpdateFromHandle();
        UpdateLine();
        return;
    }
    ZMultiPlotAreaBundleEntry* first = m_entries.first();
    const double x = first->renderer && first->renderer->GetXAxis()
                         ? first->renderer->GetXAxis()->PixelToValue(200)
                         : OwnValueAt(200);
    m_highlight = true;
    CreateBundleLabels(x);
    OnCursorValueChanged(x);
    // Adding half the height puts the handle's top on the row: row 400 and height 20 give centre
    // 410 and top 400.
    CentreHandleOn(QPointF(DataAreaLeft() + OwnPixelOf(x), m_handleRow + handle->size().height() / 2));
    // The full count is set before the first search starts, so an answer that comes during the
    // loop cannot bring it to zero too early. Entries out of range are taken off again: three
    // entries with one outside leave 2.
    m_outstandingSearches = m_entries.size();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (IsInsideBundleRange(entry->bundle, HandleCentre().x() - DataAreaLeft())) {
            entry->visible = true;
            StartSearchAtLabel(entry);
        } else {
            entry->visible = false;
            --m_outstandingSearches;
        }
    }
}

// --- Subscriptions ---------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::SubscribeBundle(ZMultiPlotAreaBundleEntry* entry, bool subscribe)
{
    // The data set and the measurement behind input 1 may be missing, and their events are then
    // left out. Adding and removing must name the same events, or a handler would outlive its
    // entry.
    ZData::IDataBundle2D* bundle = entry->bundle;
    ZData::IDataInfo* info = bundle->GetInputDataSet(1);
    auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(bundle->GetInputSource(1));
    if (subscribe) {
        if (info)
            info->DataSymbolChanged.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnSymbolChanged);
        bundle->InputDataSetDeleted.AddDelegate(this,
                                                &ZSpanMultiplePlotAreaTool::OnInputDataSetDeleted);
        bundle->InputDataSetChanged.AddDelegate(this,
                                                &ZSpanMultiplePlotAreaTool::OnInputDataSetChanged);
        bundle->InterpolatedValuesResult.AddDelegate(
            this, &ZSpanMultiplePlotAreaTool::OnInterpolatedValues);
        bundle->BundleDataChanged.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnBundleDataChanged);
        if (measurement)
            measurement->DataSetAdded.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnDataSetAdded);
        return;
    }
    if (info)
        info->DataSymbolChanged.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnSymbolChanged);
    bundle->InputDataSetDeleted.RemoveDelegate(this,
                                               &ZSpanMultiplePlotAreaTool::OnInputDataSetDeleted);
    bundle->InputDataSetChanged.RemoveDelegate(this,
                                               &ZSpanMultiplePlotAreaTool::OnInputDataSetChanged);
    bundle->InterpolatedValuesResult.RemoveDelegate(this,
                                                    &ZSpanMultiplePlotAreaTool::OnInterpolatedValues);
    bundle->BundleDataChanged.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnBundleDataChanged);
    // This handler is not added above, but a search may still be open, and its answer must not
    // reach the tool after the entry has gone.
    bundle->FindNearestPoint.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnNearestPointFound);
    if (measurement)
        measurement->DataSetAdded.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnDataSetAdded);
}

void ZSpanMultiplePlotAreaTool::SubscribeLabel(ZMultiPlotAreaBundleEntry* entry, bool subscribe)
{
    // An entry without a label is passed over, so callers may run through all entries without
    // checking.
    ZAttachableAnnotation* label = entry->label;
    if (!label)
        return;
    if (subscribe) {
        label->AxesRescaled.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnLabelAxisScaleChanged);
        label->AxesTranslated.AddDelegate(this,
                                          &ZSpanMultiplePlotAreaTool::OnLabelAxisOriginChanged);
    } else {
        label->AxesRescaled.RemoveDelegate(this,
                                           &ZSpanMultiplePlotAreaTool::OnLabelAxisScaleChanged);
        label->AxesTranslated.RemoveDelegate(this,
                                             &ZSpanMultiplePlotAreaTool::OnLabelAxisOriginChanged);
    }
}

void ZSpanMultiplePlotAreaTool::SubscribeHandle(bool subscribe)
{
    ZSmartToolBox* handle = Handle();
    // The flag keeps a repeated call from adding the handlers twice. Without a handle it stays
    // unchanged.
    if (!handle || subscribe == m_handleSubscribed)
        return;
    m_handleSubscribed = subscribe;
    if (subscribe) {
        handle->BoxMovedBy.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandleMoved);
        handle->BoxMousePressed.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandlePressed);
        handle->BoxFocusChanged.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandleFocusChanged);
        handle->BoxMouseReleased.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandleReleased);
        return;
    }
    handle->BoxMovedBy.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandleMoved);
    handle->BoxMousePressed.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandlePressed);
    handle->BoxFocusChanged.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandleFocusChanged);
    handle->BoxMouseReleased.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnHandleReleased);
}

// --- Tool operations -------------------------------------------------------------------------

bool ZSpanMultiplePlotAreaTool::OwnsItem(QGraphicsItem* item)
{
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label && entry->label->OwnsItem(item))
            return true;
    }
    return ZRestrictedMoveTool::OwnsItem(item);
}

void ZSpanMultiplePlotAreaTool::SetFont(const QFont& font)
{
    // Storing the font changes no text by itself, so the present values are sent again through the
    // hooks that report them. The font must be set first.
    m_font = font;
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        OnLabelValueChanged(entry, entry->yValue);
    OnCursorValueChanged(m_cursorValue);
}

void ZSpanMultiplePlotAreaTool::Hide()
{
    SetInService(false);
}

void ZSpanMultiplePlotAreaTool::Show()
{
    SetInService(true);
}

// Hidden, the tool keeps its entries but listens to nothing; shown, every label comes back
// whatever its entry's visibility.
void ZSpanMultiplePlotAreaTool::SetInService(bool shown)
{
    setVisible(shown);
    SetShown(shown);
    if (m_annotation) {
        // IsToolHidden reads this flag, so from here on Refresh is held back in the data and plot
        // area notifications.
        m_annotation->SetSuspended(!shown);
        if (ZSmartToolBox* handle = Handle()) {
            handle->SetSuspended(!shown);
            handle->setVisible(shown);
        }
        m_annotation->AnchorBox()->SetSuspended(!shown);
        m_annotation->Line()->SetSuspended(!shown);
    }
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        SubscribeBundle(entry, shown);
        SubscribeLabel(entry, shown);
        if (entry->label && entry->label->MainBox())
            entry->label->MainBox()->setVisible(shown);
    }
    SubscribeHandle(shown);
    update();
}

// The tool spans data from several sources, so hiding one of them does not hide the tool; it
// refreshes, and RebuildBundleEntries drops what is no longer drawn.
void ZSpanMultiplePlotAreaTool::HideForData(const ZDataToken&)
{
    RefreshUnlessHidden();
}

void ZSpanMultiplePlotAreaTool::ShowForData(const ZDataToken& token)
{
    if (IsToolHidden() || MultiToolIsNullToken(token))
        return;
    Refresh();
}

void ZSpanMultiplePlotAreaTool::WatchDataArea(ZPlotArea* plotArea)
{
    QGraphicsWidget* area = plotArea ? plotArea->DataAreaWidget() : nullptr;
    // Both items must be in one scene for Qt to take the filter, and the list of watched areas
    // keeps it from being installed twice.
    if (area && scene() && area->scene() == scene() && !m_watchedAreas.contains(area)) {
        area->installSceneEventFilter(this);
        m_watchedAreas.append(area);
    }
}

void ZSpanMultiplePlotAreaTool::AddPlotArea(ZPlotArea* plotArea)
{
    // While hidden the call is ignored and the list of plot areas stays as it is.
    if (IsToolHidden())
        return;
    m_plotAreas.append(plotArea);
    WatchDataArea(plotArea);
    Refresh();
}

void ZSpanMultiplePlotAreaTool::RemovePlotArea(ZPlotArea* plotArea)
{
    if (IsToolHidden())
        return;
    UpdateDataAreaRect();
    // The area must leave the list before Refresh, which collects bundles from the listed areas
    // and deletes the entries that no longer turn up.
    m_plotAreas.removeAll(plotArea);
    Refresh();
    // Refresh asked at the value it started from, and UpdateFromHandle may have changed
    // m_cursorValue since, so the labels are asked for again at the present one.
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
}

void ZSpanMultiplePlotAreaTool::SetToolZValue(double z)
{
    setZValue(z);
    if (ZSmartToolBox* handle = Handle())
        handle->setZValue(z);
}

// Repeats the constructor's row calculation for the owner's new size. The handle keeps its x, and
// the line follows because it ends at the handle.
void ZSpanMultiplePlotAreaTool::UpdateHandleRow()
{
    ZSmartToolBox* handle = Handle();
    if (!m_owner || !handle)
        return;
    const QRectF ownerRect = m_owner->geometry();
    m_handleRow = int(ownerRect.top() + ownerRect.height() - HandleRowOffset);
    handle->setPos(handle->pos().x(), m_handleRow);
    UpdateLine();
    updateGeometry();
}

void ZSpanMultiplePlotAreaTool::NotifyAxisScaled(double, double)
{
    const double pixel = OwnPixelOf(m_cursorValue);
    // If scaling pushes the cursor value past the right edge, the handle is parked on that edge:
    // with a width of 500 and a value now at pixel 620 it goes to DataAreaLeft() + 500. Otherwise
    // it keeps its place, and Refresh reads a new value there unless the tool is snapped.
    if (pixel > m_dataAreaRect.width()) {
        CentreHandleOn(QPointF(DataAreaLeft() + m_dataAreaRect.width(), m_handleRow));
        UpdateLine();
    }
    Refresh();
}

bool ZSpanMultiplePlotAreaTool::IsOnPlotArea(ZPlotArea* plotArea) const
{
    return m_plotAreas.contains(plotArea);
}

void ZSpanMultiplePlotAreaTool::OnOtherToolFocused()
{
    // The base is called by name because SetFocused below changes the handle, the labels and the
    // highlight but does not pass the state on.
    ZSmartToolBase::SetFocused(false);
    SetFocused(false);
}

void ZSpanMultiplePlotAreaTool::SetFocused(bool focused)
{
    if (ZSmartToolBox* handle = Handle())
        handle->SetFocused(focused);
    SetLabelsFocused(focused);
    // paint draws the line in black while this is set and in m_lineColor otherwise.
    m_highlight = focused;
    update();
}

void ZSpanMultiplePlotAreaTool::SetLabelsFocused(bool focused)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label && entry->label->MainBox())
            entry->label->MainBox()->SetFocused(focused);
    }
}

void ZSpanMultiplePlotAreaTool::SetLabelsText(const QString& text)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label && entry->label->MainBox())
            entry->label->MainBox()->SetText(text, m_font);
    }
}

void ZSpanMultiplePlotAreaTool::FocusHandle()
{
    if (ZSmartToolBox* handle = Handle()) {
        // Two separate things: setFocus sends Qt's key events to the handle, and SetFocused
        // changes the box's own state.
        handle->setFocus(Qt::OtherFocusReason);
        handle->SetFocused(true);
    }
}

void ZSpanMultiplePlotAreaTool::FitToParent()
{
    if (OwnPlotArea() && m_owner)
        setGeometry(QRectF(QPointF(0, 0), m_owner->size()));
}

void ZSpanMultiplePlotAreaTool::ShowPointsAtIndex(int index)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        ZDataValue x;
        ZDataValue y;
        // A bundle without a point at this index keeps its label where it is, so bundles of
        // different lengths can share one call.
        if (entry->bundle->GetPoint(index, x, y) != 0)
            continue;
        PlaceLabel(entry->bundle, x.ToDouble(), y.ToDouble());
        OnLabelValueChanged(entry, y.ToDouble());
    }
}

// Runs in two passes. Visible entries first take the exact point at their foundIndex, and the
// first of them with an x axis moves the handle there. The second pass asks for interpolated
// values for entries not snapped, and must come later because it reads the handle's new position.
void ZSpanMultiplePlotAreaTool::SnapToExactPoints()
{
    bool first = true;
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (!entry->visible)
            continue;
        ZDataValue x;
        ZDataValue y;
        if (entry->bundle->GetPoint(entry->foundIndex, x, y) != 0)
            continue;
        entry->yValue = y.ToDouble();
        OnLabelValueChanged(entry, entry->yValue);
        entry->snapped = true;
        if (first && entry->renderer && entry->renderer->GetXAxis()) {
            first = false;
            const ZSmartToolBox* handle = Handle();
            const double top = handle ? handle->geometry().top() : 0.0;
            // Half the height is added to the top because CentreHandleOn takes it off again, so
            // the handle moves in x only. An axis pixel of 240 with the data area starting at 50
            // gives centre x 290.
            CentreHandleOn(QPointF(DataAreaLeft() + entry->renderer->GetXAxis()->ValueToPixel(
                                                        x.ToDouble()),
                                   top + (handle ? handle->size().height() / 2 : 0.0)));
            UpdateLine();
        }
    }
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (!entry->snapped)
            RequestValueAt(entry, OwnValueAt(HandleCentre().x() - DataAreaLeft()),
                           ZMultiPlotAreaBundleEntry::PlaceLabel);
    }
}

void ZSpanMultiplePlotAreaTool::UpdateFromHandle()
{
    // Once snapped, the cursor value belongs to a data point and is not overwritten from the
    // handle, except during a drag with m_pointsFarApart unset. The line and the geometry are
    // updated in either case.
    if (!m_snapped || (!m_pointsFarApart && m_dragging)) {
        m_cursorValue = OwnValueAt(HandleCentre().x() - DataAreaLeft());
        OnCursorValueChanged(m_cursorValue);
    }
    UpdateLine();
    update();
    updateGeometry();
}

// The entry outlives its label: with the pointer cleared, the next CreateBundleLabels makes a new
// one.
void ZSpanMultiplePlotAreaTool::OnSmartToolDestroyed(ZAttachableAnnotation* annotation)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label == annotation)
            entry->label = nullptr;
    }
}

// --- Painting --------------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::paint(QPainter* painter, const QStyleOptionGraphicsItem*,
                                      QWidget*)
{
    const QColor colour = m_highlight ? QColor(Qt::black) : m_lineColor;
    QPen pen(colour, 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->setBrush(colour);
    painter->drawLine(m_line);
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (!entry->visible || !entry->label || !entry->plotArea)
            continue;
        // The point must lie strictly between the edges, so one exactly on the left or right edge
        // gets no marker. The label point is tested even when the marker point is drawn.
        if (!(m_dataAreaRect.left() < entry->labelPoint.x() &&
              entry->labelPoint.x() < m_dataAreaRect.right()))
            continue;
        // Saving and restoring keeps the marker's pens, brushes and antialiasing from reaching the
        // next entry.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(pen);
        // The stored points are in the plot area's coordinates and have to be mapped, since the
        // tool covers several areas.
        const QPointF c = mapFromItem(entry->plotArea,
                                      m_snapped ? entry->markerPoint : entry->labelPoint);
        const double cx = c.x();
        const double cy = c.y();
        // Draws the four corners of a 16 pixel square with a gap of 6 in the middle of each side.
        // Around (100, 100) the top side runs from 92 to 97 and from 103 to 108.
        const QLineF brackets[] = {
            {cx - 8, cy - 8, cx - 3, cy - 8}, {cx + 3, cy - 8, cx + 8, cy - 8},
            {cx + 8, cy - 8, cx + 8, cy - 3}, {cx + 8, cy + 3, cx + 8, cy + 8},
            {cx + 3, cy + 8, cx + 8, cy + 8}, {cx - 8, cy + 8, cx - 3, cy + 8},
            {cx - 8, cy + 3, cx - 8, cy + 8}, {cx - 8, cy - 3, cx - 8, cy - 8},
        };
        for (const QLineF& segment : brackets)
            painter->drawLine(segment);
        const QPen dotPen(Qt::black, 2);
        if (entry->snapped && entry->renderer) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(entry->renderer->GetEffectiveColor());
            // The cast puts the symbol on whole pixels: a centre of 100 gives 92.5, cut to 92, so
            // the 15 pixel symbol spans 92 to 107.
            const QRectF symbolRect(int(cx - 7.5), int(cy - 7.5), 15, 15);
            if (QSvgRenderer* symbol = entry->renderer->SymbolRenderer.Renderer())
                symbol->render(painter, symbolRect);
            painter->setPen(dotPen);
            painter->setBrush(Qt::black);
            // Drawn after the symbol so that the exact point stays visible on top; an interpolated
            // position gets a larger dot and no symbol.
            painter->drawEllipse(QPointF(cx, cy), 1, 1);
        } else {
            painter->setPen(dotPen);
            painter->setBrush(Qt::black);
            painter->drawEllipse(QPointF(cx, cy), 2, 2);
        }
        painter->restore();
    }
}
