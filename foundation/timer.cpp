// ZTimer and the QTimer subclass that turns Qt timer events into Elapsed raises.
#include "foundation/timer.h"

#include "foundation/timer_qt.h"

#include <QTimerEvent>

_TimerQT::_TimerQT(const ZCallback& tick, bool singleShot) : QTimer(nullptr), m_tick(tick)
{
    setSingleShot(singleShot);
}

_TimerQT::~_TimerQT()
{
    m_tick.Set(nullptr);
}

void _TimerQT::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId()) {
        QTimer::timerEvent(event);
        return;
    }
    m_tickingId = event->timerId();
    // Stopped before the handlers run, so a handler may start it again.
    if (isSingleShot())
        stop();
    m_tick.Call();
}

ZTimer::ZTimer(int mode)
{
    const ZCallback tick(new ZCallback0<ZTimer>(this, &ZTimer::OnTick));
    m_timer = std::make_unique<_TimerQT>(tick, mode == SingleShot);
}

ZTimer::~ZTimer()
{
    m_timer->stop();
    m_timer.reset();
}

void ZTimer::Start()
{
    m_timer->start();
}

void ZTimer::Start(int intervalMs)
{
    m_timer->start(intervalMs);
}

void ZTimer::Stop()
{
    m_timer->stop();
}

void ZTimer::SetInterval(int intervalMs)
{
    m_timer->setInterval(intervalMs);
}

int ZTimer::Interval() const
{
    return m_timer->interval();
}

bool ZTimer::IsActive() const
{
    return m_timer->isActive();
}

bool ZTimer::IsSingleShot() const
{
    return m_timer->isSingleShot();
}

void ZTimer::OnTick()
{
    ZTimerElapsedEventArgs args(m_timer->TickingTimerId());
    Elapsed.Raise(*this, args);
}
