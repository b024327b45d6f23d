// The experiment-state transition table, driven by a fake control that uses it the way the
// experiment control does.
#include "foundation/state_transition_table.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ExperimentState;

// ChangeState treats zero as success, so both codes must be nonzero, and they must differ so that
// the checks can tell a refused move from a handler that ran and failed.
constexpr int StateTransitionIsInvalid = 9;
constexpr int NoCurrentRun = 15;

// The table picks a handler from the current and the requested state, and the handler writes the
// new state through its reference parameter. The requested value is never stored directly.
class FakeControl {
public:
    using Handler = int (FakeControl::*)(std::int32_t& state);
    using Table = ZStateTransitionTable<Handler>;

    // One table serves every control: it is built on the first call and holds member pointers, not
    // bound objects, so ChangeState has to supply the object with this->*.
    static const Table& Transitions()
    {
        // The slots are positional: idle to waiting, waiting to recording, an active state back to
        // idle, then idle to recording, playback and monitoring. All six have the same type, so
        // swapping two still compiles and only the tests notice.
        static const Table table({&FakeControl::StayIdle, &FakeControl::StartConditionMet,
                                  &FakeControl::StopToIdle, &FakeControl::BeginRecording,
                                  &FakeControl::BeginPlayback, &FakeControl::BeginMonitoring});
        return table;
    }

    // A request for the current state does nothing unless idle; a refused move reports the
    // invalid-transition error; a failing handler leaves the control idle.
    int ChangeState(std::int32_t requested)
    {
        // Idle is left out so that an idle request while idle still reaches the table, finds no
        // entry there and returns 9 instead of -1.
        if (requested == state && state != Idle)
            return -1;
        // An empty handler is how the table says that a move is not allowed, so it must be tested
        // before the call below.
        const Handler& handler = Transitions().Entry(state, requested);
        if (!handler)
            return StateTransitionIsInvalid;
        const int error = (this->*handler)(state);
        // This reset bypasses StopToIdle, so a failure is not counted in stops.
        if (error != 0)
            state = Idle;
        return error;
    }

    std::int32_t state = Idle;
    bool startConditionArmed = false;
    bool hasCurrentRun = true;
    // Counts runs of StopToIdle only; other ways of ending in idle leave it alone.
    int stops = 0;

private:
    int StayIdle(std::int32_t& s)
    {
        s = Idle;
        return 0;
    }
    int StartConditionMet(std::int32_t& s)
    {
        s = Recording;
        return 0;
    }
    int StopToIdle(std::int32_t& s)
    {
        ++stops;
        s = Idle;
        return 0;
    }
    int BeginRecording(std::int32_t& s)
    {
        // Only the move from idle looks at the flag. A second request for recording, made while
        // waiting, goes to StartConditionMet and so cannot fall back into waiting.
        s = startConditionArmed ? WaitingForStartCondition : Recording;
        return 0;
    }
    int BeginPlayback(std::int32_t& s)
    {
        // Returns before touching s; ChangeState then sets idle because the code is nonzero.
        if (!hasCurrentRun)
            return NoCurrentRun;
        s = Playback;
        return 0;
    }
    int BeginMonitoring(std::int32_t& s)
    {
        s = Monitoring;
        return 0;
    }
};

} // namespace

TEST(StateTransitionTable, ReachableStates)
{
    const FakeControl::Table& table = FakeControl::Transitions();
    using States = std::vector<std::int32_t>;
    // The lists are compared in order, so they must come out ascending. Idle itself is missing
    // from its own list because idle to idle has no entry.
    EXPECT_EQ(table.ReachableStates(Idle), States({1, 2, 3, 4}));
    EXPECT_EQ(table.ReachableStates(WaitingForStartCondition), States({0, 2}));
    for (std::int32_t state : {Recording, Playback, Monitoring})
        EXPECT_EQ(table.ReachableStates(state), States({0})) << state;
    // Numbers outside the known states must give an empty list or a refusal, on the source side
    // here and on the target side below.
    EXPECT_TRUE(table.ReachableStates(5).empty());
    EXPECT_TRUE(table.ReachableStates(-1).empty());
    EXPECT_FALSE(table.IsAllowed(Idle, 5));
    EXPECT_FALSE(table.IsAllowed(Recording, Playback));
}

TEST(StateTransitionTable, DrivesAControl)
{
    struct Step {
        std::int32_t requested;
        int error;
        std::int32_t stateAfter;
    };
    FakeControl control;
    // The steps share one control, so each starts in the state the previous one left; reordering
    // them changes the expected results.
    const Step steps[] = {
        {Idle, StateTransitionIsInvalid, Idle}, // idle to idle has no entry
        {WaitingForStartCondition, 0, Idle},    // succeeds and stays idle
        {Recording, 0, Recording},
        {Playback, StateTransitionIsInvalid, Recording},
        {Idle, 0, Idle},
        {Monitoring, 0, Monitoring},
        {Idle, 0, Idle},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(control.ChangeState(step.requested), step.error) << step.requested;
        EXPECT_EQ(control.state, step.stateAfter) << step.requested;
    }
    // Only the idle requests made from recording and from monitoring stop anything. The refused
    // first step and the waiting request, which runs StayIdle, do not count.
    EXPECT_EQ(control.stops, 2);

    // With an armed start condition recording waits; the condition then moves it on.
    control.startConditionArmed = true;
    EXPECT_EQ(control.ChangeState(Recording), 0);
    EXPECT_EQ(control.state, WaitingForStartCondition);
    // The flag is still armed here, yet the control moves on, because the waiting state has its
    // own entry for recording.
    EXPECT_EQ(control.ChangeState(Recording), 0);
    EXPECT_EQ(control.state, Recording);
    // Playback can be reached from idle only, so the control has to be stopped before the next
    // part.
    EXPECT_EQ(control.ChangeState(Idle), 0);

    // A failing handler reports its code and leaves the control idle.
    control.hasCurrentRun = false;
    EXPECT_EQ(control.ChangeState(Playback), NoCurrentRun);
    EXPECT_EQ(control.state, Idle);
}

TEST(StateTransitionTable, HoldsAnyCallableHandler)
{
    using Handler = std::function<int(std::int32_t&)>;
    int calls = 0;
    // The counter is captured by reference, so all copies of this handler in the table add to the
    // same variable.
    const Handler to = [&calls](std::int32_t& s) {
        ++calls;
        s = Idle;
        return 0;
    };
    // The fourth slot, idle to recording, is left empty; the fifth, idle to playback, is filled,
    // which is what the next two checks tell apart.
    const ZStateTransitionTable<Handler> table({to, to, to, Handler(), to, to});
    EXPECT_FALSE(table.IsAllowed(Idle, Recording)); // an empty handler refuses the move
    EXPECT_TRUE(table.IsAllowed(Idle, Playback));
    std::int32_t state = Monitoring;
    EXPECT_EQ(table.Entry(Monitoring, Idle)(state), 0);
    EXPECT_EQ(calls, 1);
}
