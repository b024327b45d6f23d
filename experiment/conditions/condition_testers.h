// The tests a start/stop condition puts each new sample to, chosen by its behaviour: none, at or
// above, at or below, equal to the level, and the two edges, which compare each sample with the
// one before it.
#pragma once

#include "foundation/data_value.h"

#include <memory>

namespace Conditions {

class ConditionTester {
public:
    explicit ConditionTester(const ZDataValue& level) : m_level(level) {}
    virtual ~ConditionTester() = default;
    ConditionTester(const ConditionTester&) = delete;
    ConditionTester& operator=(const ConditionTester&) = delete;

    virtual void Reset() {}
    virtual bool Test(const ZDataValue& value) = 0;

    const ZDataValue& Level() const { return m_level; }

    // The tester of a behaviour; null for Immediate and for values that name no test.
    static std::unique_ptr<ConditionTester> ForBehavior(int behavior, const ZDataValue& level);

protected:
    // 0 within the double epsilon, else -1 when a < b, else 1; an imaginary value reads as NaN,
    // which compares as 1.
    static int Compare(const ZDataValue& a, const ZDataValue& b);

private:
    ZDataValue m_level;
};

class NoTest final : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue&) override { return true; }
};

class ValueAboveTest final : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue& value) override { return Compare(value, Level()) >= 0; }
};

class ValueBelowTest final : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue& value) override { return Compare(value, Level()) <= 0; }
};

class ValueEqualsTest final : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue& value) override { return Compare(value, Level()) == 0; }
};

// A crossing of the level between the previous sample and this one; never on the first sample.
class EdgeTest : public ConditionTester {
public:
    void Reset() override { m_hasPrevious = false; }
    bool Test(const ZDataValue& value) override;

protected:
    // Rising: the previous sample at or below the level and this one at or above it; falling the
    // other way round.
    EdgeTest(const ZDataValue& level, bool rising) : ConditionTester(level), m_rising(rising) {}

private:
    bool m_rising;
    ZDataValue m_previous;
    bool m_hasPrevious = false;
};

class ValueRisesAboveTest final : public EdgeTest {
public:
    explicit ValueRisesAboveTest(const ZDataValue& level) : EdgeTest(level, true) {}
};

class ValueFallsBelowTest final : public EdgeTest {
public:
    explicit ValueFallsBelowTest(const ZDataValue& level) : EdgeTest(level, false) {}
};

} // namespace Conditions
