// Nested progress stages on one bar: the share of each step, one percent at a time with a pause
// after each value, the end of the outermost stage, a cancel by the user and the busy overlay.
#include "foundation/progress.h"
#include "widgets/progress_steps.h"
#include "widgets/widget_workspace.h"

#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class OverlayWorkspace : public IWidgetWorkspace {
public:
    OverlayWorkspace() { SetWidgetWorkspace(this); }
    ~OverlayWorkspace() override { SetWidgetWorkspace(nullptr); }
    void PrepareEditContextMenu(QWidget*, QMenu*, QSignalMapper*) override {}
    void ShowBusyOverlay() override { overlay.push_back(true); }
    void HideBusyOverlay() override { overlay.push_back(false); }

    std::vector<bool> overlay;
};

class ProgressStepsTest : public ::testing::Test {
protected:
    ProgressStepsTest()
    {
        // Each pause comes after one value of the bar: the values the user would see.
        ZProgressSteps::SetPause([this](int milliseconds) {
            EXPECT_EQ(milliseconds, 5);
            shown.push_back(dialog ? dialog->value() : -1);
        });
        parent.show();
        dialog = steps.Begin(true, QStringLiteral("Saving"), QStringLiteral("Cancel"), &parent);
    }
    ~ProgressStepsTest() override { ZProgressSteps::SetPause({}); }

    // Values shown since the last call.
    std::vector<int> Shown()
    {
        std::vector<int> values;
        values.swap(shown);
        return values;
    }

    static std::vector<int> Run(int from, int to)
    {
        std::vector<int> values;
        for (int value = from; value <= to; ++value)
            values.push_back(value);
        return values;
    }

    OverlayWorkspace workspace;
    QWidget parent;
    ZProgressSteps steps;
    QProgressDialog* dialog = nullptr;
    std::vector<int> shown;
};

TEST_F(ProgressStepsTest, OneStageOfFourStepsReachesAQuarterEachOnePercentAtATime)
{
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->maximum(), 100);
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Saving"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(workspace.overlay, std::vector<bool>{true});
    // A second Begin hands out the same dialog and opens nothing.
    EXPECT_EQ(steps.Begin(true, QString(), QString(), &parent), dialog);
    EXPECT_EQ(workspace.overlay, std::vector<bool>{true});

    ProgressCounter counter(4);
    steps.PushRange(&counter);
    std::vector<int> values;
    for (int step = 0; step < 4; ++step) {
        steps.Advance(&counter);
        values.push_back(dialog->value());
    }
    EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100}));
    std::vector<int> expected = Run(0, 25);
    for (int from : {25, 50, 75}) {
        const std::vector<int> part = Run(from, from + 25);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Shown(), expected);

    steps.FinishStage(&counter);
    EXPECT_EQ(steps.Dialog(), nullptr);
    EXPECT_EQ(workspace.overlay, (std::vector<bool>{true, false}));
}

TEST_F(ProgressStepsTest, InnerStagesShareTheirOuterStep)
{
    ProgressCounter outer(2);
    steps.PushRange(&outer);
    std::vector<int> values;
    for (int round = 0; round < 2; ++round) {
        ProgressCounter inner(3);
        steps.PushRange(&inner);
        for (int step = 0; step < 3; ++step) {
            steps.Advance(&inner);
            values.push_back(dialog->value());
        }
        steps.FinishStage(&inner);
        steps.Advance(&outer);
        values.push_back(dialog->value());
    }
    EXPECT_EQ(values, (std::vector<int>{16, 33, 50, 50, 66, 83, 100, 100}));
    ASSERT_NE(steps.Dialog(), nullptr);
    steps.FinishStage(&outer);
    EXPECT_EQ(steps.Dialog(), nullptr);
}

TEST_F(ProgressStepsTest, AStageWithoutStepsRunsTheBarFullWhenItEnds)
{
    ProgressCounter empty(0);
    steps.PushRange(&empty);
    steps.Advance(&empty);
    EXPECT_EQ(dialog->value(), 0);
    EXPECT_TRUE(Shown().empty());
    steps.FinishStage(&empty);
    EXPECT_EQ(Shown(), Run(0, 100));
    EXPECT_EQ(steps.Dialog(), nullptr);
}

TEST_F(ProgressStepsTest, ACancelIsThrownFromTheNextStepAndEndRemovesTheDialog)
{
    ProgressCounter counter(4);
    steps.PushRange(&counter);
    steps.Advance(&counter);
    dialog->cancel();
    EXPECT_THROW(steps.Advance(&counter), ProgressCancelException);
    EXPECT_NE(steps.Dialog(), nullptr);
    steps.End();
    EXPECT_EQ(steps.Dialog(), nullptr);
    EXPECT_EQ(workspace.overlay, (std::vector<bool>{true, false}));
    // Without a dialog every call is ignored.
    Shown();
    steps.Advance(&counter);
    steps.FinishStage(&counter);
    steps.End();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(workspace.overlay, (std::vector<bool>{true, false}));
}

TEST(ProgressStepsWithoutWorkspace, TheBarRunsWithoutAnOverlay)
{
    ASSERT_EQ(GetWidgetWorkspace(), nullptr);
    int pauses = 0;
    ZProgressSteps::SetPause([&](int) { ++pauses; });
    ZProgressSteps steps;
    QWidget parent;
    QProgressDialog* dialog = steps.Begin(false, QStringLiteral("Opening"), QString(), &parent);
    ASSERT_NE(dialog, nullptr);
    ProgressCounter counter(1);
    steps.PushRange(&counter);
    steps.Advance(&counter);
    EXPECT_EQ(dialog->value(), 100);
    EXPECT_EQ(pauses, 101);
    steps.FinishStage(&counter);
    EXPECT_EQ(steps.Dialog(), nullptr);
    ZProgressSteps::SetPause({});
}

} // namespace
