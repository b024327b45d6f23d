// The simulated Bluetooth LE balance: command lines gathered from writes, weight lines notified
// in pieces.
#include "platform/devices/simulated_ble_balance.h"

namespace Platform {

const QUuid
    SimulatedBleBalance::BalanceService(QStringLiteral("{6e5a0b00-7133-452c-9f10-427bb4c7a9e8}"));
// Numbered 0x6EC399CD by the transports' characteristic numbering.
const QUuid
    SimulatedBleBalance::BalanceData(QStringLiteral("{6e5a0b01-7133-452c-9f10-427bb4c7a9e8}"));

SimulatedBleBalance::~SimulatedBleBalance()
{
    StopDelivery();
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
    const QByteArray reply = m_responder.Receive(value);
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
