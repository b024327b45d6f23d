// The back-end of the legacy Brevo interface (over a serial port or USB): the sampling
// configuration built from its channels' sensors, the record stream decoded into samples,
// digital edges and motion readings, single reads and the signal output.
#pragma once

#include "hardware/model/varnic_interface.h"

#include <array>
#include <memory>
#include <vector>

class BrevoDriver;
class ISerialPort;
class UsbDriver;
class VarnicSensor;

namespace Kestrom {
class IKestrom;
class SensorEventArgs;
} // namespace Kestrom

class BrevoInterface : public VarnicInterface {
public:
    static constexpr int Kind = 9;
    static constexpr int ConfigurationSize = 32;
    static constexpr int BufferSize = 2048;
    static constexpr int MaxAnalogEntries = 5;
    static constexpr int MaxDigitalEntries = 4;
    static constexpr int OutputChannel = 9;
    static constexpr int MonitorSensorId = 20302;
    static constexpr int RangeDoublerSensorId = 20129;

    BrevoInterface();
    ~BrevoInterface() override;
    BrevoInterface(const BrevoInterface&) = delete;
    BrevoInterface& operator=(const BrevoInterface&) = delete;

    QList<Kestrom::IOutput*> GetOutputs() override;
    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override { return m_driver != nullptr; }
    UsbDriver* GetDriver() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override;
    bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                             bool flag) override;
    QList<VarnicSensor*> GetLinkedSensors(VarnicSensor* sensor) override;
    void OnSensorsChanged() override;
    bool ReadOutputStatus(VarnicOutput* output, int which, double& number) override;
    bool ApplyOutputEnabled(VarnicOutput* output) override;
    bool ApplyWaveType(VarnicOutput* output) override;
    bool ApplyFrequency(VarnicOutput* output) override;
    // Sends the output's amplitude: as the DC level for a DC waveform, else as the wave's
    // amplitude; halved while a range doubler is connected.
    bool ApplyDCVoltage(VarnicOutput* output) override;
    bool SetDriver(UsbDriver* driver) override;
    ISerialPort* GetSerialPort() override;
    bool SetSerialPort(ISerialPort* port) override;
    // The interface waits for its device to come back (on its port, or on USB): the sensors the
    // user chose for its inputs stay, and the runs recorded through them stay bound to them.
    bool StaysAfterDisconnect() override { return true; }

    // Builds the entry tables and the 32-byte configuration block from the channels' sensors;
    // false when the sensors need more analog entries than the device has.
    bool BuildConfiguration(quint8 block[ConfigurationSize]);
    // Replaces the driver (tests hand in scripted ones); the interface owns it.
    void SetBrevoDriver(std::unique_ptr<BrevoDriver> driver);
    BrevoDriver* Driver() const { return m_driver.get(); }
    int AnalogEntryCount() const { return m_analogCount; }
    int DigitalEntryCount() const { return m_digitalCount; }
    int BasePeriodUs() const { return m_basePeriodUs; }

private:
    struct Entry {
        VarnicSensor* sensor = nullptr;
        int code = 0;
        int divisor = 1;
    };

    VarnicSensor* SensorOn(int channel) const;
    VarnicOutput* Output() const;
    bool AnyRangeDoubler() const;
    bool AddAnalog(VarnicSensor* sensor, int code, int divisor);
    // The steps of BuildConfiguration.
    bool CollectAnalogEntries();
    int CollectDigitalModes();
    void WriteEntries(quint8 block[ConfigurationSize]) const;
    void WriteTiming(quint8 block[ConfigurationSize], int motionPeriodUs);
    void ArmHardwareTrigger(quint8 block[ConfigurationSize]);
    bool SendCommand(std::array<quint8, 6> cdb, bool dataOut, quint8* data, int length,
                     int* received, int timeoutMs);
    bool SendConfiguration(const quint8 block[ConfigurationSize]);
    // Decodes whole records from the buffer's start; keeps an incomplete one for the next poll.
    void ParseBuffer();
    void ParseRecord(const quint8* record);
    int ParseSamples(const quint8* record);
    void ReportOverflow();
    void OnSensorAdded(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorRemoved(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void RaiseVoltageLimit(double limit);

    std::unique_ptr<BrevoDriver> m_driver;
    std::vector<quint8> m_buffer;
    int m_fill = 0;
    qint64 m_byteTotal = 0;
    int m_previousStates = 15;
    std::array<Entry, MaxAnalogEntries> m_analog{};
    int m_analogCount = 0;
    std::array<Entry, MaxDigitalEntries> m_digital{};
    int m_digitalCount = 0;
    std::array<int, 4> m_modes{};
    int m_basePeriodUs = 0;
};

void RegisterBrevoInterface();
