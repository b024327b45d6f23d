// The QTimer underneath ZTimer: it calls a bound callback on every tick instead of emitting
// timeout(). Include it only where the Qt timer itself is driven.
#pragma once

#include "foundation/callbacks.h"

#include <QTimer>

class _TimerQT : public QTimer {
public:
    // Keeps its own clone of the holder's callback.
    _TimerQT(const ZCallback& tick, bool singleShot);
    ~_TimerQT() override;

    // Id of the tick being delivered; for a single-shot timer it stays readable although the
    // timer is already stopped while its handlers run.
    int TickingTimerId() const { return m_tickingId; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    ZCallback m_tick;
    int m_tickingId = -1;
};
