// The table of tests that tell whether a legacy interface answers on a serial port, one per
// interface kind. The back-ends library fills it with its drivers' detection; the hardware
// library never links the back-ends, and tests register scripted probes.
#pragma once

#include <QMap>

#include <functional>

class ISerialPort;

class ZSerialProbes {
public:
    // Talks to the interface on the port without taking the port over; true when it answered.
    using Probe = std::function<bool(ISerialPort* port)>;

    static ZSerialProbes& Instance();

    void Register(int kind, Probe probe);
    void Clear();
    // False for a kind without a probe.
    bool Answers(int kind, ISerialPort* port) const;

    QMap<int, Probe> Table() const { return m_probes; }
    void SetTable(const QMap<int, Probe>& table) { m_probes = table; }

private:
    QMap<int, Probe> m_probes;
};

// Replaces the probe table for its lifetime.
class ZSerialProbesScope {
public:
    ZSerialProbesScope() : m_saved(ZSerialProbes::Instance().Table())
    {
        ZSerialProbes::Instance().Clear();
    }
    ~ZSerialProbesScope() { ZSerialProbes::Instance().SetTable(m_saved); }
    ZSerialProbesScope(const ZSerialProbesScope&) = delete;
    ZSerialProbesScope& operator=(const ZSerialProbesScope&) = delete;

private:
    QMap<int, ZSerialProbes::Probe> m_saved;
};
