// The data area: its appearance settings and their saved form, the grid lines it computes from
// its axes, its painting, and the mouse, touch and key handling that moves the axes.
#include "graph/framework/plotarea/data_area.h"

#include "foundation/xml_helpers.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"

#include <QCursor>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace {

const QString SettingsTag = QStringLiteral("ZDataAreaAppearanceSettings");
const QString MajorGridColorTag = QStringLiteral("ZDAASMajorGridColor");
const QString MinorGridColorTag = QStringLiteral("ZDAASMinorGridColor");
const QString OriginColorTag = QStringLiteral("ZDAASOriginColor");
const QString BorderColorTag = QStringLiteral("ZDAASBorderColor");
const QString UseOpacityAttribute = QStringLiteral("ZDAASUseOpacity");
const QString ShowMajorAttribute = QStringLiteral("ZDAASShowMajorDivisions");
const QString ShowMinorAttribute = QStringLiteral("ZDAASShowMinorDivisions");
const QString ShowBorderAttribute = QStringLiteral("ZDAASShowBorder");
const QString OriginLineAttribute = QStringLiteral("ZDAASShowHorizontalOriginLine");

QPen GridPen(const QColor& colour)
{
    return QPen(colour, 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The value's place on the axis, as a coordinate of the data area.
double DataAreaPixel(const QGraphicsItem* dataArea, const ZLinearAxis* axis, double value)
{
    const double pixel = axis->ValueToPixel(value);
    const QPointF point = axis->IsHorizontal() ? QPointF(pixel, 0.0) : QPointF(0.0, pixel);
    const QPointF mapped = axis->mapToItem(dataArea, point);
    return axis->IsHorizontal() ? mapped.x() : mapped.y();
}

// The axis' value at a coordinate of the data area.
double ValueAtDataAreaCoordinate(const QGraphicsItem* dataArea, const ZLinearAxis* axis,
                                 double coordinate)
{
    const QPointF point =
        axis->IsHorizontal() ? QPointF(coordinate, 0.0) : QPointF(0.0, coordinate);
    const QPointF mapped = dataArea->mapToItem(axis, point);
    return axis->PixelToValue(axis->IsHorizontal() ? mapped.x() : mapped.y());
}

int OneZero(bool flag)
{
    return flag ? 1 : 0;
}

} // namespace

// --- Appearance settings -----------------------------------------------------------------------

void ZDataAreaAppearanceSettings::SetEdgeFlags(bool top, bool bottom, bool left, bool right)
{
    m_topEdge = top;
    m_bottomEdge = bottom;
    m_leftEdge = left;
    m_rightEdge = right;
}

QColor ZDataAreaAppearanceSettings::LineColor(const QColor& colour) const
{
    QColor result = colour;
    if (m_useOpacity)
        result.setAlpha(m_opacity);
    return result;
}

void ZDataAreaAppearanceSettings::Save(QDomElement& element) const
{
    QDomElement settings = element.ownerDocument().createElement(SettingsTag);
    if (settings.isNull())
        return;
    XmlWriteColorElement(settings, MajorGridColorTag, m_majorGridColor);
    XmlWriteColorElement(settings, MinorGridColorTag, m_minorGridColor);
    XmlWriteColorElement(settings, OriginColorTag, m_originColor);
    XmlWriteColorElement(settings, BorderColorTag, m_borderColor);
    settings.setAttribute(UseOpacityAttribute, OneZero(m_useOpacity));
    settings.setAttribute(ShowMajorAttribute, OneZero(m_showMajorDivisions));
    settings.setAttribute(ShowMinorAttribute, OneZero(m_showMinorDivisions));
    settings.setAttribute(ShowBorderAttribute, OneZero(m_showBorder));
    settings.setAttribute(OriginLineAttribute, OneZero(m_showHorizontalOriginLine));
    element.appendChild(settings);
}

void ZDataAreaAppearanceSettings::Restore(const QDomElement& element)
{
    const QDomElement settings = element.firstChildElement(SettingsTag);
    if (settings.isNull())
        return;
    QColor colour;
    if (XmlReadColorElement(settings, MajorGridColorTag, colour))
        SetMajorGridColor(colour);
    if (XmlReadColorElement(settings, MinorGridColorTag, colour))
        SetMinorGridColor(colour);
    if (XmlReadColorElement(settings, OriginColorTag, colour))
        SetOriginColor(colour);
    // The border colour is written for older readers only.
    m_useOpacity = settings.attribute(UseOpacityAttribute).toInt() != 0;
    SetShowMajorDivisions(settings.attribute(ShowMajorAttribute).toInt() != 0);
    SetShowMinorDivisions(settings.attribute(ShowMinorAttribute).toInt() != 0);
    m_showBorder = settings.attribute(ShowBorderAttribute).toInt() != 0;
    if (settings.hasAttribute(OriginLineAttribute))
        m_showHorizontalOriginLine = settings.attribute(OriginLineAttribute).toInt() != 0;
    OnSettingsRestored();
}

// --- Construction and axes ---------------------------------------------------------------------

ZDataArea::ZDataArea(ZPlotArea* owner) : QGraphicsWidget(owner), m_owner(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(true);
    setCursor(Qt::OpenHandCursor);
    setFlag(QGraphicsItem::ItemClipsToShape);
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    if (owner) {
        m_focusRingMark = new QGraphicsWidget(owner);
        m_focusRingMark->setFlag(QGraphicsItem::ItemHasNoContents);
        m_focusRingMark->hide();
    }
}

ZDataArea::~ZDataArea()
{
    delete m_focusRingMark.data();
    if (m_xAxis)
        m_xAxis->RemoveCustomer(this);
    if (m_yAxis)
        m_yAxis->RemoveCustomer(this);
}

void ZDataArea::SetIndependentAxis(ZLinearAxis* axis)
{
    if (m_xAxis)
        m_xAxis->RemoveCustomer(this);
    m_xAxis = axis;
    if (axis)
        axis->AddCustomer(this);
}

void ZDataArea::SetDependentAxis(ZLinearAxis* axis)
{
    if (m_yAxis)
        m_yAxis->RemoveCustomer(this);
    m_yAxis = axis;
    if (axis)
        axis->AddCustomer(this);
}

void ZDataArea::OnAxisGone(ZLinearAxis* axis)
{
    if (axis == m_xAxis)
        m_xAxis = nullptr;
    if (axis == m_yAxis)
        m_yAxis = nullptr;
}

bool ZDataArea::CanTranslate(bool x, bool y) const
{
    if (x && m_xAxis && !m_xAxis->IsTranslationLocked())
        return false;
    return !(y && m_yAxis && !m_yAxis->IsTranslationLocked());
}

bool ZDataArea::CanScale(bool x, bool y) const
{
    if (x && m_xAxis && !m_xAxis->IsScalingLocked())
        return false;
    return !(y && m_yAxis && !m_yAxis->IsScalingLocked());
}

int ZDataArea::InteractionMode() const
{
    return m_owner ? m_owner->GetInteractionMode() : 0;
}

// --- Grid lines --------------------------------------------------------------------------------

void ZDataArea::UpdateGridlines()
{
    m_majorLines.clear();
    m_minorLines.clear();
    ComputeVerticalGridlines();
    ComputeHorizontalGridlines();
    update();
}

void ZDataArea::ComputeVerticalGridlines()
{
    if (m_xAxis)
        ComputeGridlines(m_xAxis, true);
}

void ZDataArea::ComputeHorizontalGridlines()
{
    if (ZLinearAxis* axis = m_owner ? m_owner->GridAxis() : nullptr)
        ComputeGridlines(axis, false);
}

void ZDataArea::ComputeGridlines(ZLinearAxis* axis, bool vertical)
{
    const char* const name = vertical ? "ComputeVerticalGridlines" : "ComputeHorizontalGridlines";
    int minor = 10;
    int major = 10;
    double first = 10.0;
    double size = 10.0;
    double tolerance = 0.1;
    int decimals = 0;
    axis->GetScaleLayout(minor, major, first, size, tolerance, decimals);
    const double maximum = axis->GetMaximum();
    if (major > MaximumMajorLines || minor > MaximumMinorDivisions) {
        qDebug().noquote() << QStringLiteral("%1 INVALID Input: Major-%2 Minor-%3")
                                  .arg(QLatin1String(name))
                                  .arg(major)
                                  .arg(minor);
        return;
    }
    if (!m_showMajorDivisions && !m_showMinorDivisions)
        return;

    const QRectF r = rect();
    const auto line = [&r, vertical](double pixel) {
        return vertical ? QLineF(pixel, r.top(), pixel, r.bottom())
                        : QLineF(r.left(), pixel, r.right(), pixel);
    };
    int processed = 0;
    for (double v = first; v <= maximum && processed < MaximumMajorLines; v += size) {
        // The origin line stands at zero.
        if (v >= tolerance || v <= -tolerance) {
            QVector<QLineF>& lines = m_showMajorDivisions ? m_majorLines : m_minorLines;
            lines.append(line(DataAreaPixel(this, axis, v)));
        }
        if (m_showMinorDivisions) {
            for (int j = 1; j < minor; ++j)
                m_minorLines.append(line(DataAreaPixel(this, axis, v + j * size / minor)));
        }
        ++processed;
    }
    if (processed == MaximumMajorLines)
        qDebug().noquote() << QStringLiteral("%1 SAFETY EXIT: First Major-%2 Size-%3 Unit "
                                             "Maximum-%4")
                                  .arg(QLatin1String(name))
                                  .arg(first)
                                  .arg(size)
                                  .arg(maximum);
}

// --- Painting ----------------------------------------------------------------------------------

QColor ZDataArea::SpectrumColor(double w)
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    if (w <= 440.0) {
        red = -(w - 440.0) / 60.0;
        blue = 1.0;
    } else if (w <= 490.0) {
        green = (w - 440.0) / 50.0;
        blue = 1.0;
    } else if (w <= 510.0) {
        green = 1.0;
        blue = -(w - 510.0) / 20.0;
    } else if (w <= 580.0) {
        red = (w - 510.0) / 70.0;
        green = 1.0;
    } else if (w <= 645.0) {
        red = 1.0;
        green = -(w - 645.0) / 65.0;
    } else {
        red = 1.0;
    }
    return QColor::fromRgbF(std::clamp(red, 0.0, 1.0), std::clamp(green, 0.0, 1.0),
                            std::clamp(blue, 0.0, 1.0));
}

void ZDataArea::SetDrawVisibleSpectrum(bool draw)
{
    m_drawVisibleSpectrum = draw;
    update();
}

void ZDataArea::PaintSpectrum(QPainter* painter) const
{
    const QRectF r = rect();
    for (int x = int(std::floor(r.left())); x < r.right(); ++x) {
        const double w = ValueAtDataAreaCoordinate(this, m_xAxis, x);
        if (!(w >= 400.0 && w <= 700.0))
            continue;
        painter->setPen(GridPen(SpectrumColor(w)));
        painter->drawLine(QLineF(x, r.top(), x, r.height()));
    }
}

void ZDataArea::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(GridPen(LineColor(m_minorGridColor)));
    painter->drawLines(m_minorLines);
    painter->setPen(GridPen(LineColor(m_majorGridColor)));
    painter->drawLines(m_majorLines);

    if (m_drawVisibleSpectrum && m_xAxis)
        PaintSpectrum(painter);

    const QRectF r = rect().adjusted(0.0, 0.0, -1.0, -1.0);
    painter->setPen(GridPen(Qt::black));
    if (m_topEdge)
        painter->drawLine(r.topLeft(), r.topRight());
    if (m_bottomEdge)
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (m_leftEdge)
        painter->drawLine(r.topLeft(), r.bottomLeft());
    if (m_rightEdge)
        painter->drawLine(r.topRight(), r.bottomRight());

    painter->setPen(GridPen(LineColor(m_originColor)));
    if (const ZLinearAxis* grid = m_owner ? m_owner->GridAxis() : nullptr) {
        const double y = DataAreaPixel(this, grid, 0.0);
        painter->drawLine(QLineF(r.left(), y, r.right(), y));
    }
    if (m_showHorizontalOriginLine && m_xAxis) {
        const double x = DataAreaPixel(this, m_xAxis, 0.0);
        painter->drawLine(QLineF(x, r.top(), x, r.bottom()));
    }

    if (InteractionMode() == 0 && m_owner && m_owner->IsDataAreaInteractionEnabled() &&
        (hasFocus() || m_owner->AcceptsKeys())) {
        painter->setPen(QPen(m_borderColor, 2.0, Qt::SolidLine));
        painter->drawRect(rect().adjusted(2.0, 2.0, -2.0, -2.0));
    }
}

// --- Mouse -------------------------------------------------------------------------------------

void ZDataArea::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (InteractionMode() != 0) {
        event->ignore();
        return;
    }
    m_anchor = event->pos();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragged = false;
    if (m_owner)
        m_owner->OnDataAreaMousePress(event);
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ZDataArea::TranslateTo(const QPointF& point)
{
    if (!m_owner)
        return;
    if (m_yAxis && m_owner->TranslateAxes(point.y() - m_anchor.y(), false))
        m_anchor.setY(point.y());
    if (m_xAxis && m_owner->TranslateAxes(point.x() - m_anchor.x(), true))
        m_anchor.setX(point.x());
}

void ZDataArea::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_touchMode != 0)
        return;
    if (InteractionMode() != 0) {
        event->ignore();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_dragged = true;
    TranslateTo(event->pos());
}

void ZDataArea::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_owner) {
        if (m_dragged)
            m_owner->CommitAxisChanges();
        else
            m_owner->DiscardAxisChanges();
    }
    m_dragged = false;
    setCursor(Qt::OpenHandCursor);
}

// --- Touch -------------------------------------------------------------------------------------

bool ZDataArea::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return HandleTouch(static_cast<QTouchEvent*>(event));
    default:
        return QGraphicsWidget::sceneEvent(event);
    }
}

bool ZDataArea::HandleTouch(QTouchEvent* event)
{
    const QList<QTouchEvent::TouchPoint>& points = event->touchPoints();
    switch (event->type()) {
    case QEvent::TouchBegin:
        m_touchMode = 1;
        if (!points.isEmpty()) {
            m_anchor = points.first().pos();
            event->accept();
        }
        return true;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // The sequence is over: mouse drags pan again.
        m_touchMode = 0;
        return true;
    default:
        break;
    }
    if (points.size() == 1 && m_touchMode != 2) {
        TranslateTo(points.first().pos());
        return true;
    }
    if (points.size() != 2)
        return false;
    const bool xFixed = !m_xAxis || m_xAxis->IsTranslationLocked();
    const bool yFixed = !m_yAxis || m_yAxis->IsTranslationLocked();
    if (xFixed && yFixed)
        return false;
    m_touchMode = 2;
    const double xStep = m_xAxis ? m_xAxis->GetTranslationStep() : 0.0;
    const double yStep = m_yAxis ? m_yAxis->GetTranslationStep() : 0.0;
    if (m_xAxis)
        m_xAxis->SetTranslationStep(0.0);
    if (m_yAxis)
        m_yAxis->SetTranslationStep(0.0);
    Pinch(points.first().pos(), points.last().pos(), points.first().lastPos(),
          points.last().lastPos());
    if (m_xAxis)
        m_xAxis->SetTranslationStep(xStep);
    if (m_yAxis)
        m_yAxis->SetTranslationStep(yStep);
    return true;
}

void ZDataArea::Pinch(const QPointF& first, const QPointF& last, const QPointF& firstBefore,
                      const QPointF& lastBefore)
{
    if (!m_owner)
        return;
    const auto units = [](const ZLinearAxis* axis, double pixels) {
        return axis->PixelsToValueSpan(int(pixels));
    };
    if (ZLinearAxis* axis = m_owner->GetIndependentAxis(); axis && first.x() != last.x()) {
        const bool firstLeft = first.x() < last.x();
        const double left = firstLeft ? first.x() - firstBefore.x() : last.x() - lastBefore.x();
        const double right = firstLeft ? last.x() - lastBefore.x() : first.x() - firstBefore.x();
        axis->SetRange(axis->GetMinimum() - units(axis, left),
                       axis->GetMaximum() - units(axis, right));
    }
    if (first.y() == last.y())
        return;
    const bool firstLower = first.y() > last.y();
    const double lower = firstLower ? first.y() - firstBefore.y() : last.y() - lastBefore.y();
    const double upper = firstLower ? last.y() - lastBefore.y() : first.y() - firstBefore.y();
    QVector<ZLinearAxis*> axes;
    m_owner->CollectAxes(axes);
    for (ZLinearAxis* axis : axes)
        axis->SetRange(axis->GetMinimum() + units(axis, lower),
                       axis->GetMaximum() + units(axis, upper));
}

// --- Keys and focus ----------------------------------------------------------------------------

void ZDataArea::keyPressEvent(QKeyEvent* event)
{
    if (InteractionMode() != 0) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_G:
        SetShowMajorDivisions(!m_showMajorDivisions);
        break;
    case Qt::Key_M:
        SetShowMinorDivisions(!m_showMinorDivisions);
        break;
    case Qt::Key_O:
        SetUseOpacity(!m_useOpacity);
        break;
    case Qt::Key_W:
        SetMajorGridColor(Qt::cyan);
        SetMinorGridColor(Qt::lightGray);
        SetOriginColor(Qt::darkMagenta);
        SetBorderColor(Qt::darkCyan);
        break;
    case Qt::Key_Z:
        // Ctrl+Z is undo everywhere else: it never re-centres the graph.
        if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
            event->ignore();
            return;
        }
        if (m_yAxis && !(event->modifiers() & Qt::ShiftModifier))
            m_yAxis->CenterOnZero();
        if (m_xAxis && !(event->modifiers() & Qt::ControlModifier))
            m_xAxis->CenterOnZero();
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
    update();
}

void ZDataArea::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

void ZDataArea::focusInEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusInEvent(event);
    if (m_owner)
        m_owner->OnDataAreaFocusIn(event->reason());
    update();
}

void ZDataArea::focusOutEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusOutEvent(event);
    if (m_owner)
        m_owner->OnDataAreaFocusOut(event->reason());
    update();
}

void ZDataArea::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    UpdateGridlines();
}

QVariant ZDataArea::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Qt links a widget into its window's focus ring after the last widget below its new parent,
    // which it finds by walking them all: with thousands of notes on the data area each new one
    // would walk the widgets of all the others. The mark stands right after the data area, so
    // that walk ends at once and the new widget goes before the others. None of them takes
    // the focus by Tab, so the order in which the ring holds them is nobody's concern. Qt moves
    // widgets in the ring only within a scene.
    if (change == ItemChildAddedChange && m_focusRingMark && scene() &&
        m_focusRingMark->scene() == scene())
        QGraphicsWidget::setTabOrder(this, m_focusRingMark);
    return QGraphicsWidget::itemChange(change, value);
}
