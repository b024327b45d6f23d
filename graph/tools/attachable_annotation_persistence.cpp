// The attachable annotation's saved form: one "SmartTool" element with its parts, switches,
// positions in axis values and the render sets whose axes its boxes follow.
#include "graph/tools/attachable_annotation.h"

#include "foundation/xml_helpers.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/saved_geometry.h"
#include "graph/tools/smart_tool_line.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>

namespace {

const QString kSmartTool = QStringLiteral("SmartTool");
const QString kMainBox = QStringLiteral("SmartToolMainBox");
const QString kMainBoxZ = QStringLiteral("SmartToolMainBoxVisualLayeringZValue");
const QString kAnchorBox = QStringLiteral("SmartToolAnchorBox");
const QString kAnchorBoxZ = QStringLiteral("SmartToolAnchorVisualLayeringZValue");
const QString kLine = QStringLiteral("SmartToolConnectingLine");
const QString kLineZ = QStringLiteral("SmartToolConnectingLineVisualLayeringZValue");
const QString kShowAnchor = QStringLiteral("SmartToolShowAnchor");
const QString kShowBox = QStringLiteral("SmartToolShowBox");
const QString kShowLine = QStringLiteral("SmartToolShowLine");
const QString kHideIfOffScreen = QStringLiteral("SmartToolHideBoxIfAnchorOffScreen");
const QString kKeepOnScreen = QStringLiteral("SmartToolKeepBoxOnScreen");
const QString kBoxOrigin = QStringLiteral("SmartToolBoxOriginInUnits");
const QString kPreferredOrigin = QStringLiteral("BoxPreferredOriginInUnits");
const QString kAnchorOrigin = QStringLiteral("AnchorOriginInUnits");
const QString kBoxCentre = QStringLiteral("BoxCenterOriginInUnits");
const QString kAnchorCentre = QStringLiteral("AnchorCenterOriginInUnits");
const QString kBoxOffset = QStringLiteral("SmartToolBoxPositionRelativeToAnchor");
const QString kCentreBox = QStringLiteral("SmartToolCenterBoxInUnitSpace");
const QString kCentreAnchor = QStringLiteral("SmartToolCenterAnchorInUnitSpace");
const QString kIgnoreAxes = QStringLiteral("SmartToolIgnoreAxesChanges");
const QString kBoxRenderSet = QStringLiteral("SmartToolBoxRedersetIndex");
const QString kAnchorRenderSet = QStringLiteral("SmartToolAnchorRedersetIndex");

QDomDocument OwnerDocument(QDomNode& node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

// A stacking value that is no finite number is not applied.
void ReadZValue(const QDomElement& element, const QString& name, QGraphicsItem* item)
{
    bool ok = false;
    const double z = element.attribute(name).toDouble(&ok);
    if (ok && std::isfinite(z) && item)
        item->setZValue(z);
}

// Values along an axis may be large (dates in seconds) but must be numbers; false when the
// point is missing or is no pair of numbers.
bool ReadUnits(const QDomElement& element, const QString& name, QPointF& point)
{
    double x = 0;
    double y = 0;
    if (!XmlReadPoint(element, name, x, y) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    point = QPointF(x, y);
    return true;
}

} // namespace

void ZAttachableAnnotation::Save(QDomNode& parent)
{
    QDomDocument document = OwnerDocument(parent);
    QDomElement element = document.createElement(kSmartTool);
    ZSmartToolBase::Save(element);

    QDomElement main = document.createElement(kMainBox);
    if (m_mainBox) {
        m_mainBox->Save(main);
        main.setAttribute(kMainBoxZ, m_mainBox->zValue());
    }
    element.appendChild(main);
    QDomElement anchor = document.createElement(kAnchorBox);
    if (m_anchorBox) {
        anchor.setAttribute(kAnchorBoxZ, m_anchorBox->zValue());
        m_anchorBox->Save(anchor);
    }
    element.appendChild(anchor);
    QDomElement line = document.createElement(kLine);
    if (m_line) {
        // The line's ends follow from the boxes, but each clipping starts from the last one, so
        // they wander by fractions of a pixel with the road the boxes took; found afresh from
        // the boxes' centres they are the same for the same boxes at every save.
        if (m_mainBox && m_anchorBox) {
            m_line->SetAnchorPoint(m_anchorBox->GeometryCenter());
            m_line->SetBoxPoint(m_mainBox->GeometryCenter());
            ClipLineAtBox();
            ClipLineAtAnchor();
            ClipLineAtBox();
            UpdateDrawnSegment();
        }
        line.setAttribute(kLineZ, m_line->zValue());
        m_line->Save(line);
    }
    element.appendChild(line);

    XmlWriteBool(element, kShowAnchor, showAnchor);
    XmlWriteBool(element, kShowBox, showBox);
    XmlWriteBool(element, kShowLine, showLine);
    XmlWriteBool(element, kHideIfOffScreen, hideBoxIfAnchorOffScreen);
    XmlWriteBool(element, kKeepOnScreen, keepBoxOnScreen);
    XmlWritePoint(element, kBoxOrigin, m_boxOrigin);
    XmlWritePoint(element, kPreferredOrigin, m_boxPreferredOrigin);
    XmlWritePoint(element, kAnchorOrigin, m_anchorOrigin);
    XmlWritePoint(element, kBoxCentre, m_boxCentreOrigin);
    XmlWritePoint(element, kAnchorCentre, m_anchorCentreOrigin);
    XmlWritePoint(element, kBoxOffset, m_boxOffset);
    XmlWriteBool(element, kCentreBox, centreBoxInUnitSpace);
    XmlWriteBool(element, kCentreAnchor, centreAnchorInUnitSpace);
    XmlWriteBool(element, kIgnoreAxes, ignoreAxesChanges);

    // The last render set whose axis a box follows names it.
    int boxIndex = 0;
    int anchorIndex = 0;
    if (m_plotArea) {
        const QList<ZRenderSet*>& sets = m_plotArea->RenderSets();
        for (int i = 0; i < sets.size(); ++i) {
            if (!sets.at(i))
                continue;
            ZLinearAxis* axis = sets.at(i)->GetDependentAxis();
            if (axis == m_boxAxis)
                boxIndex = i;
            if (axis == m_anchorAxis)
                anchorIndex = i;
        }
    }
    element.setAttribute(kBoxRenderSet, boxIndex);
    element.setAttribute(kAnchorRenderSet, anchorIndex);
    parent.appendChild(element);
}

bool ZAttachableAnnotation::FollowRenderSetAxis(int index, bool forBox)
{
    ZRenderSet* set = m_plotArea ? m_plotArea->RenderSetAt(index) : nullptr;
    ZLinearAxis* axis = set ? set->GetDependentAxis() : nullptr;
    if (!axis)
        return false;
    if (forBox) {
        if (m_boxAxis && m_boxAxis != m_anchorAxis)
            m_boxAxis->RemoveCustomer(this);
        m_boxAxis = axis;
    } else {
        if (m_anchorAxis && m_anchorAxis != m_boxAxis)
            m_anchorAxis->RemoveCustomer(this);
        m_anchorAxis = axis;
    }
    axis->AddCustomer(this);
    return true;
}

void ZAttachableAnnotation::Restore(const QDomElement& parent)
{
    const QDomElement element = parent.firstChildElement(kSmartTool);
    if (element.isNull())
        return;
    ZSmartToolBase::Restore(element);
    // The document places the boxes at the values it saved, in the measurements it shows.
    m_boxHeightShare = -1.0;
    m_anchorHeightShare = -1.0;

    const QDomElement main = element.firstChildElement(kMainBox);
    if (!main.isNull() && m_mainBox) {
        m_mainBox->Restore(main);
        ReadZValue(main, kMainBoxZ, m_mainBox);
    }
    const QDomElement anchor = element.firstChildElement(kAnchorBox);
    if (!anchor.isNull() && m_anchorBox) {
        m_anchorBox->Restore(anchor);
        ReadZValue(anchor, kAnchorBoxZ, m_anchorBox);
    }
    const QDomElement line = element.firstChildElement(kLine);
    if (!line.isNull() && m_line) {
        m_line->Restore(line);
        ReadZValue(line, kLineZ, m_line);
    }

    XmlReadBool(element, kShowAnchor, showAnchor);
    XmlReadBool(element, kShowBox, showBox);
    XmlReadBool(element, kShowLine, showLine);
    XmlReadBool(element, kHideIfOffScreen, hideBoxIfAnchorOffScreen);
    XmlReadBool(element, kKeepOnScreen, keepBoxOnScreen);
    XmlReadBool(element, kCentreBox, centreBoxInUnitSpace);
    XmlReadBool(element, kIgnoreAxes, ignoreAxesChanges);

    const bool corner = ReadUnits(element, kBoxOrigin, m_boxOrigin);
    ReadUnits(element, kPreferredOrigin, m_boxPreferredOrigin);
    ReadUnits(element, kAnchorOrigin, m_anchorOrigin);
    const bool centre = ReadUnits(element, kBoxCentre, m_boxCentreOrigin);
    m_savedCornerKnown = centreBoxInUnitSpace && corner && centre;
    m_savedCentre = m_boxCentreOrigin;
    m_savedCorner = m_boxOrigin;
    ReadUnits(element, kAnchorCentre, m_anchorCentreOrigin);
    QPointF offset = m_boxOffset;
    ReadUnits(element, kBoxOffset, offset);
    if (IsPlausibleSavedCoordinate(offset.x()) && IsPlausibleSavedCoordinate(offset.y()))
        m_boxOffset = offset;

    if (element.hasAttribute(kBoxRenderSet))
        FollowRenderSetAxis(element.attribute(kBoxRenderSet).toInt(), true);
    if (element.hasAttribute(kAnchorRenderSet))
        FollowRenderSetAxis(element.attribute(kAnchorRenderSet).toInt(), false);

    XmlReadBool(element, kCentreAnchor, centreAnchorInUnitSpace);

    // The boxes go where their saved values put them on the axes as they are now, and those
    // values, like the switches that say how each box is placed, stay as they were read: taken
    // again from where the boxes land, they would follow whatever size the graph has while it
    // opens (its axes' labels take more or less room with other fonts) and move a little at
    // every open and save. A box without its axes, or one that stays put on screen when the
    // axes change, keeps its saved geometry.
    if (m_mainBox)
        m_boxUnitsFrom.Set(m_mainBox->geometry().topLeft());
    if (m_anchorBox)
        m_anchorUnitsFrom.Set(m_anchorBox->geometry().topLeft());
    const bool followsAxes = !ignoreAxesChanges;
    if (m_mainBox) {
        if (followsAxes && HasBoxAxes()) {
            PlaceBoxFromUnits();
        } else {
            PutBox(m_mainBox, m_mainBox->geometry().topLeft());
            MarkBoxPlaced();
        }
    }
    if (m_anchorBox) {
        if (followsAxes && HasAnchorAxes()) {
            PlaceAnchorFromUnits();
        } else {
            PutBox(m_anchorBox, m_anchorBox->geometry().topLeft());
            MarkAnchorPlaced();
        }
    }
    if (followsAxes && keepBoxOnScreen && HasBoxAxes())
        KeepBoxInDisplayArea();
    // An anchor kept on screen was pushed inside by the axes it was saved with, keeping its own
    // place; it opens inside as it stood, not at that place beyond the edge.
    if (keepAnchorOnScreen)
        KeepAnchorInDisplayArea();
    ClipLineAtBox();
    ClipLineAtAnchor();
    ClipLineAtBox();
    UpdateDrawnSegment();
    UpdateAnchorArrow();
}
