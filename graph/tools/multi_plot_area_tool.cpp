// The multi-plot-area coordinates tool: its entries, labels, searches, results and drawing.
#include "graph/tools/multi_plot_area_tool.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/nearest_data_point.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_value.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QSet>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

constexpr double kMultiToolTolerance = 1e-9;
constexpr double kMultiToolLineBand = 10.0;
constexpr int kMultiToolLabelZ = 100;

bool MultiToolIsNullToken(const ZDataToken& token)
{
    return token.EUID().isNull() && token.DataSetID().isNull();
}

bool MultiToolNonZero(const QPointF& point)
{
    return point.x() != 0.0 && point.y() != 0.0;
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
    Q_ASSERT(!plotAreas.isEmpty());
    setParentItem(owner);
    UpdateDataAreaRect();
    const QRectF ownerRect = owner ? owner->geometry() : QRectF();
    m_handleRow = int(ownerRect.top() + ownerRect.height() - HandleRowOffset);
    if (OwnPlotArea())
        setGeometry(QRectF(QPointF(0, 0), owner ? owner->size() : QSizeF()));

    ZAttachableAnnotation* annotation = m_annotation;
    ZSmartToolBox* handle = annotation->MainBox();
    annotation->showBox = true;
    handle->SetShown(true);
    handle->SetShape(ZSmartToolBox::CalloutShape);
    handle->SetDrawBorder(false);
    handle->SetAllowAxisMovementX(true);
    handle->SetAllowAxisMovementY(false);
    handle->SetTextMargins(4, 1);
    handle->SetTextColor(Qt::black);
    handle->SetWidthFollowsText(true, HandleMinimumWidth);
    handle->setCursor(Qt::SplitHCursor);
    handle->setPos(handle->pos().x(), m_handleRow);
    if (scene() && handle->scene() == scene())
        handle->installSceneEventFilter(this);
    for (ZPlotArea* plotArea : m_plotAreas)
        WatchDataArea(plotArea);

    annotation->MoveBy(0, QPointF());
    SubscribeHandle(true);
    annotation->UnitChanged.AddDelegate(this, &ZSpanMultiplePlotAreaTool::OnAxisChanged);
    annotation->KeepBoxInDisplayArea();
    setAcceptHoverEvents(true);
    setFlag(ItemIsFocusable, true);
}

ZSpanMultiplePlotAreaTool::~ZSpanMultiplePlotAreaTool()
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        SubscribeBundle(entry, false);
    SubscribeHandle(false);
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

QPointF ZSpanMultiplePlotAreaTool::HandleCentre() const
{
    const ZSmartToolBox* handle = Handle();
    return handle ? handle->geometry().center() : QPointF();
}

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

QRectF ZSpanMultiplePlotAreaTool::LineHitRect() const
{
    const ZSmartToolBox* handle = Handle();
    const double top = handle ? handle->geometry().top() : 0.0;
    return QRectF(QPointF(m_line.x1() - kMultiToolLineBand, 0),
                  QPointF(m_line.x1() + kMultiToolLineBand, top));
}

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

double ZSpanMultiplePlotAreaTool::OwnValueAt(double pixel) const
{
    ZLinearAxis* axis = OwnXAxis();
    return axis ? axis->PixelToValue(pixel) : 0.0;
}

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
    ZTwoDimensionDataRender* renderer = entry.renderer;
    if (!renderer || !renderer->GetXAxis() || !renderer->GetYAxis() || !entry.bundle)
        return false;
    ZDataValue x;
    ZDataValue y;
    if (entry.bundle->GetPoint(index, x, y) != 0 || !x.IsValid())
        return false;
    pixel = QPointF(renderer->GetXAxis()->ValueToPixel(x.ToDouble()),
                    y.IsValid() ? renderer->GetYAxis()->ValueToPixel(y.ToDouble()) : 0.0);
    return true;
}

// --- Entries and labels ----------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::UpdateDataAreaRect()
{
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
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries) {
        ZPlotArea* plotArea = entry->plotArea ? entry->plotArea.data() : OwnPlotArea();
        if (plotArea)
            m_dataAreaRect = QRectF(left, 0, plotArea->size().width() - right - left, height);
    }
}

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
                present.insert(bundle);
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
    const EntryMap entries = m_entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!present.contains(it.key()))
            DeleteEntry(it.value());
    }
}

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

void ZSpanMultiplePlotAreaTool::CreateBundleLabels(double x)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label)
            continue;
        ZPlotArea* plotArea = FindPlotAreaOfRenderer(*entry);
        entry->plotArea = plotArea;
        if (!plotArea)
            continue;
        auto* label = new ZAttachableAnnotation(plotArea->DataAreaWidget(), plotArea,
                                                QSizeF(100, 100), QPointF(100, 100),
                                                QPointF(0, 0));
        ZSmartToolBox* box = label->MainBox();
        box->SetWidthFollowsText(true, 0.0);
        label->SetOwner(this);
        box->setZValue(kMultiToolLabelZ);
        label->SetUndoText(MoveLabelText());
        label->showBox = true;
        box->SetShown(true);
        label->showLine = false;
        label->Line()->SetShown(false);
        label->Line()->setVisible(false);
        label->showAnchor = false;
        label->AnchorBox()->SetShown(false);
        label->AnchorBox()->setVisible(false);
        box->SetFillOpacities(254, 254);
        box->SetFillColors(m_fillColor, m_fillColor);
        const QColor colour = entry->renderer ? entry->renderer->GetEffectiveColor() : Qt::black;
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
        SubscribeLabel(entry, true);
        label->MoveBy(0, QPointF());
        box->setVisible(false);
        OnLabelCreated(entry);
        RequestValueAt(entry, x, ZMultiPlotAreaBundleEntry::PlaceLabel);
    }
}

void ZSpanMultiplePlotAreaTool::RequestValueAt(ZMultiPlotAreaBundleEntry* entry, double x,
                                               int pendingKind)
{
    entry->pendingKind = pendingKind;
    entry->bundle->RequestInterpolation(1, ZDataValue(x), 1);
}

void ZSpanMultiplePlotAreaTool::Refresh()
{
    UpdateDataAreaRect();
    RebuildBundleEntries();
    double x = m_cursorValue;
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
    CentreHandleOn(QPointF(DataAreaLeft() + OwnPixelOf(x), m_handleRow + handle->size().height() / 2));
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
    bundle->FindNearestPoint.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnNearestPointFound);
    if (measurement)
        measurement->DataSetAdded.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnDataSetAdded);
}

void ZSpanMultiplePlotAreaTool::SubscribeLabel(ZMultiPlotAreaBundleEntry* entry, bool subscribe)
{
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
    if (area && scene() && area->scene() == scene() && !m_watchedAreas.contains(area)) {
        area->installSceneEventFilter(this);
        m_watchedAreas.append(area);
    }
}

void ZSpanMultiplePlotAreaTool::AddPlotArea(ZPlotArea* plotArea)
{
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
    m_plotAreas.removeAll(plotArea);
    Refresh();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
}

void ZSpanMultiplePlotAreaTool::SetToolZValue(double z)
{
    setZValue(z);
    if (ZSmartToolBox* handle = Handle())
        handle->setZValue(z);
}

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
    ZSmartToolBase::SetFocused(false);
    SetFocused(false);
}

void ZSpanMultiplePlotAreaTool::SetFocused(bool focused)
{
    if (ZSmartToolBox* handle = Handle())
        handle->SetFocused(focused);
    SetLabelsFocused(focused);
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
        if (entry->bundle->GetPoint(index, x, y) != 0)
            continue;
        PlaceLabel(entry->bundle, x.ToDouble(), y.ToDouble());
        OnLabelValueChanged(entry, y.ToDouble());
    }
}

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
    if (!m_snapped || (!m_pointsFarApart && m_dragging)) {
        m_cursorValue = OwnValueAt(HandleCentre().x() - DataAreaLeft());
        OnCursorValueChanged(m_cursorValue);
    }
    UpdateLine();
    update();
    updateGeometry();
}

void ZSpanMultiplePlotAreaTool::OnSmartToolDestroyed(ZAttachableAnnotation* annotation)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (entry->label == annotation)
            entry->label = nullptr;
    }
}

// --- Searches and results --------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::StartSearchAtLabel(ZMultiPlotAreaBundleEntry* entry)
{
    entry->searchPoint = entry->labelPoint - DataAreaOrigin(*entry);
    entry->snapped = false;
    ZTwoDimensionDataRender* renderer = entry->renderer;
    if (!renderer || !renderer->GetXAxis() || !renderer->GetYAxis())
        return;
    ZLinearAxis* xAxis = renderer->GetXAxis();
    ZLinearAxis* yAxis = renderer->GetYAxis();
    const double xScale = xAxis->GetPixelsPerUnit();
    const double aspect = xScale != 0.0 ? yAxis->GetPixelsPerUnit() / xScale : 1.0;
    entry->bundle->FindNearestPoint.AddDelegate(this,
                                                &ZSpanMultiplePlotAreaTool::OnNearestPointFound);
    entry->bundle->StartNearestPointSearch(xAxis->PixelToValue(entry->searchPoint.x()),
                                           yAxis->PixelToValue(entry->searchPoint.y()), 1.0,
                                           aspect, false);
}

void ZSpanMultiplePlotAreaTool::StartSearchesFrom(double handleCentreX)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (IsInsideBundleRange(entry->bundle, handleCentreX - DataAreaLeft())) {
            entry->visible = true;
            StartSearchAtLabel(entry);
        } else {
            entry->visible = false;
            --m_outstandingSearches;
            OnCursorValueChanged(m_cursorValue);
        }
    }
}

void ZSpanMultiplePlotAreaTool::CheckPointSpacing()
{
    if (!m_snappingAllowed)
        return;
    m_pointsFarApart = true;
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries) {
        QPointF at;
        QPointF next;
        if (!ReadPixelPoint(*entry, entry->foundIndex, at) ||
            !ReadPixelPoint(*entry, entry->foundIndex + 1, next))
            continue;
        if (SnapDistance + 2 >= int(std::abs(next.x() - at.x()))) {
            m_pointsFarApart = false;
            return;
        }
    }
}

ZMultiPlotAreaBundleEntry* ZSpanMultiplePlotAreaTool::SetLabelPoint(
    ZData::IDataBundle2D* bundle, double x, double y, QPointF& pixel)
{
    ZMultiPlotAreaBundleEntry* entry = Entry(bundle);
    if (!entry || !entry->visible || !entry->renderer)
        return nullptr;
    ZLinearAxis* xAxis = entry->renderer->GetXAxis();
    ZLinearAxis* yAxis = entry->renderer->GetYAxis();
    if (!xAxis || !yAxis)
        return nullptr;
    pixel = QPointF(xAxis->ValueToPixel(x), yAxis->ValueToPixel(y));
    entry->labelPoint = pixel + DataAreaOrigin(*entry);
    return entry;
}

void ZSpanMultiplePlotAreaTool::MoveLabel(ZMultiPlotAreaBundleEntry* entry, const QPointF& pixel,
                                          double y)
{
    if (ZAttachableAnnotation* label = entry->label) {
        label->MainBox()->setPos(pixel.x() - 80, pixel.y() - 45);
        label->KeepBoxInDisplayArea();
    }
    entry->yValue = y;
    OnLabelValueChanged(entry, y);
}

void ZSpanMultiplePlotAreaTool::PlaceLabel(ZData::IDataBundle2D* bundle, double x, double y)
{
    QPointF pixel;
    ZMultiPlotAreaBundleEntry* entry = SetLabelPoint(bundle, x, y, pixel);
    if (!entry)
        return;
    if (m_snapped)
        entry->markerPoint = entry->labelPoint;
    MoveLabel(entry, pixel, y);
}

void ZSpanMultiplePlotAreaTool::PlaceLabelUnlessSnapped(ZData::IDataBundle2D* bundle, double x,
                                                        double y)
{
    QPointF pixel;
    ZMultiPlotAreaBundleEntry* entry = SetLabelPoint(bundle, x, y, pixel);
    // While a snap holds the cursor only dense points during a drag move the label.
    if (!entry || (m_snapped && !(!m_pointsFarApart && m_dragging)))
        return;
    entry->markerPoint = entry->labelPoint;
    MoveLabel(entry, pixel, y);
    OnCursorValueChanged(x);
}

void ZSpanMultiplePlotAreaTool::OnNearestPointFound(ZData::IDataBundle& bundle,
                                                    ZData::ZFindNearestPointEventArgs& args)
{
    ZMultiPlotAreaBundleEntry* entry = Entry(dynamic_cast<ZData::IDataBundle2D*>(&bundle));
    if (!entry)
        return;
    --m_outstandingSearches;
    bundle.FindNearestPoint.RemoveDelegate(this, &ZSpanMultiplePlotAreaTool::OnNearestPointFound);
    entry->foundIndex = args.Index;
    entry->foundX = args.PointX;
    entry->foundY = args.PointY;
    entry->currentIndex = args.Index;
    if (m_outstandingSearches <= 0 && m_outstandingInterpolations <= 0)
        ApplySearchResults();
}

void ZSpanMultiplePlotAreaTool::OnInterpolatedValues(ZData::IDataBundle& bundle,
                                                     ZData::ZInterpolatedValuesResultArgs& args)
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(&bundle);
    ZMultiPlotAreaBundleEntry* entry = Entry(points);
    if (!entry)
        return;
    if (entry->label && entry->label->MainBox())
        entry->label->MainBox()->setVisible(entry->visible);
    const double x = args.x.ToDouble();
    if (m_highlight || entry->pendingKind != ZMultiPlotAreaBundleEntry::CollectForBatch) {
        const int kind = entry->pendingKind;
        entry->pendingKind = ZMultiPlotAreaBundleEntry::CollectForBatch;
        for (const ZDataValue& value : args.values) {
            if (kind == ZMultiPlotAreaBundleEntry::PlaceUnlessSnapped)
                PlaceLabelUnlessSnapped(points, x, value.ToDouble());
            else if (kind != ZMultiPlotAreaBundleEntry::CollectForBatch)
                PlaceLabel(points, x, value.ToDouble());
        }
        if (kind != ZMultiPlotAreaBundleEntry::CollectForBatch)
            return;
    }
    --m_outstandingInterpolations;
    m_results.insert(points, std::make_shared<ZData::ZInterpolatedValuesResultArgs>(args));
    if (m_outstandingInterpolations <= 0 && m_outstandingSearches <= 0)
        ApplySearchResults();
}

void ZSpanMultiplePlotAreaTool::ApplySearchResults()
{
    if (m_pointsFarApart || m_releasePending) {
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            if (!entry->visible || !entry->renderer || !entry->renderer->GetXAxis() ||
                !entry->renderer->GetYAxis())
                continue;
            const QPointF found(entry->renderer->GetXAxis()->ValueToPixel(entry->foundX),
                                entry->renderer->GetYAxis()->ValueToPixel(entry->foundY));
            const QPointF search = entry->searchPoint;
            const int distance = int(std::sqrt(std::pow(search.x() - found.x(), 2) +
                                               std::pow(search.y() - found.y(), 2)));
            bool holds = false;
            if (MultiToolNonZero(entry->snapOrigin))
                holds = std::abs(search.x() - entry->snapOrigin.x()) < SnapDistance;
            if (!holds)
                entry->snapped = false;
            if (distance < SnapDistance) {
                m_snapped = true;
                entry->labelPoint = entry->markerPoint = found + DataAreaOrigin(*entry);
                SnapHandleToEntry(entry);
                entry->snapOrigin = search;
                OnCursorValueChanged(entry->foundX);
            } else if (!(m_snapped && holds)) {
                entry->snapped = false;
                entry->snapOrigin = search;
            }
        }
        m_outstandingInterpolations = m_entries.size();
        const double x = OwnValueAt(HandleCentre().x() - DataAreaLeft());
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            const double value = entry->renderer && entry->renderer->GetXAxis()
                                     ? entry->renderer->GetXAxis()->PixelToValue(
                                           HandleCentre().x() - DataAreaLeft())
                                     : x;
            RequestValueAt(entry, value, ZMultiPlotAreaBundleEntry::PlaceLabel);
        }
        bool anySnapped = false;
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            if (!entry->visible)
                continue;
            if (entry->snapped) {
                anySnapped = true;
                break;
            }
            entry->snapOrigin = QPointF();
        }
        if (!anySnapped)
            m_snapped = false;
    }
    const auto results = m_results;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        for (const ZDataValue& value : it.value()->values)
            PlaceLabelUnlessSnapped(it.key(), it.value()->x.ToDouble(), value.ToDouble());
    }
    update();
    updateGeometry();
    m_releasePending = false;
}

void ZSpanMultiplePlotAreaTool::SnapHandleToEntry(ZMultiPlotAreaBundleEntry* entry)
{
    if (!entry->visible || !entry->renderer || !entry->renderer->GetXAxis())
        return;
    ZSmartToolBox* handle = Handle();
    if (!handle)
        return;
    entry->snapped = true;
    const double pixel = entry->renderer->GetXAxis()->ValueToPixel(entry->foundX);
    const double left = entry->label ? DataAreaLeft() + pixel : pixel;
    handle->setPos(left - handle->size().width() / 2, handle->pos().y());
    handle->update();
    update();
    if (m_annotation)
        m_annotation->MoveBy(0, QPointF());
    UpdateLine();
}

bool ZSpanMultiplePlotAreaTool::IsInsideBundleRange(ZData::IDataBundle2D* bundle,
                                                    double pixel) const
{
    const ZMultiPlotAreaBundleEntry* entry = Entry(bundle);
    if (!entry || !entry->renderer || !entry->renderer->GetXAxis())
        return false;
    double a = 0.0;
    double b = 0.0;
    const int count = bundle->GetCount();
    ZDataValue x0;
    ZDataValue x1;
    ZDataValue y;
    if (count > 0 && bundle->GetPoint(0, x0, y) == 0 && bundle->GetPoint(count - 1, x1, y) == 0 &&
        x0.IsValid() && x1.IsValid()) {
        a = entry->renderer->GetXAxis()->ValueToPixel(x0.ToDouble());
        b = entry->renderer->GetXAxis()->ValueToPixel(x1.ToDouble());
    }
    return a < pixel && pixel < b;
}

// --- Bundle events ---------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::OnSymbolChanged(ZData::IDataInfo*,
                                                ZData::ZDataSymbolChangedEventArgs&)
{
    RefreshUnlessHidden();
}

void ZSpanMultiplePlotAreaTool::OnInputDataSetDeleted(ZData::IDataBundle&,
                                                      ZData::ZInputDataSetDeletedEventArgs&)
{
    if (IsToolHidden())
        return;
    Refresh();
    if (m_entries.isEmpty())
        Hide();
    else
        Show();
}

void ZSpanMultiplePlotAreaTool::OnInputDataSetChanged(ZData::IDataBundle&,
                                                      ZData::ZInputDataSetChangedEventArgs&)
{
    Refresh();
    if (m_entries.isEmpty())
        Hide();
    else
        Show();
}

void ZSpanMultiplePlotAreaTool::OnBundleDataChanged(ZData::IDataBundle&,
                                                    ZData::ZBundleDataChangedEventArgs&)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        ZDataValue x;
        ZDataValue y;
        const int count = entry->bundle->GetCount();
        if (count <= 0 || entry->bundle->GetPoint(count - 1, x, y) != 0)
            continue;
        ZSmartToolBox* box = entry->label ? entry->label->MainBox() : nullptr;
        const double last = x.ToDouble();
        if (last <= m_cursorValue + kMultiToolTolerance) {
            if (box)
                box->setVisible(false);
        } else if (box && !box->isVisible()) {
            box->setVisible(true);
            RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
            return;
        }
    }
}

void ZSpanMultiplePlotAreaTool::OnLabelAxisScaleChanged(int*)
{
    OnLabelAxesChanged(true);
}

void ZSpanMultiplePlotAreaTool::OnLabelAxisOriginChanged(int*)
{
    OnLabelAxesChanged(false);
}

void ZSpanMultiplePlotAreaTool::OnLabelAxesChanged(bool scaleChange)
{
    UpdateDataAreaRect();
    ZSmartToolBox* handle = Handle();
    ZPlotArea* own = OwnPlotArea();
    if (!handle)
        return;
    const QSizeF size = handle->size();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
        ZLinearAxis* entryAxis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
        const double p = scaleChange ? OwnPixelOf(m_cursorValue)
                                     : (entryAxis ? entryAxis->ValueToPixel(m_cursorValue) : 0.0);
        const double right = DataAreaLeft() + m_dataAreaRect.width();
        if (p - DataAreaLeft() > m_dataAreaRect.width() || p < 0) {
            const double edge = p < 0 ? DataAreaLeft() : right;
            const double x = own ? own->mapToParent(QPointF(edge, 0)).x() : edge;
            CentreHandleOn(QPointF(x, m_handleRow + size.height() / 2));
        } else {
            const double entryPixel = entryAxis ? entryAxis->ValueToPixel(m_cursorValue) : p;
            handle->setGeometry(DataAreaLeft() + entryPixel - size.width() / 2, m_handleRow,
                                size.width(), size.height());
        }
    }
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::OnAxisChanged(int*)
{
    for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
        if (!entry->renderer || !entry->renderer->GetXAxis())
            continue;
        m_cursorValue =
            entry->renderer->GetXAxis()->PixelToValue(HandleCentre().x() - DataAreaLeft());
        RequestValueAt(entry, m_cursorValue, ZMultiPlotAreaBundleEntry::PlaceLabel);
    }
    OnCursorValueChanged(m_cursorValue);
}

// --- Handle ----------------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::RecordDragStart()
{
    m_snappedBeforeDrag.clear();
    for (ZMultiPlotAreaBundleEntry* entry : m_entries)
        m_snappedBeforeDrag.insert(entry->bundle, entry->snapped);
    m_handleCentreBeforeDrag = HandleCentre();
}

void ZSpanMultiplePlotAreaTool::ClampHandleToDataArea(double x)
{
    const double y = HandleCentre().y();
    CentreHandleOn(QPointF(x < DataAreaLeft() ? DataAreaLeft() : m_dataAreaRect.right(), y));
}

void ZSpanMultiplePlotAreaTool::OnHandleMoved(unsigned int kind, QPointF)
{
    m_snapped = false;
    m_dragging = true;
    if (kind == ZSmartToolBox::UndoRedoStep || kind == ZSmartToolBox::ControlUndoRedoStep) {
        UpdateFromHandle();
        UpdateLine();
        return;
    }
    const double centre = HandleCentre().x();
    if (DataAreaLeft() < centre && centre < m_dataAreaRect.right()) {
        CheckPointSpacing();
        m_outstandingSearches = m_outstandingInterpolations = m_entries.size();
        if (m_pointsFarApart)
            StartSearchesFrom(centre);
        m_outstandingInterpolations = m_entries.size();
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            ZLinearAxis* axis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
            const double x = axis ? axis->PixelToValue(centre - DataAreaLeft()) : 0.0;
            entry->visible = IsInsideBundleRange(entry->bundle, centre - DataAreaLeft());
            RequestValueAt(entry, x, ZMultiPlotAreaBundleEntry::CollectForBatch);
        }
    }
    bool anyVisible = false;
    for (const ZMultiPlotAreaBundleEntry* entry : m_entries)
        anyVisible = anyVisible || entry->visible;
    if (!anyVisible) {
        m_cursorValue = OwnValueAt(centre - DataAreaLeft());
        OnCursorValueChanged(m_cursorValue);
    }
    UpdateLine();
    if (centre <= DataAreaLeft() || centre >= m_dataAreaRect.right()) {
        ClampHandleToDataArea(centre);
        UpdateLine();
    }
}

void ZSpanMultiplePlotAreaTool::OnHandlePressed(QGraphicsSceneMouseEvent*)
{
    RecordDragStart();
    m_highlight = true;
    update();
}

void ZSpanMultiplePlotAreaTool::OnHandleFocusChanged(QGraphicsWidget*)
{
    const bool focused = m_annotation && m_annotation->HasFocus();
    if (ZSmartToolBox* handle = Handle())
        handle->SetFocused(focused);
    ToolFocusChangedEventArgs args(OwnPlotArea(), focused, this);
    ToolFocusChanged.Raise(args);
}

void ZSpanMultiplePlotAreaTool::OnHandleReleased(bool& handled, ZMouseReleaseEventArgs& args)
{
    FinishDrag(args.PressPosition, args.ReleasePosition, &handled);
}

void ZSpanMultiplePlotAreaTool::UpdateLine()
{
    const double x = HandleCentre().x();
    if (x <= 0)
        return;
    const ZSmartToolBox* handle = Handle();
    m_line = QLineF(x, 0, x, handle ? handle->geometry().top() : 0.0);
    update();
}

void ZSpanMultiplePlotAreaTool::UpdateValueFromHandle()
{
    m_cursorValue = OwnValueAt(HandleCentre().x() - DataAreaLeft());
    OnCursorValueChanged(m_cursorValue);
}

// --- Mouse and keys --------------------------------------------------------------------------

void ZSpanMultiplePlotAreaTool::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const bool inside = LineHitRect().contains(event->pos());
    if (event->button() != Qt::RightButton)
        RecordDragStart();
    if (!inside) {
        m_highlight = false;
        event->ignore();
        update();
        return;
    }
    m_highlight = true;
    m_pressPosition = event->pos();
    if (event->button() != Qt::RightButton) {
        if (ZSmartToolBox* handle = Handle()) {
            handle->SetFocused(true);
            handle->setFocus(Qt::MouseFocusReason);
        }
    }
    ToolFocusChangedEventArgs args(OwnPlotArea(), true, this);
    ToolFocusChanged.Raise(args);
    if (event->button() == Qt::RightButton)
        OnLinePressed();
    event->accept();
    update();
}

void ZSpanMultiplePlotAreaTool::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    m_snapped = false;
    m_dragging = true;
    m_outstandingSearches = m_entries.size();
    const double centre = HandleCentre().x();
    if (!m_highlight) {
        UpdateLine();
        return;
    }
    const double x = event->pos().x();
    if (m_dataAreaRect.left() < x && x < m_dataAreaRect.right()) {
        UpdateDataAreaRect();
        CheckPointSpacing();
        m_outstandingSearches = m_outstandingInterpolations = m_entries.size();
        if (m_pointsFarApart)
            StartSearchesFrom(centre);
        m_outstandingInterpolations = m_entries.size();
        for (ZMultiPlotAreaBundleEntry* entry : m_entries) {
            ZLinearAxis* axis = entry->renderer ? entry->renderer->GetXAxis() : nullptr;
            const double value = axis ? axis->PixelToValue(x - DataAreaLeft()) : 0.0;
            entry->visible = IsInsideBundleRange(entry->bundle, centre - DataAreaLeft());
            RequestValueAt(entry, value, ZMultiPlotAreaBundleEntry::CollectForBatch);
            const ZSmartToolBox* handle = Handle();
            const double top = handle ? handle->geometry().top() : 0.0;
            const double height = handle ? handle->size().height() : 0.0;
            CentreHandleOn(QPointF(entry->label ? x : 0.0, top + height / 2));
            OnCursorValueChanged(value);
        }
        if (m_entries.isEmpty()) {
            const ZSmartToolBox* handle = Handle();
            CentreHandleOn(QPointF(x, handle ? handle->geometry().center().y() : 0.0));
            m_cursorValue = OwnValueAt(x - DataAreaLeft());
            OnCursorValueChanged(m_cursorValue);
        }
    } else {
        ClampHandleToDataArea(x);
    }
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    FinishDrag(m_pressPosition, event->pos(), nullptr);
    UpdateLine();
}

void ZSpanMultiplePlotAreaTool::FinishDrag(const QPointF& press, const QPointF& release,
                                           bool* handled)
{
    if (press == release)
        return;
    m_releasePending = true;
    if (handled)
        *handled = true;
    ZUndoStack::Instance()->Push(new ReleaseMouseUndoCommand(this, m_snappedBeforeDrag,
                                                             m_handleCentreBeforeDrag,
                                                             ReleaseMouseText()));
    m_dragging = false;
}

void ZSpanMultiplePlotAreaTool::keyReleaseEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        ZUndoStack::Instance()->Push(new StepDownUndoCommand(this, shift, StepDownText()));
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        ZUndoStack::Instance()->Push(new StepUpUndoCommand(this, shift, StepUpText()));
        break;
    default:
        break;
    }
}

bool ZSpanMultiplePlotAreaTool::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    if (watched == Handle()) {
        if (event->type() == QEvent::FocusIn)
            SetLabelsFocused(true);
        else if (event->type() == QEvent::FocusOut)
            SetLabelsFocused(false);
    }
    if (event->type() == QEvent::GraphicsSceneHoverMove) {
        for (ZPlotArea* plotArea : m_plotAreas) {
            if (!plotArea || watched != plotArea->DataAreaWidget())
                continue;
            const auto* hover = static_cast<QGraphicsSceneHoverEvent*>(event);
            const double x = mapFromScene(hover->scenePos()).x();
            QGraphicsWidget* area = plotArea->DataAreaWidget();
            if (std::abs(x - m_line.x1()) <= kMultiToolLineBand) {
                area->setCursor(Qt::SplitHCursor);
                return true;
            }
            area->setCursor(Qt::OpenHandCursor);
        }
    }
    return QGraphicsWidget::sceneEventFilter(watched, event);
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
        if (!(m_dataAreaRect.left() < entry->labelPoint.x() &&
              entry->labelPoint.x() < m_dataAreaRect.right()))
            continue;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(pen);
        const QPointF c = mapFromItem(entry->plotArea,
                                      m_snapped ? entry->markerPoint : entry->labelPoint);
        const double cx = c.x();
        const double cy = c.y();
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
            const QRectF symbolRect(int(cx - 7.5), int(cy - 7.5), 15, 15);
            if (QSvgRenderer* symbol = entry->renderer->SymbolRenderer.Renderer())
                symbol->render(painter, symbolRect);
            painter->setPen(dotPen);
            painter->setBrush(Qt::black);
            painter->drawEllipse(QPointF(cx, cy), 1, 1);
        } else {
            painter->setPen(dotPen);
            painter->setBrush(Qt::black);
            painter->drawEllipse(QPointF(cx, cy), 2, 2);
        }
        painter->restore();
    }
}
