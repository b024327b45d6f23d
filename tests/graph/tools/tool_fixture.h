// What the tool tests share: bare plot areas (no axes, no render sets) whose data areas hold the
// tools, a tool that records every call the registry makes of it, a factory of the
// application's three creation codes, and a registry that deletes tools on request and
// records its focus pre-hook.
#pragma once

#include "graph/tools/graph_tool.h"
#include "graph/tools/smart_tool_owner.h"
#include "tests/support/graph/quiet_plot_area.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ToolTest {

// A plot area without axes or render sets.
class BarePlotArea : public TestSupport::QuietPlotArea {
public:
    BarePlotArea() : QuietPlotArea(nullptr, nullptr, false) {}
};

// Every call the registry makes of a tool lands in the shared log as "<name> <call>".
class RecordingTool : public ZGraphTool {
public:
    RecordingTool(ZPlotArea* plotArea, int type, QString name, QStringList* log)
        : ZGraphTool(plotArea ? plotArea->GetDataArea() : nullptr, plotArea, type),
          name(std::move(name)), log(log)
    {
    }
    ~RecordingTool() override { Note("deleted"); }

    bool OwnsItem(QGraphicsItem* item) override { return item == owned; }
    void Save(QDomNode& parent) override
    {
        // Only the name: the shared part's saved form is tested on its own.
        QDomElement element = parent.ownerDocument().createElement(QStringLiteral("RecordingTool"));
        element.setAttribute(QStringLiteral("Name"), name);
        parent.appendChild(element);
    }
    void HandleKeyPress(QKeyEvent*) override { Note("key"); }
    void RefreshView() override { Note("refresh view"); }
    void SetFont(const QFont& font) override { Note("font " + QString::number(font.pointSize())); }
    bool HasFocus() const override { return focused; }
    void UpdateView() override { Note("update view"); }
    void Hide() override { Note("hide"); }
    void HideForData(const ZDataToken&) override { Note("hide for data"); }
    void NotifyLayout(QObject*, bool first, bool second) override
    {
        Note(QStringLiteral("layout %1 %2").arg(first).arg(second));
    }
    void HideControlPoints() override { Note("hide control points"); }
    void RefreshDataAssociation() override { Note("refresh data"); }
    void NotifyGeometryChanged() override { Note("geometry"); }
    void keyReleaseEvent(QKeyEvent*) override { Note("key release"); }

    void Note(const QString& call) const
    {
        if (log)
            *log << name + " " + call;
    }

    QString name;
    QStringList* log;
    bool focused = false;
    QGraphicsItem* owned = nullptr;
};

// Codes 1, 8 and 9 make tools of the annotation, coordinates and selection types.
class RecordingFactory : public ZGraphToolFactory {
public:
    explicit RecordingFactory(QStringList* log) : log(log) {}
    ZGraphTool* CreateToolWithArguments(int, QList<QVariant>) override { return nullptr; }
    ZGraphTool* CreateTool(int code, ZPlotArea* plotArea) override
    {
        const int type = code == 1   ? ZGraphTool::AnnotationToolType
                         : code == 8 ? ZGraphTool::CoordinatesToolType
                         : code == 9 ? ZGraphTool::SelectionToolType
                                     : 0;
        if (!type)
            return nullptr;
        return new RecordingTool(plotArea, type, QStringLiteral("tool%1").arg(++made), log);
    }

    QStringList* log;
    int made = 0;
};

class RecordingOwner : public ZSmartToolOwner {
public:
    using ZSmartToolOwner::Tools;
    using ZSmartToolOwner::ZSmartToolOwner;

    bool ReservedFlag() override { return true; }
    void OpenTools(QDomElement&, QList<ZPlotArea*>) override {}
    void OnToolDeleteRequested(ZGraphTool* tool) override
    {
        RemoveTool(tool);
        delete tool;
    }
    void PreToolFocusChanged(ToolFocusChangedEventArgs& args) override
    {
        preHooks << QStringLiteral("pre %1").arg(args.focused);
    }

    QStringList preHooks;
};

} // namespace ToolTest
