// The saved form of a box: a "SmartToolBoxElement" with the shared part and the box's own
// settings, names spelled as documents have always had them.
#include "graph/tools/smart_tool_box.h"

#include "foundation/xml_helpers.h"
#include "graph/tools/saved_geometry.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kBoxElement = QStringLiteral("SmartToolBoxElement");
const QString kGeometry = QStringLiteral("SmartToolBoxGeom");
const QString kDrawBorder = QStringLiteral("SmartToolBoxDrawBorder");
const QString kActiveBorderColor = QStringLiteral("SmartToolBoxActiveBorderColor");
const QString kInactiveBorderColor = QStringLiteral("SmartToolBoxInactiveBorderColor");
const QString kInactiveControlLabel = QStringLiteral("SmartToolBoxInactiveControlLabelString");
const QString kTextColor = QStringLiteral("SmartToolBoxTextColor");
const QString kSize = QStringLiteral("SmartToolBoxSize");
const QString kShowText = QStringLiteral("SmartToolBoxShowText");
const QString kText = QStringLiteral("SmartToolBoxText");
const QString kAllowMouseMoving = QStringLiteral("SmartToolBoxAllowMouseMoving");
const QString kShowLabel = QStringLiteral("SmartToolBoxShowLabel");
const QString kAttachmentType = QStringLiteral("SmartToolBoxAttachmentType");
const QString kFixedAttachmentSpot = QStringLiteral("SmartToolBoxFixedAttachmentSpot");
const QString kAllowAxisMovementX = QStringLiteral("SmartToolBoxAllowAxisMovementX");
const QString kAllowAxisMovementY = QStringLiteral("SmartToolBoxAllowAxisMovementY");
const QString kAllowResizing = QStringLiteral("SmartToolBoxAllowResizing");
const QString kFancySelectionBox = QStringLiteral("SmartToolBoxFancySelectionBox");
const QString kInnerBoundRatio = QStringLiteral("SmartToolBoxmInnerBoundAttachementBoxOffsetRatio");
const QString kRectToDraw = QStringLiteral("SmartToolBoxRectToDrawt");

bool IsPlausibleRect(const QRectF& rect)
{
    return IsPlausibleSavedCoordinate(rect.left()) && IsPlausibleSavedCoordinate(rect.top()) &&
           IsPlausibleSavedCoordinate(rect.width()) && IsPlausibleSavedCoordinate(rect.height()) &&
           rect.width() >= 0 && rect.height() >= 0;
}

bool IsPlausibleSize(const QSizeF& size)
{
    // An invalid size (-1 x -1) is what a box that was never sized saves.
    return IsPlausibleSavedCoordinate(size.width()) && IsPlausibleSavedCoordinate(size.height());
}

// A ratio that does not convert, or is no number, reads as none.
double ReadRatio(const QDomElement& element, const QString& name)
{
    const double value = element.attribute(name).toDouble();
    return IsPlausibleSavedCoordinate(value) ? value : 0.0;
}

} // namespace

void ZSmartToolBox::Save(QDomNode& parent)
{
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(kBoxElement);
    ZSmartToolBase::Save(element);
    XmlWriteRect(element, kGeometry, geometry());
    XmlWriteBool(element, kDrawBorder, m_drawBorder);
    XmlWriteColorElement(element, kActiveBorderColor, m_activeBorderColor);
    XmlWriteColorElement(element, kInactiveBorderColor, m_inactiveBorderColor);
    element.setAttribute(kInactiveControlLabel, m_inactiveControlLabel);
    XmlWriteColorElement(element, kTextColor, m_textColor);
    XmlWriteSize(element, kSize, m_boxSize);
    XmlWriteBool(element, kShowText, m_showText);
    element.setAttribute(kText, m_labelText);
    XmlWriteBool(element, kAllowMouseMoving, m_allowMouseMoving);
    XmlWriteBool(element, kShowLabel, m_showLabel);
    element.setAttribute(kAttachmentType, m_attachmentType);
    element.setAttribute(kFixedAttachmentSpot, m_fixedAttachmentSpot);
    XmlWriteBool(element, kAllowAxisMovementX, m_allowAxisMovementX);
    XmlWriteBool(element, kAllowAxisMovementY, m_allowAxisMovementY);
    XmlWriteBool(element, kAllowResizing, m_allowResizing);
    XmlWriteBool(element, kFancySelectionBox, m_fancySelectionBox);
    element.setAttribute(kInnerBoundRatio, QString::number(m_innerBoundRatio, 'g', 17));
    XmlWriteRect(element, kRectToDraw, m_rectToDraw);
    parent.appendChild(element);
}

void ZSmartToolBox::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(kBoxElement);
    if (element.isNull())
        return;
    ZSmartToolBase::Restore(element);

    // A missing geometry gives the box a null one; a damaged one leaves it where it is.
    QRectF geometryRect;
    XmlReadRect(element, kGeometry, geometryRect);
    if (IsPlausibleRect(geometryRect))
        setGeometry(geometryRect);
    else
        qDebug() << "smart tool box: saved geometry out of range, kept" << geometry();

    XmlReadBool(element, kDrawBorder, m_drawBorder);
    XmlReadColorElement(element, kActiveBorderColor, m_activeBorderColor);
    XmlReadColorElement(element, kInactiveBorderColor, m_inactiveBorderColor);
    m_inactiveControlLabel = element.attribute(kInactiveControlLabel);
    XmlReadColorElement(element, kTextColor, m_textColor);
    QSizeF size = m_boxSize;
    if (XmlReadSize(element, kSize, size) && IsPlausibleSize(size))
        m_boxSize = size;
    XmlReadBool(element, kShowText, m_showText);
    m_labelText = element.attribute(kText);
    XmlReadBool(element, kAllowMouseMoving, m_allowMouseMoving);
    XmlReadBool(element, kShowLabel, m_showLabel);
    m_attachmentType = element.attribute(kAttachmentType).toInt();
    m_fixedAttachmentSpot = element.attribute(kFixedAttachmentSpot).toInt();
    XmlReadBool(element, kAllowAxisMovementX, m_allowAxisMovementX);
    XmlReadBool(element, kAllowAxisMovementY, m_allowAxisMovementY);
    XmlReadBool(element, kAllowResizing, m_allowResizing);
    XmlReadBool(element, kFancySelectionBox, m_fancySelectionBox);
    m_innerBoundRatio = ReadRatio(element, kInnerBoundRatio);
    QRectF toDraw = m_rectToDraw;
    if (XmlReadRect(element, kRectToDraw, toDraw) && IsPlausibleRect(toDraw))
        m_rectToDraw = toDraw;
    setVisible(true);
}
