// Steps along a list of rates to the neighbouring faster or slower entry.
#include "experiment/common/rate_steps.h"
#include "experiment/settings/standard_rates.h"

#include "foundation/unit_codes.h"

#include <gtest/gtest.h>

namespace {

using ExperimentControls::PeriodSeconds;
using ExperimentControls::StepToFasterListRate;
using ExperimentControls::StepToSlowerListRate;

// Ordered from slowest to fastest, with periods of 60, 10, 1 and 0.1 seconds. The units are mixed,
// so a step has to compare periods: the bare numbers 1, 10, 1, 10 have no usable order.
const std::vector<SamplingRate> Ladder = {
    SamplingRate(1.0, UnitCode::Minutes), SamplingRate(10.0, UnitCode::Seconds),
    SamplingRate(1.0, UnitCode::Hertz), SamplingRate(10.0, UnitCode::Hertz)};

// Both step functions change the rate in place and return whether they moved it. A refused step
// must leave the period as it was.
TEST(RateSteps, StepsGoToTheNeighbourOfAnEntryOrOfTheGapARateLiesIn)
{
    struct Case {
        double period; // seconds
        bool faster;
        bool stepped;
        double result; // seconds
    };
    // For example, 5 s lies between the 10 s and 1 s entries, so faster gives 1 s and slower gives
    // 10 s. A rate outside the list is not pulled into it: 120 s stays 120 s even when asked to go
    // faster, and 0.01 s stays when asked to go slower.
    const Case cases[] = {
        {60.0, true, true, 10.0},    // an entry: the next faster one
        {5.0, true, true, 1.0},      // between two entries: the faster one
        {0.1, true, false, 0.1},     // the last entry
        {120.0, true, false, 120.0}, // slower than the list
        {1.0, false, true, 10.0},    // an entry: the next slower one
        {5.0, false, true, 10.0},    // between two entries: the slower one
        {60.0, false, false, 60.0},  // the first entry
        {0.01, false, false, 0.01},  // faster than the list
    };
    for (const Case& c : cases) {
        // The rate is built in seconds whatever unit the matching entry has, so 60 s has to be
        // recognised as the 1 minute entry.
        SamplingRate rate(c.period, UnitCode::Seconds);
        const bool stepped =
            c.faster ? StepToFasterListRate(Ladder, rate) : StepToSlowerListRate(Ladder, rate);
        EXPECT_EQ(stepped, c.stepped) << c.period << (c.faster ? " faster" : " slower");
        EXPECT_DOUBLE_EQ(PeriodSeconds(rate), c.result) << c.period;
    }
}

TEST(RateSteps, TheEntryIsTakenWithItsOwnUnit)
{
    SamplingRate rate(1000.0, UnitCode::Milliseconds);
    // 1000 ms equals the 1 Hz entry, so the next faster entry is 10 Hz. The rate takes over both
    // its value and its unit instead of becoming 100 ms.
    ASSERT_TRUE(StepToFasterListRate(Ladder, rate));
    EXPECT_EQ(rate.Units(), UnitCode::Hertz);
    EXPECT_EQ(rate.ToDouble(), 10.0);
    // An empty list has no neighbour to offer, so the step is refused.
    EXPECT_FALSE(StepToFasterListRate({}, rate));
}

TEST(RateSteps, TheUnsetRateIsAPeriodOfZero)
{
    // A unit of -1 marks a rate as unset, and its period reads as 0 instead of failing.
    EXPECT_EQ(ExperimentControls::UnsetRate().Units(), -1);
    EXPECT_EQ(PeriodSeconds(ExperimentControls::UnsetRate()), 0.0);
    // Rates are the same when their periods are: 1 Hz and 1 s both last one second.
    EXPECT_TRUE(ExperimentControls::SameRate(SamplingRate(1.0, UnitCode::Hertz),
                                             SamplingRate(1.0, UnitCode::Seconds)));
}

} // namespace

// Unlike the list steps above, these searches also move a rate that lies outside the ladder, as
// long as the direction leads towards it.
TEST(RateSteps, CommonRateStepsReachIntoTheListFromOutsideIt)
{
    using ExperimentControls::FindNextCommonRate;
    using ExperimentControls::FindPreviousCommonRate;
    const std::vector<SamplingRate>& ladder = ExperimentControls::StandardRateLadder();
    struct Case {
        SamplingRate rate;
        bool faster;
        bool found;
        double result; // seconds
    };
    // 3 Hz is about 0.333 s, so faster finds 0.2 s and slower finds 0.5 s. From outside, 48 hours
    // goes faster to the 86400 s end, and 2 GHz goes slower to the 1 ns end. Moving further away
    // finds nothing and keeps the rate.
    const Case cases[] = {
        {SamplingRate(3.0, UnitCode::Hertz), true, true, 0.2},
        {SamplingRate(2.0, UnitCode::GigaHertz), true, false, 0.5e-9},
        {SamplingRate(48.0, UnitCode::Hours), true, true, 86400.0},
        {SamplingRate(1.0, UnitCode::GigaHertz), true, false, 1e-9},
        {SamplingRate(1.0, UnitCode::Seconds), true, true, 0.5},
        {SamplingRate(3.0, UnitCode::Hertz), false, true, 0.5},
        {SamplingRate(2.0, UnitCode::GigaHertz), false, true, 1e-9},
        {SamplingRate(48.0, UnitCode::Hours), false, false, 172800.0},
        {SamplingRate(24.0, UnitCode::Hours), false, false, 86400.0},
        {SamplingRate(1000.0, UnitCode::Milliseconds), false, true, 2.0},
    };
    for (const Case& c : cases) {
        SamplingRate rate = c.rate;
        const bool found =
            c.faster ? FindNextCommonRate(ladder, rate) : FindPreviousCommonRate(ladder, rate);
        EXPECT_EQ(found, c.found) << c.rate.ToDouble() << (c.faster ? " faster" : " slower");
        // The tolerance is relative because the results run from 0.5e-9 to 172800 seconds, and no
        // fixed one would suit both ends.
        EXPECT_NEAR(PeriodSeconds(rate), c.result, c.result * 1e-12) << c.rate.ToDouble();
    }
    SamplingRate any = SamplingRate(1.0, UnitCode::Hertz);
    EXPECT_FALSE(FindNextCommonRate({}, any));
    EXPECT_FALSE(FindPreviousCommonRate({}, any));
}

TEST(RateSteps, TheLaddersEndsCannotBeSteppedBeyond)
{
    const std::vector<SamplingRate>& ladder = ExperimentControls::StandardRateLadder();
    // The ends are copied because a step writes to the rate it is given, and the ladder is const.
    SamplingRate first = ladder.front();
    SamplingRate last = ladder.back();
    EXPECT_FALSE(StepToSlowerListRate(ladder, first));
    EXPECT_FALSE(StepToFasterListRate(ladder, last));
    // A default period of exactly 1 s is expressed in hertz, while 1.5 s stays in seconds.
    EXPECT_EQ(ExperimentControls::DefaultPeriodRate(1.0).Units(), UnitCode::Hertz);
    EXPECT_EQ(ExperimentControls::DefaultPeriodRate(1.5).Units(), UnitCode::Seconds);
}
