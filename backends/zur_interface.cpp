// The function generator back-end.
#include "backends/zur_interface.h"

#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "platform/clock.h"
#include "transports/usb_driver.h"

#include <QtEndian>

#include <cmath>
#include <limits>

ZURInterface::ZURInterface()
{
    SetKind(Kind);
    SetName(QStringLiteral("ZUR"));
    LoadDefinition(Kind);
}

void RegisterFunctionGeneratorInterface()
{
    ZInterfaceFactory::Instance().Register(ZURInterface::Kind, [](int, int subtype) {
        auto* interface = new ZURInterface();
        interface->SetSubType(subtype);
        return interface;
    });
}

int ZURInterface::WaveTypeCode(int waveType)
{
    switch (waveType) {
    case 1:
    case 6:
    case 7:
    case 8:
        return 0;
    case 2:
    case 3:
    case 4:
    case 5:
        return waveType - 1;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return waveType - 4;
    default:
        return 0;
    }
}

int ZURInterface::CurrentLimitCode(int limitType)
{
    switch (limitType) {
    case 1:
        return 0x44C;
    case 2:
        return 0x5DC;
    default:
        return 0x226;
    }
}

QList<Kestrom::IOutput*> ZURInterface::GetOutputs()
{
    QList<Kestrom::IOutput*> outputs;
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (channel && channel->GetOutput())
            outputs.append(channel->GetOutput());
    }
    return outputs;
}

VarnicOutput* ZURInterface::FirstOutput() const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    return channels.isEmpty() || !channels.first() ? nullptr : channels.first()->GetOutput();
}

bool ZURInterface::PrepareSampling()
{
    SetOutputsEnabled(0, Channels().size() - 1, true);
    return true;
}

bool ZURInterface::StopAllSensors()
{
    SetOutputsEnabled(0, Channels().size() - 1, false);
    return VarnicInterface::StopAllSensors();
}

bool ZURInterface::ReadOutputStatus(VarnicOutput* output, int which, double& number)
{
    Q_UNUSED(output);
    switch (which) {
    case 0:
        number = m_rms / 1000.0;
        return true;
    case 1:
        number = m_overcurrent ? 1.0 : 0.0;
        return true;
    default:
        return false;
    }
}

std::int32_t ZURInterface::Scaled(double setting, double factor)
{
    const double product = std::trunc(setting * factor);
    // A setting no instrument could take still gives a defined number rather than an
    // undefined conversion. An infinite one is held at the nearest limit, where the universal
    // interfaces' DalenScaled sends 0; each instrument keeps the number it has always been sent.
    if (std::isnan(product))
        return 0;
    if (product >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (product <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(product);
}

bool ZURInterface::SendNumber(quint8 request, std::int32_t number)
{
    if (!m_driver)
        return false;
    const quint16 value = quint16(std::uint32_t(number) & 0xFFFFu);
    const quint16 index = quint16(std::uint32_t(number >> 16) & 0xFFFFu);
    return m_driver->VendorRequestOut(request, value, index, nullptr, 0);
}

bool ZURInterface::ApplyOutputEnabled(VarnicOutput* output)
{
    if (!m_driver || !output)
        return false;
    if (output->IsEnabled())
        ApplyAllSettings(false);
    return SendNumber(RequestDisable, output->IsEnabled() ? 0 : 1);
}

bool ZURInterface::ApplyWaveType(VarnicOutput* output)
{
    return output && SendNumber(RequestWaveType, WaveTypeCode(output->GetWaveform()));
}

bool ZURInterface::ApplyFrequency(VarnicOutput* output)
{
    return output && SendNumber(RequestFrequency, Scaled(output->GetFrequency(), 1000.0));
}

bool ZURInterface::ApplyScale(VarnicOutput* output)
{
    if (!output)
        return false;
    const std::int32_t scale = Scaled(output->GetPercent(), 100.0);
    return SendNumber(RequestScale, scale) && SendNumber(RequestScaleConfirm, scale);
}

bool ZURInterface::ApplyDCVoltage(VarnicOutput* output)
{
    if (!output)
        return false;
    const double voltage = output->GetAmplitude();
    return SendNumber(RequestDCVoltage, Scaled(voltage, 1000.0)) &&
           SendNumber(RequestDCVoltageMagnitude, Scaled(std::fabs(voltage), 1000.0));
}

bool ZURInterface::ApplyDCOffset(VarnicOutput* output)
{
    return output && SendNumber(RequestDCOffset, Scaled(output->GetOffset(), 1000.0));
}

bool ZURInterface::ApplyDCLimit(VarnicOutput* output)
{
    return output && SendNumber(RequestDCLimit, Scaled(output->GetVoltageLimit(), 1000.0));
}

bool ZURInterface::ApplyCurrentLimit(VarnicOutput* output)
{
    return output &&
           SendNumber(RequestCurrentLimitType, CurrentLimitCode(output->GetCurrentLimit()));
}

bool ZURInterface::ApplySweepType(VarnicOutput* output)
{
    return output && SendNumber(RequestSweepType, output->GetSweepType());
}

bool ZURInterface::ApplySweepInitFrequency(VarnicOutput* output)
{
    return output &&
           SendNumber(RequestSweepInitFrequency, Scaled(output->GetSweepInitFreq(), 1000.0));
}

bool ZURInterface::ApplySweepFinalFrequency(VarnicOutput* output)
{
    return output &&
           SendNumber(RequestSweepFinalFrequency, Scaled(output->GetSweepFinalFreq(), 1000.0));
}

bool ZURInterface::ApplySweepStepFrequency(VarnicOutput* output)
{
    return output &&
           SendNumber(RequestSweepStepFrequency, Scaled(output->GetSweepStepFreq(), 1000.0));
}

bool ZURInterface::ApplySweepDuration(VarnicOutput* output)
{
    return output && SendNumber(RequestSweepDuration, Scaled(output->GetSweepDuration(), 1.0));
}

void ZURInterface::ApplyAllSettings(bool withEnable)
{
    VarnicOutput* output = FirstOutput();
    if (!output)
        return;
    if (withEnable)
        ApplyOutputEnabled(output);
    ApplyWaveType(output);
    ApplyFrequency(output);
    ApplyScale(output);
    ApplyDCVoltage(output);
    ApplyDCOffset(output);
    ApplyDCLimit(output);
    ApplyCurrentLimit(output);
    ApplySweepType(output);
    ApplySweepInitFrequency(output);
    ApplySweepFinalFrequency(output);
    ApplySweepStepFrequency(output);
    ApplySweepDuration(output);
}

bool ZURInterface::SetDriver(UsbDriver* driver)
{
    m_driver = driver;
    SetProductId(driver ? driver->ProductId() : 0);
    if (driver)
        ApplyAllSettings(true);
    return true;
}

bool ZURInterface::ReadStatusWord(quint8 request, std::int32_t& word)
{
    word = 0;
    if (!m_driver)
        return false;
    quint8 bytes[4] = {};
    int actual = 0;
    if (!m_driver->VendorRequestIn(request, 0, 0, bytes, int(sizeof bytes), &actual) ||
        actual != int(sizeof bytes))
        return false;
    word = qFromLittleEndian<qint32>(bytes);
    return true;
}

void ZURInterface::PollStatus()
{
    VarnicOutput* output = FirstOutput();
    if (!output)
        return;
    // 64-bit tick arithmetic: a 32-bit "last poll + interval" would wrap after some weeks of
    // uptime and poll on every call from then on.
    const std::int64_t now = Platform::TickCountMs();
    if (now <= m_lastPollMs + PollIntervalMs)
        return;
    m_lastPollMs = now;

    std::int32_t word = 0;
    const bool overcurrent = ReadStatusWord(RequestOvercurrent, word) && word != 0;
    if (overcurrent != m_overcurrent) {
        m_overcurrent = overcurrent;
        Kestrom::OvercurrentChangedEventArgs args(overcurrent);
        output->overcurrentChanged.Raise(*output, args);
    }

    std::int32_t rms = 0;
    if (!ReadStatusWord(RequestRMS, rms))
        rms = 0;
    if (rms != m_rms) {
        m_rms = rms;
        Kestrom::RMSChangedEventArgs args(rms / 1000.0);
        output->rmsChanged.Raise(*output, args);
    }
}
