// The adapters that watch live data for conditions and software triggers: put into a bundle
// input's chain just above the frame adapter, they test each new sample. The condition tester
// fires its condition at the first sample that passes and passes nothing on; the soft trigger's
// adapter holds changes back while armed and lets them through once its trigger fired.
#pragma once

#include "data/bundles/data_adapter.h"

namespace Conditions {

class ICondition;

// What a soft trigger's adapter asks of its trigger.
class ISoftTrigger {
public:
    virtual bool Test(const ZDataValue& value) = 0;
    // The time of the sample that passed; NaN when it has none.
    virtual void OnTriggered(double time) = 0;

protected:
    ~ISoftTrigger() = default;
};

// Neither excluded, nor NaN, empty or imaginary, nor marked unusable in its header.
bool IsUsableSample(const ZDataValue& value);

// What both testing adapters share: their rank, one below the frame adapter so that they lie
// upstream of one in the same chain, and a description without parameters. The chain owns them.
class ZTestingAdapter : public ZDataAdapter {
public:
    static constexpr quint32 kRank = 45;

    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }

protected:
    ZTestingAdapter() : ZDataAdapter(kRank) {}
};

class ConditionTesterAdapter final : public ZTestingAdapter {
public:
    explicit ConditionTesterAdapter(ICondition* condition) : m_condition(condition) {}

    qint32 GetAdapterType() const override { return ConditionTesterAdapterType; }
    // Tests the new samples of an active condition; a change that only removed points, or that
    // names no valid range, is not tested. Nothing goes downstream.
    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;

private:
    ICondition* m_condition;
};

class SoftTriggerAdapter final : public ZTestingAdapter {
public:
    explicit SoftTriggerAdapter(ISoftTrigger* trigger) : m_trigger(trigger) {}
    // Announces its end to whoever listens.
    ~SoftTriggerAdapter() override;

    qint32 GetAdapterType() const override { return SoftTriggerAdapterType; }
    // While armed, tests the new samples up to the first that passes; while passing, lets every
    // change through, the samples before the firing one included.
    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;

    // Set by the frame control: armed waits for the trigger, passing lets the frame through.
    void SetArmed(bool armed) { m_armed = armed; }
    void SetPassing(bool passing) { m_passing = passing; }
    bool IsArmed() const { return m_armed; }
    bool IsPassing() const { return m_passing; }

    ZEvent<SoftTriggerAdapter*, ZNullTypelist> Destroyed;

private:
    ISoftTrigger* m_trigger;
    bool m_armed = false;
    bool m_passing = false;
};

} // namespace Conditions
