// The property commands through the undo stack: redo, undo, redo of each kind of property, the
// old value taken at every redo, and the hooks they call.
#include "foundation/undo/undo_stack.h"
#include "graph/framework/render/basic_property_commands.h"
#include "graph/framework/render/data_render_basic_properties.h"
#include "tests/support/qt_print.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The plain hooks only record that they ran. The two overridden setters also forward to the base
// class, because there the setter itself stores the value, and without the forwarding the command
// would change nothing.
class HookCountingProperties : public ZDataRenderBasicProperties {
public:
    void OnLineStyleChanged() override { hooks << "line style"; }
    void OnBaseColorChanged() override { hooks << "colour"; }
    void OnShowRendererChanged() override { hooks << "show"; }
    void OnActiveChanged() override { hooks << "active"; }
    void OnMasterOpacityChanged() override { hooks << "opacity"; }
    void OnDataSmoothingSpanChanged() override { hooks << "smoothing"; }
    void OnIndependentOffsetChanged() override { hooks << "independent offset"; }
    void OnDataSymbolSizeChanged() override { hooks << "symbol size"; }
    void OnUseBlackForConnectingLineChanged() override { hooks << "black line"; }
    void OnStatisticsOpacityChanged() override { hooks << "statistics opacity"; }
    void OnStatisticsSelectionChanged() override { hooks << "statistics"; }
    void SetShowCurveFits(bool show) override
    {
        hooks << "curve fits";
        ZDataRenderBasicProperties::SetShowCurveFits(show);
    }
    void SetShowDependentUncertainty(bool show) override
    {
        hooks << "dependent uncertainty";
        ZDataRenderBasicProperties::SetShowDependentUncertainty(show);
    }
    QStringList hooks;
};

class PropertyCommands : public ::testing::Test {
protected:
    // The stack is shared through a static instance, so it is set up anew for each test.
    // GoogleTest runs TearDown before it destroys the fixture, so target is still alive while the
    // stack that was given commands pointing to it is shut down.
    void SetUp() override { ZUndoStack::Initialize(true); }
    void TearDown() override { ZUndoStack::Shutdown(); }
    static ZUndoStack* Stack() { return ZUndoStack::Instance(); }
    HookCountingProperties target;
};

// Push carries out the command at once. The 0.5 is raised to 1, undo brings back the 25 of a new
// record, and redo applies the limit again. Push, undo and redo each call the hook, which makes
// three.
TEST_F(PropertyCommands, MasterOpacityBelowOneIsWrittenAsOneAndUndoRestoresTheOldValue)
{
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&target, 15, 0.5));
    EXPECT_DOUBLE_EQ(target.MasterOpacity, 1.0);
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(target.MasterOpacity, 25.0);
    Stack()->Redo();
    EXPECT_DOUBLE_EQ(target.MasterOpacity, 1.0);
    EXPECT_EQ(target.hooks.count("opacity"), 3);
}

TEST_F(PropertyCommands, EachKindOfPropertyIsWrittenWithItsHookAndUndoneAlone)
{
    const ZDataRenderBasicProperties defaults;
    // The opacity case below gives 3.0 and expects the clamped 1.0. Starting from 0.5 makes that a
    // visible change, which undo can then take back.
    target.StatisticsOpacity = 0.5;
    struct Case {
        const char* name;
        QUndoCommand* command;
        std::function<bool()> changed;
        const char* hook;
    };
    // All the commands are built before the first one is pushed. That works because a command
    // reads the old value when it is carried out, not when it is constructed. The integer 3 given
    // for an offset must arrive as 3.0.
    const Case cases[] = {
        {"line style", new ZRedoUndoBasicPropertyChange(&target, 3, 4),
         [this] { return target.LineStyle == 4; }, "line style"},
        {"colour", new ZRedoUndoBasicPropertyChange(&target, 2, QColor(1, 2, 3)),
         [this] { return target.BaseColor == QColor(1, 2, 3); }, "colour"},
        {"smoothing", new ZRedoUndoBasicPropertyChange(&target, 27, 5),
         [this] { return target.DataSmoothingSpan == 5; }, "smoothing"},
        {"offset given as an integer", new ZRedoUndoBasicPropertyChange(&target, 28, 3),
         [this] { return target.IndependentOffset == 3.0; }, "independent offset"},
        {"symbol size", new ZRedoUndoBasicPropertyChange(&target, 13, 30),
         [this] { return target.DataSymbolSize == 30; }, "symbol size"},
        {"black line", new ZRedoUndoBasicPropertyChange(&target, 36, true),
         [this] { return target.UseBlackForConnectingLine; }, "black line"},
        {"statistics opacity", new ZRedoUndoBasicPropertyChange(&target, 25, 3.0),
         [this] { return target.StatisticsOpacity == 1.0; }, "statistics opacity"},
        {"curve fits", new ZRedoUndoBasicPropertyChange(&target, 39, true),
         [this] { return target.GetShowCurveFits(); }, "curve fits"},
    };
    for (const Case& c : cases) {
        // Clearing the list lets the check after the push demand exactly one hook, so a command
        // that also touched another recorded property would fail.
        target.hooks.clear();
        Stack()->Push(c.command);
        EXPECT_TRUE(c.changed()) << c.name;
        EXPECT_EQ(target.hooks, QStringList{c.hook}) << c.name;
        Stack()->Undo();
        EXPECT_FALSE(c.changed()) << c.name;
        Stack()->Redo();
        EXPECT_TRUE(c.changed()) << c.name;
        // Ending each round undone returns the target to its starting state for the next case and
        // for the comparison with the defaults after the loop.
        Stack()->Undo();
    }
    // Each undo put back only its own property.
    EXPECT_EQ(target.LineStyle, defaults.LineStyle);
    EXPECT_EQ(target.BaseColor, defaults.BaseColor);
    EXPECT_DOUBLE_EQ(target.StatisticsOpacity, 0.5);
    EXPECT_FALSE(target.GetShowCurveFits());

    // Statistics opacity 0 is stored as its lowest value; numbers outside 1..39 change nothing.
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&target, 25, 0.0));
    EXPECT_DOUBLE_EQ(target.StatisticsOpacity, 0.05);
    target.hooks.clear();
    // 40 and 0 lie just outside the two ends of the range. They can still be pushed, and the
    // cleared list shows that no hook runs for them.
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&target, 40, true));
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&target, 0, 7));
    EXPECT_TRUE(target.hooks.isEmpty());
}

TEST_F(PropertyCommands, OldValueIsTakenAtRedoAndUndoUsesTheSetter)
{
    ASSERT_TRUE(target.ShowRenderer);
    // The flag is already true, so the value does not change, yet both push and undo go through
    // the setter. The hook count of two shows that equal values are not skipped.
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&target, 1, true));
    Stack()->Undo();
    EXPECT_TRUE(target.ShowRenderer);
    EXPECT_EQ(target.hooks.count("show"), 2);

    // The command's old value is what the property held at its last redo.
    auto* command = new ZRedoUndoBasicPropertyChange(&target, 29, 2.5);
    // This change comes after the command was built. Had the constructor taken the old value, undo
    // would not return to 1.0.
    target.DependentOffset = 1.0;
    Stack()->Push(command);
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(target.DependentOffset, 1.0);
    // The value now changes between undo and redo, outside the stack. Redo takes 7.0 as the new
    // old value before it writes 2.5, so the next undo gives 7.0 and not the earlier 1.0.
    target.DependentOffset = 7.0;
    Stack()->Redo();
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(target.DependentOffset, 7.0);
}

TEST_F(PropertyCommands, UndoingDependentUncertaintyLeavesAreaAndCurveFitsAlone)
{
    // Both flags start as true so that an undo which cleared them along with the uncertainty would
    // be noticed.
    target.ShowAreaUnderCurve = true;
    target.ShowCurveFits = true;
    Stack()->Push(new ZRedoUndoBasicPropertyChange(&target, 32, true));
    EXPECT_TRUE(target.GetShowDependentUncertainty());
    Stack()->Undo();
    EXPECT_FALSE(target.GetShowDependentUncertainty());
    EXPECT_TRUE(target.ShowAreaUnderCurve);
    EXPECT_TRUE(target.ShowCurveFits);
    EXPECT_EQ(target.hooks.count("dependent uncertainty"), 2);
}

// One flag drives both properties: false hides the renderer and makes it inactive, and undo
// restores the two together. The command's text is the property name of the shown flag.
TEST_F(PropertyCommands, VisibilityChangeSetsShownAndActiveTogether)
{
    target.Active = true;
    auto* hide = new ZRedoUndoRendererVisibilityChange(&target, false);
    EXPECT_EQ(hide->text(), QStringLiteral("ZTDDR_ShowRenderer"));
    Stack()->Push(hide);
    EXPECT_FALSE(target.ShowRenderer);
    EXPECT_FALSE(target.Active);
    Stack()->Undo();
    EXPECT_TRUE(target.ShowRenderer);
    EXPECT_TRUE(target.Active);
    Stack()->Redo();
    EXPECT_FALSE(target.ShowRenderer);
    EXPECT_EQ(target.hooks.count("active"), 3);
}

// Constructing the command already calls the selection hook, before anything is pushed. Push, undo
// and redo add one call each, so the count goes from 1 to 4.
TEST_F(PropertyCommands, StatisticsCommandTellsTheSelectionAtConstructionRedoAndUndo)
{
    auto* command =
        new ZRedoUndoDataPropertiesStatisticsChange(&target, true, true, false, false, true);
    EXPECT_EQ(target.hooks.count("statistics"), 1);
    EXPECT_TRUE(command->text().isEmpty());
    Stack()->Push(command);
    EXPECT_EQ(target.hooks.count("statistics"), 2);
    EXPECT_TRUE(target.ShowSelectedStatistics);
    EXPECT_TRUE(target.ShowMinimumStatistic);
    EXPECT_FALSE(target.ShowMeanStatistic);
    EXPECT_TRUE(target.ShowStandardDeviationStatistic);
    Stack()->Undo();
    EXPECT_EQ(target.hooks.count("statistics"), 3);
    EXPECT_FALSE(target.ShowSelectedStatistics);
    // The mean is on in a new record and off in the command, so it moves the opposite way to the
    // other flags. Undo must therefore restore the old values and not simply clear them all.
    EXPECT_TRUE(target.ShowMeanStatistic);
    Stack()->Redo();
    EXPECT_EQ(target.hooks.count("statistics"), 4);
    EXPECT_FALSE(target.ShowMeanStatistic);
}

} // namespace
