// A simulated universal interface, Dalen (USB product 12) or its smaller sibling Enmor (product
// 14): the connection word and the plugged sensors' ids and memory, the interface's calibration
// block, channel parameters (one at a time or batched), the conversion sequence, the block stream
// on bulk pipe 0x82 paced by a replaceable clock, single samples, sensor commands, the outputs'
// status and the firmware requests (reserve, write, copy with its checksum, status, reboot).
#pragma once

#include "platform/usb/simulated_usb.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QVector>
#include <functional>
#include <mutex>

namespace Platform {

class SimulatedDalen : public SimulatedUsbDevice {
public:
    enum class Model { Dalen, Enmor };

    static constexpr quint16 MakerVendorId = 0x0945;
    static constexpr quint16 DalenProductId = 12;
    static constexpr quint16 EnmorProductId = 14;
    static constexpr quint8 StreamPipe = 0x82;
    static constexpr quint8 BlockMark = 0xC3;
    static constexpr int DalenCalibrationSize = 104;
    static constexpr int EnmorCalibrationSize = 48;
    static constexpr quint32 EnmorCalibrationMagic = 0xC0EDBABEu;
    static constexpr int FirmwareChunkLimit = 4096;
    // Where the reserved firmware area starts, and the most it can hold.
    static constexpr quint32 FirmwareAreaAddress = 0x00080000u;
    static constexpr quint32 FirmwareAreaLimit = 0x00100000u;

    // Volts at a channel's input (for the built-in channels the reading in its own unit) at a
    // time in seconds from the start of sampling.
    using Signal = std::function<double(int channel, double seconds)>;
    // Microseconds of a monotonic clock; the system's steady clock unless replaced.
    using Clock = std::function<qint64()>;
    // A sensor-bus port's sample record at a sample index (its sample size is the program's).
    using PortSample = std::function<QByteArray(int port, quint64 index, int size)>;

    // Faults the next stream read delivers.
    enum class Fault {
        None,
        OverflowBlock,   // a type-8 block
        DisconnectBlock, // a type-12 block naming the disconnected source
        BadHeader,       // four bytes that are no block header
        ReadError,       // the bulk read fails
    };

    explicit SimulatedDalen(Model model);

    quint16 VendorId() const override { return MakerVendorId; }
    quint16 ProductId() const override
    {
        return m_model == Model::Dalen ? DalenProductId : EnmorProductId;
    }
    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual, SimulatedUsbCall& call) override;
    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      SimulatedUsbCall& call) override;
    bool ClearHalt(quint8 endpoint) override;

    // ---- what a test sets ----
    void SetSignal(Signal signal);
    void SetClock(Clock clock);
    void SetPortSample(PortSample sample);
    // A sensor with its id on a channel, its connection bit set (sensor-bus ports, analog
    // inputs, digital inputs); memory is what a memory read returns (an 8-byte header whose
    // fields at 4-5 and 6-7 add up to the datasheet's size, then the datasheet).
    void PlugSensor(int channel, int id, const QByteArray& memory = QByteArray());
    void UnplugSensor(int channel);
    // The interface's factory offsets of its two converters (volts); they shift every reading
    // the way the calibration block tells the program.
    void SetAdcOffsets(double even, double odd);
    // Enmor's output offsets in its calibration block (volts).
    void SetEnmorOutputOffsets(double vout, double iout);
    // Replaces the calibration block the interface answers with (a damaged one, say).
    void SetCalibrationBlock(const QByteArray& block);
    // Bytes a channel's sensor answers to a factory-calibration read.
    void SetFactoryCalibration(int channel, const QByteArray& bytes);
    // Bytes a sensor answers to a status request (command 0x40).
    void SetSensorStatus(int channel, const QByteArray& bytes);
    // A level change on a digital event input at a time from the start of sampling.
    void AddDigitalEdge(int channel, double seconds, bool rising);
    // Analog rows sent as averaged (type-9) blocks with this divisor; 0 for plain rows.
    void SetAveraging(qint32 divisor);
    // A block queued for the next stream read, as given (any type, any payload).
    void QueueBlock(int type, const QByteArray& payload);
    void InjectFault(Fault fault, quint32 source = 0);
    // Status requests that go unanswered after a copy while the copy runs.
    void SetCopyDuration(int statusPolls);
    // Firmware bytes arrive damaged in RAM, as a bad transfer leaves them: the copy's checksum
    // fails and the device refuses it.
    void DamageFirmwareTransfers(bool damage) { m_damageFirmware = damage; }
    void SetOutputStatus(bool set);

    // ---- what a test reads ----
    Model GetModel() const { return m_model; }
    bool IsSampling() const;
    // The last value a channel parameter took; none when it was never set.
    bool Parameter(int channel, int code, qint32* value) const;
    QByteArray Sequence() const;
    // How many batched writes (request 0x62) arrived, and single writes (0x61 out).
    int BatchCount() const;
    int SingleWriteCount() const;
    // Request numbers in order of arrival (control transfers only).
    QList<quint8> Requests() const;
    // Bytes sent to a channel's sensor, one entry per write.
    QList<QByteArray> SensorWrites(int channel) const;
    int SensorIdOf(int channel) const;
    // The firmware the last good copy installed, and how often the device rebooted.
    QByteArray InstalledFirmware() const;
    int RebootCount() const;
    // Start values of the start requests.
    QList<int> StartValues() const;

    // The raw code a Dalen or Enmor converter gives for a voltage at the converter.
    static quint16 ConverterCode(double volts);

private:
    struct PortState {
        int id = 0;
        QByteArray memory;
        QByteArray factory;
        QByteArray status;
        QByteArray storage;
        QByteArray pendingReply;
        int pendingStorageWrite = -1;
        QList<QByteArray> writes;
    };
    struct Edge {
        int channel;
        double seconds;
        bool rising;
    };

    bool In(quint8 request, quint16 value, quint16 index, quint8* data, int length, int* actual);
    bool Out(quint8 request, quint16 value, quint16 index, const quint8* data, int length);
    void SetParameterLocked(int channel, int code, qint32 value);
    qint32 ParameterOr(int channel, int code, qint32 fallback) const;
    double ChannelPeriod(int channel) const;
    double AnalogPeriod() const;
    double ConversionIntervalSeconds() const;
    quint16 SlotCode(int channel, double seconds) const;
    double SignalAt(int channel, double seconds) const;
    QByteArray ReadSampleLocked(int channel, int length) const;
    QByteArray StreamLocked(int maxBytes);
    void AppendAnalog(QByteArray& out, int room, double elapsed);
    void AppendTiming(QByteArray& out, int room, double elapsed);
    void AppendPorts(QByteArray& out, int room, double elapsed);
    void AppendBuiltIn(QByteArray& out, int room, double elapsed);
    void SensorCommandLocked(int channel, const QByteArray& bytes);
    bool CopyFirmwareLocked(const quint8* data, int length);
    void ResetConfigurationLocked();
    bool IsAnalogInput(int channel) const;
    bool IsConversion(int channel) const;
    bool IsPort(int channel) const;
    bool IsDigital(int channel) const;
    int ConnectionBitOf(int channel) const;

    const Model m_model;
    mutable std::mutex m_mutex;
    Signal m_signal;
    Clock m_clock;
    PortSample m_portSample;
    QMap<int, PortState> m_ports;
    quint32 m_connection = 0;
    double m_adcOffset[2] = {0.0, 0.0};
    double m_vout = 0.0;
    double m_iout = 0.0;
    QByteArray m_calibrationOverride;
    bool m_calibrationOverridden = false;
    QMap<QPair<int, int>, qint32> m_parameters;
    QByteArray m_sequence;
    QList<quint8> m_requests;
    int m_batches = 0;
    int m_singleWrites = 0;
    QList<int> m_startValues;
    QList<Edge> m_edges;
    qint32 m_averaging = 0;
    QList<QByteArray> m_queued;
    Fault m_fault = Fault::None;
    quint32 m_faultSource = 0;
    bool m_outputStatus = false;

    // Sampling.
    bool m_sampling = false;
    qint64 m_startUs = 0;
    quint64 m_rowsSent = 0;
    int m_minutesSent = 0;
    QMap<int, quint64> m_channelSent;
    // An armed analog trigger that fired: the row after the last one it keeps (0 until it
    // fires), and whether its end was reported.
    quint64 m_triggerEndRow = 0;
    bool m_captureEnded = false;
    double m_previousTriggerVolts = 0.0;
    bool m_havePreviousTriggerVolts = false;

    // Firmware.
    quint32 m_reservedAddress = 0;
    quint32 m_reservedSize = 0;
    QByteArray m_firmwareArea;
    QByteArray m_installed;
    int m_copyDuration = 2;
    int m_copyPollsLeft = 0;
    int m_reboots = 0;
    bool m_copyFailed = false;
    bool m_damageFirmware = false;
};

// Makes the interfaces available to LUMETRA_SIMULATED_DEVICES as "dalen" and "enmor" (paced in
// real time, a voltage sensor on the first analog input reading a 1 V 1 Hz sine).
void RegisterSimulatedDalen();

} // namespace Platform
