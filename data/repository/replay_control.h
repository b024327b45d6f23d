// The replay clock as data sets see it: its current position and the event that moves it. The
// replay timer implements it together with its playing controls.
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

} // namespace ZData
