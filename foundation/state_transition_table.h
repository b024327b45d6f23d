// Which moves between the experiment states are allowed and which handler performs each. The
// table is generic over the handler type so that the experiment control stores its member
// operations in it and tests can drive it with a fake control.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ExperimentState {
constexpr std::int32_t Idle = 0;
constexpr std::int32_t WaitingForStartCondition = 1;
constexpr std::int32_t Recording = 2;
constexpr std::int32_t Playback = 3;
constexpr std::int32_t Monitoring = 4;
constexpr std::int32_t Count = 5;
} // namespace ExperimentState

// Handler: anything default-constructible whose default value is empty and which tests true when
// set, such as a pointer to a member operation int (Control::*)(std::int32_t& state) or a
// std::function. A handler sets the new state through the reference itself and returns an error
// code, 0 for success.
template <typename Handler>
class ZStateTransitionTable {
public:
    struct Handlers {
        Handler stayIdle;          // leaves the control idle
        Handler startConditionMet; // waiting -> recording
        Handler stopToIdle;        // any activity -> idle
        Handler beginRecording;
        Handler beginPlayback;
        Handler beginMonitoring;
    };

    explicit ZStateTransitionTable(const Handlers& handlers)
    {
        using namespace ExperimentState;
        At(Idle, WaitingForStartCondition) = handlers.stayIdle;
        At(Idle, Recording) = handlers.beginRecording;
        At(Idle, Playback) = handlers.beginPlayback;
        At(Idle, Monitoring) = handlers.beginMonitoring;
        At(WaitingForStartCondition, Idle) = handlers.stopToIdle;
        At(WaitingForStartCondition, Recording) = handlers.startConditionMet;
        At(Recording, Idle) = handlers.stopToIdle;
        At(Playback, Idle) = handlers.stopToIdle;
        At(Monitoring, Idle) = handlers.stopToIdle;
    }

    // The handler of the move; empty when the move is refused or a state is unknown.
    const Handler& Entry(std::int32_t current, std::int32_t requested) const
    {
        static const Handler none{};
        if (!IsState(current) || !IsState(requested))
            return none;
        return m_entries[Index(current, requested)];
    }

    bool IsAllowed(std::int32_t current, std::int32_t requested) const
    {
        return static_cast<bool>(Entry(current, requested));
    }

    // The states the control can move to from current, ascending.
    std::vector<std::int32_t> ReachableStates(std::int32_t current) const
    {
        std::vector<std::int32_t> states;
        for (std::int32_t requested = 0; requested < ExperimentState::Count; ++requested) {
            if (IsAllowed(current, requested))
                states.push_back(requested);
        }
        return states;
    }

private:
    static constexpr bool IsState(std::int32_t state)
    {
        return state >= 0 && state < ExperimentState::Count;
    }
    static constexpr std::size_t Index(std::int32_t current, std::int32_t requested)
    {
        return static_cast<std::size_t>(current * ExperimentState::Count + requested);
    }
    Handler& At(std::int32_t current, std::int32_t requested)
    {
        return m_entries[Index(current, requested)];
    }

    // Row by row: entry (current × 5 + requested).
    std::array<Handler, ExperimentState::Count * ExperimentState::Count> m_entries{};
};
