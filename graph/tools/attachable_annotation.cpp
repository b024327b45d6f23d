// The attachable annotation: building its parts, keeping them in axis values, on screen and
// joined by a clipped line, and following its axes.
#include "graph/tools/attachable_annotation.h"

#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/smart_tool_line.h"

#include <QGraphicsWidget>

#include <algorithm>
#include <cmath>

namespace {

// 180 over 3.14159: the arrow's angle has always been turned by this factor.
constexpr double kArrowDegreesPerRadian = 57.295827908797776;

QPointF HalfSize(const QGraphicsWidget* widget)
{
    return QPointF(widget->rect().width() / 2, widget->rect().height() / 2);
}

} // namespace

ZAttachableAnnotation::ZAttachableAnnotation(QGraphicsWidget* parent, ZPlotArea* plotArea,
                                             const QSizeF& boxSize,
                                             const QPointF& anchorPosition,
                                             const QPointF& boxPosition)
    : QObject(parent)
{
    m_line = new ZSmartToolLine(parent, this);
    m_mainBox = new ZSmartToolBox(parent, false, this);
    m_anchorBox = new ZSmartToolBox(parent, false, this);

    m_line->setGeometry(DisplayRect());
    SetPlotArea(plotArea);

    m_mainBox->SetBoxSize(boxSize);
    m_mainBox->resize(boxSize);
    m_mainBox->update();
    m_mainBox->UpdateBorderLines();
    MoveBy(0, QPointF());
    m_anchorBox->UpdateBorderLines();

    PutBox(m_mainBox, boxPosition);
    MoveBy(0, QPointF());

    m_line->SetAnchorPoint(anchorPosition);
    m_line->SetBoxPoint(boxPosition + QPointF(boxSize.width() / 2, boxSize.height() / 2));

    PutBox(m_anchorBox, anchorPosition);
    OnAnchorMovedBy(0, QPointF());

    m_anchorBox->BoxMovedBy.AddDelegate(this, &ZAttachableAnnotation::OnAnchorMovedBy);
    m_mainBox->BoxMovedBy.AddDelegate(this, &ZAttachableAnnotation::OnBoxMovedBy);
    m_mainBox->BoxSizeChanged.AddDelegate(this, &ZAttachableAnnotation::OnBoxResized);
    m_anchorBox->BoxSizeChanged.AddDelegate(this, &ZAttachableAnnotation::OnAnchorResized);
    m_mainBox->BoxFocusChanged.AddDelegate(this, &ZAttachableAnnotation::OnPartFocusChanged);
    m_anchorBox->BoxFocusChanged.AddDelegate(this, &ZAttachableAnnotation::OnPartFocusChanged);

    ClipLineAtBox();
    ClipLineAtAnchor();
    ClipLineAtBox();

    ZSmartToolBase::SetShown(true);
    showBox = true;
    m_mainBox->SetShown(true);
    m_mainBox->update();
    showAnchor = true;
    m_anchorBox->SetShown(true);
    m_anchorBox->update();
    showLine = true;
    m_line->SetShown(true);
    m_line->UpdateDrawnSegment();
    m_line->update();
    m_mainBox->UpdateBorderLines();
    m_anchorBox->UpdateBorderLines();

    PlaceBoxFromUnits();
    PlaceAnchorFromUnits();
    if (keepBoxOnScreen)
        KeepBoxInDisplayArea();
    if (keepAnchorOnScreen)
        KeepAnchorInDisplayArea();
    ClipLineAtAnchor();
    ClipLineAtBox();
    m_line->UpdateDrawnSegment();

    if (HasBoxAxes())
        m_boxPreferredOrigin = BoxUnits(m_mainBox->pos());
    RecordBoxOffset();
}

ZAttachableAnnotation::~ZAttachableAnnotation()
{
    m_destroying = true;
    if (KSSmartToolOwnerInterface* owner = m_owner) {
        m_owner = nullptr;
        owner->OnSmartToolDestroyed(this);
    }
    DetachFromAxes();
    // The parts must not call back into an annotation that is going.
    if (ZSmartToolLine* line = m_line) {
        m_line = nullptr;
        line->SetOwner(nullptr);
        delete line;
    }
    if (ZSmartToolBox* box = m_mainBox) {
        m_mainBox = nullptr;
        box->SetOwner(nullptr);
        delete box;
    }
    if (ZSmartToolBox* box = m_anchorBox) {
        m_anchorBox = nullptr;
        box->SetOwner(nullptr);
        delete box;
    }
}

void ZAttachableAnnotation::OnSmartToolObjectDestroyed(QGraphicsWidget* part)
{
    if (part == m_mainBox)
        m_mainBox = nullptr;
    else if (part == m_anchorBox)
        m_anchorBox = nullptr;
    else if (part == m_line)
        m_line = nullptr;
    // The parent widget deleted the parts: the annotation goes with the last of them.
    if (!m_mainBox && !m_anchorBox && !m_line && !m_destroying)
        delete this;
}

QString ZAttachableAnnotation::GetOwnerDescription() const
{
    return QStringLiteral("KSMultiPlotAreaDisplay");
}

void ZAttachableAnnotation::SetUndoText(const QString& text)
{
    if (m_mainBox)
        m_mainBox->SetUndoText(text);
    if (m_anchorBox)
        m_anchorBox->SetUndoText(text);
    ZSmartToolBase::SetUndoText(text);
}

ZLinearAxis* ZAttachableAnnotation::BoxAxis() const
{
    return m_boxAxis;
}

ZLinearAxis* ZAttachableAnnotation::AnchorAxis() const
{
    return m_anchorAxis;
}

ZLinearAxis* ZAttachableAnnotation::XAxis() const
{
    return m_xAxis;
}

ZPlotArea* ZAttachableAnnotation::GetPlotArea() const
{
    return m_plotArea;
}

bool ZAttachableAnnotation::HasBoxAxes() const
{
    return m_boxAxis && m_xAxis;
}

bool ZAttachableAnnotation::HasAnchorAxes() const
{
    return m_anchorAxis && m_xAxis;
}

// --- Units and pixels ------------------------------------------------------------------------

QPointF ZAttachableAnnotation::BoxPixel(const QPointF& units) const
{
    return QPointF(m_xAxis->ValueToPixel(units.x()), m_boxAxis->ValueToPixel(units.y()));
}

QPointF ZAttachableAnnotation::BoxUnits(const QPointF& pixel) const
{
    return QPointF(m_xAxis->PixelToValue(pixel.x()), m_boxAxis->PixelToValue(pixel.y()));
}

QPointF ZAttachableAnnotation::AnchorPixel(const QPointF& units) const
{
    return QPointF(m_xAxis->ValueToPixel(units.x()), m_anchorAxis->ValueToPixel(units.y()));
}

QPointF ZAttachableAnnotation::AnchorUnits(const QPointF& pixel) const
{
    return QPointF(m_xAxis->PixelToValue(pixel.x()), m_anchorAxis->PixelToValue(pixel.y()));
}

QRectF ZAttachableAnnotation::DisplayRect() const
{
    if (auto* widget = qobject_cast<QGraphicsWidget*>(parent()))
        return QRectF(QPointF(0, 0), widget->size());
    return QRectF(0, 0, 0, 0);
}

// --- Axes --------------------------------------------------------------------------------------

void ZAttachableAnnotation::SetPlotArea(ZPlotArea* plotArea)
{
    if (!plotArea)
        return;
    DetachFromAxes();
    m_plotArea = plotArea;
    if (ZLinearAxis* x = plotArea->GetIndependentAxis()) {
        x->AddCustomer(this);
        m_xAxis = x;
    }
    ZRenderSet* first = plotArea->RenderSetAt(0);
    if (ZLinearAxis* axis = first ? first->GetDependentAxis() : nullptr) {
        m_boxAxis = axis;
        m_anchorAxis = axis;
        axis->AddCustomer(this);
    }
    TakeAnchorUnits();
    TakeBoxUnits();
}

void ZAttachableAnnotation::AttachToPlotArea(ZPlotArea* plotArea, ZLinearAxis* dependentAxis)
{
    DetachFromAxes();
    m_boxAxis = dependentAxis;
    m_anchorAxis = dependentAxis;
    if (dependentAxis)
        dependentAxis->AddCustomer(this);
    m_plotArea = plotArea;
    if (!plotArea)
        return;
    if (ZLinearAxis* x = plotArea->GetIndependentAxis()) {
        x->AddCustomer(this);
        m_xAxis = x;
    }
    QGraphicsWidget* dataArea = plotArea->DataAreaWidget();
    setParent(dataArea);
    if (m_mainBox)
        m_mainBox->setParentItem(dataArea);
    if (m_line)
        m_line->setParentItem(dataArea);
    if (m_anchorBox)
        m_anchorBox->setParentItem(dataArea);
    ReplaceFromUnits();
}

void ZAttachableAnnotation::SetBoxDependentAxis(ZLinearAxis* axis, bool record)
{
    if (!axis)
        return;
    if (m_boxAxis && m_boxAxis != m_anchorAxis)
        m_boxAxis->RemoveCustomer(this);
    m_boxAxis = axis;
    axis->AddCustomer(this);
    if (record)
        TakeBoxUnits();
}

void ZAttachableAnnotation::SetAnchorDependentAxis(ZLinearAxis* axis, bool record)
{
    if (!axis)
        return;
    if (m_anchorAxis && m_anchorAxis != m_boxAxis)
        m_anchorAxis->RemoveCustomer(this);
    m_anchorAxis = axis;
    axis->AddCustomer(this);
    if (record)
        TakeAnchorUnits();
}

void ZAttachableAnnotation::DetachFromAxes()
{
    if (m_anchorAxis && m_anchorAxis != m_boxAxis) {
        m_anchorAxis->RemoveCustomer(this);
        m_anchorAxis = nullptr;
    }
    if (m_boxAxis) {
        m_boxAxis->RemoveCustomer(this);
        if (m_anchorAxis == m_boxAxis)
            m_anchorAxis = nullptr;
        m_boxAxis = nullptr;
    }
    if (m_xAxis) {
        m_xAxis->RemoveCustomer(this);
        m_xAxis = nullptr;
    }
}

void ZAttachableAnnotation::OnAxisScaleChanged(ZLinearAxis*)
{
    // Boxes that stay where they are on screen take their values on the new axes.
    if (ignoreAxesChanges) {
        KeepInSightOnScreen();
    } else {
        ReplaceFromUnits();
        AxesRescaled.Raise(nullptr);
    }
    if (m_line)
        m_line->setGeometry(DisplayRect());
}

void ZAttachableAnnotation::OnAxisTranslated(ZLinearAxis*)
{
    if (ignoreAxesChanges) {
        KeepInSightOnScreen();
        return;
    }
    ReplaceFromUnits();
    AxesTranslated.Raise(nullptr);
}

void ZAttachableAnnotation::KeepInSightOnScreen()
{
    // The display may have shrunk under an anchor that stays where it is on screen (a smaller
    // window): it is brought back inside where it is kept on screen, and the parts hidden while
    // it lay outside show again once it is inside, else they would stay hidden for good, as no
    // change of the axes places them again.
    if (keepAnchorOnScreen && KeepAnchorInDisplayArea()) {
        ClipLineAtBox();
        ClipLineAtAnchor();
        ClipLineAtBox();
        UpdateDrawnSegment();
    }
    TakeBoxUnits();
    TakeAnchorUnits();
    if (hideBoxIfAnchorOffScreen && m_hiddenOffScreen && IsShown() && showAnchor && !IsSuspended() &&
        m_anchorBox && DisplayRect().intersects(m_anchorBox->geometry())) {
        SetPartsShown(true);
        m_hiddenOffScreen = false;
    }
}

void ZAttachableAnnotation::OnAxisDetached(ZLinearAxis* axis)
{
    if (!axis)
        return;
    if (axis == m_anchorAxis)
        axis->RemoveCustomer(this);
    if (axis == m_boxAxis)
        axis->RemoveCustomer(this);
    if (axis == m_xAxis)
        m_xAxis = nullptr;
}

void ZAttachableAnnotation::OnAxisGone(ZLinearAxis* axis)
{
    if (m_boxAxis == axis)
        m_boxAxis = nullptr;
    if (m_anchorAxis == axis)
        m_anchorAxis = nullptr;
    if (m_xAxis == axis)
        m_xAxis = nullptr;
}

void ZAttachableAnnotation::OnAxisMeasurementChanged(ZLinearAxis* axis, const ZDataToken&)
{
    // A value of the measurement the dependent axis showed names no place among the values of
    // the next (0.5 AU is far below a transmittance's 20-30 %): a box that stood at one would be
    // taken to the plot's edge by the new range. It keeps its height in the plot instead, through
    // every change of the range that follows, until it is placed again. A box standing on a value
    // of the data is placed on that value of the new measurement by its owner.
    if (axis && !axis->IsHorizontal()) {
        if (axis == m_boxAxis && m_mainBox &&
            !(boxOnData ? boxOnData() : centreBoxInUnitSpace))
            m_boxHeightShare = HeightShare(m_mainBox, centreBoxInUnitSpace);
        if (axis == m_anchorAxis && m_anchorBox && !centreAnchorInUnitSpace)
            m_anchorHeightShare = HeightShare(m_anchorBox, false);
    }
    TakeAnchorUnits();
    TakeBoxUnits();
    MeasurementChanged.Raise(nullptr);
}

void ZAttachableAnnotation::HoldBoxHeight()
{
    m_boxHeightShare = HeightShare(m_mainBox, centreBoxInUnitSpace);
}

double ZAttachableAnnotation::HeightShare(const ZSmartToolBox* box, bool centred) const
{
    const double height = DisplayRect().height();
    if (!box || !(height > 0.0))
        return -1.0;
    const double y = centred ? box->geometry().center().y() : box->pos().y();
    return std::clamp(y / height, 0.0, 1.0);
}

void ZAttachableAnnotation::TakeHeldHeight(double share, QPointF& units,
                                           ZLinearAxis* dependent) const
{
    if (share < 0.0 || !dependent)
        return;
    // An axis without a range yet (a moment of a change) gives no value: the part keeps its own.
    const double pixel = share * DisplayRect().height();
    // Where the value still lies at that height it is kept as it is, to the last digit: a
    // document opened and saved again, nothing moved, keeps the value it held.
    if (std::abs(dependent->ValueToPixel(units.y()) - pixel) < 1e-6)
        return;
    const double value = dependent->PixelToValue(pixel);
    if (std::isfinite(value))
        units.setY(value);
}

void ZAttachableAnnotation::OnAxisUnitChanged(ZLinearAxis*, int, int)
{
    TakeAnchorUnits();
    TakeBoxUnits();
    UnitChanged.Raise(nullptr);
}

bool ZAttachableAnnotation::GetDataRangeOnAxis(ZLinearAxis* axis, double& low, double& high)
{
    if (!axis || IsSuspended() || !IsShown() || !includeInAutoscale)
        return false;
    QPointF centre;
    if (showAnchor)
        centre = GetAnchorCenterInUnits();
    else if (showBox)
        centre = GetBoxCenterInUnits();
    else
        return false;
    low = high = axis->IsHorizontal() ? centre.x() : centre.y();
    return true;
}

// --- Recording -----------------------------------------------------------------------------

void ZAttachableAnnotation::RecordBoxUnits()
{
    if (m_mainBox && !m_boxUnitsAt.Holds(m_mainBox->pos())) {
        // Moved by the user or its owner: it stands at the value where it was put.
        m_boxHeightShare = -1.0;
        TakeBoxUnits();
    }
}

void ZAttachableAnnotation::TakeBoxUnits()
{
    if (!HasBoxAxes() || !m_mainBox)
        return;
    m_boxOrigin = BoxUnits(m_mainBox->pos());
    m_boxCentreOrigin = BoxUnits(m_mainBox->pos() + HalfSize(m_mainBox));
    if (m_savedCornerKnown) {
        const QPointF saved = BoxPixel(m_savedCentre);
        const QPointF centre = m_mainBox->pos() + HalfSize(m_mainBox);
        if (centreBoxInUnitSpace && std::abs(saved.x() - centre.x()) < 0.5 &&
            std::abs(saved.y() - centre.y()) < 0.5) {
            m_boxOrigin = m_savedCorner;
            m_boxCentreOrigin = m_savedCentre;
        }
    }
    m_boxUnitsAt.Set(m_mainBox->pos());
    m_boxUnitsFrom.Set(m_mainBox->pos());
}

void ZAttachableAnnotation::RecordAnchorUnits()
{
    if (centreAnchorInUnitSpace || !HasAnchorAxes() || !m_anchorBox ||
        !m_anchorUnitsAt.Holds(m_anchorBox->pos())) {
        if (m_anchorBox && !m_anchorUnitsAt.Holds(m_anchorBox->pos()))
            m_anchorHeightShare = -1.0;
        TakeAnchorUnits();
    }
}

void ZAttachableAnnotation::TakeAnchorUnits()
{
    if (centreAnchorInUnitSpace || !HasAnchorAxes() || !m_anchorBox) {
        m_anchorOrigin = m_anchorCentreOrigin;
        return;
    }
    m_anchorCentreOrigin = AnchorUnits(m_anchorBox->geometry().topLeft() + HalfSize(m_anchorBox));
    m_anchorOrigin = AnchorUnits(m_anchorBox->pos());
    m_anchorUnitsAt.Set(m_anchorBox->pos());
    m_anchorUnitsFrom.Set(m_anchorBox->pos());
}

void ZAttachableAnnotation::RecordBoxOffset()
{
    if (!m_mainBox || !m_anchorBox)
        return;
    if (m_offsetBoxAt.Holds(m_mainBox->pos()) && m_offsetAnchorAt.Holds(m_anchorBox->pos()))
        return;
    // A box that touches the display border keeps the offset it had.
    const QRectF grown = m_mainBox->geometry().adjusted(0, 0, 1, 1);
    if (!DisplayRect().contains(grown))
        return;
    m_boxOffset = m_mainBox->geometry().topLeft() - m_anchorBox->geometry().topLeft();
    m_offsetBoxAt.Set(m_mainBox->pos());
    m_offsetAnchorAt.Set(m_anchorBox->pos());
}

void ZAttachableAnnotation::RecordBoxPreferredOrigin()
{
    if (HasBoxAxes() && m_mainBox && !m_preferredAt.Holds(m_mainBox->pos())) {
        m_boxPreferredOrigin = BoxUnits(m_mainBox->pos());
        m_preferredAt.Set(m_mainBox->pos());
    }
}

void ZAttachableAnnotation::RecordBoxPlacement()
{
    RecordBoxOffset();
    RecordBoxPreferredOrigin();
}

void ZAttachableAnnotation::MarkBoxPlaced()
{
    if (!m_mainBox)
        return;
    const QPointF position = m_mainBox->pos();
    m_boxUnitsAt.Set(position);
    m_preferredAt.Set(position);
    m_offsetBoxAt.Set(position);
}

void ZAttachableAnnotation::MarkAnchorPlaced()
{
    if (!m_anchorBox)
        return;
    m_anchorUnitsAt.Set(m_anchorBox->pos());
    m_offsetAnchorAt.Set(m_anchorBox->pos());
}

// --- Placing -------------------------------------------------------------------------------

void ZAttachableAnnotation::PutBox(ZSmartToolBox* box, const QPointF& position)
{
    if (!box)
        return;
    box->setPos(position);
    box->update();
    if (m_line)
        m_line->update();
}

void ZAttachableAnnotation::PlaceBoxFromUnits()
{
    if (!m_mainBox)
        return;
    if (centreBoxInUnitSpace) {
        if (HasBoxAxes()) {
            TakeHeldHeight(m_boxHeightShare, m_boxCentreOrigin, m_boxAxis);
            PutBox(m_mainBox, BoxPixel(m_boxCentreOrigin) - HalfSize(m_mainBox));
            MarkBoxPlaced();
            MoveBy(0, QPointF());
        }
        return;
    }
    if (!HasBoxAxes()) {
        PutBox(m_mainBox, QPointF(0, 0));
        return;
    }
    TakeHeldHeight(m_boxHeightShare, m_boxOrigin, m_boxAxis);
    PutBox(m_mainBox, PixelOf(m_boxOrigin, m_boxUnitsFrom, m_boxAxis));
    MarkBoxPlaced();
}

QPointF ZAttachableAnnotation::PixelOf(const QPointF& units, const StoodAt& takenFrom,
                                       ZLinearAxis* dependent) const
{
    QPointF pixel(m_xAxis->ValueToPixel(units.x()), dependent->ValueToPixel(units.y()));
    if (!takenFrom.known)
        return pixel;
    if (m_xAxis->PixelToValue(takenFrom.position.x()) == units.x())
        pixel.setX(takenFrom.position.x());
    if (dependent->PixelToValue(takenFrom.position.y()) == units.y())
        pixel.setY(takenFrom.position.y());
    return pixel;
}

void ZAttachableAnnotation::PlaceAnchorFromUnits()
{
    if (!m_anchorBox || !HasAnchorAxes())
        return;
    if (centreAnchorInUnitSpace) {
        CenterAnchorAt(AnchorPixel(m_anchorCentreOrigin));
    } else {
        TakeHeldHeight(m_anchorHeightShare, m_anchorOrigin, m_anchorAxis);
        PutBox(m_anchorBox, PixelOf(m_anchorOrigin, m_anchorUnitsFrom, m_anchorAxis));
    }
    MarkAnchorPlaced();
}

void ZAttachableAnnotation::CenterBoxAt(const QPointF& pixel)
{
    if (!m_mainBox)
        return;
    PutBox(m_mainBox, pixel - HalfSize(m_mainBox));
    MoveBy(0, QPointF());
}

void ZAttachableAnnotation::CenterAnchorAt(const QPointF& pixel)
{
    if (m_anchorBox)
        PutBox(m_anchorBox, pixel - HalfSize(m_anchorBox));
}

void ZAttachableAnnotation::PlaceBoxRelativeToAnchor()
{
    if (!m_mainBox || !m_anchorBox)
        return;
    PutBox(m_mainBox, m_anchorBox->geometry().topLeft() + m_boxOffset);
    m_offsetBoxAt.Set(m_mainBox->pos());
    m_offsetAnchorAt.Set(m_anchorBox->pos());
    MoveBy(0, QPointF());
}

bool ZAttachableAnnotation::SetBoxCenterInUnits(const QPointF& unitPoint)
{
    bool placed = false;
    if (HasBoxAxes() && m_mainBox) {
        CenterBoxAt(BoxPixel(unitPoint));
        m_mainBox->SetPlacedByUnits(true);
        placed = true;
    }
    centreBoxInUnitSpace = true;
    m_boxCentreOrigin = unitPoint;
    m_boxHeightShare = -1.0;
    return placed;
}

void ZAttachableAnnotation::HoldBoxCentreAt(const QPointF& unitPoint)
{
    centreBoxInUnitSpace = true;
    m_boxCentreOrigin = unitPoint;
    m_boxHeightShare = -1.0;
    MarkBoxPlaced();
}

bool ZAttachableAnnotation::SetAnchorCenterInUnits(const QPointF& unitPoint, bool centred,
                                                   bool relayout)
{
    bool placed = false;
    if (HasAnchorAxes() && m_anchorBox) {
        CenterAnchorAt(AnchorPixel(unitPoint));
        m_anchorBox->SetPlacedByUnits(true);
        placed = true;
    }
    centreAnchorInUnitSpace = centred;
    m_anchorCentreOrigin = unitPoint;
    m_anchorHeightShare = -1.0;
    if (relayout)
        PlaceBoxRelativeToAnchor();
    for (QGraphicsWidget* part : {static_cast<QGraphicsWidget*>(m_mainBox),
                                  static_cast<QGraphicsWidget*>(m_anchorBox),
                                  static_cast<QGraphicsWidget*>(m_line)})
        if (part)
            part->update();
    ClipLineAtAnchor();
    ClipLineAtBox();
    ReplaceFromUnits();
    if (relayout) {
        RecordBoxUnits();
        RecordAnchorUnits();
    }
    return placed;
}

QPointF ZAttachableAnnotation::GetBoxCenterInUnits() const
{
    if (centreBoxInUnitSpace)
        return m_boxCentreOrigin;
    if (!HasBoxAxes() || !m_mainBox)
        return QPointF(0, 0);
    return BoxUnits(m_mainBox->pos() + HalfSize(m_mainBox));
}

QPointF ZAttachableAnnotation::GetAnchorCenterInUnits() const
{
    if (centreAnchorInUnitSpace)
        return m_anchorCentreOrigin;
    if (!HasAnchorAxes() || !m_anchorBox)
        return QPointF(0, 0);
    return AnchorUnits(m_anchorBox->pos() + HalfSize(m_anchorBox));
}

bool ZAttachableAnnotation::KeepInDisplayArea(ZSmartToolBox* box)
{
    if (!box)
        return false;
    const QRectF g = box->geometry();
    const QRectF d = DisplayRect();
    if (d.contains(g))
        return false;
    bool moved = false;
    const double width = box->rect().width();
    const double height = box->rect().height();
    // Every test reads the geometry taken at the start, so a box larger than the display ends
    // with its right (bottom) edge on the display's.
    if (g.left() <= d.left()) {
        box->setPos(d.left(), box->pos().y());
        moved = true;
    }
    if (g.top() <= d.top()) {
        box->setPos(box->pos().x(), d.top());
        moved = true;
    }
    if (g.right() >= d.right()) {
        box->setPos(d.right() - width, box->pos().y());
        moved = true;
    }
    if (g.bottom() >= d.bottom()) {
        box->setPos(box->pos().x(), d.bottom() - height);
        moved = true;
    }
    // Pushed for the display only: the box keeps the records it had.
    if (moved && box == m_mainBox)
        MarkBoxPlaced();
    else if (moved && box == m_anchorBox)
        MarkAnchorPlaced();
    return moved;
}

void ZAttachableAnnotation::PushAnchorTo(const QPointF& position)
{
    if (!m_anchorBox || !m_mainBox || !m_line)
        return;
    PutBox(m_anchorBox, position);
    MarkAnchorPlaced();
    ClipLineAtBox();
    ClipLineAtAnchor();
    ClipLineAtBox();
    UpdateDrawnSegment();
    UpdateAnchorArrow();
}

bool ZAttachableAnnotation::KeepBoxInDisplayArea()
{
    return KeepInDisplayArea(m_mainBox);
}

bool ZAttachableAnnotation::KeepAnchorInDisplayArea()
{
    return KeepInDisplayArea(m_anchorBox);
}

void ZAttachableAnnotation::ReplaceFromUnits()
{
    if (!m_mainBox || !m_anchorBox || !m_line)
        return;
    if (boxTracksUnits)
        PlaceBoxFromUnits();
    PlaceAnchorFromUnits();
    if (!boxTracksUnits) {
        PlaceBoxRelativeToAnchor();
        RecordBoxUnits();
    }
    const QRectF display = DisplayRect();
    if (keepBoxOnScreen &&
        (!hideBoxIfAnchorOffScreen || display.contains(m_anchorBox->geometry()))) {
        KeepBoxInDisplayArea();
        // A box that keeps its offset from the anchor prefers where it was pushed to.
        if (!boxTracksUnits && HasBoxAxes()) {
            m_boxPreferredOrigin = BoxUnits(m_mainBox->pos());
            m_preferredAt.Set(m_mainBox->pos());
        }
    }
    if (keepAnchorOnScreen)
        KeepAnchorInDisplayArea();
    ClipLineAtAnchor();
    ClipLineAtBox();
    UpdateDrawnSegment();
    if (hideBoxIfAnchorOffScreen && showAnchor && !IsSuspended()) {
        const QRectF anchor = m_anchorBox->geometry();
        if (!display.contains(anchor) && !display.intersects(anchor)) {
            SetPartsShown(false);
            m_hiddenOffScreen = true;
        } else if (m_hiddenOffScreen) {
            SetPartsShown(true);
            m_hiddenOffScreen = false;
        }
    }
}

// --- Moves ---------------------------------------------------------------------------------

void ZAttachableAnnotation::OnAnchorMovedBy(unsigned int kind, QPointF delta)
{
    if (!m_mainBox || !m_anchorBox)
        return;
    if ((kind & 1) || boxFollowsAnchor) {
        if (keepBoxOnScreen && !(kind & OwnerMoveFlag))
            PlaceBoxFromUnits();
        m_mainBox->setPos(m_mainBox->pos() + delta);
        if (!boxFollowsAnchor)
            m_anchorBox->setPos(m_anchorBox->pos() + delta);
        RecordAnchorUnits();
        RecordBoxUnits();
        if (keepBoxOnScreen)
            KeepBoxInDisplayArea();
    }
    RecordAnchorUnits();
    ClipLineAtBox();
    ClipLineAtAnchor();
    ClipLineAtBox();
    UpdateDrawnSegment();
    UpdateAnchorArrow();
    if (!boxFollowsAnchor && !(kind & 1)) {
        RecordBoxOffset();
        RecordBoxPreferredOrigin();
    }
    centreAnchorInUnitSpace = false;
}

void ZAttachableAnnotation::OnBoxMovedBy(unsigned int kind, QPointF delta)
{
    MoveBy(kind, delta);
    RecordBoxOffset();
    RecordBoxPreferredOrigin();
    if (boxFollowsAnchor)
        RecordBoxUnits();
    centreBoxInUnitSpace = false;
}

void ZAttachableAnnotation::MoveBy(unsigned int flags, const QPointF& delta)
{
    if (!m_mainBox || !m_anchorBox)
        return;
    if (flags & 1) {
        if (keepBoxOnScreen)
            PlaceBoxFromUnits();
        m_mainBox->setPos(m_mainBox->pos() + delta);
        m_anchorBox->setPos(m_anchorBox->pos() + delta);
        RecordAnchorUnits();
        RecordBoxUnits();
        ClipLineAtBox();
        ClipLineAtAnchor();
        PlaceBoxRelativeToAnchor();
        if (keepBoxOnScreen) {
            KeepBoxInDisplayArea();
            ClipLineAtBox();
        }
    } else {
        ClipLineAtAnchor();
        ClipLineAtBox();
        ClipLineAtAnchor();
        if (!centreAnchorInUnitSpace)
            RecordBoxUnits();
    }
    UpdateDrawnSegment();
    UpdateAnchorArrow();
}

void ZAttachableAnnotation::OnBoxResized(int*)
{
    // A box placed by its corner keeps the corner as it grows or shrinks (a note's text typed),
    // so its centre, saved with it, moved. One centred on a point keeps its centre.
    if (!centreBoxInUnitSpace)
        TakeBoxUnits();
    else
        RecordBoxUnits();
    ClipLineAtAnchor();
    ClipLineAtBox();
    UpdateDrawnSegment();
    RecordBoxOffset();
}

void ZAttachableAnnotation::OnAnchorResized(int*)
{
    RecordAnchorUnits();
    ClipLineAtBox();
    ClipLineAtAnchor();
    UpdateDrawnSegment();
}

void ZAttachableAnnotation::OnPartFocusChanged(QGraphicsWidget*)
{
    const bool focused = HasFocus();
    // The scene takes the focus from one item before it gives it to the next: a box that
    // loses it may be handing it to the other box, which is no change of the annotation's
    // focus. The loss counts once the scene has settled.
    if (!focused && m_focusKnown && m_lastFocus) {
        if (!m_focusLossPending) {
            m_focusLossPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_focusLossPending = false;
                    ApplyFocus(HasFocus());
                },
                Qt::QueuedConnection);
        }
        return;
    }
    ApplyFocus(focused);
}

void ZAttachableAnnotation::ApplyFocus(bool focused)
{
    if (m_focusKnown && focused == m_lastFocus)
        return;
    if (m_mainBox)
        m_mainBox->SetFocused(focused);
    if (m_anchorBox)
        m_anchorBox->SetFocused(focused);
    if (m_line)
        m_line->SetFocused(focused);
    m_lastFocus = focused;
    m_focusKnown = true;
    SetFocused(focused);
    FocusChanged.Raise(focused);
}

bool ZAttachableAnnotation::HasFocus() const
{
    return (m_mainBox && m_mainBox->hasFocus()) || (m_anchorBox && m_anchorBox->hasFocus());
}

bool ZAttachableAnnotation::OwnsItem(QGraphicsItem* item) const
{
    if (!item)
        return false;
    if (item == m_mainBox || item == m_anchorBox)
        return true;
    return m_mainBox && m_anchorBox &&
           (m_mainBox->ContainsItem(item) || m_anchorBox->ContainsItem(item));
}

// --- Line and visibility ---------------------------------------------------------------------

bool ZAttachableAnnotation::LineMayShow() const
{
    return showLine && !m_line->IsSuspended() && !(hideBoxIfAnchorOffScreen && m_hiddenOffScreen);
}

void ZAttachableAnnotation::UpdateDrawnSegment()
{
    if (m_line)
        m_line->UpdateDrawnSegment();
}

void ZAttachableAnnotation::ClipLine(bool atBox)
{
    if (!m_mainBox || !m_anchorBox || !m_line)
        return;
    const bool overlap = m_mainBox->geometry().intersects(m_anchorBox->geometry());
    const bool arrows = m_mainBox->GetShape() == ZSmartToolBox::ArrowShape ||
                        m_anchorBox->GetShape() == ZSmartToolBox::ArrowShape;
    if (!overlap || arrows) {
        ZSmartToolBox* box = atBox ? m_mainBox : m_anchorBox;
        const QPointF from = atBox ? m_line->GetAnchorPoint() : m_line->GetBoxPoint();
        const QPointF target = box->AttachmentPoint(from);
        QPointF crossing;
        if (box->BorderCrossing(from, target, crossing)) {
            m_line->SetShown(LineMayShow());
            if (atBox)
                m_line->SetBoxPoint(crossing);
            else
                m_line->SetAnchorPoint(crossing);
        }
        box->UpdateBorderLines();
        if (!atBox && hideBoxIfAnchorOffScreen) {
            if (!DisplayRect().contains(m_anchorBox->geometry())) {
                m_hiddenOffScreen = true;
                SetPartsShown(false);
            } else if (IsShown()) {
                m_hiddenOffScreen = false;
                SetPartsShown(true);
            }
        }
    }
    if (overlap)
        m_line->SetShown(false);
    m_boxesOverlap = overlap;
}

void ZAttachableAnnotation::ClipLineAtBox()
{
    ClipLine(true);
}

void ZAttachableAnnotation::ClipLineAtAnchor()
{
    ClipLine(false);
}

void ZAttachableAnnotation::UpdateAnchorArrow()
{
    if (!m_anchorBox || !m_mainBox || !m_line || m_anchorBox->GetShape() != ZSmartToolBox::ArrowShape)
        return;
    const QLineF segment = m_line->GetDrawnSegment();
    if (segment.x1() == 0 || segment.y1() == 0 || segment.x2() == 0 || segment.y2() == 0)
        return;
    const QPointF a = m_anchorBox->GeometryCenter();
    const QPointF m = m_mainBox->GeometryCenter();
    if (a.x() - m.x() == 0)
        return;
    const double angle = std::atan((a.y() - m.y()) / (a.x() - m.x())) * kArrowDegreesPerRadian +
                         (m.x() > a.x() ? 270.0 : 90.0);
    m_anchorBox->SetArrowAngle(angle);
}

void ZAttachableAnnotation::SetPartsShown(bool show)
{
    if (showAnchor && m_anchorBox) {
        m_anchorBox->SetShown(show);
        if (m_anchorBox->IsAllowResizing())
            m_anchorBox->SetControlPointsVisible(show);
    }
    if (showBox && m_mainBox) {
        m_mainBox->SetShown(show);
        if (m_mainBox->IsAllowResizing())
            m_mainBox->SetControlPointsVisible(show);
    }
    if (showLine && m_line && !m_boxesOverlap) {
        m_line->SetShown(show);
        m_line->setVisible(show);
    }
}

void ZAttachableAnnotation::ShowParts()
{
    ZSmartToolBase::SetShown(true);
    showBox = true;
    if (m_mainBox) {
        m_mainBox->SetShown(true);
        m_mainBox->update();
    }
    showAnchor = true;
    if (m_anchorBox) {
        m_anchorBox->SetShown(true);
        m_anchorBox->update();
    }
    showLine = true;
    if (m_line) {
        m_line->SetShown(true);
        m_line->UpdateDrawnSegment();
        m_line->update();
    }
}

void ZAttachableAnnotation::HideParts()
{
    ZSmartToolBase::SetShown(false);
    showBox = false;
    if (m_mainBox) {
        m_mainBox->SetShown(false);
        m_mainBox->update();
    }
    showAnchor = false;
    if (m_anchorBox) {
        m_anchorBox->SetShown(false);
        m_anchorBox->update();
    }
    showLine = false;
    if (m_line) {
        m_line->SetShown(false);
        m_line->update();
    }
}

void ZAttachableAnnotation::SetBoxFillColors(const QColor& focused, const QColor& unfocused)
{
    if (!m_mainBox)
        return;
    m_mainBox->SetFillColors(focused, unfocused);
    m_mainBox->update();
}

void ZAttachableAnnotation::SetAnchorFillColors(const QColor& focused, const QColor& unfocused)
{
    if (!m_anchorBox)
        return;
    m_anchorBox->SetFillColors(focused, unfocused);
    m_anchorBox->update();
}

void ZAttachableAnnotation::SetLineColors(const QColor& focused, const QColor& unfocused)
{
    if (!m_line)
        return;
    m_line->SetFillColors(focused, unfocused);
    m_line->update();
}
