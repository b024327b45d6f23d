// Stopwatch over the platform's nanosecond counter.
#include "foundation/stopwatch.h"

#include "platform/clock.h"

#include <QDebug>
#include <atomic>

namespace {

constexpr std::int64_t kTicksPerSecond = 1000000000; // the counter counts nanoseconds

std::atomic<ZStopwatch::CounterSource> g_counterSource{nullptr};

} // namespace

ZStopwatch::ZStopwatch() : m_frequency(kTicksPerSecond) {}

ZStopwatch::ZStopwatch(bool startNow, const QString& label, double thresholdMs, bool report)
    : m_report(report), m_label(label), m_thresholdMs(thresholdMs), m_frequency(kTicksPerSecond)
{
    if (startNow)
        Start();
}

ZStopwatch::~ZStopwatch()
{
    if (m_report)
        qDebug() << ElapsedText(false, true) + QLatin1Char('\n');
}

void ZStopwatch::SetCounterSource(CounterSource source)
{
    g_counterSource.store(source);
}

std::int64_t ZStopwatch::Counter()
{
    if (const CounterSource source = g_counterSource.load())
        return source();
    return Platform::HighResolutionNs();
}

void ZStopwatch::Start()
{
    m_startCounter = Counter();
    m_running = true;
}

void ZStopwatch::Stop()
{
    m_stopCounter = Counter();
    m_running = false;
}

double ZStopwatch::ElapsedMs() const
{
    const std::int64_t end = m_running ? Counter() : m_stopCounter;
    return static_cast<double>(end - m_startCounter) / static_cast<double>(m_frequency) * 1000.0;
}

double ZStopwatch::Now() const
{
    return static_cast<double>(Counter()) / static_cast<double>(m_frequency) * 1000.0;
}

QString ZStopwatch::ElapsedText(bool withTimestamp, bool withParentheses) const
{
    QString stamp;
    if (withTimestamp)
        stamp = QStringLiteral("%1").arg(Now(), 0, 'f', 1);
    const double elapsed = ElapsedMs();
    QString text;
    if (elapsed <= m_thresholdMs) {
        text = (withParentheses ? QStringLiteral("LESS THAN TOI: %1(MS)")
                                : QStringLiteral("LESS THAN TOI: %1MS"))
                   .arg(m_thresholdMs, 0, 'f', 0);
    } else {
        text = (withParentheses ? QStringLiteral("%1(MS)") : QStringLiteral("%1MS"))
                   .arg(elapsed, 0, 'f', 0);
    }
    if (m_label.isEmpty())
        return text;
    return stamp + m_label + QLatin1Char(' ') + text;
}
