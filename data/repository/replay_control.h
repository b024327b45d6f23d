// The replay clock as data sets see it: its current position and the event that moves it. The
// replay timer implements it together with its playing controls, and the players that follow
// it.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"

namespace ZData {

class ZDataReplayTimeUpdatedEventArgs : public ZEventArgs {
public:
    ZDataReplayTimeUpdatedEventArgs() = default;
    explicit ZDataReplayTimeUpdatedEventArgs(const ZDataValue& t) : time(t) {}

    ZDataValue time;
};

class IDataReplayControl {
public:
    virtual ~IDataReplayControl() = default;

    // Seconds of the replayed run.
    virtual double GetReplayTime() const = 0;

    // Raised on the GUI thread whenever the replay position changes.
    ZEvent<IDataReplayControl*, ZDataReplayTimeUpdatedEventArgs&> TimeUpdated;

protected:
    IDataReplayControl() = default;
};

// A player that plays along with the replay clock (a video player, or the stand-in of a
// synchronized run); the data timer keeps the registered ones.
class IDataTimeSyncAndControl {
public:
    virtual ~IDataTimeSyncAndControl() = default;

protected:
    IDataTimeSyncAndControl() = default;
};

} // namespace ZData
