// The connecting line: clipping to the parent, painting and its saved form.
#include "graph/tools/smart_tool_line.h"

#include "foundation/xml_helpers.h"
#include "graph/tools/saved_geometry.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_geometry.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

namespace {

const QString kLineElement = QStringLiteral("SmartToolLineElement");
const QString kBoxPoint = QStringLiteral("SmartToolLineBoxPoint");
const QString kAnchorPoint = QStringLiteral("SmartToolLineAnchorPoint");
const QString kBoxPosDraw = QStringLiteral("SmartToolLineBoxPosDraw");
const QString kOverrideStyle = QStringLiteral("SmartToolLineOverrideStyle");
const QString kStyle = QStringLiteral("SmartToolLineStyle");

// A point element that is missing or holds no usable coordinates leaves the point as it was.
void ReadPoint(const QDomElement& element, const QString& name, QPointF& point)
{
    double x = 0;
    double y = 0;
    if (XmlReadPoint(element, name, x, y) && IsPlausibleSavedCoordinate(x) &&
        IsPlausibleSavedCoordinate(y))
        point = QPointF(x, y);
}

} // namespace

ZSmartToolLine::ZSmartToolLine(QGraphicsWidget* parent, ZSmartToolBaseObjectOwner* owner)
    : QGraphicsWidget(parent), m_owner(owner)
{
    SetFillColors(Qt::black, Qt::darkGray);
    SetFillTransparent(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

ZSmartToolLine::~ZSmartToolLine()
{
    if (m_owner)
        m_owner->OnSmartToolObjectDestroyed(this);
}

void ZSmartToolLine::SetShown(bool shown)
{
    ZSmartToolBase::SetShown(shown);
    setVisible(shown);
}

void ZSmartToolLine::UpdateDrawnSegment()
{
    QRectF bounds;
    if (QGraphicsWidget* parent = parentWidget())
        bounds = QRectF(QPointF(0, 0), parent->size());
    const bool anchorInside = bounds.contains(m_anchorPoint);
    const bool boxInside = bounds.contains(m_boxPoint);
    QPointF crossing;
    if (anchorInside && boxInside) {
        m_drawnSegment = QLineF(m_anchorPoint, m_boxPoint);
    } else if (boxInside) {
        if (SegmentRectCrossing(m_anchorPoint, m_boxPoint, bounds, crossing))
            m_drawnSegment = QLineF(crossing, m_boxPoint);
    } else if (anchorInside) {
        if (SegmentRectCrossing(m_anchorPoint, m_boxPoint, bounds, crossing))
            m_drawnSegment = QLineF(m_anchorPoint, crossing);
    } else {
        // Only the owner shows the line again when its ends come back.
        ZSmartToolBase::SetShown(false);
        setVisible(false);
    }
    update();
}

void ZSmartToolLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!IsShown())
        return;
    const bool focused = IsFocused();
    QColor colour = focused ? GetFocusedFillColor() : GetUnfocusedFillColor();
    colour.setAlpha(focused ? GetFocusedOpacity() : GetUnfocusedOpacity());
    QPen pen(QBrush(colour), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A style no pen knows (from a damaged document) draws solid.
    if (m_overrideStyle && m_penStyle >= Qt::NoPen && m_penStyle < Qt::CustomDashLine)
        pen.setStyle(Qt::PenStyle(m_penStyle));
    pen.setWidth(focused ? m_focusedWidth : m_unfocusedWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawLine(m_drawnSegment);
}

void ZSmartToolLine::Save(QDomNode& parent)
{
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(kLineElement);
    ZSmartToolBase::Save(element);
    XmlWritePoint(element, kBoxPoint, m_boxPoint);
    XmlWritePoint(element, kAnchorPoint, m_anchorPoint);
    XmlWritePoint(element, kBoxPosDraw, m_drawnSegment.p1());
    // The end of the drawn part goes under the anchor's name a second time; documents have
    // always been written so, and readers take the first.
    XmlWritePoint(element, kAnchorPoint, m_drawnSegment.p2());
    XmlWriteBool(element, kOverrideStyle, m_overrideStyle);
    element.setAttribute(kStyle, m_penStyle);
    parent.appendChild(element);
}

void ZSmartToolLine::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(kLineElement);
    if (element.isNull())
        return;
    ZSmartToolBase::Restore(element);
    ReadPoint(element, kBoxPoint, m_boxPoint);
    ReadPoint(element, kAnchorPoint, m_anchorPoint);
    QPointF start = m_drawnSegment.p1();
    ReadPoint(element, kBoxPosDraw, start);
    QPointF end = m_drawnSegment.p2();
    ReadPoint(element, kAnchorPoint, end);
    m_drawnSegment = QLineF(start, end);
    XmlReadBool(element, kOverrideStyle, m_overrideStyle);
    m_penStyle = element.attribute(kStyle).toInt();
}
