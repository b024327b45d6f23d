// The faux-USB half of the Bluetooth LE spectrometer: each setup is answered through the
// instrument's vendor-request handling.
#include "platform/devices/simulated_ble_spectrometer.h"

#include "platform/devices/simulated_spectrometer.h"

#include <QtEndian>
#include <algorithm>

namespace Platform {
namespace {

constexpr quint8 kSetup = 81;
constexpr quint8 kOutData = 82;
constexpr quint8 kInData = 83;
constexpr quint8 kStatus = 84;
constexpr quint8 kResend = 85;
constexpr quint8 kRequestTypeIn = 0xC0;
constexpr quint8 kStall = 1;

// The vendor request is answered at once: the instrument's answers never wait over the air.
class ImmediateCall : public SimulatedUsbCall {
public:
    unsigned TimeoutMs() const override { return 1000; }
    bool WaitUntil(const std::function<bool()>& ready, int) override { return ready(); }
    bool Delay(int) override { return true; }
};

std::shared_ptr<SimulatedSpectrometer> DefaultInstrument()
{
    SimulatedSpectrometer::Options options;
    options.wireless = true;
    auto instrument =
        std::make_shared<SimulatedSpectrometer>(SimulatedSpectrometer::Model::Varnic, options);
    instrument->SetEmissionLamp(EmissionLamp::Hydrogen);
    return instrument;
}

} // namespace

SimulatedBleSensor::Options SimulatedBleSpectrometer::DefaultOptions()
{
    Options options;
    options.advertisedName = QStringLiteral("Spectrometer VS-0001");
    options.address = QStringLiteral("4A:5C:00:00:00:20");
    return options;
}

SimulatedBleSpectrometer::SimulatedBleSpectrometer()
    : SimulatedBleSpectrometer(DefaultInstrument(), DefaultOptions())
{
}

SimulatedBleSpectrometer::SimulatedBleSpectrometer(
    std::shared_ptr<SimulatedSpectrometer> instrument, const Options& options)
    : SimulatedBleSensor(options), m_instrument(std::move(instrument))
{
}

SimulatedBleSpectrometer::~SimulatedBleSpectrometer()
{
    StopDelivery();
}

int SimulatedBleSpectrometer::FauxRequests() const
{
    return m_setups;
}

void SimulatedBleSpectrometer::DropNextInPackets(int count)
{
    m_dropIn += count;
}

bool SimulatedBleSpectrometer::HandleOtherCommand(int channelCode, quint8 command,
                                                  const QByteArray& payload, int packetSize)
{
    if (channelCode != 0)
        return false;
    switch (command) {
    case kSetup:
        TakeSetup(payload, packetSize);
        return true;
    case kOutData:
        TakeOutData(payload);
        return true;
    case kResend:
        Resend(payload, packetSize);
        return true;
    default:
        return false;
    }
}

void SimulatedBleSpectrometer::SendStatus(int status, int actual)
{
    QByteArray packet(1, char(kStatus));
    packet.append(char(status));
    packet.append(char(actual & 0xFF));
    packet.append(char((actual >> 8) & 0xFF));
    Event(0, packet);
}

void SimulatedBleSpectrometer::SendInPacket(int sequence, int packetSize)
{
    const int room = std::max(packetSize - 2, 1);
    QByteArray packet(1, char(kInData));
    packet.append(char(sequence));
    packet.append(m_inData.mid(sequence * room, room));
    Event(0, packet);
}

void SimulatedBleSpectrometer::TakeSetup(const QByteArray& payload, int packetSize)
{
    if (payload.size() < 8)
        return;
    ++m_setups;
    const quint8 type = quint8(payload[0]);
    const quint8 request = quint8(payload[1]);
    const quint16 value = qFromLittleEndian<quint16>(payload.constData() + 2);
    const quint16 index = qFromLittleEndian<quint16>(payload.constData() + 4);
    const int length = qFromLittleEndian<quint16>(payload.constData() + 6);
    if (type != kRequestTypeIn) {
        m_outPending = true;
        m_outRequest = request;
        m_outValue = value;
        m_outIndex = index;
        m_outLength = length;
        m_outData.clear();
        if (length == 0)
            TakeOutData(QByteArray());
        return;
    }
    QByteArray answer(length, '\0');
    int actual = 0;
    ImmediateCall call;
    const bool answered = m_instrument->ControlTransfer(type, request, value, index, answer.data(),
                                                        length, &actual, call);
    m_inData = answered ? answer.left(actual) : QByteArray();
    m_inStatus = answered ? 0 : kStall;
    const int room = std::max(packetSize - 2, 1);
    const int packets = (int(m_inData.size()) + room - 1) / room;
    for (int sequence = 0; sequence < packets; ++sequence) {
        if (m_dropIn > 0) {
            --m_dropIn;
            continue;
        }
        SendInPacket(sequence, packetSize);
    }
    SendStatus(m_inStatus, int(m_inData.size()));
}

void SimulatedBleSpectrometer::TakeOutData(const QByteArray& payload)
{
    if (!m_outPending)
        return;
    m_outData.append(payload);
    if (m_outData.size() < m_outLength)
        return;
    m_outPending = false;
    m_outData.truncate(m_outLength);
    int actual = 0;
    ImmediateCall call;
    const bool taken = m_instrument->ControlTransfer(0x40, m_outRequest, m_outValue, m_outIndex,
                                                     m_outData.data(), m_outLength, &actual, call);
    SendStatus(taken ? 0 : kStall, m_outLength);
}

void SimulatedBleSpectrometer::Resend(const QByteArray& payload, int packetSize)
{
    for (char sequence : payload)
        SendInPacket(quint8(sequence), packetSize);
    SendStatus(m_inStatus, int(m_inData.size()));
}

void RegisterSimulatedBleSpectrometer()
{
    RegisterSimulatedBleModel(QStringLiteral("ble-spectrometer"), [] {
        SimulatedBleSpectrometer::Options options = SimulatedBleSpectrometer::DefaultOptions();
        options.realTimePacing = true;
        return std::make_shared<SimulatedBleSpectrometer>(DefaultInstrument(), options);
    });
}

} // namespace Platform
