// The spectrum graph's tool registry.
#include "app/graphs/spec_smart_tool_owner.h"

#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrum_graph_services.h"
#include "foundation/kept_elements.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/plotarea/visual_layering.h"
#include "graph/tools/graph_tool.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <memory>

namespace {

// Closes each message OpenTools logs for a tool that could not be made, after the text its kind
// gives.
const char* const OpenToolsSignature = "void __cdecl SpecSmartToolOwner::OpenTools(class "
                                       "QDomElement &,class QList<class ZPlotArea *>)";

} // namespace

// Only keeps the two pointers: neither is deleted here, and the owner is not called until
// CreateTool asks for its tool count.
SpecGraphToolFactory::SpecGraphToolFactory(ZGraphVisualLayerer* layerer, ISmartToolOwner* owner)
    : m_layerer(layerer), m_owner(owner)
{
}

ZGraphTool* SpecGraphToolFactory::CreateToolWithArguments(int, QList<QVariant>)
{
    return nullptr;
}

// Gives null for an unknown code, a null plot area, or a data area widget that is not a
// QGraphicsWidget. The tool comes back unwired and without the registry's font; the callers see to
// both.
ZGraphTool* SpecGraphToolFactory::CreateTool(int code, ZPlotArea* plotArea)
{
    auto* dataArea = plotArea ? qobject_cast<QGraphicsWidget*>(plotArea->DataAreaWidget()) : nullptr;
    if (!dataArea)
        return nullptr;
    // The count of tools so far serves as the new tool's index: with two counted, the next gets 2.
    // A text note passes it to DefaultBoxOrigin to choose where its box first stands.
    const int index = m_owner ? m_owner->ToolCount() : 0;
    switch (code) {
    case SpecSmartToolOwner::TextAnnotationCode:
        return new SpecTextAnnotationTool(dataArea, m_layerer, index, plotArea, !m_restoring);
    case SpecSmartToolOwner::CoordinatesCode:
        return new SpecCoordinatesTool(dataArea, plotArea, m_layerer, index);
    case SpecSmartToolOwner::SelectionCode:
        // The identifier is read as the tool is made, and is a null QUuid until
        // SetSelectionScopeId has run, so set it before creating or opening selection tools.
        return new SpecSelectionTool(dataArea, m_ownerId, plotArea, m_layerer, index);
    default:
        return nullptr;
    }
}

void SpecSmartToolOwner::SetSelectionScopeId(const QUuid& id)
{
    // With another kind of factory installed, or none, the cast gives null and the identifier is
    // dropped silently.
    if (auto* factory = dynamic_cast<SpecGraphToolFactory*>(GetFactory()))
        factory->SetOwnerId(id);
}

SpecSmartToolOwner::SpecSmartToolOwner(ZGraphVisualLayerer* layerer) : ZSmartToolOwner(layerer)
{
    // Passing this from the constructor works because the factory only stores the pointer here.
    SetFactory(new SpecGraphToolFactory(layerer, this));
}

SpecSmartToolOwner::~SpecSmartToolOwner()
{
    // The factory is detached before it is deleted, so the base destructor, which runs after this
    // one, does not find a dangling pointer.
    ZGraphToolFactory* factory = GetFactory();
    SetFactory(nullptr);
    delete factory;
}

void SpecSmartToolOwner::WireTool(ZGraphTool* tool)
{
    tool->ToolFocusChanged.AddDelegate(this, &SpecSmartToolOwner::OnToolFocusChanged);
    tool->DeleteRequested.AddDelegate(this, &SpecSmartToolOwner::OnToolDeleteRequested);
    if (qobject_cast<SpecSelectionTool*>(tool))
        tool->Restacked.AddDelegate(this, &SpecSmartToolOwner::OnSelectionToolRaised);
}

ZGraphTool* SpecSmartToolOwner::CreateTextAnnotation(ZPlotArea* plotArea)
{
    ZGraphTool* tool = CreateTool(TextAnnotationCode, plotArea);
    if (tool) {
        WireTool(tool);
        tool->SetFont(GetFont());
    }
    return tool;
}

ZGraphTool* SpecSmartToolOwner::CreateCoordinatesTool(ZPlotArea* plotArea)
{
    ZGraphTool* tool = CreateTool(CoordinatesCode, plotArea);
    if (tool) {
        WireTool(tool);
        tool->SetFont(GetFont());
        tool->UpdateView();
    }
    return tool;
}

ZGraphTool* SpecSmartToolOwner::CreateSelectionTool(ZPlotArea* plotArea)
{
    ZGraphTool* tool = CreateTool(SelectionCode, plotArea);
    if (tool) {
        WireTool(tool);
        tool->SetFont(GetFont());
    }
    return tool;
}

// Goes through the typed methods rather than straight to CreateTool, so the tool comes back wired
// and with the registry's font.
ZGraphTool* SpecSmartToolOwner::CreateToolOnPlotArea(int code, ZPlotArea* plotArea)
{
    switch (code) {
    case TextAnnotationCode:
        return CreateTextAnnotation(plotArea);
    case CoordinatesCode:
        return CreateCoordinatesTool(plotArea);
    case SelectionCode:
        return CreateSelectionTool(plotArea);
    default:
        return nullptr;
    }
}

// Tools are made in document order, whatever the order of the table of kinds. Each gets the
// registry's font, then its saved state, then its wiring; a child that cannot be used is skipped
// and the rest still open.
void SpecSmartToolOwner::OpenTools(QDomElement& parent, QList<ZPlotArea*> plotAreas)
{
    const QDomElement owner = parent.firstChildElement(QStringLiteral("SmartToolOwner"));
    if (owner.isNull())
        return;
    struct Kind {
        const char* tag;
        int code;
        const char* failure;
    };
    static const Kind kinds[] = {
        {"CoordinatesTool", CoordinatesCode,
         "failed to allocate memory for coordinatesTool Restore attributes tool "},
        {"TextAnnotation", TextAnnotationCode,
         "failed to allocate memory for text annotation tool"},
        {"GraphSelectionTool", SelectionCode, "failed to allocate memory for slope tool"},
    };
    // Every tool raises itself as it comes; the graph's layers are stacked once they are all in.
    ZGraphVisualLayerer* layerer = GetVisualLayerer();
    if (layerer)
        layerer->SetRestackEnabled(false);
    // Owns nothing: its deleter only turns restacking back on, however the function is left. A
    // null layerer is fine, as unique_ptr does not call its deleter on null.
    const std::unique_ptr<ZGraphVisualLayerer, void (*)(ZGraphVisualLayerer*)> restack(
        layerer, [](ZGraphVisualLayerer* l) { l->SetRestackEnabled(true); });
    auto* factory = dynamic_cast<SpecGraphToolFactory*>(GetFactory());
    if (factory)
        factory->SetRestoring(true);
    // Declared after the restack guard, so it is destroyed first: the restoring flag is cleared
    // before restacking comes back on. Left set, it would make later notes skip the search for a
    // clear place.
    const std::unique_ptr<SpecGraphToolFactory, void (*)(SpecGraphToolFactory*)> restored(
        factory, [](SpecGraphToolFactory* f) { f->SetRestoring(false); });
    // Pairs elements with plot areas by position: with three "PlotArea" elements and two plot
    // areas, the loop stops at index 2.
    int index = 0;
    for (QDomElement area = owner.firstChildElement(QStringLiteral("PlotArea")); !area.isNull();
         area = area.nextSiblingElement(QStringLiteral("PlotArea")), ++index) {
        // "PlotArea" children beyond the list belong to no plot area of this graph.
        if (index >= plotAreas.size())
            break;
        ZPlotArea* plotArea = plotAreas.at(index);
        for (QDomElement child = area.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            // A tool read apart from the description stands here as a placeholder; its tree
            // goes once the tool is made.
            QDomDocument holder;
            const QDomElement element = KeptPlaceholders::Resolve(child, holder);
            if (element.isNull())
                continue;
            const Kind* kind = nullptr;
            for (const Kind& candidate : kinds) {
                if (element.tagName() == QLatin1String(candidate.tag))
                    kind = &candidate;
            }
            // An element whose tag is not in the table is passed over without a message.
            if (!kind)
                continue;
            ZGraphTool* tool = CreateTool(kind->code, plotArea);
            if (!tool) {
                qDebug().noquote() << kind->failure << OpenToolsSignature;
                continue;
            }
            // Set before Restore, so that whatever the saved state sets is applied over it.
            tool->SetFont(GetFont());
            tool->Restore(element);
            // Wired only after Restore, so focus or delete events raised while the state loads do
            // not reach the registry through these delegates.
            WireTool(tool);
            if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool)) {
                // The editor keeps the text the tool restored.
                coordinates->SkipNextEditorSync();
                coordinates->UpdateView();
            }
        }
    }
}

// Reached through the delegate WireTool adds. A text note also raises the request by itself, when
// the data set it stands on is gone, so this can run without a click.
void SpecSmartToolOwner::OnToolDeleteRequested(ZGraphTool* tool)
{
    if (!tool)
        return;
    // The request comes from inside the tool (its delete button's handler): deleting it here
    // would pull the tool away under that handler.
    RemoveTool(tool);
    // deleteLater acts only once control is back in the event loop; hiding takes the tool off the
    // graph until then.
    tool->Hide();
    tool->deleteLater();
    SpectrumGraphServices::Get().MarkExperimentModified();
}
