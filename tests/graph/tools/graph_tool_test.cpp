// The tool base: its saved form with and without a data token, which data it is attached to,
// stacking and the request to be deleted.
#include "tests/graph/tools/tool_fixture.h"
#include "tests/support/qt_print.h"

namespace ToolTest {
namespace {

QDomElement SavedTool(ZGraphTool& tool, QDomDocument& document)
{
    QDomElement parent = document.createElement(QStringLiteral("Tool"));
    document.appendChild(parent);
    tool.Save(parent);
    return parent;
}

TEST(GraphTool, SavesItsSharedPartAndATokenOnlyWhenItHasOne)
{
    BarePlotArea area;
    ZGraphTool tool(area.GetDataArea(), &area, ZGraphTool::CoordinatesToolType);
    tool.SetFocused(true);
    tool.SetFillColors(QColor(1, 2, 3), QColor(4, 5, 6, 7));

    // A token that differs from the empty one only in its source type is still empty.
    tool.SetDataToken(ZDataToken(QUuid(), QUuid(), 1000, -1));
    QDomDocument document;
    QDomElement saved = SavedTool(tool, document);
    QDomElement base = saved.firstChildElement();
    EXPECT_EQ(base.tagName(), QStringLiteral("SmartToolBaseElement"));
    EXPECT_TRUE(base.nextSiblingElement().isNull());
    EXPECT_EQ(base.attribute("SmartToolBaseShow"), QStringLiteral("TRUE"));
    EXPECT_EQ(base.attribute("SmartToolBaseFocused"), QStringLiteral("TRUE"));
    EXPECT_EQ(base.attribute("SmartToolBaseFocusedOpacity"), QStringLiteral("80"));
    EXPECT_EQ(base.attribute("SmartToolBaseNotFocusedOpacity"), QStringLiteral("30"));
    EXPECT_EQ(base.firstChildElement("SmartToolBaseNotFocusedFillColor").attribute("A"),
              QStringLiteral("7"));

    const ZDataToken token(QUuid::createUuid(), QUuid::createUuid(), 1000, 0x0400);
    tool.SetDataToken(token);
    tool.SetFillTransparent(true);
    QDomDocument withToken;
    saved = SavedTool(tool, withToken);
    EXPECT_EQ(saved.firstChildElement("GraphToolElement").attribute("EUID"),
              token.EUID().toString());

    ZGraphTool restored(area.GetDataArea(), &area, ZGraphTool::CoordinatesToolType);
    restored.Restore(saved);
    EXPECT_EQ(restored.GetDataToken(), token);
    EXPECT_TRUE(restored.IsFocused());
    EXPECT_EQ(restored.GetFocusedOpacity(), 0);
    EXPECT_EQ(restored.GetUnfocusedFillColor(), QColor(4, 5, 6, 7));

    // A suspended tool saves nothing of its shared part.
    tool.SetSuspended(true);
    QDomDocument suspended;
    saved = SavedTool(tool, suspended);
    EXPECT_EQ(saved.firstChildElement().tagName(), QStringLiteral("GraphToolElement"));
}

TEST(GraphTool, IsAttachedToDataByIdentifiersOnly)
{
    BarePlotArea area;
    BarePlotArea other;
    ZGraphTool tool(area.GetDataArea(), &area, ZGraphTool::SelectionToolType);
    const ZDataToken token(QUuid::createUuid(), QUuid::createUuid(), 1000, 0x0400);
    tool.SetDataToken(token);
    EXPECT_TRUE(tool.IsAssociatedWith(ZDataToken(token.EUID(), token.DataSetID(), 1007, 0x0401)));
    EXPECT_FALSE(tool.IsAssociatedWith(ZDataToken(token.EUID(), QUuid(), 1000, 0x0400)));
    EXPECT_TRUE(tool.IsOnPlotArea(&area));
    EXPECT_FALSE(tool.IsOnPlotArea(&other));
    EXPECT_FALSE(tool.OwnsItem(&tool));
    EXPECT_FALSE(tool.HasFocus());
}

TEST(GraphTool, RestackingAndDeletionAreAnnounced)
{
    BarePlotArea area;
    QStringList log;
    RecordingTool tool(&area, ZGraphTool::AnnotationToolType, "tool", &log);
    struct Listener : ZEventHandlerHost {
        void OnRestacked(ZGraphTool*) { *calls << "restacked"; }
        void OnDelete(ZGraphTool*) { *calls << "delete requested"; }
        QStringList* calls = nullptr;
    } listener;
    listener.calls = &log;
    tool.Restacked.AddDelegate(&listener, &Listener::OnRestacked);
    tool.DeleteRequested.AddDelegate(&listener, &Listener::OnDelete);
    tool.Restack();
    // The tool hides itself before it asks to be deleted.
    tool.SlotDeleteToolPressed();
    EXPECT_EQ(log, QStringList({"restacked", "tool hide for data", "delete requested"}));
}

} // namespace
} // namespace ToolTest
