// The adapters that test live samples: which changes and samples they test, where they fire, and
// what they pass downstream.
#include "experiment/conditions/testing_adapters.h"

#include "data/repository/data_results.h"
#include "experiment/conditions/start_stop_condition.h"
#include "tests/experiment/conditions/condition_fakes.h"
#include "tests/support/event_recorder.h"

#include <gtest/gtest.h>

#include <QVector>

#include <cmath>
#include <limits>
#include <vector>

using namespace ConditionTest;
using Conditions::ConditionTesterAdapter;
using Conditions::SoftTriggerAdapter;

namespace {

using PassedChanges = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;
using FiringRecorder =
    TestSupport::EventRecorder<Conditions::ICondition&, Conditions::ZConditionTriggeredEventArgs&>;

// The top of a chain: samples a test sets, timed 10, 11, 12 ..., and changes it announces.
class ScriptedSource final : public ZDataAdapter {
public:
    ScriptedSource() : ZDataAdapter(kSourceRank) {}
    qint32 GetAdapterType() const override { return DataSetAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return false; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }

    quint32 GetCount() const override { return static_cast<quint32>(samples.size()); }
    quint32 GetValue(quint32 index, ZDataValue& value) const override
    {
        // Counts calls, not samples, and GetValues counts too, so an unchanged number shows that
        // the adapter read nothing.
        ++reads;
        if (index >= GetCount())
            return ZData::InvalidIndex;
        value = samples[index];
        return ZData::NoError;
    }
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        ++reads;
        values.clear();
        // The count is a request on the way in and the number delivered on the way out: with 5
        // samples, asking for 4 from index 3 yields two values and sets count to 2.
        for (quint32 i = first; i < first + count && i < GetCount(); ++i)
            values.append(samples[i]);
        count = static_cast<quint32>(values.size());
        return ZData::NoError;
    }
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override
    {
        // Time is the index plus 10, so a firing at index 2 shows up as 12.0 and cannot pass for
        // the index. Reading a time is not counted in reads.
        value = index == imaginaryTimeAt ? Imaginary() : ZDataValue(10.0 + index);
        return ZData::NoError;
    }

    void Announce(qint32 first, qint32 last, qint32 kind = 1)
    {
        // The range includes both ends and is not checked against the samples, so tests can
        // announce negative or reversed ranges.
        ZData::ZDataChangedEventArgs args(first, last, kind);
        DataChanged.Raise(this, args);
    }

    static ZDataValue Imaginary()
    {
        ZDataValue value(1.0);
        value.header = ZDataValue::KindImaginary;
        return value;
    }

    std::vector<ZDataValue> samples;
    // The default lies beyond the samples the tests set, so times are real unless a test lowers
    // it.
    quint32 imaginaryTimeAt = 1000;
    mutable int reads = 0;
};

class LevelTrigger final : public Conditions::ISoftTrigger {
public:
    // It goes on answering true for samples at or above the level even after firing, so it is the
    // adapter that has to stop testing.
    bool Test(const ZDataValue& value) override
    {
        tested.push_back(value.ToDouble());
        return value.ToDouble() >= level;
    }
    void OnTriggered(double time) override { times.push_back(time); }

    double level = 5.0;
    std::vector<double> tested;
    std::vector<double> times;
};

std::vector<ZDataValue> SampleValues(const std::vector<double>& numbers)
{
    std::vector<ZDataValue> values;
    for (double x : numbers)
        values.emplace_back(x);
    return values;
}

class TesterAdapter : public ::testing::Test {
protected:
    // The condition must be active and armed before a change is announced, as an inactive one gets
    // no tester. The adapter hears the source only once it is linked below it.
    TesterAdapter()
    {
        condition.SetActive(true);
        condition.SetBehavior(Conditions::ConditionBehavior::IsAbove);
        condition.SetThreshold(ZPhysicalQuantity(5.0, 0));
        condition.Arm();
        adapter.SetUpstreamAdapter(&source);
    }

    ControlTest::StubRepository repository;
    Conditions::ZStartStopCondition condition{repository};
    FiringRecorder fired{condition.ConditionTriggered};
    ScriptedSource source;
    ConditionTesterAdapter adapter{&condition};
    PassedChanges passed{adapter.DataChanged};
};

TEST_F(TesterAdapter, ItFiresAtTheFirstPassingSampleWithItsTimeAndPassesNothing)
{
    // 6.0 at index 2 is the first sample to reach the level of 5.0, so the time is 10 + 2 = 12.
    // The later 7.0 and 8.0 would pass as well, and the single firing shows that testing stopped.
    source.samples = SampleValues({1.0, 2.0, 6.0, 7.0, 8.0});
    source.Announce(0, 4, 3);

    ASSERT_EQ(fired.Count(), 1);
    EXPECT_EQ(fired.Last().args.value.ToDouble(), 12.0);
    EXPECT_FALSE(condition.GetActive());
    EXPECT_EQ(passed.Count(), 0);

    // Fired, the condition is inactive: later changes are not read.
    const int reads = source.reads;
    source.Announce(3, 4);
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(fired.Count(), 1);
}

TEST_F(TesterAdapter, UnusableSamplesNeverFire)
{
    // The two values of 9.0 lie above the level, so only the marks they carry can keep them from
    // firing. The last sample, 4.0, is usable but too low.
    ZDataValue excluded(ZDataValue::ExcludedFlag, 9.0);
    ZDataValue unusable(9.0);
    unusable.header |= 0x10000000;
    source.samples = {excluded, ZDataValue(std::nan("")), ZDataValue(), ScriptedSource::Imaginary(),
                      unusable, ZDataValue(4.0)};
    source.Announce(0, 5);
    EXPECT_EQ(fired.Count(), 0);
    EXPECT_TRUE(condition.GetActive());

    source.samples.push_back(ZDataValue(9.0));
    // A sample with an imaginary time is still tested and fires; the time handed on is then not a
    // number.
    source.imaginaryTimeAt = 6;
    source.Announce(6, 6);
    ASSERT_EQ(fired.Count(), 1);
    EXPECT_TRUE(std::isnan(fired.Last().args.value.ToDouble()));
}

TEST_F(TesterAdapter, RemovalsAndChangesWithoutAValidRangeAreNotTested)
{
    // Both samples would fire if they were tested, so each row has to be turned away by its kind
    // or range: a removal, no range, a negative start, and a start behind the end.
    source.samples = SampleValues({9.0, 9.0});
    struct Case {
        qint32 first;
        qint32 last;
        qint32 kind;
    };
    const Case untested[] = {{0, 1, 4}, {-1, -1, 1}, {-5, 1, 1}, {1, 0, 1}};
    for (const Case& c : untested) {
        const int reads = source.reads;
        source.Announce(c.first, c.last, c.kind);
        EXPECT_EQ(source.reads, reads) << c.first << ".." << c.last << " kind " << c.kind;
    }
    EXPECT_EQ(fired.Count(), 0);
    // Added and changed together is tested.
    source.Announce(1, 1, 3);
    EXPECT_EQ(fired.Count(), 1);
}

TEST_F(TesterAdapter, ItDescribesItselfAsATesterOfRankFortyFive)
{
    ZAdapterToken token;
    adapter.GetAdapterToken(token);
    EXPECT_EQ(adapter.GetAdapterType(), 1008);
    EXPECT_EQ(token.adapterType, 1008);
    EXPECT_EQ(token.rank, 45);
    EXPECT_TRUE(adapter.IsRemovable());
    EXPECT_EQ(adapter.GetRank(), 45u);
}

class SoftTriggerChain : public ::testing::Test {
protected:
    SoftTriggerChain()
    {
        adapter.SetUpstreamAdapter(&source);
        source.samples = SampleValues({1.0, 2.0, 6.0, 7.0, 8.0, 9.0, 1.0});
    }

    ScriptedSource source;
    LevelTrigger trigger;
    // Held by pointer so that a test can end the adapter while the source and the trigger live on;
    // the reference below must not be used after that.
    std::unique_ptr<SoftTriggerAdapter> owned = std::make_unique<SoftTriggerAdapter>(&trigger);
    SoftTriggerAdapter& adapter = *owned;
    PassedChanges passed{adapter.DataChanged};
};

TEST_F(SoftTriggerChain, NeverArmedItTestsNothingAndPassesNothing)
{
    EXPECT_EQ(adapter.GetAdapterType(), 1009);
    EXPECT_EQ(adapter.GetRank(), 45u);
    source.Announce(0, 4);
    EXPECT_TRUE(trigger.tested.empty());
    EXPECT_EQ(passed.Count(), 0);
}

TEST_F(SoftTriggerChain, FiringInTheMiddleOfAChangeLetsTheWholeChangeThrough)
{
    adapter.SetArmed(true);
    source.Announce(0, 4);

    // Testing ends at 6.0, yet the change goes down as 0..4 and is not cut to start at the firing
    // sample, so listeners also hear of the two samples before it.
    EXPECT_EQ(trigger.tested, (std::vector<double>{1.0, 2.0, 6.0}));
    EXPECT_EQ(trigger.times, std::vector<double>{12.0});
    EXPECT_FALSE(adapter.IsArmed());
    EXPECT_TRUE(adapter.IsPassing());
    ASSERT_EQ(passed.Count(), 1);
    EXPECT_EQ(passed.Last().args.first, 0);
    EXPECT_EQ(passed.Last().args.last, 4);

    // Passing, the next change goes through untested.
    source.Announce(5, 6);
    // The change holds 9.0 and 1.0, and the low value goes through as well: once passing, the
    // level no longer matters.
    EXPECT_EQ(trigger.tested.size(), 3u);
    EXPECT_EQ(passed.Count(), 2);
    EXPECT_EQ(passed.Last().args.first, 5);
}

TEST_F(SoftTriggerChain, ChangesWithoutARangeAreNotTestedButPassWhilePassing)
{
    adapter.SetArmed(true);
    source.Announce(-1, -1);
    // A range that starts below zero is refused whole, although its indices 0 to 2 exist.
    source.Announce(-3, 2);
    source.Announce(4, 2);
    EXPECT_TRUE(trigger.tested.empty());
    EXPECT_EQ(passed.Count(), 0);

    adapter.SetArmed(false);
    adapter.SetPassing(true);
    source.Announce(-1, -1);
    EXPECT_EQ(passed.Count(), 1);
}

TEST_F(SoftTriggerChain, ItsEndIsAnnouncedOnlyToListeners)
{
    TestSupport::EventRecorder<SoftTriggerAdapter*> ended(adapter.Destroyed);
    // The address is taken first because the reference is dead after the reset; it is only
    // compared.
    SoftTriggerAdapter* address = &adapter;
    owned.reset();
    ASSERT_EQ(ended.Count(), 1);
    EXPECT_EQ(ended.Last().value, address);
}

} // namespace
