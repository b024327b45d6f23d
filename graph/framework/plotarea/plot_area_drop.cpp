// Where a data column or an axis dragged over the plot area would go: the drop zones along the
// axes and the data area, the nearest one within reach, carrying out a data drop, and the
// painting of the zones while a drag is over the plot area.
#include "graph/framework/plotarea/plot_area.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/unit_conversion.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/arrow_head.h"
#include "graph/framework/render/render_set.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A vertical strip along x, a horizontal one along y.
QRectF VerticalStrip(double x, const QRectF& span)
{
    // The strip is centred on x and reaches DropStripHalfWidth to either side; with a half width
    // of 6, a strip at 100 would run from 94 to 106. It keeps the full height of the span.
    return QRectF(x - ZPlotArea::DropStripHalfWidth, span.top(),
                  2.0 * ZPlotArea::DropStripHalfWidth, span.height());
}

QRectF HorizontalStrip(double y, const QRectF& span)
{
    return QRectF(span.left(), y - ZPlotArea::DropStripHalfWidth, span.width(),
                  2.0 * ZPlotArea::DropStripHalfWidth);
}

// 0 inside the rectangle, else the squared distance to its nearest edge.
double SquaredDistance(const QPointF& point, const QRectF& rect)
{
    // At most one of the outer terms is positive, and the 0 wins when the point lies between the
    // edges. A point 3 left of the rectangle and 4 above it gives 9 + 16 = 25. The root is not
    // taken, since comparing squares gives the same order.
    const double dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
    const double dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
    return dx * dx + dy * dy;
}

// The axis shows data the dragged column can join: a known source in a unit of the same group.
bool AxisTakesToken(const ZLinearAxis* axis, const ZDataToken& token)
{
    // An axis without a bundle has nothing to join, and a token whose source is no longer live
    // cannot be plotted, so both are refused before units are compared.
    if (!axis->GetDataBundle() || !GraphDataServices().FindLiveDataSource(token.EUID()))
        return false;
    ZUnitConversion conversion;
    // The axis's unit is set first because SetToUnit reports whether a conversion from it is
    // possible.
    conversion.SetFromUnit(axis->GetAdapterUnitType());
    return conversion.SetToUnit(token.UnitType()) == ZUnitConversion::Ready;
}

} // namespace

void ZPlotArea::ResetDropTarget()
{
    // The target and the zones are cleared together, since the painter reads both and would
    // otherwise mix one drag's target with another's zones.
    m_dropTarget = ZPlotAreaDropTarget();
    m_dropZones.clear();
}

void ZPlotArea::AddDropZone(const QRectF& zone, int side, int index, int kind)
{
    // Distance and flag keep their defaults here; FindNearestDropZone fills them in once the
    // pointer position is known.
    ZPlotAreaDropTarget target;
    target.usage = ZAxisUsage(this, side, index);
    target.zone = zone;
    target.kind = kind;
    m_dropZones.append(target);
}

ZPlotAreaDropTarget ZPlotArea::ComputeDataDropTarget(ZPlotAreaDropTarget& out,
                                                     const ZDataToken& dragged,
                                                     const QPointF& position)
{
    ResetDropTarget();
    // The position arrives in the parent's coordinates, while the axis and data area geometries
    // are in the plot area's own.
    const QPointF point = mapFromParent(position);
    for (const int side : {int(ZAxisUsage::LeftSide), int(ZAxisUsage::RightSide)}) {
        const QList<ZLinearAxis*>& column = Column(side);
        for (int c = 0; c < column.size(); ++c) {
            const QRectF g = column.at(c)->geometry();
            const double edge = side == ZAxisUsage::LeftSide ? g.left() : g.right();
            // Slots count outward from the data area, so the outer edge of axis c stands for slot
            // c + 1. With two axes in the left column, their left edges offer slots 1 and 2, and
            // slot 0 comes from the data area's edge further down.
            AddDropZone(VerticalStrip(edge, g), side, c + 1, ZPlotAreaDropTarget::NewAxis);
            // The strip is added before this inner zone. Where the two overlap, both distances are
            // 0 and the earlier zone wins, so the strip takes the drop.
            if (AxisTakesToken(column.at(c), dragged))
                AddDropZone(g.adjusted(DropInset, DropInset, -DropInset, -DropInset), side, c,
                            ZPlotAreaDropTarget::ExistingAxis);
        }
    }
    // The data area's own edges offer slot 0 on each side, which is also how the first axis can be
    // dropped into an empty column.
    if (ZDataArea* dataArea = GetDataArea()) {
        const QRectF d = dataArea->geometry();
        AddDropZone(VerticalStrip(d.left(), d), ZAxisUsage::LeftSide, 0,
                    ZPlotAreaDropTarget::NewAxis);
        AddDropZone(VerticalStrip(d.right(), d), ZAxisUsage::RightSide, 0,
                    ZPlotAreaDropTarget::NewAxis);
    }
    // A hidden independent axis offers no zone. The index is -1 because this side has no column of
    // slots.
    if (m_independentAxis && m_independentAxis->isVisible()) {
        const QRectF g = m_independentAxis->geometry();
        AddDropZone(HorizontalStrip(g.bottom(), g), ZAxisUsage::IndependentSide, -1,
                    ZPlotAreaDropTarget::Independent);
    }

    ZPlotAreaDropTarget target = FindNearestDropZone(point, m_dropZones);
    // With nothing in reach, the first axis that can take the data is chosen, in column order and
    // not by distance. If there is none, the nearest zone is kept, but it is still flagged as a
    // fallback.
    if (target.flag != ZPlotAreaDropTarget::WithinReach) {
        // Zone 0 can be passed over: it is either the strip of the first axis or an edge of the
        // data area or the independent axis, never an existing-axis zone.
        for (int i = 1; i < m_dropZones.size(); ++i) {
            if (m_dropZones.at(i).kind == ZPlotAreaDropTarget::ExistingAxis) {
                target = m_dropZones.at(i);
                break;
            }
        }
        target.flag = ZPlotAreaDropTarget::Fallback;
    }
    // The target is kept for the painter as well as handed back, both through out and as the
    // return value.
    m_dropTarget = target;
    out = target;
    return target;
}

ZPlotAreaDropTarget ZPlotArea::ComputeAxisMoveTarget(ZPlotAreaDropTarget& out,
                                                     const ZAxisUsage& dragged,
                                                     const QPointF& position, bool withIndependent)
{
    ResetDropTarget();
    const QPointF point = mapFromParent(position);
    for (const int side : {int(ZAxisUsage::LeftSide), int(ZAxisUsage::RightSide)}) {
        const QList<ZLinearAxis*>& column = Column(side);
        const bool draggedHere = dragged.plotArea == this && dragged.side == side;
        // Here i is the slot offered, at the outer edge of axis i - 1. For a dragged axis at index
        // 1, slots 1 and 2 lie on its two sides and are skipped; slot 3 is still offered if the
        // column is long enough.
        for (int i = 1; i <= column.size(); ++i) {
            // Dropping beside itself would not move the axis.
            if (draggedHere && (i == dragged.index || i == dragged.index + 1))
                continue;
            const QRectF g = column.at(i - 1)->geometry();
            AddDropZone(VerticalStrip(side == ZAxisUsage::LeftSide ? g.left() : g.right(), g), side,
                        i, ZPlotAreaDropTarget::NewAxis);
        }
    }
    if (ZDataArea* dataArea = GetDataArea()) {
        const QRectF d = dataArea->geometry();
        // The same rule applies to slot 0, which the loop above does not cover: the first axis of
        // a column already sits beside this edge, so dropping it there would change nothing.
        const bool firstLeft = dragged.plotArea == this && dragged.side == ZAxisUsage::LeftSide &&
                               dragged.index == 0 && !m_leftAxes.isEmpty();
        const bool firstRight = dragged.plotArea == this && dragged.side == ZAxisUsage::RightSide &&
                                dragged.index == 0 && !m_rightAxes.isEmpty();
        if (!firstLeft)
            AddDropZone(VerticalStrip(d.left(), d), ZAxisUsage::LeftSide, 0,
                        ZPlotAreaDropTarget::NewAxis);
        if (!firstRight)
            AddDropZone(VerticalStrip(d.right(), d), ZAxisUsage::RightSide, 0,
                        ZPlotAreaDropTarget::NewAxis);
    }
    if (withIndependent && m_independentAxis && m_independentAxis->isVisible()) {
        const QRectF g = m_independentAxis->geometry();
        AddDropZone(HorizontalStrip(g.bottom(), g), ZAxisUsage::IndependentSide, -1,
                    ZPlotAreaDropTarget::Independent);
    }
    // Unlike a data drop, an axis move has no fallback. The nearest zone is returned even when it
    // is too far away, so a caller must look at the flag before acting on it.
    m_dropTarget = FindNearestDropZone(point, m_dropZones);
    out = m_dropTarget;
    return m_dropTarget;
}

ZPlotAreaDropTarget ZPlotArea::FindNearestDropZone(const QPointF& position,
                                                   QVector<ZPlotAreaDropTarget>& zones) const
{
    ZPlotAreaDropTarget result;
    int best = -1;
    for (int i = 0; i < zones.size(); ++i) {
        ZPlotAreaDropTarget& zone = zones[i];
        // The distance is written into the caller's list and not just compared, because the
        // painter later shades each zone by it.
        zone.distance = SquaredDistance(position, zone.zone);
        if (i > 0)
            zone.flag = ZPlotAreaDropTarget::NoFlag;
        // The strict comparison keeps the earlier zone on a tie, so the order in which zones were
        // added decides between overlapping ones.
        if (best < 0 || zone.distance < zones.at(best).distance)
            best = i;
    }
    if (best >= 0)
        result = zones.at(best);
    // The distance is a square, so DropReach is compared on the squared scale; a distance exactly
    // equal to it is out of reach.
    if (DropReach > result.distance)
        result.flag = ZPlotAreaDropTarget::WithinReach;
    return result;
}

void ZPlotArea::HandleDataDrop(const ZDataToken& token, const ZPlotAreaDropTarget& target)
{
    const int side = target.usage.side;
    if (side == ZAxisUsage::LeftSide || side == ZAxisUsage::RightSide) {
        // A new axis needs no existing render set, so this case is settled before the lookup
        // below, which would find none for a slot still empty.
        if (target.kind == ZPlotAreaDropTarget::NewAxis) {
            AddAxisAndRenderSet(token, target.usage);
            return;
        }
        ZRenderSet* set = FindRenderSetOfAxis(GetAxisOfUsage(target.usage));
        if (!set)
            return;
        if (target.kind == ZPlotAreaDropTarget::ExistingAxis) {
            set->RequestAddData(token);
        } else if (target.kind == ZPlotAreaDropTarget::RenderSet) {
            // After the data is added, a temporary bundle works out the matching independent
            // measurement: the token goes in as input 1, the bundle chooses its independent input,
            // and input 0 is read back.
            set->AddData(token, true, true);
            if (ZData::IDataBundle* bundle = set->CreateDataBundle()) {
                bundle->SetOption(0);
                bundle->SetInputToken(1, token);
                bundle->ChooseIndependentInput();
                ZDataToken independent;
                bundle->GetInputToken(independent, 0);
                // The chosen token is copied out before the release, so the bundle is not needed
                // when the measurement is added.
                GraphDataServices().ReleaseDataBundle(bundle);
                set->AddIndependentMeasurement(independent, true);
            }
        }
        return;
    }
    if (side == ZAxisUsage::IndependentSide && target.kind == ZPlotAreaDropTarget::RenderSet) {
        if (ZRenderSet* set = FindRenderSetOfAxis(GetAxisOfUsage(target.usage)))
            set->AddIndependentMeasurement(token, true);
    }
}

bool ZPlotArea::ContainsPointOffAxes(const QPointF& position)
{
    // The position is in the plot area's own coordinates here, not the parent's as in the two
    // target computations.
    if (!rect().contains(position))
        return false;
    ZAxisUsage usage;
    if (HitTestAxis(position, true, usage))
        return false;
    // A hit also schedules a repaint, so this is more than a plain query.
    update();
    return true;
}

void ZPlotArea::PaintDropTargets(QPainter* painter, const QRectF& inner) const
{
    const QColor fill = HighlightColour("lightYellow", 180);
    const QColor line = HighlightColour("darkRed", 240);
    const QColor markFill = HighlightColour("lightYellow", 240);
    const Tarn_ArrowHead arrow(7.0, 25.0, 9.0, 3.0);

    if (m_dropTargetMarked && m_dropTarget.flag != ZPlotAreaDropTarget::NoFlag) {
        const QRectF zone = m_dropTarget.zone;
        QRectF r = zone;
        // The size is cut down before the rectangle is moved, because std::clamp needs its lower
        // bound not to exceed its upper one. A zone wider than the inner area would break that.
        r.setWidth(std::min(r.width(), inner.width()));
        r.setHeight(std::min(r.height(), inner.height()));
        r.moveLeft(std::clamp(r.left(), inner.left(), inner.right() - r.width()));
        r.moveTop(std::clamp(r.top(), inner.top(), inner.bottom() - r.height()));
        painter->fillRect(r, markFill);
        painter->setPen(QPen(line, 1.0, Qt::DashLine));
        painter->drawRect(r);
        const double cx = r.center().x();
        const double cy = r.center().y();
        switch (m_dropTarget.kind) {
        case ZPlotAreaDropTarget::NewAxis: {
            painter->setPen(QPen(fill, 1.0));
            painter->drawLine(QPointF(cx, r.top() + 40.0), QPointF(cx, r.bottom() - 40.0));
            double topAngle = -180.0;
            double bottomAngle = 0.0;
            // The unclipped zone is tested, since r has already been pushed inside. A zone over
            // the right or left border turns both arrows the same way; elsewhere they differ by
            // 180 degrees.
            if (zone.right() >= inner.right())
                topAngle = bottomAngle = 90.0;
            else if (zone.left() < inner.left())
                topAngle = bottomAngle = -90.0;
            arrow.Paint(painter, QPointF(cx, r.top() + 25.0), topAngle, Qt::black, Qt::yellow);
            arrow.Paint(painter, QPointF(cx, r.bottom() - 25.0), bottomAngle, Qt::black,
                        Qt::yellow);
            break;
        }
        case ZPlotAreaDropTarget::ExistingAxis: {
            // The mark is drawn 5 units inside the clipped zone, with an arrow at each corner and
            // a line down the middle.
            const QRectF s = r.adjusted(5.0, 5.0, -5.0, -5.0);
            painter->setPen(QPen(Qt::green, 1.0));
            painter->drawLine(QPointF(s.center().x(), s.top()),
                              QPointF(s.center().x(), s.bottom()));
            const QColor yellow = HighlightColour("lightYellow", 255);
            const QColor red = HighlightColour("darkRed", 255);
            arrow.Paint(painter, s.topLeft(), 135.0, red, yellow);
            arrow.Paint(painter, s.bottomLeft(), 45.0, red, yellow);
            arrow.Paint(painter, s.topRight(), 215.0, red, yellow);
            arrow.Paint(painter, s.bottomRight(), 315.0, red, yellow);
            break;
        }
        case ZPlotAreaDropTarget::Independent: {
            painter->setPen(QPen(fill, 1.0));
            painter->drawLine(QPointF(r.left(), cy), QPointF(r.right(), cy));
            const QColor yellow = HighlightColour("lightYellow", 255);
            const QColor red = HighlightColour("darkRed", 255);
            // One arrow sits at the middle of the top edge, and two more lie on the centre line, a
            // seventh of the width in from either end.
            arrow.Paint(painter, QPointF(cx, r.top()), 180.0, red, yellow);
            arrow.Paint(painter, QPointF(r.left() + r.width() / 7.0, cy), 180.0, red, yellow);
            arrow.Paint(painter, QPointF(r.right() - r.width() / 7.0, cy), 180.0, red, yellow);
            break;
        }
        default:
            break;
        }
    }
    // While no zone is within reach, all candidates are shown as hints. Once one is, only the
    // marked target above is painted.
    if (!m_dropZones.isEmpty() && m_dropTarget.flag != ZPlotAreaDropTarget::WithinReach) {
        for (const ZPlotAreaDropTarget& zone : m_dropZones) {
            // Zones nearer the pointer are more opaque. With a target distance of 100, a zone at
            // 125 gets 192, while one at 400 would get 60 and is raised to 180. Two zero distances
            // give NaN, which is caught before the cast to int.
            const double share = m_dropTarget.distance / zone.distance * 240.0;
            const int alpha = std::isnan(share) ? 240 : int(std::clamp(share, 180.0, 240.0));
            painter->fillRect(zone.zone, HighlightColour("lightYellow", alpha));
        }
    }
}
