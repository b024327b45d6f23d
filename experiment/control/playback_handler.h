// How the experiment control enters, starts and steers playback of a recorded run. Until the
// replay is built the handler refuses: entering answers NotImplemented and nothing can start.
#pragma once

#include "experiment/control/experiment_errors.h"

#include <cstdint>
#include <limits>

namespace ExperimentControls {

class IPlaybackHandler {
public:
    virtual ~IPlaybackHandler() = default;

    // The move from idle into playback; writes the resulting state on success.
    virtual int EnterPlayback(std::int32_t& state)
    {
        static_cast<void>(state);
        return ExperimentControlError::NotImplemented;
    }
    virtual bool StartPlayback() { return false; }
    virtual void StopPlayback() {}
    virtual void SetPlaybackSpeed(int exponent) { static_cast<void>(exponent); }
    // NaN for a bound that is not known.
    virtual void GetPlaybackRange(double& start, double& end) const
    {
        start = std::numeric_limits<double>::quiet_NaN();
        end = std::numeric_limits<double>::quiet_NaN();
    }
    virtual bool CanStartPlayback() const { return false; }
};

} // namespace ExperimentControls
