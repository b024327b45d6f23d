// The graph's tool registry: creation through the factory, the saved "SmartToolOwner" element,
// which tool has the focus, fonts and notifications reaching every tool, and tools whose plot
// area goes before the registry.
#include "tests/graph/tools/tool_fixture.h"
#include "tests/support/qt_print.h"

#include <QKeyEvent>

namespace ToolTest {
namespace {

// Exercises a tool registry with recording doubles: tests create tools through the factory, call
// the registry and compare a shared string log with the calls expected, in order. The factory
// names the tools tool1, tool2 and so on in creation order, which is also the order in which the
// registry calls them. Tools hang on the data area of a plot area, so either that area or the
// registry may delete them, and the smart pointers let a test choose which goes first. By default
// the registry goes first, while the areas, the layerer and the log still exist.
class ToolOwner : public ::testing::Test {
protected:
    ToolOwner() { owner->SetFactory(&factory); }

    RecordingTool* Create(int code, ZPlotArea* area)
    {
        // Callers use the result without a null check, so they pass codes the factory knows: 1, 8
        // or 9.
        return static_cast<RecordingTool*>(owner->CreateTool(code, area));
    }
    QString Saved(QList<ZPlotArea*> areas)
    {
        QDomDocument document;
        QDomElement graph = document.createElement(QStringLiteral("Graph"));
        document.appendChild(graph);
        owner->SaveTools(graph, areas);
        // An indent of -1 writes no line breaks or spaces between elements, so the whole document
        // can be compared as one string.
        return document.toString(-1);
    }

    QStringList log;
    RecordingFactory factory{&log};
    ZGraphVisualLayerer layerer;
    std::unique_ptr<BarePlotArea> first = std::make_unique<BarePlotArea>();
    std::unique_ptr<BarePlotArea> second = std::make_unique<BarePlotArea>();
    // Declared last and so destroyed first: the tools it deletes still find their plot areas and
    // the log alive.
    std::unique_ptr<RecordingOwner> owner = std::make_unique<RecordingOwner>(&layerer);
};

TEST_F(ToolOwner, ToolsAreMadeOnlyForKnownCodesWithAFactory)
{
    struct Case {
        bool withFactory;
        int code;
        int type; // 0: no tool
    };
    // The code asked for is not the type returned: 1 gives 8, 8 gives 9 and 9 gives 6. The first
    // row uses the known code 8, so what fails there is the absent factory, not the code.
    const Case cases[] = {{false, 8, 0}, {true, 2, 0}, {true, 0, 0},
                          {true, 1, 8},  {true, 8, 9}, {true, 9, 6}};
    // The registry is the same for all rows, so the count adds up and ends at 3. A failed creation
    // must leave it as it was.
    int count = 0;
    for (const Case& c : cases) {
        owner->SetFactory(c.withFactory ? &factory : nullptr);
        ZGraphTool* tool = owner->CreateTool(c.code, first.get());
        if (c.type) {
            ++count;
            ASSERT_NE(tool, nullptr) << c.code;
            EXPECT_EQ(tool->GetToolType(), c.type);
            EXPECT_EQ(tool->GetPlotArea(), first.get());
            EXPECT_EQ(tool->parentItem(), first->GetDataArea());
        } else {
            EXPECT_EQ(tool, nullptr) << c.code;
        }
        EXPECT_EQ(owner->ToolCount(), count) << c.code;
    }
    // These failed calls add no entry either, so the count stays at the 3 from the table.
    EXPECT_EQ(owner->CreateToolWithArguments(8, {QVariant(1)}), nullptr);
    owner->SetFactory(nullptr);
    EXPECT_EQ(owner->CreateToolWithArguments(8, {}), nullptr);
    EXPECT_EQ(owner->ToolCount(), 3);
    EXPECT_EQ(owner->GetVisualLayerer(), &layerer);
    EXPECT_TRUE(owner->ReservedList().isEmpty());
}

TEST_F(ToolOwner, SavedToolsKeepThePositionsOfTheListedPlotAreas)
{
    // Without tools nothing is written. One tool is enough for the outer element, even when no
    // plot area is listed.
    EXPECT_EQ(Saved({first.get(), second.get()}), QStringLiteral("<Graph/>"));
    Create(1, second.get());
    EXPECT_EQ(Saved({}), QStringLiteral("<Graph><SmartToolOwner/></Graph>"));

    Create(8, first.get());
    Create(9, second.get());
    // These two areas go at the end of the test, before the fixture's registry, and take tool4
    // with them.
    BarePlotArea unlisted;
    BarePlotArea empty;
    Create(9, &unlisted);
    // One PlotArea element is written per listed area, in list order and even when it has no
    // tools, so an element's position identifies its area. Tool4 sits on an area not in the list
    // and is left out.
    EXPECT_EQ(Saved({first.get(), second.get(), &empty}),
              QStringLiteral("<Graph><SmartToolOwner>"
                             "<PlotArea><RecordingTool Name=\"tool2\"/></PlotArea>"
                             "<PlotArea><RecordingTool Name=\"tool1\"/>"
                             "<RecordingTool Name=\"tool3\"/></PlotArea>"
                             "<PlotArea/>"
                             "</SmartToolOwner></Graph>"));
}

TEST_F(ToolOwner, FocusOwnershipFontsAndNotificationsReachTheTools)
{
    RecordingTool* a = Create(8, first.get());
    RecordingTool* b = Create(9, first.get());
    RecordingTool* c = Create(1, second.get());
    log.clear();

    EXPECT_EQ(owner->GetFocusedTool(), nullptr);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    // A new QKeyEvent starts out accepted. Unless it is ignored first, the check below could not
    // tell whether a tool took it.
    release.ignore();
    owner->ForwardKeyRelease(&release);
    EXPECT_FALSE(release.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(owner->ForwardEventToFocusedTool(&press));
    // Two tools claim the focus at once, on different plot areas. The earlier one in the registry
    // wins, so the log below names tool2 alone.
    b->focused = true;
    c->focused = true;
    EXPECT_EQ(owner->GetFocusedTool(), b);
    owner->ForwardKeyRelease(&release);
    EXPECT_TRUE(release.isAccepted());
    EXPECT_TRUE(owner->ForwardEventToFocusedTool(&press));
    EXPECT_EQ(log, QStringList({"tool2 key release", "tool2 key"}));

    QGraphicsRectItem handle;
    c->owned = &handle;
    EXPECT_TRUE(owner->IsToolItem(&handle));
    EXPECT_FALSE(owner->IsToolItem(first.get()));

    log.clear();
    QFont font;
    font.setPointSize(11);
    owner->SetFont(font);
    EXPECT_EQ(owner->GetFont().pointSize(), 11);
    // The tool passed in is spared: tool1 and tool3 hide their control points, tool2 doesn't.
    owner->HideOtherToolsControlPoints(b);
    owner->NotifyToolsOfLayout(nullptr, true, false);
    owner->RefreshToolVisibility();
    EXPECT_EQ(log, QStringList({"tool1 font 11", "tool2 font 11", "tool3 font 11",
                                "tool1 hide control points", "tool3 hide control points",
                                "tool1 layout 1 0", "tool2 layout 1 0", "tool3 layout 1 0",
                                "tool1 refresh data", "tool2 refresh data", "tool3 refresh data"}));
    // A tool made later gets the font from its creator, not from the registry.
    log.clear();
    Create(8, second.get());
    EXPECT_TRUE(log.isEmpty());
    (void)a;
}

TEST_F(ToolOwner, RemovingTakesTheFirstEntryAndAFocusLossDoesNothingBeyondThePreHook)
{
    RecordingTool* a = Create(8, first.get());
    // CreateTool has already registered this tool, so it is now listed twice, while the null is
    // dropped: 1 + 1 + 0 = 2.
    owner->AddTool(a);
    owner->AddTool(nullptr);
    EXPECT_EQ(owner->ToolCount(), 2);
    // One of the two entries goes. Removing does not delete the tool, which is still used below.
    owner->RemoveTool(a);
    EXPECT_EQ(owner->Tools(), QList<ZGraphTool*>({a}));
    owner->RemoveTool(nullptr);
    BarePlotArea elsewhere;
    // Declared after its plot area, so it is destroyed first and the area has no stack object left
    // to delete as a child.
    RecordingTool stranger(&elsewhere, 9, "stranger", nullptr);
    owner->RemoveTool(&stranger);
    EXPECT_EQ(owner->ToolCount(), 1);

    log.clear();
    ToolFocusChangedEventArgs lost(first.get(), false, a);
    a->ToolFocusChanged.AddDelegate(owner.get(), &RecordingOwner::OnToolFocusChanged);
    // Both the loss and the gain reach the pre-hook, as 0 and 1, but the log stays empty because
    // no tool is called.
    a->ToolFocusChanged.Raise(lost);
    ToolFocusChangedEventArgs gained(first.get(), true, a);
    a->ToolFocusChanged.Raise(gained);
    EXPECT_EQ(owner->preHooks, QStringList({"pre 0", "pre 1"}));
    EXPECT_TRUE(log.isEmpty());

    // A tool that asks to go is taken out and deleted by the graph's owner.
    a->DeleteRequested.AddDelegate(owner.get(), &RecordingOwner::OnToolDeleteRequested);
    // The tool is deleted during its own call, after being hidden for its data, so the pointer
    // must not be used after this line.
    a->SlotDeleteToolPressed();
    EXPECT_EQ(owner->ToolCount(), 0);
    EXPECT_EQ(log, QStringList({"tool1 hide for data", "tool1 deleted"}));
}

TEST_F(ToolOwner, AnActivatedSelectionTakesTheHandlesFromTheOthers)
{
    RecordingTool* selection = Create(9, first.get());
    Create(8, first.get());
    selection->SetLayerer(&layerer);
    // Restacked passes on the tool that was restacked, and the handler takes it as the one to
    // spare. That is why tool2 alone is logged after Restack, while HideAllControlPoints reaches
    // both.
    selection->Restacked.AddDelegate(owner.get(), &RecordingOwner::HideOtherToolsControlPoints);
    log.clear();
    selection->Restack();
    EXPECT_EQ(log, QStringList({"tool2 hide control points"}));
    log.clear();
    owner->HideAllControlPoints();
    EXPECT_EQ(log, QStringList({"tool1 hide control points", "tool2 hide control points"}));
}

// Tools are children of their plot area's data area: a plot area replaced or deleted before the
// graph's registry takes its tools with it. The registry must neither call nor delete them again.
TEST_F(ToolOwner, ToolsGoneWithTheirPlotAreaAreNeitherCalledNorDeletedAgain)
{
    Create(8, first.get());
    Create(9, second.get());
    Create(1, first.get());
    log.clear();
    // The area deletes its own tools, 1 and 3, without a hide call first. The hide in the log
    // further down comes from the registry.
    first.reset();
    EXPECT_EQ(log, QStringList({"tool1 deleted", "tool3 deleted"}));
    EXPECT_EQ(owner->ToolCount(), 1);

    log.clear();
    QFont font;
    font.setPointSize(9);
    owner->SetFont(font);
    owner->RefreshToolViews();
    EXPECT_EQ(log, QStringList({"tool2 font 9", "tool2 refresh view"}));

    // The registry hides and deletes the tools still alive, once.
    log.clear();
    owner.reset();
    EXPECT_EQ(log, QStringList({"tool2 hide", "tool2 deleted"}));
    // Tool2 left its parent when the registry deleted it, so this area finds nothing to delete and
    // the log stays at two entries.
    second.reset();
    EXPECT_EQ(log.size(), 2);
}

} // namespace
} // namespace ToolTest
