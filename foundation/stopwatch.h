// A millisecond stopwatch on the high-resolution counter, for drawing-time measurement and
// profiling lines in the log.
#pragma once

#include <QString>
#include <cstdint>

class ZStopwatch {
public:
    // A source of high-resolution counter ticks; see SetCounterSource.
    using CounterSource = std::int64_t (*)();

    ZStopwatch();
    // With `report` set, the destructor writes ElapsedText to the debug log; elapsed times up
    // to `thresholdMs` are reported as "less than" the threshold.
    ZStopwatch(bool startNow, const QString& label, double thresholdMs = 0.0, bool report = false);
    ~ZStopwatch();
    ZStopwatch(const ZStopwatch&) = default;
    ZStopwatch& operator=(const ZStopwatch&) = default;

    void Start();
    void Stop();
    bool IsRunning() const { return m_running; }
    // Milliseconds from start to stop, or to now while running.
    double ElapsedMs() const;
    // The counter in milliseconds.
    double Now() const;
    // "label 13(MS)", or "label LESS THAN TOI: 5(MS)" when within the threshold; the optional
    // timestamp (counter in ms, one decimal) goes right before the label.
    QString ElapsedText(bool withTimestamp, bool withParentheses) const;

    // Replaces the counter behind every stopwatch (nanosecond ticks); null restores the
    // high-resolution counter. For tests, which need measured times they choose.
    static void SetCounterSource(CounterSource source);

private:
    static std::int64_t Counter();

    bool m_report = false;
    QString m_label;
    bool m_running = false;
    double m_thresholdMs = 0.0;
    std::int64_t m_frequency;
    std::int64_t m_startCounter = 0;
    std::int64_t m_stopCounter = 0;
};
