// The tool base: its defaults, stacking and saved form.
#include "graph/tools/graph_tool.h"

#include "graph/framework/plotarea/plot_area.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kGraphToolElement = QStringLiteral("GraphToolElement");

} // namespace

ZGraphTool::ZGraphTool(QGraphicsWidget* parent, ZPlotArea* plotArea, int toolType)
    : QGraphicsWidget(parent), m_toolType(toolType), m_plotArea(plotArea)
{
}

ZGraphTool::~ZGraphTool() = default;

bool ZGraphTool::OwnsItem(QGraphicsItem*)
{
    return false;
}

void ZGraphTool::Save(QDomNode& parent)
{
    ZSmartToolBase::Save(parent);
    // The source type takes no part in whether a token is empty.
    if (m_dataToken.EUID().isNull() && m_dataToken.DataSetID().isNull() &&
        m_dataToken.UnitType() == -1)
        return;
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(kGraphToolElement);
    m_dataToken.Save(element);
    parent.appendChild(element);
}

void ZGraphTool::Restore(const QDomNode& parent)
{
    ZSmartToolBase::Restore(parent);
    const QDomElement element = parent.firstChildElement(kGraphToolElement);
    if (!element.isNull())
        m_dataToken.Load(element);
}

void ZGraphTool::HandleKeyPress(QKeyEvent*) {}

void ZGraphTool::Restack()
{
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->AssignZValues(this);
    Restacked.Raise(this);
}

ZPlotArea* ZGraphTool::GetPlotArea() const
{
    return m_plotArea.data();
}

bool ZGraphTool::IsOnPlotArea(ZPlotArea* area) const
{
    return area == m_plotArea.data();
}

void ZGraphTool::keyReleaseEvent(QKeyEvent*) {}

void ZGraphTool::SetControlsVisible(bool)
{
    // The tool base carries no control elements yet; the tools that show buttons bring them.
}

bool ZGraphTool::IsAssociatedWith(const ZDataToken& token) const
{
    return token.EUID() == m_dataToken.EUID() && token.DataSetID() == m_dataToken.DataSetID();
}

void ZGraphTool::SlotDeleteToolPressed()
{
    SetControlsVisible(false);
    HideForData(m_dataToken);
    DeleteRequested.Raise(this);
}
