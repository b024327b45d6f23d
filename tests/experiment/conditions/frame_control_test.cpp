// The frame control over real inputs of the run's data set: which inputs it frames, the frame's
// extents, the trigger adapter's life, and a frame completed only once every frame closed, on
// the next turn of the event loop.
#include "experiment/conditions/frame_control.h"

#include "data/bundles/frame_adapter.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_results.h"
#include "data/repository/data_set.h"
#include "tests/experiment/conditions/trigger_fixture.h"
#include "tests/support/event_recorder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Conditions::ZFrameControl;
using TriggerTest::DetailBundle;
using FrameRecorder = TestSupport::EventRecorder<ZFrameControl*>;

constexpr qint32 kSet = ZDataAdapter::DataSetAdapterType;
constexpr qint32 kTrigger = ZDataAdapter::SoftTriggerAdapterType;
constexpr qint32 kFrame = ZDataAdapter::FrameAdapterType;
constexpr qint32 kInput = ZDataAdapter::InputAdapterType;

// Members are destroyed in reverse order of declaration: the frame control goes first, then the
// trigger, then the bundles. A control that still has adapters in a bundle's inputs therefore
// takes them out while those inputs exist. Keep this order when adding members.
class FrameControlTest : public TriggerTest::TriggerRoad {
protected:
    void SetUp() override
    {
        set = RecordRun();
        // A fatal failure here makes the test framework skip the test body, so the bodies use the
        // set without checking it again.
        ASSERT_NE(set, nullptr);
        // The control keeps a callable that captures this fixture and asks it for a bundle when
        // needed, so the fixture must outlive the control.
        frames = std::make_unique<ZFrameControl>(
            [this](const ZData::IDataBundle* bundle) { return Lookup(bundle); });
    }
    // A bundle with one input on the run's data set.
    DetailBundle& RunBundle()
    {
        // Each bundle has its own allocation, so the returned reference and the address of its
        // face stay valid when a later call makes the vector grow.
        owned.push_back(std::make_unique<DetailBundle>());
        owned.back()->AddInput(Source(), set->GetDataSetID());
        // This list holds plain pointers beside the owning ones. Whoever empties the owners must
        // empty this list too.
        bundles.push_back(owned.back().get());
        return *owned.back();
    }
    ZDataInput& InputOf(DetailBundle& bundle, int input = 0) { return *bundle.GetInputAt(input); }

    ZDataSet* set = nullptr;
    std::vector<std::unique_ptr<DetailBundle>> owned;
    // This initializer runs while the fixture is constructed, before SetUp, so the inherited
    // repository has to exist by then. With the level at 2.0, a sample of 1.5 leaves the trigger
    // quiet and 2.5 fires it.
    std::unique_ptr<TriggerTest::LevelTrigger> trigger =
        std::make_unique<TriggerTest::LevelTrigger>(*repository, 2.0);
    std::unique_ptr<ZFrameControl> frames;
};

TEST_F(FrameControlTest, ABundleAddedTwiceIsWatchedOnceAndLeavesWithItsBurstMode)
{
    DetailBundle& watched = RunBundle();
    DetailBundle& stranger = RunBundle();
    // The burst mode is set before any bundle is watched, so the 3 read from the bundle below can
    // only have reached it through AddSource.
    frames->SetBurstMode(3);
    frames->AddSource(&watched.face);
    frames->AddSource(&watched.face);

    QList<ZData::IDataBundle*> sources;
    frames->GetSources(sources);
    EXPECT_EQ(sources, QList<ZData::IDataBundle*>{&watched.face});
    EXPECT_EQ(frames->GetFrameAdapters().size(), 1);
    // A second frame adapter from the repeated AddSource would show up here as another frame entry
    // between the set and the input.
    EXPECT_EQ(Chain(InputOf(watched)), (std::vector<qint32>{kSet, kFrame, kInput}));
    EXPECT_EQ(watched.burstMode, 3);

    // Removing a bundle that was never added must leave the watched one alone. The same list is
    // reused for the next query, which works because GetSources replaces its contents: appending
    // would give two entries here.
    frames->RemoveSource(&stranger.face);
    frames->GetSources(sources);
    EXPECT_EQ(sources.size(), 1);
    EXPECT_EQ(Chain(InputOf(stranger)), (std::vector<qint32>{kSet, kInput}));

    frames->RemoveSource(&watched.face);
    frames->GetSources(sources);
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_TRUE(frames->GetFrameAdapters().isEmpty());
    EXPECT_EQ(Chain(InputOf(watched)), (std::vector<qint32>{kSet, kInput}));
    EXPECT_EQ(watched.burstMode, 0);
}

TEST_F(FrameControlTest, OnlyInputsThatReadARunGetAFrameAdapter)
{
    owned.push_back(std::make_unique<DetailBundle>());
    DetailBundle& mixed = *owned.back();
    bundles.push_back(&mixed);
    // The first input has neither a source nor a data set id, so it reads no run and must be
    // passed over without stopping the loop before the second input.
    mixed.AddInput(nullptr, QUuid());
    mixed.AddInput(Source(), set->GetDataSetID());

    frames->AddSource(&mixed.face);
    EXPECT_FALSE(InputOf(mixed, 0).HasFrameAdapter());
    EXPECT_TRUE(InputOf(mixed, 1).HasFrameAdapter());
    EXPECT_EQ(frames->GetFrameAdapters().size(), 1);
}

TEST_F(FrameControlTest, APointCountMeasuresTheFrameWithThePrimaryBundlesPeriod)
{
    struct Case {
        double period;
        double after;
    };
    // The frame's length is the point count times the period: 100 points at 0.01 s give 1 s, and
    // at 0.5 s they give 50 s. A period of 0 counts as one second per point, hence 100 s and not
    // an empty frame.
    for (const Case& c : {Case{0.01, 1.0}, Case{0.0, 100.0}, Case{0.5, 50.0}}) {
        DetailBundle& bundle = RunBundle();
        bundle.period = c.period;
        ZFrameControl control([this](const ZData::IDataBundle* b) { return Lookup(b); });
        // The window is set first so that both of its values must be replaced: the point count
        // puts the start at the trigger itself, turning the 2.0 before it into 0.
        control.SetWindow(2.0, 3.0);
        control.AddSource(&bundle.face);
        control.SetPrimary(&bundle.face, 0, trigger.get());
        control.SetFramePointCount(100);
        EXPECT_EQ(control.GetBefore(), 0.0) << c.period;
        EXPECT_DOUBLE_EQ(control.GetAfter(), c.after) << c.period;
    }
}

TEST_F(FrameControlTest, AWindowEndsThePointCountSoALaterAlignmentChangesNothing)
{
    DetailBundle& bundle = RunBundle();
    frames->AddSource(&bundle.face);
    frames->SetPrimary(&bundle.face, 0, trigger.get());
    frames->SetFramePointCount(100);
    // The period changes after the count was set, so the control has to work out the length again:
    // 100 points at 0.2 s make 20 s.
    bundle.ResetAlignment(0.2);
    EXPECT_DOUBLE_EQ(frames->GetAfter(), 20.0) << "the point count follows the alignment";

    frames->SetWindow(0.5, 1.5);
    EXPECT_EQ(frames->GetFramePointCount(), 0);
    // If the count were still in force, this alignment would shorten the frame to 100 times 0.01,
    // that is 1 s. The 1.5 read below shows that the window holds.
    bundle.ResetAlignment(0.01);
    EXPECT_EQ(frames->GetBefore(), 0.5);
    EXPECT_EQ(frames->GetAfter(), 1.5);
}

TEST_F(FrameControlTest, TheFrameAroundTheTriggerReachesTheInputAndCompletesOnTheNextTurn)
{
    DetailBundle& bundle = RunBundle();
    frames->SetWindow(0.5, 1.0);
    frames->AddSource(&bundle.face);
    frames->SetPrimary(&bundle.face, 0, trigger.get());
    ASSERT_NE(frames->GetTriggerAdapter(), nullptr);
    // The trigger adapter sits upstream of the frame adapter, so it judges each sample before the
    // frame decides whether to let it through.
    EXPECT_EQ(Chain(InputOf(bundle)), (std::vector<qint32>{kSet, kTrigger, kFrame, kInput}));
    EXPECT_TRUE(frames->GetTriggerAdapter()->IsArmed());
    // Recording starts before the samples flow, so a completion raised too early, during the
    // stream, would be counted as well.
    FrameRecorder completed(frames->FrameCompleted);

    // 2.5 at 1 s fires; the frame runs from 0.5 s to 2 s.
    Stream(0.0, {1.0, 1.5, 2.5});
    EXPECT_FALSE(frames->GetTriggerAdapter()->IsArmed());
    EXPECT_TRUE(frames->GetFrameAdapters().front()->IsFrameOpen());
    // These samples lie at 1.5, 2.0 and 2.5 s. The one at 2.0 s is exactly on the frame's end and
    // still belongs to it, while 3.0 at 2.5 s is left out and, with the trigger not armed, starts
    // no new frame.
    Stream(1.5, {1.0, 0.5, 3.0});
    EXPECT_FALSE(frames->GetFrameAdapters().front()->IsFrameOpen());
    EXPECT_EQ(Values(InputOf(bundle)), (std::vector<double>{1.5, 2.5, 1.0, 0.5}));
    EXPECT_EQ(completed.Count(), 0) << "completion waits for the next turn";
    EXPECT_FALSE(frames->GetTriggerAdapter()->IsArmed());

    // One turn of the event loop delivers the completion and arms the trigger again. Until then a
    // closed frame leaves the trigger disarmed.
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.Count(), 1);
    EXPECT_EQ(completed.Last().value, frames.get());
    EXPECT_TRUE(frames->GetTriggerAdapter()->IsArmed());
    EXPECT_FALSE(frames->GetTriggerAdapter()->IsPassing());
}

TEST_F(FrameControlTest, TwoWatchedBundlesCompleteOneFrameOnlyOnceBothFramesClosed)
{
    DetailBundle& primary = RunBundle();
    DetailBundle& second = RunBundle();
    frames->SetWindow(0.5, 1.0);
    frames->AddSource(&primary.face);
    frames->AddSource(&second.face);
    frames->SetPrimary(&primary.face, 0, trigger.get());
    FrameRecorder completed(frames->FrameCompleted);

    // The sample at 1 s fires and the frame ends at 2 s, but the data stops at 1.5 s, so both
    // frames are still open. The second bundle's frame opens too, although only the primary's
    // input is tested.
    Stream(0.0, {1.0, 1.5, 2.5, 1.0});
    ASSERT_EQ(frames->GetFrameAdapters().size(), 2);
    ZFrameAdapter* first = frames->GetFrameAdapters()[0];
    ZFrameAdapter* other = frames->GetFrameAdapters()[1];
    ASSERT_TRUE(first->IsFrameOpen());
    ASSERT_TRUE(other->IsFrameOpen());
    // One frame reaches its end by itself: the other is still open.
    ZData::ZDataChangedEventArgs toTheEnd(0, 10, ZData::Appended);
    // Calling the adapter directly bypasses the data set, so the news of more data reaches this
    // frame alone and the other one stays open.
    first->OnUpstreamDataChanged(first->GetUpstream(), toTheEnd);
    ASSERT_FALSE(first->IsFrameOpen());
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.Count(), 0);

    // The sample at 2 s closes the remaining frame. The loop then turns twice so that a completion
    // queued once per frame would be counted as a second one.
    Stream(2.0, {0.5, 3.0});
    EXPECT_FALSE(other->IsFrameOpen());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.Count(), 1);
}

TEST_F(FrameControlTest, DisablingAndEnablingPutsAnArmedTriggerAdapterBackOnTheSameInput)
{
    DetailBundle& bundle = RunBundle();
    bundle.AddInput(Source(), set->GetDataSetID());
    frames->AddSource(&bundle.face);
    // Input 1 is chosen over input 0 so that a control which fell back on the first input after
    // being enabled again would fail the checks below.
    frames->SetPrimary(&bundle.face, 1, trigger.get());
    const std::vector<qint32> framed{kSet, kFrame, kInput};
    const std::vector<qint32> triggered{kSet, kTrigger, kFrame, kInput};
    const std::vector<qint32> plain{kSet, kInput};
    ASSERT_EQ(Chain(InputOf(bundle, 1)), triggered);

    // Disabling takes out the adapters but keeps the watched bundles and the choice of primary
    // input, since enabling restores both chains without another AddSource or SetPrimary.
    frames->SetEnabled(false);
    EXPECT_EQ(Chain(InputOf(bundle, 0)), plain);
    EXPECT_EQ(Chain(InputOf(bundle, 1)), plain);
    EXPECT_EQ(frames->GetTriggerAdapter(), nullptr);
    EXPECT_TRUE(frames->GetFrameAdapters().isEmpty());

    frames->SetEnabled(true);
    EXPECT_EQ(Chain(InputOf(bundle, 0)), framed);
    EXPECT_EQ(Chain(InputOf(bundle, 1)), triggered);
    // Disabling left no trigger adapter, so this one is new, and it must be armed without any
    // further call.
    ASSERT_NE(frames->GetTriggerAdapter(), nullptr);
    EXPECT_TRUE(frames->GetTriggerAdapter()->IsArmed());
    EXPECT_EQ(frames->GetPrimaryInput(), 1);

    // The new adapter serves the same trigger.
    Stream(0.0, {1.0, 2.5});
    EXPECT_FALSE(frames->GetTriggerAdapter()->IsArmed());
    EXPECT_TRUE(frames->GetFrameAdapters().front()->IsFrameOpen());
}

TEST_F(FrameControlTest, DeletingTheControlWithAFrameOpenTakesItsAdaptersOutSilently)
{
    DetailBundle& bundle = RunBundle();
    // The trigger fires at 0.5 s, so the frame would run to 10.5 s. It cannot close by itself
    // before the control is deleted.
    frames->SetWindow(0.5, 10.0);
    frames->AddSource(&bundle.face);
    frames->SetPrimary(&bundle.face, 0, trigger.get());
    // The recorder outlives the control whose event it listens to and is still read after the
    // deletion.
    FrameRecorder completed(frames->FrameCompleted);
    Stream(0.0, {1.0, 2.5});
    ASSERT_TRUE(frames->GetFrameAdapters().front()->IsFrameOpen());

    frames.reset();
    EXPECT_EQ(Chain(InputOf(bundle)), (std::vector<qint32>{kSet, kInput}));
    EXPECT_EQ(bundle.burstMode, 0);
    Stream(1.0, {3.0, 4.0});
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.Count(), 0);
    // With the adapters gone nothing filters the input any more, so it reads the whole run,
    // including the samples streamed before the deletion.
    EXPECT_EQ(Values(InputOf(bundle)), (std::vector<double>{1.0, 2.5, 3.0, 4.0}));
}

TEST_F(FrameControlTest, ABundleThatGoesAwayIsForgottenWithItsAdapters)
{
    DetailBundle& primary = RunBundle();
    frames->AddSource(&primary.face);
    frames->SetPrimary(&primary.face, 0, trigger.get());
    ASSERT_NE(frames->GetTriggerAdapter(), nullptr);

    // The plain pointers go first, so the list never refers to a destroyed bundle. RemoveSource is
    // not called: the control has to notice the loss by itself.
    bundles.clear();
    owned.clear();
    QList<ZData::IDataBundle*> sources;
    frames->GetSources(sources);
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_TRUE(frames->GetFrameAdapters().isEmpty());
    EXPECT_EQ(frames->GetTriggerAdapter(), nullptr);
    EXPECT_TRUE(frames->GetPrimaryBundleId().isNull());
    // An index of -1 together with a null bundle id means that there is no primary input.
    EXPECT_EQ(frames->GetPrimaryInput(), -1);
}

} // namespace
