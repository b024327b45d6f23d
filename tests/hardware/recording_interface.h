// An interface back-end that records what the sensor, calibration and output objects ask of it
// (sensor data, the user-calibration block, clearing a channel's record, output settings) and
// answers from a script; a read the script does not expect fails the test.
#pragma once

#include "tests/hardware/hardware_fixture.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace HardwareTest {

class RecordingInterface : public ScriptedInterface {
public:
    struct Call {
        QString operation;
        int channel = -1;
        QByteArray bytes;
    };

    explicit RecordingInterface(int kind = 4) : ScriptedInterface(kind, nullptr, true) {}

    bool WriteSensorData(int channelIndex, int size, const quint8* buffer) override;
    bool ReadSensorData(int channelIndex, int size, quint8* buffer) override;
    bool ReadUserCalibration(int channelIndex, int size, quint8* buffer) override;
    bool WriteUserCalibration(int channelIndex, int size, const quint8* buffer) override;
    bool ClearChannelRecord(int channelIndex) override;
    bool ApplyOutputEnabled(VarnicOutput* output) override;
    bool ApplyWaveType(VarnicOutput* output) override { return Apply("ApplyWaveType", output); }
    bool ApplyFrequency(VarnicOutput* output) override { return Apply("ApplyFrequency", output); }
    bool ApplyPhase(VarnicOutput* output) override { return Apply("ApplyPhase", output); }
    bool ApplyScale(VarnicOutput* output) override { return Apply("ApplyScale", output); }
    bool ApplyDCVoltage(VarnicOutput* output) override { return Apply("ApplyDCVoltage", output); }
    bool ApplyDCOffset(VarnicOutput* output) override { return Apply("ApplyDCOffset", output); }
    bool ApplyDCLimit(VarnicOutput* output) override { return Apply("ApplyDCLimit", output); }
    bool ApplyCurrentLimit(VarnicOutput* output) override
    {
        return Apply("ApplyCurrentLimit", output);
    }
    bool ApplySweepType(VarnicOutput* output) override { return Apply("ApplySweepType", output); }
    bool ApplySweepInitFrequency(VarnicOutput* output) override
    {
        return Apply("ApplySweepInitFrequency", output);
    }
    bool ApplySweepFinalFrequency(VarnicOutput* output) override
    {
        return Apply("ApplySweepFinalFrequency", output);
    }
    bool ApplySweepStepFrequency(VarnicOutput* output) override
    {
        return Apply("ApplySweepStepFrequency", output);
    }
    bool ApplySweepDuration(VarnicOutput* output) override
    {
        return Apply("ApplySweepDuration", output);
    }
    bool ReadOutputStatus(VarnicOutput* output, int which, double& number) override;

    // A sensor of the id on the channel at the index, bound to this interface, which owns it.
    VarnicSensor* Attach(int channelIndex, int sensorId);
    // A sensor read from datasheet text, on the channel at the index.
    VarnicSensor* Attach(int channelIndex, const QDomElement& datasheet);
    // The operations recorded, in order, without their bytes.
    QStringList Operations() const;
    // Every byte written with WriteSensorData, in order.
    QByteArray SensorBytesWritten() const;

    QList<Call> calls;
    // Answers of ReadSensorData, taken in order; each must have the size read.
    QList<QByteArray> sensorReads;
    // The write (counted among WriteSensorData calls from 0) that fails; -1: none.
    int failingWrite = -1;
    // What ReadUserCalibration finds; empty: the read fails.
    QByteArray storedBlock;
    bool userCalibrationWriteResult = true;
    bool clearResult = true;
    bool applyResult = true;
    double statusValue = 0.0;

private:
    bool Apply(const char* operation, VarnicOutput* output);
    int m_writes = 0;
};

} // namespace HardwareTest
