// Start and stop conditions: the level they arm at, the sample tests their behaviour chooses,
// firing once, and following their source's unit and replacement.
#include "experiment/conditions/start_stop_condition.h"

#include "data/repository/repository_interface.h"
#include "experiment/common/experiment_errors.h"
#include "tests/experiment/conditions/condition_fakes.h"
#include "tests/support/data/test_units.h"
#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ConditionTest;
using Conditions::ZStartStopCondition;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;

namespace {

using FiredRecorder = TestSupport::EventRecorder<Conditions::ICondition&,
                                                 Conditions::ZConditionTriggeredEventArgs&>;
using ChangeRecorder =
    TestSupport::EventRecorder<Conditions::ICondition&, Conditions::ZConditionEventArgs&>;

// Members are built in the order they are declared, and the order matters: the condition uses the
// repository whenever it arms, and the recorder attaches to an event of the condition.
class StartStopCondition : public ::testing::Test {
protected:
    StartStopCondition() : fired(condition.ConditionTriggered) { TestUnits::Install(); }

    // Arm comes last because the tester is made from the settings as they stand then, and an
    // inactive condition gets no tester. Calling Arm again afterwards replaces the tester.
    void Prepare(int behavior, double threshold, double offset)
    {
        condition.SetActive(true);
        condition.SetBehavior(behavior);
        condition.SetThreshold(ZPhysicalQuantity(threshold, 0));
        condition.SetOffset(ZPhysicalQuantity(offset, 0));
        condition.Arm();
    }

    // Feeds the samples, timed 1, 2, 3 ..., as the tester adapter does: the first sample that
    // passes fires the condition at its time. The index of that sample, or -1.
    int Feed(const std::vector<double>& samples)
    {
        // Feeding stops at the first pass. With {1.0, 2.0} against a level of 2.0 the second
        // sample passes, the condition is told time 2.0 and the answer is index 1. Without a
        // tester Test answers false throughout and the result is -1.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (condition.Test(ZDataValue(samples[i]))) {
                condition.OnTriggered(static_cast<double>(i + 1));
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    ControlTest::StubRepository repository;
    ZStartStopCondition condition{repository};
    FiredRecorder fired;
};

TEST_F(StartStopCondition, EachBehaviorFiresAtTheFirstSampleThatPassesItsTest)
{
    struct Case {
        int behavior;
        double threshold;
        double offset;
        std::vector<double> samples;
        int firing; // index of the firing sample, -1 for none
    };
    // The level is the threshold less the offset, and a sample equal to it passes: in the first
    // row 2.0 - 0.5 = 1.5, so 1.4 fails and 1.5 fires. An edge needs a sample on the other side
    // first, which is why 2.0 then 3.0 does not rise through 1.5 while 1.0 then 2.0 does. Equals
    // is tight enough to refuse 0.1000001 for 0.1, and None fires at the very first sample.
    const Case cases[] = {
        {Behavior::IsAbove, 2.0, 0.5, {1.4, 1.5, 3.0}, 1},
        {Behavior::IsBelow, 2.0, 0.0, {3.0, 2.5, 2.0}, 2},
        // The first sample has nothing before it to cross from.
        {Behavior::PositiveEdge, 1.5, 0.0, {3.0, 4.0}, -1},
        {Behavior::PositiveEdge, 1.5, 0.0, {1.0, 2.0}, 1},
        {Behavior::PositiveEdge, 1.5, 0.0, {2.0, 3.0}, -1},
        {Behavior::NegativeEdge, 1.5, 0.0, {2.0, 1.5}, 1},
        {Behavior::NegativeEdge, 1.5, 0.0, {1.0, 0.5}, -1},
        {Behavior::Equals, 0.1, 0.0, {0.1000001, 0.1}, 1},
        {Behavior::None, 0.0, 0.0, {-7.0}, 0},
    };
    // Each row gets a condition of its own, since firing leaves a condition inactive and an edge
    // tester remembers the sample before; a shared one would carry both into the next row.
    for (const Case& c : cases) {
        ControlTest::StubRepository own;
        ZStartStopCondition tested(own);
        FiredRecorder firings(tested.ConditionTriggered);
        tested.SetActive(true);
        tested.SetBehavior(c.behavior);
        tested.SetThreshold(ZPhysicalQuantity(c.threshold, 0));
        tested.SetOffset(ZPhysicalQuantity(c.offset, 0));
        tested.Arm();
        int firing = -1;
        for (std::size_t i = 0; i < c.samples.size() && firing < 0; ++i) {
            if (tested.Test(ZDataValue(c.samples[i]))) {
                tested.OnTriggered(10.0 + static_cast<double>(i));
                firing = static_cast<int>(i);
            }
        }
        EXPECT_EQ(firing, c.firing) << "behaviour " << c.behavior;
        ASSERT_EQ(firings.Count(), c.firing < 0 ? 0 : 1) << "behaviour " << c.behavior;
        if (c.firing >= 0) {
            EXPECT_EQ(firings.Last().args.value.ToDouble(), 10.0 + c.firing);
            EXPECT_FALSE(tested.GetActive());
            // The same sample would pass a level test again if the tester still ran, so the
            // refusal shows that firing ended the testing.
            EXPECT_FALSE(tested.Test(ZDataValue(c.samples[static_cast<size_t>(c.firing)])));
        }
    }
}

TEST_F(StartStopCondition, AConditionWithoutOffsetTestsAgainstItsThreshold)
{
    condition.SetActive(true);
    condition.SetBehavior(Behavior::IsAbove);
    condition.SetThreshold(ZPhysicalQuantity(2.0, 0));
    condition.Arm();
    // SetOffset is not called, so this also pins the offset a new condition starts with: it takes
    // nothing off the threshold.
    EXPECT_EQ(condition.ArmingLevel().ToDouble(), 2.0);
    EXPECT_EQ(Feed({1.0, 2.0}), 1);
}

TEST_F(StartStopCondition, ArmingAgainOnlyReplacesTheTesterAndDisarmingEndsIt)
{
    Prepare(Behavior::PositiveEdge, 1.5, 0.0);
    Conditions::ConditionTester* first = condition.GetTester();
    ASSERT_NE(first, nullptr);
    // 1.0 lies below the level of 1.5, so the present tester would see a later 2.0 as a rise
    // through it. The new tester has no sample to compare with and must refuse that 2.0.
    condition.Test(ZDataValue(1.0));
    // A new tester forgets the sample before.
    condition.Arm();
    EXPECT_NE(condition.GetTester(), first);
    EXPECT_FALSE(condition.Test(ZDataValue(2.0)));

    // Immediate brings no tester of its own, so arming with it leaves the present one in place
    // instead of clearing it.
    condition.SetBehavior(Behavior::Immediate);
    Conditions::ConditionTester* kept = condition.GetTester();
    condition.Arm();
    EXPECT_EQ(condition.GetTester(), kept);

    // The recorder attaches only now, so the count of 1 covers the first Disarm alone. Disarming
    // an inactive condition and arming it must both stay silent.
    ChangeRecorder changed(condition.ConditionChanged);
    condition.Disarm();
    EXPECT_FALSE(condition.GetActive());
    EXPECT_EQ(condition.GetTester(), nullptr);
    EXPECT_FALSE(condition.Test(ZDataValue(5.0)));
    condition.Disarm();
    condition.Arm();
    EXPECT_EQ(condition.GetTester(), nullptr);
    EXPECT_EQ(changed.Count(), 1);
}

TEST_F(StartStopCondition, ArmingWatchesTheSourceThroughOneBundleUntilDisarmed)
{
    TestSource source;
    repository.liveSources.insert(source.euid, &source);
    std::vector<std::unique_ptr<WatchingBundle>> made;
    std::vector<ZData::IDataBundleOwner*> owners;
    // The test owns the bundles and lends out plain pointers, so the addresses stay valid after
    // the condition hands them back and can be compared with the repository's list of deleted
    // ones.
    repository.makeBundle1D = [&](ZData::IDataBundleOwner* owner) {
        owners.push_back(owner);
        made.push_back(std::make_unique<WatchingBundle>());
        return made.back().get();
    };
    condition.SetDataSource(source.euid);
    condition.Arm();
    EXPECT_TRUE(made.empty()) << "an inactive condition watches nothing";

    Prepare(Behavior::IsAbove, 2.0, 0.0);
    Conditions::ConditionTester* first = condition.GetTester();
    condition.Arm();
    ASSERT_EQ(made.size(), 1u);
    WatchingBundle& bundle = *made.front();
    EXPECT_EQ(owners.front(), static_cast<ZData::IDataBundleOwner*>(&condition));
    EXPECT_EQ(condition.GetWatchingBundle(), &bundle);
    ZDataToken token;
    bundle.GetInputToken(token, 0);
    EXPECT_EQ(token.EUID(), source.euid);
    EXPECT_TRUE(token.DataSetID().isNull());
    ASSERT_EQ(bundle.adapters.size(), 1u) << "arming again only replaces the tester";
    EXPECT_EQ(bundle.adapters.front()->GetAdapterType(), ZDataAdapter::ConditionTesterAdapterType);
    EXPECT_EQ(bundle.adapters.front()->GetRank(), 45u);
    EXPECT_NE(condition.GetTester(), first);

    condition.Disarm();
    EXPECT_EQ(repository.deletedBundles, QList<ZData::IDataBundle*>{&bundle});
    EXPECT_EQ(condition.GetWatchingBundle(), nullptr);

    // Armed anew, it watches through a new bundle, which it hands back when it goes.
    {
        // No Disarm is called here: the destructor alone has to hand the bundle back at the end of
        // the block.
        ZStartStopCondition armed(repository);
        armed.SetDataSource(source.euid);
        armed.SetActive(true);
        armed.Arm();
        ASSERT_EQ(made.size(), 2u);
    }
    EXPECT_EQ(repository.deletedBundles.size(), 2);
    EXPECT_EQ(repository.deletedBundles.back(), made.back().get());

    // Without a live source the input stays unbound.
    ZStartStopCondition orphan(repository);
    orphan.SetActive(true);
    orphan.Arm();
    ASSERT_EQ(made.size(), 3u);
    // The token still holds what was read from the first bundle, so a null id shows that this call
    // overwrote it.
    made.back()->GetInputToken(token, 0);
    EXPECT_TRUE(token.EUID().isNull());
}

TEST_F(StartStopCondition, AnImmediateConditionArmedFirstHasNoTestAndNeverFires)
{
    // The sample 5.0 would pass a level of 1.0, so -1 comes from the missing tester and not from
    // the numbers.
    Prepare(Behavior::Immediate, 1.0, 0.0);
    EXPECT_EQ(condition.GetTester(), nullptr);
    EXPECT_EQ(Feed({0.0, 5.0}), -1);
}

TEST_F(StartStopCondition, ItIsAlwaysOneShot)
{
    EXPECT_EQ(condition.SetOneShot(false), Error::NotSupported);
    EXPECT_TRUE(condition.GetOneShot());
    EXPECT_EQ(condition.GetOwnerDescription(), "Start/Stop condition.");
    EXPECT_FALSE(condition.AppliesSnapshotTimeOffset());
    EXPECT_TRUE(condition.GetOwnerFlag());
}

TEST_F(StartStopCondition, TheLevelIsTakenToTheUnitTheSamplesArriveIn)
{
    TestSource source;
    // Threshold and offset are given in the displayed Fahrenheit, while samples come in the base
    // unit. The level is 212 - 32 = 180 °F, and (180 - 32) / 1.8 = 82.22 °C, so 80.0 fails and
    // 83.0 fires.
    source.unit = TestUnits::Fahrenheit;
    source.baseUnit = TestUnits::Celsius;
    repository.liveSources.insert(source.euid, &source);
    ASSERT_EQ(condition.SetDataSource(source.euid), Error::Ok);
    Prepare(Behavior::IsAbove, 212.0, 32.0);
    // 180 °F above freezing is 100 °C above it: samples arrive in Celsius.
    EXPECT_NEAR(condition.ArmingLevel().ToDouble(), 82.2222222, 1e-6);
    EXPECT_EQ(Feed({80.0, 83.0}), 1);
}

TEST_F(StartStopCondition, TheThresholdFollowsItsSourcesDisplayUnit)
{
    TestSource source;
    source.unit = TestUnits::Celsius;
    repository.liveSources.insert(source.euid, &source);
    condition.SetDataSource(source.euid);
    condition.SetThreshold(ZPhysicalQuantity(100.0, 0));
    condition.SetOffset(ZPhysicalQuantity(10.0, 0));

    // The condition is not armed here: setting the data source is enough for it to hear the unit
    // change. The threshold's number is converted and not just relabelled: 100 * 1.8 + 32 = 212.
    source.ChangeUnit(TestUnits::Fahrenheit);
    EXPECT_NEAR(condition.GetThreshold().ToDouble(), 212.0, 1e-9);
    EXPECT_EQ(condition.GetThresholdUnit(), TestUnits::Fahrenheit);
    EXPECT_EQ(condition.GetOffset().ToDouble(), 10.0);
}

TEST_F(StartStopCondition, AReplacedSourceIsFollowed)
{
    TestSource old;
    TestSource replacement;
    repository.liveSources.insert(old.euid, &old);
    repository.liveSources.insert(replacement.euid, &replacement);
    condition.SetDataSource(old.euid);

    // The first notice names the condition's source as the new one and a stranger as the old one,
    // so it must change nothing. Only a match on oldId makes the condition move on.
    ZData::ZDataSourceReplacedEventArgs args;
    args.oldId = QUuid::createUuid();
    args.newId = old.euid;
    repository.SourceReplacedEvent.Raise(repository, args);
    EXPECT_EQ(condition.GetDataSource(), old.euid);
    args.oldId = old.euid;
    args.newId = replacement.euid;
    repository.SourceReplacedEvent.Raise(repository, args);
    EXPECT_EQ(condition.GetDataSource(), replacement.euid);
}

} // namespace
