// The recording interface's answers.
#include "tests/hardware/recording_interface.h"

#include <cstring>

namespace HardwareTest {

// Records each request before answering it, so refused ones appear in calls too. The answers come
// from public fields that a test sets beforehand. Sensor reads use up a queue, while the
// calibration block stays: a successful write replaces it and later reads return it. Attach links
// a sensor to a channel and to this interface, so that the sensor's requests arrive here.
bool RecordingInterface::WriteSensorData(int channelIndex, int size, const quint8* buffer)
{
    calls.append({QStringLiteral("WriteSensorData"), channelIndex,
                  QByteArray(reinterpret_cast<const char*>(buffer), size)});
    // The count moves on every call, whatever the answer: with failingWrite at 1 the second write
    // fails, and -1 never matches a count that starts at 0.
    return m_writes++ != failingWrite;
}

bool RecordingInterface::ReadSensorData(int channelIndex, int size, quint8* buffer)
{
    calls.append({QStringLiteral("ReadSensorData"), channelIndex, {}});
    if (sensorReads.isEmpty()) {
        ADD_FAILURE() << "unexpected read of " << size << " bytes";
        return false;
    }
    // The answer is used up even if its size is wrong; the early return below then keeps the copy
    // from running past a short one.
    const QByteArray answer = sensorReads.takeFirst();
    EXPECT_EQ(answer.size(), size) << "the script answers another size";
    if (answer.size() != size)
        return false;
    std::memcpy(buffer, answer.constData(), std::size_t(size));
    return true;
}

bool RecordingInterface::ReadUserCalibration(int channelIndex, int size, quint8* buffer)
{
    calls.append({QStringLiteral("ReadUserCalibration"), channelIndex, {}});
    // An empty block fails a read through this same comparison.
    if (storedBlock.size() != size)
        return false;
    std::memcpy(buffer, storedBlock.constData(), std::size_t(size));
    return true;
}

bool RecordingInterface::WriteUserCalibration(int channelIndex, int size, const quint8* buffer)
{
    const QByteArray bytes = buffer ? QByteArray(reinterpret_cast<const char*>(buffer), size)
                                    : QByteArray();
    calls.append({QStringLiteral("WriteUserCalibration"), channelIndex, bytes});
    // A refused or zero-size write leaves the earlier block in place.
    if (userCalibrationWriteResult && size > 0)
        storedBlock = bytes;
    return userCalibrationWriteResult;
}

bool RecordingInterface::ClearChannelRecord(int channelIndex)
{
    calls.append({QStringLiteral("ClearChannelRecord"), channelIndex, {}});
    return clearResult;
}

bool RecordingInterface::ApplyOutputEnabled(VarnicOutput* output)
{
    return Apply("ApplyOutputEnabled", output);
}

bool RecordingInterface::ReadOutputStatus(VarnicOutput* output, int which, double& number)
{
    Q_UNUSED(output);
    calls.append({QStringLiteral("ReadOutputStatus"), which, {}});
    number = statusValue;
    return true;
}

bool RecordingInterface::Apply(const char* operation, VarnicOutput* output)
{
    Q_UNUSED(output);
    // The channel is -1 because the output is not recorded, only the operation's name.
    calls.append({QLatin1String(operation), -1, {}});
    return applyResult;
}

VarnicSensor* RecordingInterface::Attach(int channelIndex, int sensorId)
{
    VarnicSensor* sensor = PlaceSensor(channelIndex, sensorId);
    sensor->SetInterface(this);
    return sensor;
}

VarnicSensor* RecordingInterface::Attach(int channelIndex, const QDomElement& datasheet)
{
    auto* sensor = new VarnicSensor;
    sensor->LoadDatasheet(datasheet);
    VarnicInterfaceChannel* channel = Channel(channelIndex);
    // The link is made both ways, channel to sensor and sensor to channel.
    channel->SetSensor(sensor);
    sensor->AddChannel(channel);
    sensor->SetInterface(this);
    return sensor;
}

QStringList RecordingInterface::Operations() const
{
    QStringList operations;
    for (const Call& call : calls)
        operations.append(call.operation);
    return operations;
}

// Includes the bytes of a write that failingWrite refused, since calls holds it too.
QByteArray RecordingInterface::SensorBytesWritten() const
{
    QByteArray bytes;
    for (const Call& call : calls) {
        if (call.operation == QLatin1String("WriteSensorData"))
            bytes += call.bytes;
    }
    return bytes;
}

} // namespace HardwareTest
