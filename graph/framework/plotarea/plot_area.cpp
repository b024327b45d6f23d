// The plot area as a whole: construction and destruction, the layout of its data area and axes,
// its events (hover, focus, keys, the wheel zoom) and the highlights it paints over its
// children.
#include "graph/framework/plotarea/plot_area.h"

#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area_commands.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/arrow_head.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QDataStream>
#include <QFocusEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

namespace {

// Each plot area built with its parts takes the next number, starting at 0, and numbers are not
// reused. One built without parts draws none and keeps the default 0.
int g_plotAreaCounter = 0;

// Passes enough to settle axes whose extents change with their own geometry.
constexpr int MaximumLayoutPasses = 4;

} // namespace

const QString ZPlotAreaDragInfo::MimeFormat = QStringLiteral("ZPlotAreaDragInfo");

void ZPlotAreaDragInfo::ToMimeData(QMimeData& mime) const
{
    // The value goes out as a four-byte qint32 in the stream's default settings. FromMimeData
    // reads with the same defaults, so a change of stream settings must be made in both.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    mime.setData(MimeFormat, bytes);
}

bool ZPlotAreaDragInfo::FromMimeData(const QMimeData& mime)
{
    const QByteArray bytes = mime.data(MimeFormat);
    if (bytes.isEmpty())
        return false;
    QDataStream stream(bytes);
    qint32 read = 0;
    stream >> read;
    // A payload shorter than four bytes sets the status to a read error. Reading into a local
    // first keeps the record unchanged in that case.
    if (stream.status() != QDataStream::Ok)
        return false;
    value = read;
    return true;
}

// --- Construction ------------------------------------------------------------------------------

ZPlotArea::ZPlotArea(QGraphicsItem* parent, IPlotAreaOwner* owner, bool buildParts)
    : QGraphicsWidget(parent), m_dataArea(this), m_owner(owner)
{
    // Without parts the aggregator and the independent axis stay null, and the derived class has
    // to build what it needs.
    if (!buildParts)
        return;
    m_instanceNumber = g_plotAreaCounter++;
    m_independentSourceName = QStringLiteral("Uninitialized Independent Source");
    m_aggregator = std::make_unique<ZRenderSetAggregator>(this);

    auto* axis = new ZLinearAxis(this, this, this, true, true);
    axis->InitializeDataSelector();
    // The qualified name calls that class's version directly, past any override in the axis.
    axis->ZAxisAppearanceControl::SetFont(GetAppearanceFont());
    m_independentAxis = axis;
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->SetIndependentAxis(axis);
    axis->setVisible(true);

    // The derived constructor has not run yet, so virtual calls made from here, or by the owner in
    // answer to the request, reach this class's versions.
    if (LaysOutItself)
        LayoutDataArea();
    else if (m_owner)
        m_owner->RequestLayout(this);
    setAcceptHoverEvents(true);
}

ZPlotArea::ZPlotArea(QGraphicsItem* parent, IPlotAreaOwner* owner) : ZPlotArea(parent, owner, true)
{
}

ZPlotArea::~ZPlotArea()
{
    // The owner hears first, while the axes and render sets still exist.
    if (m_owner)
        m_owner->OnPlotAreaDestroyed(this);
    m_highlightRenderer = nullptr;
    while (!m_renderSets.isEmpty()) {
        // Each set leaves the list and loses its link back before it is deleted, so nothing that
        // runs during its destruction finds it here.
        ZRenderSet* set = m_renderSets.takeFirst();
        set->SetPlotArea(nullptr);
        delete set;
    }
    if (m_independentAxis) {
        m_independentAxis->SetAxisOwner(nullptr);
        delete m_independentAxis;
        m_independentAxis = nullptr;
    }
    m_referenceAxis = nullptr;
    m_currentDependentAxis = nullptr;
    for (QList<ZLinearAxis*>* column : {&m_leftAxes, &m_rightAxes}) {
        // The column is emptied before its axes are deleted, so a notice sent by a dying axis
        // meets an empty list and not half-deleted neighbours.
        const QList<ZLinearAxis*> axes = *column;
        column->clear();
        qDeleteAll(axes);
    }
    // Axes that undo commands took out stay hidden children; they go before the data area and
    // this object, which they may still tell of their going.
    const QList<QGraphicsItem*> children = childItems();
    for (QGraphicsItem* child : children) {
        // The cast passes over other children, above all the data area: it is a member, not a heap
        // object, and must not be deleted here.
        if (auto* axis = dynamic_cast<ZLinearAxis*>(child)) {
            axis->RemoveCustomer(this);
            delete axis;
        }
    }
    m_aggregator.reset();
}

QGraphicsWidget* ZPlotArea::DataAreaWidget() const
{
    return const_cast<ZPlotArea*>(this)->GetDataArea();
}

int ZPlotArea::GetInteractionMode() const
{
    return m_owner ? m_owner->GetInteractionMode() : 0;
}

// --- Hooks broadcast to the render sets --------------------------------------------------------

void ZPlotArea::NotifyAxisMeasurementChanged(ZLinearAxis* axis, const ZDataToken& token)
{
    if (m_owner)
        m_owner->OnAxisMeasurementChanged(this, axis, token);
}

int ZPlotArea::BroadcastHookA()
{
    for (ZRenderSet* set : m_renderSets)
        set->ForwardRendererHookA();
    return m_renderSets.size();
}

int ZPlotArea::BroadcastHookB()
{
    for (ZRenderSet* set : m_renderSets)
        set->ForwardRendererHookB();
    return m_renderSets.size();
}

// --- Layout ------------------------------------------------------------------------------------

int ZPlotArea::GetIndependentAxisExtent() const
{
    // The fraction is dropped, so an extent of 20.9 gives 20.
    return m_independentAxis ? int(m_independentAxis->GetExtent()) : 0;
}

namespace {

// The room a column of axes takes beside the data area.
int ColumnWidth(const QList<ZLinearAxis*>& column)
{
    // An empty column still takes 3 pixels. Two axes of extents 40 and 50 take 3 + 90 + 2 + 1 =
    // 96: margin, extents, gap to the data area and one space between the axes.
    int result = ZPlotArea::OuterMargin;
    if (column.isEmpty())
        return result;
    unsigned sum = 0;
    // The running sum is cut to a whole number at each step: 40.6 and 50.6 give 40, then 90, not
    // 91.
    for (const ZLinearAxis* axis : column)
        sum = unsigned(static_cast<long long>(axis->GetExtent() + sum));
    result += int(sum) + ZPlotArea::AxisGap;
    if (column.size() > 1)
        result += (column.size() - 1) * ZPlotArea::AxisSpacing;
    return result;
}

} // namespace

int ZPlotArea::GetLeftAxesWidth() const
{
    return ColumnWidth(m_leftAxes);
}

int ZPlotArea::GetRightAxesWidth() const
{
    return ColumnWidth(m_rightAxes);
}

QRectF ZPlotArea::ComputeDataAreaRect() const
{
    // For a widget of 400 by 300 at the origin with one left axis of extent 40, the left edge is 5
    // + 3 + 40 + 2 = 50 and, with no right axes, the right edge is 400 - 5 - 3 = 392. A shown
    // independent axis of extent 30 puts the bottom at 300 - (30 + 2 + 3) = 265, measured from the
    // widget edge without the border; otherwise it is 295.
    const QRectF widget = rect();
    const QRectF r = widget.adjusted(Border, Border, -Border, -Border);
    QRectF d = r;
    d.setLeft(r.left() + GetLeftAxesWidth());
    d.setRight(r.right() - GetRightAxesWidth());
    d.setBottom(r.top() + int(r.height()));
    if (m_independentAxis && GetShowIndependentAxis())
        d.setBottom(widget.bottom() - (m_independentAxis->GetExtent() + AxisGap + OuterMargin));
    return d;
}

void ZPlotArea::LayoutDataArea()
{
    // An axis whose extent changes as it is placed asks for a layout from inside this one: the
    // layout is run again afterwards instead of within.
    if (m_layingOut) {
        m_layoutAgain = true;
        return;
    }
    m_layingOut = true;
    // The bound ends the loop even if the extents never settle; a request made during the last
    // pass is dropped.
    for (int pass = 0; pass < MaximumLayoutPasses; ++pass) {
        m_layoutAgain = false;
        QRectF d = ComputeDataAreaRect();
        // The owner's margins replace the computed left and right edges only and count from the
        // widget edge, so they must already include any border. Top and bottom stay as computed.
        if (m_owner && !LaysOutItself) {
            double left = 0.0;
            double right = 0.0;
            m_owner->GetHorizontalMargins(&left, &right);
            d.setLeft(rect().left() + left);
            d.setRight(rect().right() - right);
        }
        if (ZDataArea* dataArea = GetDataArea())
            dataArea->setGeometry(d);
        PlaceAxes(d);
        if (!m_layoutAgain)
            break;
    }
    // Cleared before the hook runs, so that an override of OnLayoutChanged asking for a layout
    // gets a new run and not just the mark for another pass.
    m_layingOut = false;
    OnLayoutChanged();
}

void ZPlotArea::LayoutDataAreaWithMargins(double left, double right)
{
    const QRectF widget = rect();
    // No border at the sides, since the margins count from the widget edge: a width of 400 with
    // margins 60 and 20 gives a data area from 60 to 380.
    QRectF d = widget.adjusted(0.0, Border, 0.0, -Border);
    d.setLeft(widget.left() + left);
    d.setRight(widget.right() - right);
    if (m_independentAxis && GetShowIndependentAxis())
        d.setBottom(widget.bottom() - (m_independentAxis->GetExtent() + AxisGap + OuterMargin));
    if (ZDataArea* dataArea = GetDataArea())
        dataArea->setGeometry(d);
    PlaceAxes(d);
    OnLayoutChanged();
}

void ZPlotArea::PlaceAxes(const QRectF& dataRect)
{
    QRectF g = dataRect;
    // The left column grows outwards from the data area, index 0 being nearest. With the data area
    // starting at 100 and extents 40 and 30, the axes span 58 to 98 and 27 to 57.
    g.setRight(dataRect.left() - AxisGap);
    for (ZLinearAxis* axis : m_leftAxes) {
        g.setLeft(g.right() - axis->GetExtent());
        axis->setGeometry(g);
        // The move keeps the old width, which the next round replaces by setting the left edge
        // from that axis's own extent.
        g.moveRight(g.left() - AxisSpacing);
    }
    g = dataRect;
    g.setLeft(dataRect.right() + AxisGap);
    for (ZLinearAxis* axis : m_rightAxes) {
        g.setRight(g.left() + axis->GetExtent());
        axis->setGeometry(g);
        g.moveLeft(g.right() + AxisSpacing);
    }
    if (GetShowIndependentAxis() && m_independentAxis) {
        g = dataRect;
        g.setTop(dataRect.bottom() + AxisGap);
        g.setBottom(g.top() + m_independentAxis->GetExtent());
        m_independentAxis->setGeometry(g);
    }
    // The render sets come last because the data area and the axes must have their new geometry
    // first.
    for (ZRenderSet* set : m_renderSets)
        set->UpdateRendererGeometry();
}

void ZPlotArea::LayOutOrRequest()
{
    if (LaysOutItself)
        LayoutDataArea();
    else if (m_owner)
        m_owner->RequestLayout(this);
}

void ZPlotArea::SetIndependentAxis(ZLinearAxis* axis)
{
    // Null leaves the current axis in place and only lays out; DeleteIndependentAxis removes it. A
    // replaced axis is neither deleted nor hidden here, so the caller must keep track of it.
    if (axis) {
        m_independentAxis = axis;
        if (ZDataArea* dataArea = GetDataArea())
            dataArea->SetIndependentAxis(axis);
        axis->setVisible(true);
    }
    LayOutOrRequest();
}

void ZPlotArea::DeleteIndependentAxis()
{
    if (m_independentAxis) {
        // The data area lets go of the axis before it is deleted, so it is not left with a
        // dangling pointer.
        if (ZDataArea* dataArea = GetDataArea())
            dataArea->SetIndependentAxis(nullptr);
        delete m_independentAxis;
        m_independentAxis = nullptr;
    }
    LayOutOrRequest();
}

void ZPlotArea::SetShowIndependentAxis(bool show)
{
    if (show == m_showIndependentAxis)
        return;
    m_showIndependentAxis = show;
    if (m_independentAxis)
        m_independentAxis->setVisible(show);
    LayOutOrRequest();
}

void ZPlotArea::SetFont(const QFont& font)
{
    ZPlotAreaAppearanceControl::m_font = font;
    OnFontChanged();
}

void ZPlotArea::OnFontChanged()
{
    const QFont font = GetAppearanceFont();
    for (ZLinearAxis* axis : AllAxes())
        axis->ZAxisAppearanceControl::SetFont(font);
    for (ZRenderSet* set : m_renderSets)
        set->SetRendererFont(font);
    // Two base classes each hold a font. This copy follows the appearance font because the plot
    // area also serves as the render sets' appearance template.
    ZDataRenderBasicProperties::m_font = font;
    // The base version is named explicitly; an unqualified call would come back to this override
    // without end.
    ZDataRenderBasicProperties::OnFontChanged();
}

bool ZPlotArea::OnExtentGrew(ZLinearAxis*, double)
{
    // True tells the caller that the layout has already been done here; false means that at most
    // the owner was told.
    if (LaysOutItself) {
        LayoutDataArea();
        return true;
    }
    if (m_owner)
        m_owner->OnExtentGrew(this);
    return false;
}

bool ZPlotArea::OnExtentShrank(ZLinearAxis*, double)
{
    if (LaysOutItself) {
        LayoutDataArea();
        return true;
    }
    if (m_owner)
        m_owner->OnExtentShrank(this);
    return false;
}

// --- Events ------------------------------------------------------------------------------------

void ZPlotArea::moveEvent(QGraphicsSceneMoveEvent* event)
{
    QGraphicsWidget::moveEvent(event);
    // Laid out directly even when the owner decides the margins, since LayoutDataArea fetches
    // those itself.
    LayoutDataArea();
}

void ZPlotArea::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    LayoutDataArea();
}

void ZPlotArea::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    if (m_owner && m_owner->OnHoverChanged())
        update();
}

void ZPlotArea::hoverMoveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
}

void ZPlotArea::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    // The pointer is gone, so the marker at the nearest point goes too. The guarded pointer reads
    // null if the renderer was destroyed meanwhile.
    if (m_highlightRenderer)
        ClearHighlight(m_highlightRenderer);
    if (m_owner && m_owner->OnHoverChanged())
        update();
}

void ZPlotArea::focusInEvent(QFocusEvent* event)
{
    if (m_owner)
        m_owner->OnFocusChanged(this, true, event->reason());
    update();
}

void ZPlotArea::focusOutEvent(QFocusEvent* event)
{
    if (m_owner)
        m_owner->OnFocusChanged(this, false, event->reason());
    update();
}

void ZPlotArea::keyPressEvent(QKeyEvent* event)
{
    // Left unaccepted so that the scene can offer the key to the parent item.
    event->ignore();
    // The owner reacts to the key in its own interaction mode.
    if (m_owner)
        m_owner->GetInteractionMode();
}

void ZPlotArea::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

void ZPlotArea::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (GetToolMode() != 0)
        return;
    // Zoom by the turn's direction: a small turn from a fine-grained wheel counts too, and a
    // turn of 0 zooms nowhere.
    const int delta = event->delta();
    if (delta == 0)
        return;
    // With Alt held the zoom is about the middle of the plot area, otherwise about the pointer,
    // both in this item's coordinates.
    const QPointF centre = (event->modifiers() & Qt::AltModifier) ? rect().center() : event->pos();
    // The two factors are reciprocals, so one step in and one step out cancel. The size of the
    // turn plays no part.
    const double factor = delta > 0 ? 1.1 : 1.0 / 1.1;
    // Shift switches the first flag off and Ctrl the second; with neither key held both are on.
    ZUndoStack::Instance()->Push(new ZUndoPlotAreaMouseWheelZoom(
        this, !(event->modifiers() & Qt::ShiftModifier),
        !(event->modifiers() & Qt::ControlModifier), factor, centre));
    event->accept();
}

// --- Painting ----------------------------------------------------------------------------------

QColor ZPlotArea::HighlightColour(const char* name, int alpha)
{
    QColor colour{QLatin1String(name)};
    colour.setAlpha(alpha);
    return colour;
}

void ZPlotArea::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setBrush(Qt::NoBrush);
    // An inset of 3 keeps the frame inside the widget: its pen is 3 wide and reaches 1.5 beyond
    // the rectangle.
    const QRectF inner = rect().adjusted(3.0, 3.0, -3.0, -3.0);
    if (!m_owner || m_owner->GetInteractionMode() == 0)
        return;
    // Hovering takes precedence: this branch returns without painting the drop targets, even when
    // a highlighted axis suppresses the plot area's own highlight.
    if (m_hovered && m_owner->OnHoverChanged()) {
        if (!AnyAxisHighlighted()) {
            painter->fillRect(inner, HighlightColour("lightYellow", 128));
            painter->setPen(QPen(HighlightColour("darkRed", 128), 3.0, Qt::DotLine));
            painter->drawRect(inner);
        }
        return;
    }
    if (m_dropHighlightShown)
        PaintDropTargets(painter, inner);
}

void ZPlotArea::SetDropHighlightShown(bool shown)
{
    m_dropHighlightShown = shown;
    update();
}
