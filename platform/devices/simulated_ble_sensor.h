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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
        // What sits on the accessory serial port.
        enum class Accessory { None, Co2, Odo } accessory = Accessory::None;
        // The sample of a channel at an index; SampleValue when empty.
        std::function<quint16(int channel, qint64 index)> sampleValue;
        // The bytes a one-sample read answers; the current sample repeated when empty.
        std::function<QByteArray(int channel, int count)> oneSample;
    };
    // The bytes burst transfers read from and write to.
    static constexpr int BurstMemoryBytes = 1024;
    // The CO2 module's firmware version digits and the ODO probe's answers.
    static constexpr const char* Co2VersionDigits = "0123";
    static constexpr int OdoFirstVersion = 0x0102;
    static constexpr int OdoSecondVersion = 0x0304;
    static constexpr const char* OdoSerial = "ODO-0042";
    static constexpr float OdoSampleA = 8.25f;
    static constexpr float OdoSampleB = 21.5f;
    static constexpr float OdoCalA = 1.5f;
    static constexpr float OdoCalB = -2.0f;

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

    // --- Burst memory, logging, time sync and the accessory port. ---
    QByteArray BurstMemory() const;
    void SetBurstMemory(const QByteArray& bytes);
    // The next burst data packets (sent by the sensor or received from the host) are lost.
    void DropNextBurstPackets(int count);
    void SetLogState(bool logging, int amount, int capacityKb);
    bool IsLogging() const;
    // A non-volatile record as the host wrote it; empty when there is none.
    QByteArray Record(quint8 tag) const;
    // The device clock's timestamps of the next sync events, first to last; by default
    // 100 ms apart from 0.
    void SetSyncTimestamps(const std::vector<quint32>& timestamps);
    // What the host wrote to the accessory port, in order.
    QByteArray AccessoryWritten() const;
    int Co2ZeroCalibrations() const;
    // The last span the CO2 module was calibrated to; -1 before any.
    int Co2Span() const;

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
    // The accessory serial port's operations (command 53) for a model with an accessory of its
    // own; true when handled, with `answer` the response data. Called under the model's lock.
    virtual bool HandleAccessorySerial(quint8 operation, const QByteArray& data, QByteArray& answer);
    void Respond(int channelCode, quint8 command, quint8 error, const QByteArray& data);
    void Event(int channelCode, const QByteArray& bytes);
    // The burst memory and the non-volatile records, for models built on the sensor; only under
    // the model's lock (inside HandleOtherCommand).
    QByteArray& BurstMemoryLocked() { return m_burstMemory; }
    std::map<int, QByteArray>& RecordsLocked() { return m_records; }
    std::mutex& ModelMutex() const { return m_mutex; }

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

    // A command being answered: where its response goes, and whether it is one the sensor was
    // told to leave unanswered.
    struct CommandReply {
        SimulatedBleSensor& sensor;
        int channelCode;
        quint8 command;
        bool silent;
        void operator()(quint8 error, const QByteArray& data = QByteArray()) const;
    };

    void HandleCommand(int channelCode, const QByteArray& packet);
    // Each family of commands; false for a command of another family.
    bool HandleSamplingCommand(const QByteArray& payload, const CommandReply& respond);
    bool HandleDeviceCommand(const QByteArray& payload, const CommandReply& respond);
    // The burst, logging, sync and accessory commands.
    bool HandleServiceCommand(const QByteArray& payload, const CommandReply& respond);
    bool HandleBurstCommand(quint8 command, const QByteArray& payload);
    bool HandleLogCommand(const QByteArray& payload, const CommandReply& respond);
    void HandleAccessoryCommand(const QByteArray& payload, const CommandReply& respond);
    void SendBurstPackets(bool onlyMissing);
    void SendBurstDone();
    void AccessoryReceive(const QByteArray& bytes);
    void HandleAck(int channel, const QByteArray& ack);
    void ResetStreams();
    void ProduceLocked(int channel, int count);
    void Pump(int channel);
    void Transmit(int channel, const QByteArray& packet, bool fresh);
    // Asks the host for an acknowledgement of everything numbered so far.
    void Poll(int channel);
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

    struct BurstState {
        bool reading = false;
        int total = 0;
        int payload = 16;
        quint32 missing = 0;
    };
    QByteArray m_burstMemory;
    BurstState m_burst;
    int m_droppedBurstPackets = 0;
    bool m_logging = false;
    int m_logAmount = 0;
    int m_logCapacityKb = 128;
    std::map<int, QByteArray> m_records;
    std::vector<quint32> m_syncTimestamps;
    QByteArray m_accessoryWritten;
    QByteArray m_accessoryPending; // bytes of a request not yet complete
    QByteArray m_accessoryReply;   // what the accessory answered, not yet read
    int m_co2Zeros = 0;
    int m_co2Span = -1;

    std::condition_variable m_pacingChanged;
    bool m_stopping = false;
    std::thread m_pacer;
};

// Makes the sensor available to LUMETRA_SIMULATED_DEVICES as "ble-sensor" (paced in real time).
void RegisterSimulatedBleSensor();

} // namespace Platform
