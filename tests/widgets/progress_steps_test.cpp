// Nested progress stages on one bar: the share of each step, one percent at a time with a pause
// after each value when the work leaves room for it, the pauses' share of an operation of many
// small steps, the end of the outermost stage, a cancel by the user and the busy overlay. The
// pauses are paced on a clock of the tests' own, which moves by the pauses and the work.
#include "foundation/progress.h"
#include "widgets/progress_steps.h"
#include "widgets/widget_workspace.h"

#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr qint64 kMillisecond = 1000 * 1000;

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
            now += milliseconds * kMillisecond;
            paused += milliseconds * kMillisecond;
        });
        ZProgressSteps::SetClock([this] { return now; });
        parent.show();
        dialog = steps.Begin(true, QStringLiteral("Saving"), QStringLiteral("Cancel"), &parent);
    }
    ~ProgressStepsTest() override
    {
        ZProgressSteps::SetPause({});
        ZProgressSteps::SetClock({});
    }

    // The operation works this long before its next step.
    void Work(qint64 nanoseconds) { now += nanoseconds; }
    // Long enough for the bar to walk every percent of a step with a pause.
    void WorkLong() { Work(60000 * kMillisecond); }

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
    qint64 now = 1000 * kMillisecond;
    qint64 paused = 0;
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
        WorkLong();
        steps.Advance(&counter);
        values.push_back(dialog->value());
    }
    EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100}));
    // Every percent the bar moves to is shown for a pause; a value it keeps is not.
    EXPECT_EQ(Shown(), Run(1, 100));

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
            WorkLong();
            steps.Advance(&inner);
            values.push_back(dialog->value());
        }
        steps.FinishStage(&inner);
        steps.Advance(&outer);
        values.push_back(dialog->value());
    }
    EXPECT_EQ(values, (std::vector<int>{16, 33, 50, 50, 66, 83, 100, 100}));
    EXPECT_EQ(Shown(), Run(1, 100));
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
    WorkLong();
    steps.FinishStage(&empty);
    EXPECT_EQ(Shown(), Run(1, 100));
    EXPECT_EQ(steps.Dialog(), nullptr);
}

TEST_F(ProgressStepsTest, ACancelIsThrownFromTheNextStepAndEndRemovesTheDialog)
{
    ProgressCounter counter(4);
    steps.PushRange(&counter);
    WorkLong();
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

// The pauses are paced by the time worked, whatever the steps: an operation of ten thousand
// small steps (an open unpacking as many files) pays at most its share in pauses, one that works
// only briefly none, and a long one walks its bar percent by percent where time allows.
TEST_F(ProgressStepsTest, PausesTakeAtMostTheirShareOfTheTimeWorkedHoweverManyTheSteps)
{
    struct Case {
        const char* what;
        int steps;
        qint64 workPerStep;
    };
    const Case cases[] = {
        {"10,000 steps of 0.12 ms", 10000, 120 * 1000},
        {"10,000 steps of 2 ms", 10000, 2 * kMillisecond},
        {"100 steps of 0.5 s", 100, 500 * kMillisecond},
        {"4 steps of 1 ms", 4, kMillisecond},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ZProgressSteps paced;
        dialog = paced.Begin(true, QStringLiteral("Opening"), QStringLiteral("Cancel"), &parent);
        ASSERT_NE(dialog, nullptr);
        Shown();
        paused = 0;
        ProgressCounter counter(row.steps);
        paced.PushRange(&counter);
        int last = 0;
        for (int step = 0; step < row.steps; ++step) {
            Work(row.workPerStep);
            paced.Advance(&counter);
            ASSERT_GE(dialog->value(), last);
            last = dialog->value();
        }
        EXPECT_EQ(last, 100);
        const qint64 worked = qint64(row.steps) * row.workPerStep;
        EXPECT_LE(paused, qint64(ZProgressSteps::PauseShare * double(worked)) + 5 * kMillisecond)
            << "paused " << paused / kMillisecond << " ms for " << worked / kMillisecond
            << " ms of work";
        const std::vector<int> values = Shown();
        // Each pause shows a value the bar moved to: none twice.
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_LT(values[i - 1], values[i]);
        // Where each percent takes long enough to earn a pause, each is shown with one.
        const qint64 perPercent = row.workPerStep * row.steps / 100;
        if (double(perPercent) * ZProgressSteps::PauseShare >= 5.0 * kMillisecond) {
            EXPECT_EQ(values, Run(1, 100));
        }
        paced.FinishStage(&counter);
        EXPECT_EQ(paced.Dialog(), nullptr);
    }
    dialog = steps.Dialog();
}

// A stage that jumps far after long work shows the way there one percent at a time, and one
// that jumps after no work at all is at its end at once.
TEST_F(ProgressStepsTest, AJumpAfterLongWorkWalksAndOneAfterNoneDoesNot)
{
    ProgressCounter counter(2);
    steps.PushRange(&counter);
    steps.Advance(&counter);
    EXPECT_EQ(dialog->value(), 50);
    EXPECT_TRUE(Shown().empty());
    WorkLong();
    steps.Advance(&counter);
    EXPECT_EQ(dialog->value(), 100);
    EXPECT_EQ(Shown(), Run(51, 100));
}

TEST(ProgressStepsWithoutWorkspace, TheBarRunsWithoutAnOverlay)
{
    ASSERT_EQ(GetWidgetWorkspace(), nullptr);
    int pauses = 0;
    qint64 now = 0;
    ZProgressSteps::SetPause([&](int milliseconds) {
        ++pauses;
        now += milliseconds * kMillisecond;
    });
    ZProgressSteps::SetClock([&] { return now; });
    ZProgressSteps steps;
    QWidget parent;
    QProgressDialog* dialog = steps.Begin(false, QStringLiteral("Opening"), QString(), &parent);
    ASSERT_NE(dialog, nullptr);
    ProgressCounter counter(1);
    steps.PushRange(&counter);
    now += 60000 * kMillisecond;
    steps.Advance(&counter);
    EXPECT_EQ(dialog->value(), 100);
    EXPECT_EQ(pauses, 100);
    steps.FinishStage(&counter);
    EXPECT_EQ(steps.Dialog(), nullptr);
    ZProgressSteps::SetPause({});
    ZProgressSteps::SetClock({});
}

} // namespace
