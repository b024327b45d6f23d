// The simulated balance: command lines gathered from the port at the adapter's settings, one
// reply line per weight or version request.
#include "platform/devices/simulated_balance.h"

namespace Platform {

namespace {

// Grams per unit of the balance's units.
double BalanceGramsPerUnit(const QString& unit)
{
    if (unit == QLatin1String("ozt"))
        return 31.1034;
    if (unit == QLatin1String("oz"))
        return 28.3495;
    if (unit == QLatin1String("lb"))
        return 453.5923;
    if (unit == QLatin1String("dwt"))
        return 1.55517384;
    return 1.0;
}

} // namespace

std::shared_ptr<SimulatedBalance> SimulatedBalance::Create(Adapter adapter)
{
    std::shared_ptr<SimulatedBalance> balance(new SimulatedBalance(adapter));
    std::weak_ptr<SimulatedBalance> weak = balance;
    balance->m_peer->SetWriteHandler([weak](const QByteArray& bytes) {
        if (std::shared_ptr<SimulatedBalance> self = weak.lock())
            self->Received(bytes);
    });
    return balance;
}

SimulatedBalance::SimulatedBalance(Adapter adapter) : m_adapter(adapter) {}

QString SimulatedBalance::WeightLine(double grams, const QString& unit)
{
    return QString::asprintf("%10.4f ", grams / BalanceGramsPerUnit(unit)) + unit;
}

int SimulatedBalance::LostBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lostBytes;
}

void SimulatedBalance::PullPort()
{
    // The system's code for a device that is no longer there.
    constexpr int NoSuchDevice = 19;
    m_peer->Vanish(NoSuchDevice);
}

SerialPortInfo SimulatedBalance::PortInfo() const
{
    SerialPortInfo info;
    const bool old = m_adapter == Adapter::Pid6001;
    info.name = old ? QStringLiteral("sim-balance-6001") : QStringLiteral("sim-balance");
    info.description =
        old ? QStringLiteral("FT232R USB UART") : QStringLiteral("FT230X Basic UART");
    info.hasUsbIds = true;
    info.vendorId = FtdiVendorId;
    info.productId = old ? 0x6001 : 0x6015;
    return info;
}

bool SimulatedBalance::AtOwnSettings() const
{
    if (m_peer->ConfigureCount() == 0)
        return false;
    const SerialLineSettings settings = m_peer->LastSettings();
    if (settings.parity != SerialParity::None)
        return false;
    if (m_adapter == Adapter::Pid6001)
        return settings.baud == 2400 && settings.dataBits == 7 && settings.stopBits == 2;
    return settings.baud == 9600 && settings.dataBits == 8 && settings.stopBits == 1;
}

void SimulatedBalance::Received(const QByteArray& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!AtOwnSettings()) {
            m_lostBytes += int(bytes.size());
            return;
        }
    }
    const QByteArray reply = m_responder.Receive(bytes);
    if (!reply.isEmpty())
        m_peer->Send(reply);
}

// ---- the balance proper ----

QByteArray SimulatedBalanceResponder::Receive(const QByteArray& bytes)
{
    QByteArray reply;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (char byte : bytes) {
        if (byte != '\r' && byte != '\n') {
            m_line.append(byte);
            continue;
        }
        if (m_line.isEmpty())
            continue;
        const QString command = QString::fromLatin1(m_line);
        m_line.clear();
        m_lines.append(command);
        reply += Answer(command);
    }
    return reply;
}

QByteArray SimulatedBalanceResponder::Answer(const QString& command)
{
    const auto weightOf = [this](quint64 n) {
        return m_weights ? m_weights(n) : SimulatedBalance::DefaultGrams(n);
    };
    QString reply;
    if (command == QLatin1String("P")) {
        const double grams = weightOf(m_weighed++) - m_tare;
        if (m_silent > 0) {
            --m_silent;
            return {};
        }
        reply = SimulatedBalance::WeightLine(grams, m_unit);
        if (m_garbled > 0) {
            --m_garbled;
            reply.remove(QLatin1Char(' '));
        }
    } else if (command == QLatin1String("T")) {
        m_tare = weightOf(m_weighed);
    } else if (command == QLatin1String("V") || command == QLatin1String("PV")) {
        reply = QStringLiteral("SIM 1.00");
    }
    // Start commands ("0A", "0P") and modes ("%dM") change nothing the program reads.
    return reply.isEmpty() ? QByteArray() : reply.toLatin1() + "\r\n";
}

void SimulatedBalanceResponder::SetWeights(std::function<double(quint64)> grams)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_weights = std::move(grams);
}

void SimulatedBalanceResponder::SetUnit(const QString& unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unit = unit;
}

QStringList SimulatedBalanceResponder::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void SimulatedBalanceResponder::SilenceNextRequests(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = count;
}

void SimulatedBalanceResponder::GarbleNextReplies(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_garbled = count;
}

void RegisterSimulatedBalances()
{
    RegisterSimulatedSerialModel(QStringLiteral("balance"), [] {
        return SimulatedBalance::Create(SimulatedBalance::Adapter::Pid6015);
    });
    RegisterSimulatedSerialModel(QStringLiteral("balance-6001"), [] {
        return SimulatedBalance::Create(SimulatedBalance::Adapter::Pid6001);
    });
}

} // namespace Platform
