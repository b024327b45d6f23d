// A simulated Ohaus balance with a Bluetooth LE module: it advertises a name beginning "OHBT_"
// and takes command lines written to its data characteristic (numbered 0x6EC399CD by the
// program's transports), answering "P" with its weight line in notifications of at most 20
// bytes, as a module with the smallest packet size splits it. A fault script keeps replies
// back and drops the link.
#pragma once

#include "platform/ble/simulated_ble_peripheral.h"
#include "platform/devices/simulated_balance.h"

namespace Platform {

class SimulatedBleBalance : public SimulatedBlePeripheral {
public:
    static const QUuid BalanceService;
    static const QUuid BalanceData;
    static constexpr int NotificationSize = 20;

    SimulatedBleBalance() = default;
    ~SimulatedBleBalance() override;

    // The balance proper, as on the serial balances (weights, lines heard, reply faults).
    SimulatedBalanceResponder& Responder() { return m_responder; }
    // Fault: the module goes out of range.
    void DropLink();

    QString Name() const override { return QStringLiteral("OHBT_5A1C2E"); }
    QString Address() const override { return QStringLiteral("C4:4F:33:5A:1C:2E"); }
    QList<BleServiceModel> Services() const override;

protected:
    bool OnWrite(const QUuid& characteristic, const QByteArray& value) override;

private:
    SimulatedBalanceResponder m_responder;
};

// Makes the balance available to LUMETRA_SIMULATED_DEVICES as "balance-ble".
void RegisterSimulatedBleBalance();

} // namespace Platform
