// The maker's spectrometer over Bluetooth LE: a peripheral that speaks the sensor protocol and
// carries the instrument's vendor requests as faux USB (setup, OUT data, IN data by sequence
// number, status, resends), answered by a simulated spectrometer with its wireless option.
#pragma once

#include "platform/devices/simulated_ble_sensor.h"

#include <atomic>
#include <memory>

namespace Platform {

class SimulatedSpectrometer;

class SimulatedBleSpectrometer : public SimulatedBleSensor {
public:
    // What the instrument advertises; the word "Spectrometer" tells scanners what it is.
    static Options DefaultOptions();

    // The maker's instrument looking at a hydrogen lamp.
    SimulatedBleSpectrometer();
    SimulatedBleSpectrometer(std::shared_ptr<SimulatedSpectrometer> instrument,
                             const Options& options);
    ~SimulatedBleSpectrometer() override;

    SimulatedSpectrometer& Instrument() { return *m_instrument; }
    // Setup packets taken so far.
    int FauxRequests() const;
    // The next IN data packets sent for the first time are lost (the host asks for them again).
    void DropNextInPackets(int count);

protected:
    bool HandleOtherCommand(int channelCode, quint8 command, const QByteArray& payload,
                            int packetSize) override;

private:
    void TakeSetup(const QByteArray& payload, int packetSize);
    void TakeOutData(const QByteArray& payload);
    void Resend(const QByteArray& payload, int packetSize);
    void SendInPacket(int sequence, int packetSize);
    void SendStatus(int status, int actual);

    std::shared_ptr<SimulatedSpectrometer> m_instrument;
    // Guarded by the sensor's lock, like every command.
    QByteArray m_inData;
    int m_inStatus = 0;
    bool m_outPending = false;
    quint8 m_outRequest = 0;
    quint16 m_outValue = 0;
    quint16 m_outIndex = 0;
    int m_outLength = 0;
    QByteArray m_outData;
    std::atomic<int> m_dropIn{0};
    std::atomic<int> m_setups{0};
};

// Makes the instrument available to LUMETRA_SIMULATED_DEVICES as "ble-spectrometer" (paced in
// real time).
void RegisterSimulatedBleSpectrometer();

} // namespace Platform
