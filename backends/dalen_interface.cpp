#include "backends/dalen_interface.h"

#include "backends/dalen_device.h"
#include "backends/dalen_rules.h"
#include "backends/legacy_stream.h"
#include "backends/pelmor_sampling.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_output.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/clock.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <QDomElement>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr DalenInterface::Ranges kDalenRanges = {0,  3,  4,  14, 4,  7,  4,  22, 23, 34,
                                                 23, 26, 35, 37, 38, 40, 41, 51, 37};
constexpr DalenInterface::Ranges kEnmorRanges = {0, 1, 2, 5, 2, 3, 2,  5,  6, 7,
                                                 6, 7, 8, 8, 9, 9, 10, 13, 8};
constexpr int kDalenDatasheetAttempts = 5;
constexpr int kDalenEnmorOutputChannel = 8;
constexpr int kDalenCurrentLimitChannel = 35;

// An infinite value sends 0 here, where the function generator's Scaled holds it at the nearest
// limit; each instrument keeps the number it has always been sent.
std::int32_t DalenScaled(double value, double factor)
{
    const double scaled = std::trunc(value * factor);
    if (!std::isfinite(scaled))
        return 0;
    if (scaled >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (scaled <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(scaled);
}

} // namespace

DalenInterface::DalenInterface(int kind)
    : m_device(std::make_unique<DalenDevice>()), m_isDalen(kind == DalenKind),
      m_ranges(kind == DalenKind ? kDalenRanges : kEnmorRanges), m_payload(PayloadSize, 0)
{
    SetKind(kind);
    SetName(m_isDalen ? QStringLiteral("Dalen") : QStringLiteral("Enmor"));
    LoadDefinition(kind);
    for (int channel = m_ranges.firstDigital; channel <= m_ranges.lastDigital; ++channel) {
        if (channel < Channels().size() && Channels()[channel]->GetOutput())
            Channels()[channel]->GetOutput()->SetVoltageLimit(5.0);
    }
}

DalenInterface::~DalenInterface()
{
    m_device->SetDriver(nullptr);
}

void RegisterUniversalInterfaces()
{
    for (int kind : {DalenInterface::DalenKind, DalenInterface::EnmorKind}) {
        ZInterfaceFactory::Instance().Register(kind, [](int created, int subtype) {
            auto* interface = new DalenInterface(created);
            interface->SetSubType(subtype);
            return interface;
        });
    }
}

void DalenInterface::SetSleep(std::function<void(int)> sleep)
{
    m_sleep = sleep;
    m_device->SetSleep(std::move(sleep));
}

void DalenInterface::Pause(int ms)
{
    if (m_sleep)
        m_sleep(ms);
    else
        Platform::SleepMs(ms);
}

VarnicSensor* DalenInterface::SensorOn(int channel) const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channel < 0 || channel >= channels.size() || !channels[channel])
        return nullptr;
    return channels[channel]->GetSensor();
}

VarnicSensor* DalenInterface::ConversionSensor(int channel) const
{
    if (VarnicSensor* sensor = SensorOn(channel))
        return sensor;
    return SensorOn(channel + m_ranges.alternateOffset);
}

int DalenInterface::ChannelOf(const VarnicSensor* sensor) const
{
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    return channel ? Channels().indexOf(channel) : -1;
}

int DalenInterface::ChannelOfOutput(const VarnicOutput* output) const
{
    VarnicInterfaceChannel* channel = output ? FindChannelOfOutput(output) : nullptr;
    return channel ? Channels().indexOf(channel) : -1;
}

UsbDriver* DalenInterface::GetDriver()
{
    return m_device->Driver();
}

QList<Kestrom::IOutput*> DalenInterface::GetOutputs()
{
    QList<Kestrom::IOutput*> outputs;
    const auto add = [&](int first, int last) {
        for (int channel = first; channel <= last && channel < Channels().size(); ++channel) {
            if (VarnicOutput* output = Channels()[channel]->GetOutput())
                outputs.append(output);
        }
    };
    add(m_ranges.firstOutput, m_ranges.lastOutput);
    if (m_isDalen)
        add(FirstExpansionLine, LastExpansionLine);
    return outputs;
}

bool DalenInterface::HasActiveExpansionOutput()
{
    if (!m_isDalen)
        return false;
    for (int channel = FirstExpansionLine;
         channel <= LastExpansionLine && channel < Channels().size(); ++channel) {
        const VarnicOutput* output = Channels()[channel]->GetOutput();
        if (output && output->IsEnabled())
            return true;
    }
    return false;
}

// ---- attachment and calibration ----

bool DalenInterface::SetDriver(UsbDriver* driver)
{
    m_device->SetDriver(driver);
    if (!driver)
        return true;
    m_productId = driver->ProductId();
    int a = 0, b = 0, c = 0;
    m_device->ReadStatus(a, b, c);
    m_device->StopSampling();
    m_device->ClearConfiguration();
    if (m_calibrateOnAttach)
        Calibrate();
    for (int channel = 0; channel < Channels().size(); ++channel) {
        VarnicOutput* output = Channels()[channel]->GetOutput();
        if (output && (IsOutputChannel(channel) || IsDigital(channel)))
            ApplyOutputEnabled(output);
    }
    return true;
}

void DalenInterface::Calibrate()
{
    m_adcOffset = {0.0, 0.0};
    if (m_isDalen) {
        quint8 block[DalenDevice::DalenCalibrationSize] = {};
        if (!m_device->ReadDalenCalibration(block)) {
            qWarning().noquote() << "Dalen Calibration failed";
            return;
        }
        for (int i = 0; i < 2; ++i) {
            const quint32 word = qFromLittleEndian<quint32>(block + 4 * i);
            m_adcOffset[size_t(i)] = 10.0 - double(word) / 16384000.0 * 20.0;
            qDebug().noquote() << QString::asprintf("ADC%d Calibration: %.3f mv", i,
                                                    m_adcOffset[size_t(i)] * 1000.0);
        }
        return;
    }
    EnmorCalibration calibration;
    if (!m_device->ReadEnmorCalibration(calibration)) {
        qWarning().noquote() << "Failed to read Enmor calibration data";
        return;
    }
    qDebug().noquote() << QString::asprintf("Enmor calibration: mux0=%f mux1=%f Vout=%f Iout=%f",
                                            calibration.mux0, calibration.mux1, calibration.vout,
                                            calibration.iout);
    for (double value : {calibration.mux0, calibration.mux1, calibration.vout, calibration.iout}) {
        if (!(std::fabs(value) <= 0.1)) {
            qWarning().noquote() << "Invalid Enmor calibration data";
            return;
        }
    }
    m_adcOffset = {calibration.mux0, calibration.mux1};
    if (!m_device->SetOutputOffsetVoltage(kDalenEnmorOutputChannel,
                                          DalenScaled(calibration.vout, 1e6)))
        qWarning().noquote() << "Failed to write Enmor Vout calibration offset voltage";
    m_currentOffset = calibration.iout;
}

// ---- sensors ----

void DalenInterface::PollForConnections()
{
    quint32 bits = 0;
    const quint32 previous = m_connectionBits;
    if (m_device->ReadConnectionBits(bits) && (bits & 0xFFF) != (previous & 0xFFF)) {
        m_connectionBits = bits;
        VarnicHardware* root = VarnicHardware::GetInstance();
        for (int bit = 0; bit < 12; ++bit) {
            const quint32 mask = 1u << bit;
            if (((bits ^ previous) & mask) == 0)
                continue;
            int channel = 0;
            if (bit < 4)
                channel = m_ranges.firstPort + bit;
            else if (bit < 8)
                channel = m_ranges.firstConversion - 4 + bit;
            else
                channel = m_ranges.firstDigital - 8 + bit;
            if (channel < 0 || channel >= Channels().size())
                continue;
            VarnicInterfaceChannel* object = Channels()[channel];
            const bool plugged = (bits & mask) != 0;
            if (object->HasPlugDetection())
                object->SetPlugState(plugged);
            if (root)
                root->GetVarnicDigitalInterface()->UpdateTimerMeasurementsEnabled();
            VarnicSensor* sensor = object->GetSensor();
            if (sensor && object->GetType() == 1)
                sensor->UpdateMeasurementsEnabled();
            if (sensor) {
                Kestrom::SensorEventArgs args(sensor);
                VarnicHardware::Announce(plugged ? &Kestrom::IKestrom::SensorConnected
                                                 : &Kestrom::IKestrom::SensorDisconnected,
                                         args);
            }
            Kestrom::ChannelEventArgs channelArgs(object);
            VarnicHardware::Announce(plugged ? &Kestrom::IKestrom::ChannelConnected
                                             : &Kestrom::IKestrom::ChannelDisconnected,
                                     channelArgs);
            if (!IsPort(channel) && !(m_smartAnalog && IsConversion(channel)))
                continue;
            if (plugged) {
                Pause(100);
                bool asked = false;
                SensorConnected(channel, m_device->ReadSensorId(channel), asked, false);
            } else {
                SensorDisconnected(channel);
            }
        }
    }
    for (int channel = m_ranges.firstPort; channel <= m_ranges.lastPort; ++channel) {
        if (VarnicSensor* sensor = SensorOn(channel))
            sensor->ApplyMeasurementMask();
    }
}

bool DalenInterface::ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement)
{
    for (int attempt = 0; attempt < kDalenDatasheetAttempts; ++attempt) {
        if (attempt > 0)
            Pause(100);
        quint8 header[8] = {};
        if (!m_device->ReadMemory(channelIndex, header, 8)) {
            qWarning().noquote() << "Failed to read the sensor id and data sheet size.";
            continue;
        }
        const int size =
            qFromLittleEndian<quint16>(header + 4) + qFromLittleEndian<quint16>(header + 6);
        if (size < 10 || size > 8192) {
            qWarning().noquote() << "Invalid DS header info";
            continue;
        }
        QByteArray image(size, '\0');
        if (!m_device->ReadMemory(channelIndex, image.data(), size)) {
            qWarning().noquote() << "Failed to read the sensor data sheet.";
            continue;
        }
        if (!ZDatasheetCatalog::RawDatasheetToDom(QString(), image, sensorElement)) {
            qWarning().noquote() << "Failed to parse the sensor data sheet.";
            continue;
        }
        return true;
    }
    return false;
}

bool DalenInterface::SendSensorCommand(int channel, quint8 command, const QByteArray& data)
{
    const QByteArray bytes = QByteArray(1, char(command)) + data;
    return m_device->WriteSensorBytes(channel, bytes.constData(), bytes.size());
}

bool DalenInterface::ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values)
{
    if (count <= 0 || count > 16)
        return false;
    const int length = count * 16;
    const quint8 command[4] = {0xCB, 0x01, quint8(length & 0xFF), 0x00};
    QByteArray buffer(length, '\0');
    if (!m_device->WriteSensorBytes(channelIndex, command, 4) ||
        !m_device->ReadSensorBytes(channelIndex, buffer.data(), length)) {
        qWarning().noquote() << "Failed to read factory calibration data from the sensor\n";
        return false;
    }
    const VarnicSensor* sensor = SensorOn(channelIndex);
    return PelmorSampling::DecodeFactoryCalibration(
        buffer, sensor && sensor->GetId() == VarnicSensor::PhotogateAdapterId, count, values);
}

bool DalenInterface::IsSmartChannel(int channelIndex)
{
    return IsUserAnalog(channelIndex);
}

int DalenInterface::GetChannelSensorId(int channelIndex)
{
    return m_device->ReadSensorId(channelIndex);
}

bool DalenInterface::WriteSensorId(int channelIndex, int sensorId)
{
    return IsSmartChannel(channelIndex) && m_device->WriteSensorId(channelIndex, sensorId);
}

bool DalenInterface::WriteSensorRegister(VarnicSensor* sensor, int word, int length)
{
    const int channel = ChannelOf(sensor);
    if (channel < 0 || length < 0 || length > 255)
        return false;
    const QByteArray command = PelmorSampling::AdapterConfiguration(word, length);
    return m_device->WriteSensorBytes(channel, command.constData(), command.size());
}

bool DalenInterface::TareSensor(int channelId)
{
    const quint8 command = 0x0E;
    return m_device->WriteSensorBytes(channelId, &command, 1);
}

bool DalenInterface::ReadUserCalibration(int channelIndex, int size, quint8* buffer)
{
    quint8 command[4] = {0xCB, 0xC5};
    qToLittleEndian<quint16>(quint16(size), command + 2);
    if (size <= 0 || !buffer || !m_device->WriteSensorBytes(channelIndex, command, 4) ||
        !m_device->ReadSensorBytes(channelIndex, buffer, size)) {
        qWarning().noquote() << "Failed to read user calibration data from the sensor\n";
        return false;
    }
    return true;
}

bool DalenInterface::WriteUserCalibration(int channelIndex, int size, const quint8* buffer)
{
    quint8 command[4] = {0xC3, 0xC5};
    qToLittleEndian<quint16>(quint16(size), command + 2);
    if (size <= 0 || !buffer || !m_device->WriteSensorBytes(channelIndex, command, 4) ||
        !m_device->WriteSensorBytes(channelIndex, buffer, size)) {
        qWarning().noquote() << "Failed to write user calibration data from the sensor\n";
        return false;
    }
    return true;
}

bool DalenInterface::ReadSensorData(int channelIndex, int size, quint8* buffer)
{
    int received = 0;
    return buffer && m_device->ReadSample(channelIndex, buffer, size, &received);
}

bool DalenInterface::WriteSensorData(int channelIndex, int size, const quint8* buffer)
{
    return buffer && m_device->WriteSensorBytes(channelIndex, buffer, size);
}

bool DalenInterface::QuerySensorData(int channelIndex, int size, quint8* buffer)
{
    return buffer && m_device->ReadSensorBytes(channelIndex, buffer, size);
}

bool DalenInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                         bool flag)
{
    Q_UNUSED(flag);
    const auto addOne = [&sensors](int id) {
        sensors.append(qMakePair(id, HardwareStrings().SensorName(id)));
    };
    VarnicSensor* present = SensorOn(channelId);
    if (present && present->IsInGroup6()) {
        LegacyStream::AppendSensorGroup(6, sensors);
    } else if (IsPort(channelId)) {
        LegacyStream::AppendSensorGroup(1, sensors);
    } else if (IsUserAnalog(channelId)) {
        LegacyStream::AppendSensorGroup(6, sensors);
    } else if (InRange(channelId, m_ranges.firstUserDigital, m_ranges.lastUserDigital)) {
        LegacyStream::AppendSensorGroup(8, sensors);
    } else if (InRange(channelId, m_ranges.firstBuiltIn, m_ranges.lastBuiltIn)) {
        addOne(20303);
    } else if (InRange(channelId, m_ranges.firstAlternate, m_ranges.lastAlternate)) {
        addOne(!m_isDalen && channelId == 13 ? 20306 : 20304);
    } else if (m_isDalen) {
        if (channelId >= 8 && channelId <= 10)
            addOne(20128);
        else if (channelId == 11)
            addOne(20302);
        else if (channelId == 12 || channelId == 13)
            addOne(20300);
        else if (channelId >= 27 && channelId <= 34)
            addOne(21022);
    } else if (channelId == 4) {
        addOne(20300);
    } else if (channelId == 5) {
        addOne(20305);
    }
    return true;
}

bool DalenInterface::CanConnectSensor(int channelIndex, int sensorId, bool& flag)
{
    Q_UNUSED(sensorId);
    Q_UNUSED(flag);
    if (!IsUserAnalog(channelIndex))
        return true;
    for (int channel = m_ranges.firstAlternate; channel <= m_ranges.lastAlternate; ++channel) {
        if (SensorOn(channel))
            return false;
    }
    return true;
}

QList<VarnicSensor*> DalenInterface::GetLinkedSensors(VarnicSensor* sensor)
{
    QList<VarnicSensor*> linked;
    if (!IsConversion(ChannelOf(sensor)))
        return linked;
    for (int channel = m_ranges.firstConversion; channel <= m_ranges.lastConversion; ++channel) {
        VarnicSensor* other = SensorOn(channel);
        if (other && other != sensor && !linked.contains(other))
            linked.append(other);
    }
    return linked;
}

// ---- expansion port and persistence ----

void DalenInterface::SetExpansionPort(bool on)
{
    m_expansionPortActive = on;
    Kestrom::ExpansionPortActivatedEventArgs args(this, on);
    VarnicHardware::Announce(&Kestrom::IKestrom::ExpansionPortActivated, args);
}

void DalenInterface::Load(const QDomElement& element)
{
    const bool active =
        element.attribute(QStringLiteral("ExpansionPortIsActive")) == QLatin1String("TRUE");
    SetExpansionPort(active);
    Kestrom::ExpansionPortActivatedEventArgs args(this, active);
    VarnicHardware::Announce(&Kestrom::IKestrom::ExpansionPortSet, args);
    if (active)
        VarnicHardware::Announce(&Kestrom::IKestrom::ExpansionPortActivated, args);
    VarnicInterface::Load(element);
}

void DalenInterface::Save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("ExpansionPortIsActive"),
                         m_expansionPortActive ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    VarnicInterface::Save(element);
}

// ---- outputs ----

bool DalenInterface::ReadOutputStatus(VarnicOutput* output, int which, double& number)
{
    if (which != 1 || !output || output->GetKind() != 1)
        return false;
    bool set = false;
    if (!m_device->ReadOutputStatus(set))
        return false;
    number = set ? 1.0 : 0.0;
    return true;
}

bool DalenInterface::ApplyOutputEnabled(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (channel < 0)
        return false;
    if (IsUserAnalog(channel))
        return true;
    ApplyOutputMode(output);
    if (output->IsEnabled()) {
        if (IsDigital(channel))
            m_device->SetParameter(channel, DalenDevice::OutputOn, 1);
        ApplyWaveType(output);
        ApplyFrequency(output);
        ApplyPhase(output);
        ApplyDCVoltage(output);
        ApplyDCOffset(output);
        ApplyCurrentLimit(output);
        ApplySweepType(output);
        ApplySweepInitFrequency(output);
        ApplySweepFinalFrequency(output);
        ApplySweepStepFrequency(output);
        ApplySweepDuration(output);
    }
    return m_device->SetParameter(channel, DalenDevice::OutputOn, output->IsEnabled() ? 1 : 0);
}

bool DalenInterface::ApplyOutputMode(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (!IsOutputChannel(channel))
        return false;
    VarnicHardware* root = VarnicHardware::GetInstance();
    const bool hold = root && root->TriggerState().GetOutputFlag();
    const bool automatic = output->GetMode() == VarnicOutput::ModeAutomatic && !hold;
    return m_device->SetParameter(channel, DalenDevice::OutputAutoMode, automatic ? 1 : 0);
}

bool DalenInterface::ApplyWaveType(VarnicOutput* output)
{
    static const int kCodes[] = {-1, 0, 1, 2, 3, 4, 7, 9, 10, 5};
    const int channel = ChannelOfOutput(output);
    const int wave = output ? output->GetWaveform() : 0;
    if (!IsOutputChannel(channel) || wave < 1 || wave > 9)
        return false;
    return m_device->SetParameter(channel, DalenDevice::OutputWaveform, kCodes[wave]);
}

bool DalenInterface::ApplyFrequency(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (!IsOutputChannel(channel))
        return false;
    return m_device->SetParameter(channel, DalenDevice::OutputFrequency,
                                  DalenScaled(output->GetFrequency(), 1000.0));
}

bool DalenInterface::ApplyPhase(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (!IsOutputChannel(channel))
        return false;
    return m_device->SetOutputPhase(channel, output->GetPhase());
}

bool DalenInterface::ApplyDCVoltage(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (channel < 0)
        return false;
    return m_device->SetParameter(channel, DalenDevice::OutputVoltage,
                                  DalenScaled(output->GetAmplitude(), 1e6));
}

bool DalenInterface::ApplyDCOffset(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (!IsOutputChannel(channel))
        return false;
    return m_device->SetParameter(channel, DalenDevice::OutputDCOffset,
                                  DalenScaled(output->GetOffset(), 1e6));
}

bool DalenInterface::ApplyCurrentLimit(VarnicOutput* output)
{
    static const int kLimits[] = {0x226, 0x44C, 0x5DC};
    const int channel = ChannelOfOutput(output);
    const int type = output ? output->GetCurrentLimit() : -1;
    if (channel != kDalenCurrentLimitChannel || type < 0 || type > 2)
        return false;
    return m_device->SetParameter(channel, DalenDevice::OutputCurrentLimit, kLimits[type]);
}

bool DalenInterface::ApplySweepType(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    if (!IsOutputChannel(channel))
        return false;
    const int type = output->GetWaveform() == VarnicOutput::WaveDC ? 0 : output->GetSweepType();
    if (type < 0 || type > 3)
        return false;
    if (!m_device->SetParameter(channel, DalenDevice::OutputSweepType, type))
        return false;
    if (output->IsEnabled())
        m_device->SetParameter(channel, DalenDevice::OutputOn, 1);
    return true;
}

bool DalenInterface::ApplySweepInitFrequency(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    return IsOutputChannel(channel) &&
           m_device->SetParameter(channel, DalenDevice::OutputSweepStart,
                                  DalenScaled(output->GetSweepInitFreq(), 1000.0));
}

bool DalenInterface::ApplySweepFinalFrequency(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    return IsOutputChannel(channel) &&
           m_device->SetParameter(channel, DalenDevice::OutputSweepEnd,
                                  DalenScaled(output->GetSweepFinalFreq(), 1000.0));
}

bool DalenInterface::ApplySweepStepFrequency(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    return IsOutputChannel(channel) &&
           m_device->SetParameter(channel, DalenDevice::OutputSweepStep,
                                  DalenScaled(output->GetSweepStepFreq(), 1000.0));
}

bool DalenInterface::ApplySweepDuration(VarnicOutput* output)
{
    const int channel = ChannelOfOutput(output);
    return IsOutputChannel(channel) &&
           m_device->SetParameter(channel, DalenDevice::OutputSweepDuration,
                                  DalenScaled(output->GetSweepDuration(), 1.0));
}

bool DalenInterface::ZeroOutputs()
{
    if (!m_isDalen)
        return false;
    for (int channel = FirstExpansionLine;
         channel <= LastExpansionLine && channel < Channels().size(); ++channel) {
        VarnicOutput* output = Channels()[channel]->GetOutput();
        if (!output)
            continue;
        output->SetAmplitude(0.0);
        m_device->SetParameter(channel, DalenDevice::OutputVoltage, 0);
    }
    return true;
}
