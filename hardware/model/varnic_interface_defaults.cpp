// The interface base's answers for the operations a back-end overrides: a sensor added to the
// channel it names, every active sensor stopped, and "not supported" for the rest.
#include "hardware/model/varnic_interface.h"

#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"

VarnicSensor* VarnicInterface::AddSensorToChannel(Kestrom::IInterfaceChannel* channel, int sensorId,
                                                  bool forceNew)
{
    if (!channel)
        return nullptr;
    return AddSensor({channel}, sensorId, false, forceNew);
}

int VarnicInterface::GetBatteryLevel(bool& charging, bool& full)
{
    Q_UNUSED(charging);
    Q_UNUSED(full);
    return -1;
}

bool VarnicInterface::StartDataLogging(const QList<double>& periods, bool flag)
{
    Q_UNUSED(periods);
    Q_UNUSED(flag);
    return false;
}

bool VarnicInterface::ExportLogData(bool flag)
{
    Q_UNUSED(flag);
    return false;
}

double VarnicInterface::EstimateLoggingTime(const QList<double>& periods)
{
    Q_UNUSED(periods);
    return 0.0;
}

void VarnicInterface::SetExpansionPort(bool on)
{
    Q_UNUSED(on);
}

void VarnicInterface::SetHostSensorParameters(double first, double second, double third,
                                              double fourth)
{
    Q_UNUSED(first);
    Q_UNUSED(second);
    Q_UNUSED(third);
    Q_UNUSED(fourth);
}

bool VarnicInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    return true;
}

bool VarnicInterface::StopAllSensors()
{
    for (VarnicInterfaceChannel* channel : m_channels) {
        VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
        if (sensor && sensor->IsActive())
            sensor->FinishSampling();
    }
    return true;
}

double VarnicInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    Q_UNUSED(measurement);
    return 0.0;
}

int VarnicInterface::ReadSensorStatus(VarnicSensor* sensor)
{
    Q_UNUSED(sensor);
    return -1;
}

double VarnicInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    Q_UNUSED(sensor);
    Q_UNUSED(burst);
    return period;
}

bool VarnicInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                          bool flag)
{
    Q_UNUSED(channelId);
    Q_UNUSED(sensors);
    Q_UNUSED(flag);
    return false;
}

bool VarnicInterface::CanConnectSensor(int channelIndex, int sensorId, bool& flag)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(sensorId);
    Q_UNUSED(flag);
    return true;
}

QList<VarnicSensor*> VarnicInterface::GetLinkedSensors(VarnicSensor* sensor)
{
    Q_UNUSED(sensor);
    return {};
}

bool VarnicInterface::ReadOutputStatus(VarnicOutput* output, int which, double& number)
{
    Q_UNUSED(output);
    Q_UNUSED(which);
    Q_UNUSED(number);
    return false;
}

#define LUMETRA_OUTPUT_SLOT(name)                                                                  \
    bool VarnicInterface::name(VarnicOutput* output)                                               \
    {                                                                                              \
        Q_UNUSED(output);                                                                          \
        return false;                                                                              \
    }
LUMETRA_OUTPUT_SLOT(ApplyOutputEnabled)
LUMETRA_OUTPUT_SLOT(ApplyOutputMode)
LUMETRA_OUTPUT_SLOT(ApplyWaveType)
LUMETRA_OUTPUT_SLOT(ApplyFrequency)
LUMETRA_OUTPUT_SLOT(ApplyPhase)
LUMETRA_OUTPUT_SLOT(ApplyScale)
LUMETRA_OUTPUT_SLOT(ApplyDCVoltage)
LUMETRA_OUTPUT_SLOT(ApplyDCOffset)
LUMETRA_OUTPUT_SLOT(ApplyDCLimit)
LUMETRA_OUTPUT_SLOT(ApplyCurrentLimit)
LUMETRA_OUTPUT_SLOT(ApplySweepType)
LUMETRA_OUTPUT_SLOT(ApplySweepInitFrequency)
LUMETRA_OUTPUT_SLOT(ApplySweepFinalFrequency)
LUMETRA_OUTPUT_SLOT(ApplySweepStepFrequency)
LUMETRA_OUTPUT_SLOT(ApplySweepDuration)
#undef LUMETRA_OUTPUT_SLOT

bool VarnicInterface::SetDriver(UsbDriver* driver)
{
    Q_UNUSED(driver);
    return false;
}

bool VarnicInterface::SetSerialPort(ISerialPort* port)
{
    Q_UNUSED(port);
    return false;
}

bool VarnicInterface::ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(count);
    Q_UNUSED(values);
    return false;
}

bool VarnicInterface::ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(sensorElement);
    return false;
}

bool VarnicInterface::IsSmartChannel(int channelIndex)
{
    Q_UNUSED(channelIndex);
    return false;
}

int VarnicInterface::GetChannelSensorId(int channelIndex)
{
    Q_UNUSED(channelIndex);
    return 0;
}

bool VarnicInterface::WriteChannelValue(int channelIndex, double value,
                                        VarnicInterfaceChannel* channel)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(value);
    Q_UNUSED(channel);
    return false;
}

bool VarnicInterface::TareSensor(int channelId)
{
    Q_UNUSED(channelId);
    return false;
}

bool VarnicInterface::ReadUserCalibration(int channelIndex, int size, quint8* buffer)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(size);
    Q_UNUSED(buffer);
    return false;
}

bool VarnicInterface::WriteUserCalibration(int channelIndex, int size, const quint8* buffer)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(size);
    Q_UNUSED(buffer);
    return false;
}

bool VarnicInterface::ClearChannelRecord(int channelIndex)
{
    Q_UNUSED(channelIndex);
    return false;
}

bool VarnicInterface::ReadSensorData(int channelIndex, int size, quint8* buffer)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(size);
    Q_UNUSED(buffer);
    return false;
}

bool VarnicInterface::WriteSensorData(int channelIndex, int size, const quint8* buffer)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(size);
    Q_UNUSED(buffer);
    return false;
}

bool VarnicInterface::QuerySensorData(int channelIndex, int size, quint8* buffer)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(size);
    Q_UNUSED(buffer);
    return false;
}

bool VarnicInterface::ReadStoredValue(quint8* eightBytes)
{
    Q_UNUSED(eightBytes);
    return false;
}

bool VarnicInterface::WriteStoredValue(double number)
{
    Q_UNUSED(number);
    return false;
}

bool VarnicInterface::WriteSensorRegister(VarnicSensor* sensor, int address, int length)
{
    Q_UNUSED(sensor);
    Q_UNUSED(address);
    Q_UNUSED(length);
    return false;
}

bool VarnicInterface::WriteSensorId(int channelIndex, int sensorId)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(sensorId);
    return false;
}

int VarnicInterface::GetChannelPortNumber(VarnicInterfaceChannel* channel)
{
    Q_UNUSED(channel);
    return -1;
}
