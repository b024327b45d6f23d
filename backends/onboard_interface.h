// The computer's own sensors as one interface (kind 23): five channels, each fed by a sample
// source of the platform whose fixed-size records the channel's sensor converts like any raw
// sample; the sound channel can also deliver whole blocks as frames.
#pragma once

#include "hardware/model/varnic_interface.h"

#include <array>
#include <memory>

namespace Platform {
class OnBoardSampleSource;
}

class OnBoardSensorInterface : public VarnicInterface {
public:
    static constexpr int Kind = 23;
    static constexpr int ChannelCount = 5;
    static constexpr int SoundChannel = 1;
    static constexpr int SoundSensorId = 2014;

    // The sensor each channel carries and the size of its source's records.
    static int SensorIdOfChannel(int channel);
    static int RecordSizeOfChannel(int channel);

    // Takes the channels' sources from the platform (none unless one is installed).
    OnBoardSensorInterface();
    ~OnBoardSensorInterface() override;

    // ---- VarnicInterface ----
    bool IsConnected() override { return true; }
    void SetHostSensorParameters(double first, double second, double third,
                                 double fourth) override;
    void PollForConnections() override {}
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override;
    bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                             bool flag) override;
    bool IsChannelPlugged(VarnicInterfaceChannel* channel) override;
    void OnSensorTurnedOn(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args) override;

    // ---- own ----
    void OnSensorTurnedOff(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    // Puts the sound sensor on its channel, switched off, when the sound device is there.
    void AttachSoundSensor();
    Platform::OnBoardSampleSource* Source(int channel) const;

private:
    VarnicSensor* ActiveSensor(int channel) const;
    void Convert(VarnicSensor* sensor, const std::vector<QByteArray>& records, int size,
                 bool singleRead);
    void DeliverSoundFrame(VarnicSensor* sensor, const std::vector<QByteArray>& records);

    std::array<std::unique_ptr<Platform::OnBoardSampleSource>, ChannelCount> m_sources;
};

// Registers the on-board sensors' back-end for its kind.
void RegisterOnBoardInterface();
