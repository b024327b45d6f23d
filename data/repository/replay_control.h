// The replay clock as data sets see it: its current position and the event that moves it. The
// replay timer implements it together with its playing controls, and the players that follow
// it.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"

#include <QtGlobal>

namespace ZData {

class IDataTimeSyncAndControl;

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

class ZDataReplayVolumeChangedEventArgs : public ZEventArgs {
public:
    double volume = 0.0;
    bool muted = false;
};

class IDataReplayControl {
public:
    virtual ~IDataReplayControl() = default;

    // Seconds of the replayed run.
    virtual double GetReplayTime() const = 0;
    // Stops a replay that is playing; nothing otherwise.
    virtual void Pause() = 0;
    // Moves the replay to a time of the run: a time beyond the end waits until the run reaches
    // it; one before the begin, no number, or one asked for while TimeUpdated is raised is
    // ignored.
    virtual void SetPosition(double seconds) = 0;
    virtual double GetPosition() const = 0;
    // The replay's time range in seconds; NaN for a bound that is not known.
    virtual void GetRange(double& start, double& end) const = 0;
    // Whether the replay starts again when it reaches the end.
    virtual void SetRepeat(bool repeat) = 0;

    // The playing controls; a clock that only tells the time (as in tests of its readers)
    // answers as one that never plays.
    virtual void Play() {}
    virtual bool IsReplayMode() const { return false; }
    virtual bool IsPlaying() const { return false; }
    virtual double GetLastTickTime() const { return 0.0; }
    virtual void StepForward() {}
    virtual void StepBackward() {}
    virtual void Rewind() {}
    virtual void GoToEnd() {}
    virtual IDataTimeSyncAndControl* GetLeadingClient() const { return nullptr; }
    // The replay runs at 2^exponent times the wall clock.
    virtual void SetSpeedExponent(qint32) {}
    virtual qint32 GetSpeedExponent() const { return 0; }
    virtual void GetSpeedExponentRange(qint32& minimum, qint32& maximum) const
    {
        minimum = maximum = 0;
    }
    virtual bool GetRepeat() const { return false; }
    virtual void SetMuted(bool) {}
    virtual bool IsMuted() const { return false; }
    virtual void SetVolume(double) {}
    virtual double GetVolume() const { return 0.0; }
    virtual bool ForwardToLeadingClient(qint32, qint32, qint32) { return false; }

    ZEvent<IDataReplayControl*, ZNullTypelist> ReplayStarted;
    ZEvent<IDataReplayControl*, ZNullTypelist> ReplayStopped;
    ZEvent<IDataReplayControl*, ZNullTypelist> SpeedChanged;
    // Raised on the GUI thread whenever the replay position changes.
    ZEvent<IDataReplayControl*, ZDataReplayTimeUpdatedEventArgs&> TimeUpdated;
    ZEvent<IDataReplayControl*, ZDataReplayVolumeChangedEventArgs&> VolumeChanged;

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
    // The names say less than the answers do. GetSyncTime: the client's time offset against the
    // run (NaN or a value other than 0 makes the client the one that leads the clock).
    virtual double GetSyncTime(double& reference) const = 0;
    // GetCurrentTime: the time the client's data start at, not the time now.
    virtual double GetCurrentTime(double& reference) const = 0;
    // GetEndTime: the client's duration, counted from its start.
    virtual double GetEndTime() const = 0;
    // What a player does when the replay clock asks; a player without such controls ignores
    // them.
    virtual void Play() {}
    virtual void Pause() {}
    virtual void SeekTo(double) {}
    virtual void Rewind() {}
    virtual void GoToEnd() {}
    virtual void SetSpeedExponent(qint32) {}
    virtual void SetMuted(bool) {}
    virtual void SetVolume(double) {}
    virtual bool Forward(qint32, qint32, qint32) { return false; }

    ZEvent<IDataTimeSyncAndControl*, ZDataReplayTimeUpdatedEventArgs&> TimeUpdated;
    // Raised when the source stops playing (the name says nothing of that).
    ZEvent<IDataTimeSyncAndControl*, ZDataReplayTimeUpdatedEventArgs&> SecondTimeUpdated;
    ZEvent<IDataTimeSyncAndControl*, ZDataReplayTimeOffsetChangedEventArgs&> OffsetChanged;

protected:
    IDataTimeSyncAndControl() = default;
};

} // namespace ZData
