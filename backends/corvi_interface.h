// The back-end of the legacy Corvi interface (serial only): the one-byte configuration commands
// built from its channels' sensors, the record stream decoded into samples, digital edges and
// motion readings, and single reads.
#pragma once

#include "hardware/model/varnic_interface.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CorviDriver;
class ISerialPort;
class VarnicSensor;

class CorviInterface : public VarnicInterface {
public:
    static constexpr int Kind = 10;
    static constexpr int BufferSize = 2048;

    CorviInterface();
    ~CorviInterface() override;
    CorviInterface(const CorviInterface&) = delete;
    CorviInterface& operator=(const CorviInterface&) = delete;

    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override { return m_driver != nullptr; }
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
    ISerialPort* GetSerialPort() override { return m_port; }
    bool SetSerialPort(ISerialPort* port) override;
    // The interface waits for its device to come back (on its port, or on USB): the sensors the
    // user chose for its inputs stay, and the runs recorded through them stay bound to them.
    bool StaysAfterDisconnect() override { return true; }

    // Sends the channel, timing, rotary and trigger set-up for the channels' sensors.
    bool Configure();
    CorviDriver* Driver() const { return m_driver.get(); }
    int AnalogEntryCount() const { return m_analogCount; }
    int DigitalEntryCount() const { return m_digitalCount; }

    // The waits of the interface and of its drivers (tests replace them); null restores the
    // platform's sleep.
    static void SetDefaultSleep(std::function<void(int)> sleep);

private:
    struct Entry {
        VarnicSensor* sensor = nullptr;
        int input = 0;
        int divisor = 1;
    };

    VarnicSensor* SensorOn(int channel) const;
    void ParseBuffer();
    void ParseRecord(const quint8* record);
    void ParseSamples(const quint8* record);
    void ReportOverflow();
    void Pause(int ms);

    ISerialPort* m_port = nullptr;
    std::unique_ptr<CorviDriver> m_driver;
    std::vector<quint8> m_buffer;
    int m_fill = 0;
    bool m_singleSample = false;
    int m_previousStates = 15;
    std::array<Entry, 3> m_analog{};
    int m_analogCount = 0;
    std::array<Entry, 2> m_digital{};
    int m_digitalCount = 0;
};

void RegisterCorviInterface();
