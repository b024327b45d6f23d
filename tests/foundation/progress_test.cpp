// Progress forwarding to the registered workspace and cancellation through a step.
#include "foundation/progress.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records what the operation reported and cancels at a chosen step.
class FakeWorkspace : public IWorkspace {
public:
    // The default -1 is never reached by a done count, which starts at 0 and goes up, so such a
    // workspace never cancels.
    explicit FakeWorkspace(int cancelAtStep = -1) : m_cancelAtStep(cancelAtStep) {}

    void BeginProgress(ProgressCounter* counter) override
    {
        calls.push_back("begin " + std::to_string(counter->total));
    }
    void StepProgress(ProgressCounter* counter) override
    {
        // The call is recorded before the throw, so a cancelled step still appears in calls.
        calls.push_back("step " + std::to_string(counter->done));
        if (counter->done == m_cancelAtStep)
            throw ProgressCancelException();
    }
    void EndProgress(ProgressCounter* counter) override
    {
        calls.push_back("end " + std::to_string(counter->done));
    }
    void Save(QDomElement& element) const override
    {
        element.setAttribute(QStringLiteral("Layout"), layout);
    }
    void Load(const QDomElement& element) override
    {
        // A missing attribute leaves the layout as it was.
        layout = element.attribute(QStringLiteral("Layout"), layout);
    }

    std::vector<std::string> calls;
    QString layout;

private:
    int m_cancelAtStep;
};

// The reporting pattern of a long operation: begin, a step after each piece of work, end.
// Returns the counter's done count; `finished` counts the pieces of work.
int RunSteps(int total, int* finished)
{
    ProgressCounter counter(total);
    WorkspaceProgressBegin(counter);
    for (int i = 0; i < total; ++i) {
        // Counted before the step, so the piece of work whose step cancels is included. The
        // exception leaves the loop and skips the end call.
        ++*finished;
        WorkspaceProgressStep(counter);
    }
    WorkspaceProgressEnd(counter);
    return counter.done;
}

// SetWorkspace is given a plain pointer to a workspace that is a local of the test body. That
// object is gone by the time TearDown runs, so the pointer is cleared there before the next test
// could use it.
class Progress : public testing::Test {
protected:
    void TearDown() override { SetWorkspace(nullptr); }
};

} // namespace

TEST_F(Progress, WithoutWorkspaceNothingCountsAndNothingCancels)
{
    ASSERT_EQ(GetWorkspace(), nullptr);
    int finished = 0;
    // Without a workspace the steps leave done at 0, though the work itself runs to its end.
    EXPECT_EQ(RunSteps(3, &finished), 0);
    EXPECT_EQ(finished, 3);
}

TEST_F(Progress, ForwardsEveryStageCallWithTheCounter)
{
    FakeWorkspace workspace;
    SetWorkspace(&workspace);
    int finished = 0;
    EXPECT_EQ(RunSteps(3, &finished), 3);
    EXPECT_EQ(workspace.calls,
              (std::vector<std::string>{"begin 3", "step 1", "step 2", "step 3", "end 3"}));
}

TEST_F(Progress, CancelledStepThrowsAfterTheStepWasCounted)
{
    FakeWorkspace workspace(2);
    SetWorkspace(&workspace);
    ProgressCounter counter(5);
    WorkspaceProgressBegin(counter);
    WorkspaceProgressStep(counter);
    EXPECT_THROW(WorkspaceProgressStep(counter), ProgressCancelException);
    EXPECT_EQ(counter.done, 2);
    // No "end" entry follows, as nothing here calls WorkspaceProgressEnd after the throw.
    EXPECT_EQ(workspace.calls, (std::vector<std::string>{"begin 5", "step 1", "step 2"}));
}

TEST_F(Progress, CancellationTravelsToTheCallerOfTheOperation)
{
    FakeWorkspace workspace(1);
    SetWorkspace(&workspace);
    int finished = 0;
    try {
        RunSteps(10, &finished);
        ADD_FAILURE() << "the operation was not cancelled";
    } catch (const ProgressCancelException& cancelled) {
        const ProgressCancelException copy = cancelled; // catch sites copy and rethrow it
        // The text of std::exception differs between standard libraries, so it is taken from a
        // fresh object and not written out.
        EXPECT_STREQ(copy.what(), std::exception().what());
    }
    EXPECT_EQ(finished, 1);
}

TEST_F(Progress, TheWorkspaceSavesAndLoadsLikeEverySavable)
{
    FakeWorkspace workspace;
    workspace.layout = QStringLiteral("two pages");
    SetWorkspace(&workspace);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Workspace"));
    // Saving and loading go through ISavable references, which proves that a workspace can be
    // handled as one.
    const ISavable& saved = *GetWorkspace();
    saved.Save(element);

    FakeWorkspace restored;
    ISavable& loaded = restored;
    loaded.Load(element);
    EXPECT_EQ(restored.layout, QStringLiteral("two pages"));
}
