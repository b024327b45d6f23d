// The replay clock as data sets see it: its current position and the event that moves it. The
// replay timer implements it together with its playing controls, and the players that follow
// it.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"

#include <QtGlobal>

namespace ZData {

class ZDataReplayTimeUpdatedEventArgs : public ZEventArgs {
public:
    ZDataReplayTimeUpdatedEventArgs() = default;
    explicit ZDataReplayTimeUpdatedEventArgs(const ZDataValue& t) : time(t) {}

    ZDataValue time;
};

class ZDataReplayTimeOffsetChangedEventArgs : public ZEventArgs {
public:
    double offset = 0.0;
};

class IDataReplayControl {
public:
    virtual ~IDataReplayControl() = default;

    // Seconds of the replayed run.
    virtual double GetReplayTime() const = 0;
    // Stops a replay that is playing; nothing otherwise.
    virtual void Pause() = 0;
    // Moves the replay to a time of the run; a time outside the replay's range, or no number,
    // is ignored.
    virtual void SetPosition(double seconds) = 0;
    virtual double GetPosition() const = 0;
    // The replay's time range in seconds; NaN for a bound that is not known.
    virtual void GetRange(double& start, double& end) const = 0;
    // Whether the replay starts again when it reaches the end.
    virtual void SetRepeat(bool repeat) = 0;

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

    // Seconds; the data timer steps by the smallest positive step of its clients.
    virtual double GetTimeStep() const = 0;
    virtual qint64 GetTimeRatio(int& numerator, int& denominator) const = 0;
    // NaN or a value other than 0 makes the client the one that leads the clock.
    virtual double GetSyncTime(double& reference) const = 0;
    virtual double GetCurrentTime(double& reference) const = 0;
    virtual double GetEndTime() const = 0;

    ZEvent<IDataTimeSyncAndControl*, ZDataReplayTimeUpdatedEventArgs&> TimeUpdated;
    // Raised when the source stops playing.
    ZEvent<IDataTimeSyncAndControl*, ZDataReplayTimeUpdatedEventArgs&> SecondTimeUpdated;
    ZEvent<IDataTimeSyncAndControl*, ZDataReplayTimeOffsetChangedEventArgs&> OffsetChanged;

protected:
    IDataTimeSyncAndControl() = default;
};

} // namespace ZData
