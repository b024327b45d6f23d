// A simulated Ohaus laboratory balance on a USB serial adapter: it listens at its adapter's
// line settings (bytes sent at any other settings are lost, as on the wire), answers "P" with
// its weight line and "V"/"PV" with its version, takes "T" (tare), the start commands and
// "%dM" without a reply. A fault script keeps replies back, garbles them or pulls the port.
#pragma once

#include "platform/serial/serial_pipe.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

// What every simulated balance does with the command lines it receives, whatever carries them:
// lines gathered from the bytes, "P" answered with the weight line, "T" taring, the others
// taken silently. Safe from any thread.
class SimulatedBalanceResponder {
public:
    // The reply bytes to the received bytes (empty when none is due).
    QByteArray Receive(const QByteArray& bytes);

    void SetWeights(std::function<double(quint64 n)> grams);
    void SetUnit(const QString& unit);
    QStringList Lines() const;
    void SilenceNextRequests(int count);
    void GarbleNextReplies(int count);

private:
    QByteArray Answer(const QString& command);

    mutable std::mutex m_mutex;
    QByteArray m_line;
    QStringList m_lines;
    std::function<double(quint64)> m_weights;
    QString m_unit = QStringLiteral("g");
    quint64 m_weighed = 0;
    double m_tare = 0.0;
    int m_silent = 0;
    int m_garbled = 0;
};

class SimulatedBalance : public SimulatedSerialDevice,
                         public std::enable_shared_from_this<SimulatedBalance> {
public:
    // The FTDI adapter the balance sits on: PID 6015 speaks 9600 8N1, PID 6001 2400 7N2.
    enum class Adapter { Pid6015, Pid6001 };

    static constexpr quint16 FtdiVendorId = 0x0403;

    static std::shared_ptr<SimulatedBalance> Create(Adapter adapter);

    // The weight in grams of the balance's n-th weight reply (from 0); by default
    // 100 g + n × 0.5 g.
    static double DefaultGrams(quint64 n) { return 100.0 + 0.5 * double(n); }
    // The reply line of a weight in a unit ("g", "lb", "oz", "ozt", "dwt"), without its end.
    static QString WeightLine(double grams, const QString& unit);

    // --- What a test reads and sets; safe from any thread. ---
    // The balance proper: its weights and unit, the command lines heard at the right settings
    // in order, and the faults of its replies (the next weight requests get no reply, the next
    // replies carry no value).
    SimulatedBalanceResponder& Responder() { return m_responder; }
    // Bytes that arrived at wrong line settings and were lost.
    int LostBytes() const;

    // Fault: the port fails for the program (a receive error).
    void PullPort();

    // --- SimulatedSerialDevice ---
    SerialPortInfo PortInfo() const override;
    std::shared_ptr<SerialPeer> Peer() const override { return m_peer; }

private:
    explicit SimulatedBalance(Adapter adapter);
    void Received(const QByteArray& bytes);
    bool AtOwnSettings() const;

    const Adapter m_adapter;
    const std::shared_ptr<SerialPeer> m_peer = std::make_shared<SerialPeer>();
    SimulatedBalanceResponder m_responder;
    mutable std::mutex m_mutex;
    int m_lostBytes = 0;
};

// Makes the balances available to LUMETRA_SIMULATED_DEVICES as "balance" (the PID 6015
// adapter) and "balance-6001".
void RegisterSimulatedBalances();

} // namespace Platform
