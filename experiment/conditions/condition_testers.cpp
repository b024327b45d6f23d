// The sample tests of start/stop conditions.
#include "experiment/conditions/condition_testers.h"

#include "experiment/common/rate_steps.h"
#include "experiment/conditions/condition_interface.h"

namespace Conditions {

// Both values are read as doubles and matched within RateTolerance, so a sample a hair off the
// level counts as equal to it.
int ConditionTester::Compare(const ZDataValue& a, const ZDataValue& b)
{
    return FuzzyCompare(a.ToDouble(), b.ToDouble(), ExperimentControls::RateTolerance);
}

std::unique_ptr<ConditionTester> ConditionTester::ForBehavior(int behavior, const ZDataValue& level)
{
    switch (behavior) {
    case ConditionBehavior::None:
        return std::make_unique<NoTest>(level);
    case ConditionBehavior::PositiveEdge:
        return std::make_unique<ValueRisesAboveTest>(level);
    case ConditionBehavior::NegativeEdge:
        return std::make_unique<ValueFallsBelowTest>(level);
    case ConditionBehavior::IsAbove:
        return std::make_unique<ValueAboveTest>(level);
    case ConditionBehavior::IsBelow:
        return std::make_unique<ValueBelowTest>(level);
    case ConditionBehavior::Equals:
        return std::make_unique<ValueEqualsTest>(level);
    // Immediate lands here too, so a caller must check for null before it tests a sample.
    default:
        return nullptr;
    }
}

bool EdgeTest::Test(const ZDataValue& value)
{
    // The state is replaced before any return, so each sample becomes the next one's predecessor
    // even when it does not pass. The first sample after Reset has nothing to compare with and is
    // only remembered.
    const bool first = !m_hasPrevious;
    const ZDataValue previous = m_previous;
    m_hasPrevious = true;
    m_previous = value;
    if (first)
        return false;
    // The same two comparisons, with the sides swapped for a falling edge.
    const int direction = m_rising ? 1 : -1;
    // With level 5, samples 4 then 6 give -1 and -1 and pass as rising. For falling, 6 then 4 give
    // 1 and 1, which the factor -1 turns into the same pass.
    return direction * Compare(previous, Level()) <= 0 && direction * Compare(Level(), value) <= 0;
}

} // namespace Conditions
