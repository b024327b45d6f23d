// The coordinates tool's saved form: its attributes on the tool's own element, the annotation's
// "SmartTool" child and, for a tool on data, the renderer it finds its data through again.
#include "graph/tools/coordinates_tool.h"

#include "foundation/xml_helpers.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"

#include <QDomDocument>
#include <QDomElement>

#include <limits>

namespace {

const QString kAssociated = QStringLiteral("CoordinatesToolAssociatedWithData");
const QString kVisible = QStringLiteral("CoordinatesToolVisible");
const QString kPointIndex = QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint");
const QString kBundleMark = QStringLiteral("CoordinatesToolBoxAssociatedBundle");
const QString kRendererId = QStringLiteral("ZTDDRUniqueId");

} // namespace

void ZCoordinatesTool::Save(QDomNode& parent)
{
    ZGraphTool::Save(parent);
    QDomElement element = parent.toElement();
    if (!m_annotation || element.isNull())
        return;
    XmlWriteBool(element, kAssociated, m_associatedWithData);
    XmlWriteBool(element, kVisible, Marker() && Marker()->isVisible());
    if (m_associatedWithData) {
        element.setAttribute(kPointIndex, m_pointIndex);
        element.appendChild(element.ownerDocument().createElement(kBundleMark));
        element.setAttribute(kRendererId, m_rendererId.toString());
    }
    m_annotation->Save(element);
}

void ZCoordinatesTool::Restore(const QDomNode& parent)
{
    ZGraphTool::Restore(parent);
    const QDomElement element = parent.toElement();
    if (!m_annotation || element.isNull())
        return;
    m_annotation->Restore(element);

    if (element.hasAttribute(kAssociated)) {
        XmlReadBool(element, kAssociated, m_associatedWithData);
        if (m_associatedWithData) {
            const QString id = element.attribute(kRendererId);
            if (!id.isEmpty())
                m_rendererId = QUuid(id);
            m_point = m_annotation->GetBoxCenterInUnits();
            // A renderer that is gone leaves the tool on its point without data.
            if (!element.firstChildElement(kBundleMark).isNull()) {
                if (ZTwoDimensionDataRender* renderer = FindRenderer())
                    ConnectToBundle(renderer->GetBundle());
            }
            // No point has an index that stepping from would overflow; -1 is none.
            bool ok = false;
            const int index = element.attribute(kPointIndex).toInt(&ok);
            if (ok && index >= -1 && index < std::numeric_limits<int>::max())
                m_pointIndex = index;
        }
    }
    // A free marker reads no value at its height: it keeps that height in the plot.
    if (!m_associatedWithData)
        m_annotation->HoldBoxHeight();
    bool visible = true;
    if (XmlReadBool(element, kVisible, visible)) {
        if (visible)
            m_annotation->ShowParts();
        else
            m_annotation->HideParts();
    }
    m_annotation->PlaceBoxFromUnits();
    // Opened, the boxes stand as any new axes leave them: a box that was pushed inside the plot
    // when it was saved keeps the place it was given, which may lie outside, and is pushed
    // inside again.
    KeepPartsInDisplayArea();
    UpdateGuideLines();
    ZCoordinatesTool::PositionControls();
    SetControlsVisible(false);
}
