// The simulated Bluetooth LE balance: command lines gathered from writes, weight lines notified
// in pieces.
#include "platform/devices/simulated_ble_balance.h"

#include "platform/devices/simulated_balance.h"

namespace Platform {

const QUuid
    SimulatedBleBalance::BalanceService(QStringLiteral("{6e5a0b00-7133-452c-9f10-427bb4c7a9e8}"));
// Numbered 0x6EC399CD by the transports' characteristic numbering.
const QUuid
    SimulatedBleBalance::BalanceData(QStringLiteral("{6e5a0b01-7133-452c-9f10-427bb4c7a9e8}"));

SimulatedBleBalance::SimulatedBleBalance() : m_weights(&SimulatedBalance::DefaultGrams) {}

SimulatedBleBalance::~SimulatedBleBalance()
{
    StopDelivery();
}

void SimulatedBleBalance::SetWeights(std::function<double(quint64)> grams)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_weights = std::move(grams);
}

QStringList SimulatedBleBalance::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void SimulatedBleBalance::SilenceNextRequests(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = count;
}

void SimulatedBleBalance::DropLink()
{
    LoseLink();
}

QList<BleServiceModel> SimulatedBleBalance::Services() const
{
    BleServiceModel service;
    service.uuid = BalanceService;
    service.characteristics.append(
        {BalanceData, BleCharacteristicModel::Write | BleCharacteristicModel::Notify});
    return {service};
}

bool SimulatedBleBalance::OnWrite(const QUuid& characteristic, const QByteArray& value)
{
    if (characteristic != BalanceData)
        return false;
    QByteArray reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (char byte : value) {
            if (byte != '\r' && byte != '\n') {
                m_line.append(byte);
                continue;
            }
            if (m_line.isEmpty())
                continue;
            const QString command = QString::fromLatin1(m_line);
            m_line.clear();
            m_lines.append(command);
            if (command != QLatin1String("P"))
                continue;
            const double grams = m_weights(m_weighed++);
            if (m_silent > 0) {
                --m_silent;
                continue;
            }
            reply += SimulatedBalance::WeightLine(grams, QStringLiteral("g")).toLatin1() + "\r\n";
        }
    }
    for (int at = 0; at < reply.size(); at += NotificationSize)
        Notify(BalanceData, reply.mid(at, NotificationSize));
    return true;
}

void RegisterSimulatedBleBalance()
{
    RegisterSimulatedBleModel(QStringLiteral("balance-ble"),
                              [] { return std::make_shared<SimulatedBleBalance>(); });
}

} // namespace Platform
