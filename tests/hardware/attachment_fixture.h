// Scaffolding of the tests that put sensors on channels: a catalogue with sensor datasheets and
// sensor groups, a back-end with plain channels that records what the base asks of it, and an
// answer to the root's discard question.
#pragma once

#include "tests/hardware/hardware_fixture.h"

#include <QDomElement>

namespace HardwareTest {

// Sensor ids of the attachment catalogue.
namespace Ids {
constexpr int Thermo = 120;      // one raw two-byte input, class 1, 10 Hz
constexpr int OtherThermo = 121; // the same, another id
constexpr int Pair = 110;        // two inputs
constexpr int Probe = 505;       // a probe (group 7)
constexpr int Gate = 230;        // group 6, measurements 0 and 4
constexpr int NewFamily = 22128;
constexpr int OldFamily = 21005;
constexpr int Calibrated = 140; // one factory calibration
constexpr int Special = 33002;
constexpr int StoredCal = 263;     // a polynomial calibration on measurement 0, two points on 4
constexpr int SelfReporting = 310; // group 3
constexpr int SwitchAdapter = 1129;
constexpr int GateTimer = 21130;
constexpr int Unknown = 4242;
} // namespace Ids

// A back-end with plain channels of one type, IDs 0, 1, 2, ...
class PortsInterface : public ScriptedInterface {
public:
    PortsInterface(int kind, int channels, int type, QStringList* log);

    bool CanConnectSensor(int channelIndex, int sensorId, bool& flag) override;
    QList<VarnicSensor*> GetLinkedSensors(VarnicSensor* sensor) override;
    bool ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values) override;
    bool ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement) override;
    bool ReadUserCalibration(int channelIndex, int size, quint8* buffer) override;
    bool PrepareSampling() override;

    bool refuseSensors = false;
    QList<VarnicSensor*> linked;
    // What the device answers to a factory calibration read; false: the read fails.
    bool calibrationReadable = true;
    QList<double> calibration;
    int calibrationReads = 0;
    // The calibration block the sensor's memory holds; empty: the read fails.
    QByteArray storedCalibration;
    // The channel IDs of the block reads, in order.
    QList<int> storedCalibrationReads;
    // The datasheet the sensor's memory holds; empty: none.
    QString memoryDatasheet;
};

class AttachmentFixture : public HardwareFixture, public ZEventHandlerHost {
protected:
    QByteArray CatalogueText() const override;
    void SetUp() override;

    // A listed back-end of the kind with plain channels.
    PortsInterface* AddPorts(int kind, int channels,
                             int type = VarnicInterfaceChannel::TypeQJDigital,
                             bool connected = true);
    // Answers the root's discard question with the given value from now on.
    void AllowDiscarding(bool allowed) { discardAnswer = allowed; }
    void OnDiscardQuery(Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs& args)
    {
        args.Answer = discardAnswer;
    }

    bool discardAnswer = false;
};

} // namespace HardwareTest
