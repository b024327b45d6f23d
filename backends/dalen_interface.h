// The back-end of the universal interfaces Dalen and Enmor: channels watched for plugged
// sensors, smart sensors identified and read, the interface's own calibration, its outputs, and
// sampling: the run's channel parameters sent as one batch and the block stream decoded into
// samples, digital events, trigger positions and errors.
#pragma once

#include "hardware/model/varnic_interface.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

class DalenDevice;
class UsbDriver;
class VarnicSensor;
class VarnicMeasurement;

class DalenInterface : public VarnicInterface {
public:
    static constexpr int DalenKind = 13;
    static constexpr int EnmorKind = 22;
    static constexpr int PayloadSize = 65536;
    // A poll hands on what arrived for at most this long.
    static constexpr int PollBudgetMs = 100;

    // Channel ranges of one model (both ends included).
    struct Ranges {
        int firstPort, lastPort;
        int firstConversion, lastConversion;
        int firstUserAnalog, lastUserAnalog;
        int firstRate, lastRate;
        int firstDigital, lastDigital;
        int firstUserDigital, lastUserDigital;
        int firstOutput, lastOutput;
        int firstBuiltIn, lastBuiltIn;
        int firstAlternate, lastAlternate;
        // Alternate channel = conversion channel + this.
        int alternateOffset;
    };

    explicit DalenInterface(int kind);
    ~DalenInterface() override;
    DalenInterface(const DalenInterface&) = delete;
    DalenInterface& operator=(const DalenInterface&) = delete;

    QList<Kestrom::IOutput*> GetOutputs() override;
    UsbDriver* GetDriver() override;
    static constexpr int FirstExpansionLine = 27;
    static constexpr int LastExpansionLine = 34;

    bool GetExpansionPort() override { return m_expansionPortActive; }
    // A Dalen's removal also takes the root's extra sensor.
    bool OwnsExtraSensor() override { return m_isDalen; }
    bool HasActiveExpansionOutput() override;
    int ExpansionChannelOffset() override { return FirstExpansionLine; }
    bool WriteSensorId(int channelIndex, int sensorId) override;
    // The digital adapter's configuration command to the adapter's port.
    bool WriteSensorRegister(VarnicSensor* sensor, int word, int length) override;
    void SetExpansionPort(bool on) override;
    void PollForConnections() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    int ReadSensorStatus(VarnicSensor* sensor) override;
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override;
    bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                             bool flag) override;
    bool CanConnectSensor(int channelIndex, int sensorId, bool& flag) override;
    QList<VarnicSensor*> GetLinkedSensors(VarnicSensor* sensor) override;
    // A channel's probe changed: the conversion sequence follows the sensors now plugged in.
    void OnSensorsChanged() override;
    bool ReadOutputStatus(VarnicOutput* output, int which, double& number) override;
    bool ApplyOutputEnabled(VarnicOutput* output) override;
    bool ApplyOutputMode(VarnicOutput* output) override;
    bool ApplyWaveType(VarnicOutput* output) override;
    bool ApplyFrequency(VarnicOutput* output) override;
    bool ApplyPhase(VarnicOutput* output) override;
    // Sends the output's amplitude as the channel's voltage parameter.
    bool ApplyDCVoltage(VarnicOutput* output) override;
    bool ApplyDCOffset(VarnicOutput* output) override;
    bool ApplyCurrentLimit(VarnicOutput* output) override;
    bool ApplySweepType(VarnicOutput* output) override;
    bool ApplySweepInitFrequency(VarnicOutput* output) override;
    bool ApplySweepFinalFrequency(VarnicOutput* output) override;
    bool ApplySweepStepFrequency(VarnicOutput* output) override;
    bool ApplySweepDuration(VarnicOutput* output) override;
    bool ZeroOutputs() override;
    void Load(const QDomElement& element) override;
    void Save(QDomElement& element) override;
    bool SetDriver(UsbDriver* driver) override;
    bool ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values) override;
    bool ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement) override;
    bool IsSmartChannel(int channelIndex) override;
    int GetChannelSensorId(int channelIndex) override;
    bool TareSensor(int channelId) override;
    bool ReadUserCalibration(int channelIndex, int size, quint8* buffer) override;
    bool WriteUserCalibration(int channelIndex, int size, const quint8* buffer) override;
    bool ReadSensorData(int channelIndex, int size, quint8* buffer) override;
    bool WriteSensorData(int channelIndex, int size, const quint8* buffer) override;
    bool QuerySensorData(int channelIndex, int size, quint8* buffer) override;

    bool IsDalen() const { return m_isDalen; }
    const Ranges& ChannelRanges() const { return m_ranges; }
    DalenDevice& Device() { return *m_device; }
    // The analog conversion sequence for the sensors plugged in now.
    QByteArray BuildSequence() const;
    const QByteArray& Sequence() const { return m_sequence; }
    double AdcOffset(int parity) const { return m_adcOffset[size_t(parity & 1)]; }
    double CurrentOffset() const { return m_currentOffset; }
    // 1: each conversion channel's sensor gets its slot's time offset; 2: later pairs are
    // interpolated to the first pair's instant.
    void SetAlignmentMode(int mode) { m_alignmentMode = mode; }
    void SetCalibrateOnAttach(bool calibrate) { m_calibrateOnAttach = calibrate; }
    // The waits of sensor identification and datasheet reads; the platform's sleep unless set.
    void SetSleep(std::function<void(int)> sleep);
    // Applies the interface calibration now (done on attach).
    void Calibrate();
    // Decodes one whole block: its 4-byte header and padded payload; false when the header is
    // not a block's or the bytes are fewer than it announces.
    bool DecodeBlock(const quint8* block, int size);

private:
    bool InRange(int channel, int first, int last) const
    {
        return channel >= first && channel <= last;
    }
    bool IsConversion(int c) const
    {
        return InRange(c, m_ranges.firstConversion, m_ranges.lastConversion);
    }
    bool IsUserAnalog(int c) const
    {
        return InRange(c, m_ranges.firstUserAnalog, m_ranges.lastUserAnalog);
    }
    bool IsPort(int c) const { return InRange(c, m_ranges.firstPort, m_ranges.lastPort); }
    bool IsDigital(int c) const { return InRange(c, m_ranges.firstDigital, m_ranges.lastDigital); }
    bool IsOutputChannel(int c) const
    {
        return InRange(c, m_ranges.firstOutput, m_ranges.lastOutput);
    }
    VarnicSensor* SensorOn(int channel) const;
    // The sensor of a conversion channel, or of its alternate channel.
    VarnicSensor* ConversionSensor(int channel) const;
    int ChannelOf(const VarnicSensor* sensor) const;
    int ChannelOfOutput(const VarnicOutput* output) const;
    void Pause(int ms);
    bool SendSensorCommand(int channel, quint8 command, const QByteArray& data);
    double AnalogPeriodFor(double x, bool up, int* prescaler, int* intervalNs) const;

    // ---- sampling ----
    bool Configure();
    bool ConfigureDigitalChannels();
    void ConfigureAnalogChannels(double& analogPeriod, bool& analogSet);
    bool ConfigureSensorBusPorts();
    bool ConfigureTrigger();
    void Decode(int type, int length);
    void DecodeAnalog(const quint8* payload, int length, bool averaged);
    void DecodeTiming(const quint8* payload, int length);
    void DecodeSensorBus(int port, const quint8* payload, int length);
    bool CaptureTriggeredBlock(int port, VarnicSensor* sensor);
    double Scaled(int channel, double volts) const;
    double SlotVolts(int slot, double raw);
    void Fail(int code);

    std::unique_ptr<DalenDevice> m_device;
    bool m_isDalen;
    Ranges m_ranges;
    int m_productId = 0;
    quint32 m_connectionBits = 0;
    bool m_smartAnalog = true;
    bool m_prescalerFlag = true;
    bool m_calibrateOnAttach = true;
    bool m_sampling = false;
    std::vector<quint8> m_payload;
    quint32 m_pendingHeader = 0;
    int m_alignmentMode = 2;
    bool m_firstBlock = true;
    double m_interval = 0.0;
    double m_analogPeriod = 0.0;
    QByteArray m_sequence;
    std::array<double, 4> m_gainDivisor{{1.0, 1.0, 1.0, 1.0}};
    std::array<double, 2> m_adcOffset{{0.0, 0.0}};
    double m_currentOffset = 0.0;
    double m_lastRequestedPeriod = 0.0;
    int m_minuteCounter = 0;
    bool m_expansionPortActive = false;
    std::vector<double> m_previous;
    bool m_stopped = false;
    std::function<void(int)> m_sleep;
};

void RegisterUniversalInterfaces();
