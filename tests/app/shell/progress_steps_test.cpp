// Nested progress stages on one bar: the share of each step, the end of the outermost stage and
// a cancel by the user.
#include "app/standins/progress_steps.h"
#include "foundation/progress.h"

#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class ProgressStepsTest : public ::testing::Test {
protected:
    ProgressStepsTest() : steps([this](bool shown) { overlay.push_back(shown); })
    {
        parent.show();
        dialog = steps.Begin(true, QStringLiteral("Lumetra"), QStringLiteral("Saving"),
                             QStringLiteral("Cancel"), &parent);
    }

    QWidget parent;
    std::vector<bool> overlay;
    ZProgressSteps steps;
    QProgressDialog* dialog = nullptr;
};

TEST_F(ProgressStepsTest, OneStageOfFourStepsReachesAQuarterEachAndEndsTheDialog)
{
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->maximum(), 100);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(overlay, std::vector<bool>{true});
    EXPECT_EQ(steps.Begin(true, QString(), QString(), QString(), &parent), dialog);

    ProgressCounter counter(4);
    steps.PushRange(&counter);
    std::vector<int> values;
    for (int step = 0; step < 4; ++step) {
        steps.Advance(&counter);
        values.push_back(dialog->value());
    }
    EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100}));
    steps.FinishStage(&counter);
    EXPECT_EQ(steps.Dialog(), nullptr);
    EXPECT_EQ(overlay, (std::vector<bool>{true, false}));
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
    steps.FinishStage(&empty);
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
    EXPECT_EQ(overlay, (std::vector<bool>{true, false}));
    // Without a dialog every call is ignored.
    steps.Advance(&counter);
    steps.FinishStage(&counter);
    steps.End();
}

} // namespace
