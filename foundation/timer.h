// A timer for classes that are not Qt objects: each tick raises the Elapsed event of the
// program's event library on the thread that created the timer.
#pragma once

#include "foundation/events.h"

#include <memory>

class _TimerQT;
class ZTimer;

class ZTimerElapsedEventArgs : public ZEventArgs {
public:
    explicit ZTimerElapsedEventArgs(int timerId) : TimerId(timerId) {}
    // Qt's id of the timer that ticked.
    int TimerId;
};

class ZTimer {
public:
    static constexpr int Repeating = 0;
    static constexpr int SingleShot = 1;

    // Mode 1 makes a single-shot timer, every other value a repeating one. The timer starts
    // stopped with an interval of 0 ms.
    explicit ZTimer(int mode = Repeating);
    ZTimer(const ZTimer&) = delete;
    ZTimer& operator=(const ZTimer&) = delete;
    // Stops and deletes the Qt timer. Must not run inside one of this timer's own handlers.
    ~ZTimer();

    ZEvent<ZTimer&, ZTimerElapsedEventArgs&> Elapsed;

    // The Qt timer underneath, for owners that drive it directly.
    _TimerQT* QtTimer() const { return m_timer.get(); }

    void Start();
    void Start(int intervalMs);
    void Stop();
    void SetInterval(int intervalMs);
    int Interval() const;
    bool IsActive() const;
    bool IsSingleShot() const;

    // Called by the Qt timer on every tick: raises Elapsed with this timer as the sender.
    void OnTick();

private:
    std::unique_ptr<_TimerQT> m_timer;
};
