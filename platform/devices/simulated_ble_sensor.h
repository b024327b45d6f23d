// A simulated wireless sensor of the maker (interface kind 1025) on the Bluetooth LE seam: it
// speaks the sensor protocol byte for byte (commands, generic responses, events), streams
// samples per channel with sequence numbers, keeps what it sent and resends what the host's
// acknowledgements report missing, compresses with its own delta encoder, and follows a fault
// script (dropped, reordered and duplicated packets, unanswered commands, link loss).
#pragma once

#include "platform/ble/simulated_ble_peripheral.h"
#include "platform/devices/ble_sample_encoder.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Platform {

class SimulatedBleSensor : public SimulatedBlePeripheral {
public:
    static constexpr int ChannelCount = 4;
    // Packets a channel sends beyond the oldest one the host has not confirmed; well inside
    // the host's 32-entry cache.
    static constexpr int SendWindow = 16;

    struct Options {
        QString advertisedName = QStringLiteral("Sensor 012-345>1");
        QString address = QStringLiteral("4A:5C:00:00:01:25");
        // Answers the 140-byte packet test; otherwise it sends packets of smallPacketSize bytes
        // and says so in its connection information (a size below 20 is a faulty device).
        bool largePackets = true;
        int smallPacketSize = 20;
        int firmwareMajor = 1;
        int firmwareMinor = 4;
        QString firmwareText = QStringLiteral("1.4-sim");
        std::array<quint16, ChannelCount> sensorIds{{0x0101, 0x0202, 0x0303, 0x0404}};
        // Produces samples on a thread of its own at the set periods; otherwise only Produce does.
        bool realTimePacing = false;
    };

    // The characteristic 0x4A00CCKK as the sensor's UUID 4A5C00CC-01KK-4C4D-8E1B-7A5C2F9D3E10,
    // and the service of channel code CC.
    static QUuid CharacteristicUuid(int channelCode, int kind);
    static QUuid ServiceUuid(int channelCode);
    // The sample a channel measures at an index (a noisy sine), the same in every run.
    static quint16 SampleValue(int channel, qint64 index);

    SimulatedBleSensor();
    explicit SimulatedBleSensor(const Options& options);
    ~SimulatedBleSensor() override;

    QString Name() const override { return m_options.advertisedName; }
    QString Address() const override { return m_options.address; }
    QByteArray ManufacturerData() const override;
    QList<BleServiceModel> Services() const override;

    // --- What the host has set; safe from any thread. ---
    int PacketSize() const;
    bool IsSampling() const;
    quint32 SamplePeriodUs(int channel) const;
    int SampleSize(int channel) const;
    bool IsCompressed(int channel) const;
    int CompressionShift(int channel) const;
    QString DeviceName() const;
    int CommandCount(int code) const;
    // Packets sent again because an acknowledgement asked for them.
    int Resends() const;

    // Produces the next `count` samples of every channel that has a sample period, sends them,
    // and asks the host for an acknowledgement; nothing while not sampling.
    void Produce(int count);

    // --- Events. ---
    void SendBattery(quint16 millivolts, quint16 percent, quint8 flags);
    void BeginBurst(int channel, quint32 timestamp);
    void EndBurst(int channel);

    // --- The fault script: each entry applies to the next first transmission of a sample
    // packet (on any channel), or to the next command. ---
    void DropNextPackets(int count);
    // The next packet goes out after the one that follows it.
    void ReorderNextPacket();
    void DuplicateNextPacket();
    void SilenceNextCommand();
    // Drops the link now (after what is already queued).
    void LoseLinkNow();

protected:
    bool OnWrite(const QUuid& characteristic, const QByteArray& value) override;
    void OnLinkDown() override;
    // Commands the sensor does not know itself, for models built on it; true when handled.
    // Called under the model's lock, with the packet size in force.
    virtual bool HandleOtherCommand(int channelCode, quint8 command, const QByteArray& payload,
                                    int packetSize);
    void Respond(int channelCode, quint8 command, quint8 error, const QByteArray& data);
    void Event(int channelCode, const QByteArray& bytes);

private:
    enum class Fault { Drop, Reorder, Duplicate };
    struct SentPacket {
        qint64 number = -1;
        QByteArray bytes; // sequence byte (without the resend bit) and payload
    };
    struct ChannelStream {
        quint32 periodUs = 0;
        int sampleSize = 2;
        bool compressed = false;
        int shift = 0;
        SampleDeltaEncoder encoder;
        qint64 sampleIndex = 0;
        QByteArray pendingBytes;       // encoded but not yet in a packet
        std::deque<QByteArray> unsent; // packets (payload only) waiting for the window
        qint64 nextNumber = 0;         // packets given a sequence number so far
        qint64 confirmed = 0;          // every packet before this one reached the host
        std::array<SentPacket, 32> history;
        QByteArray heldForReorder;
        std::uint64_t pollSerial = 0;
        qint64 pollNumber = 0; // packets sent before the last poll
    };

    void HandleCommand(int channelCode, const QByteArray& packet);
    void HandleAck(int channel, const QByteArray& ack);
    void ResetStreams();
    void ProduceLocked(int channel, int count);
    void Pump(int channel);
    void Transmit(int channel, const QByteArray& packet, bool fresh);
    void PacingLoop();
    int PayloadRoom() const { return m_packetSize > 1 ? m_packetSize - 1 : 1; }

    const Options m_options;
    mutable std::mutex m_mutex;
    int m_packetSize = 20;
    bool m_sampling = false;
    QString m_deviceName;
    std::array<ChannelStream, ChannelCount> m_streams;
    std::map<int, int> m_commands;
    std::deque<Fault> m_packetFaults;
    int m_silencedCommands = 0;
    int m_resends = 0;

    std::condition_variable m_pacingChanged;
    bool m_stopping = false;
    std::thread m_pacer;
};

// Makes the sensor available to LUMETRA_SIMULATED_DEVICES as "ble-sensor" (paced in real time).
void RegisterSimulatedBleSensor();

} // namespace Platform
