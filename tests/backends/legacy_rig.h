// The hardware root with a small catalogue of the legacy and universal interfaces and the
// sensors their tests plug in, and a serial port whose peer the test scripts byte for byte.
#pragma once

#include "backends/dalen_interface.h"
#include "backends/legacy_interfaces.h"
#include "backends/legacy_stream.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/settings.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/serial_probes.h"
#include "hardware/root/varnic_hardware.h"
#include "tests/support/temp_folder.h"
#include "transports/serial/serial_port.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <functional>
#include <memory>

namespace LegacyRig {

// A serial port whose peer is a function of what was written; reads take what it queued.
class Port : public ISerialPort {
public:
    bool SetParams(int baud, int, int, int) override
    {
        bauds.append(baud);
        return true;
    }
    void PurgeRx() override { rx.clear(); }
    bool ReadData(char* buffer, int size, int* actual, int) override
    {
        const int n = std::min(size, int(rx.size()));
        std::copy(rx.constData(), rx.constData() + n, buffer);
        rx.remove(0, n);
        if (actual)
            *actual = n;
        return !failReads;
    }
    bool WriteData(const char* data, int length) override
    {
        const QByteArray bytes(data, length);
        writes.append(bytes);
        if (peer)
            peer(*this, bytes);
        return true;
    }

    QList<QByteArray> writes;
    QList<int> bauds;
    QByteArray rx;
    bool failReads = false;
    std::function<void(Port&, const QByteArray&)> peer;
};

// Sensors: 230 and 231 analog (group 6; 231 asks for gain 100), 20129 the range doubler and
// 20302 the output monitor (two values each), 1128 an event input, 1131 an encoder counting on
// two inputs, 21130 a motion sensor on two inputs, 20001 and 20002 (16-byte samples) sensor-bus
// sensors that capture on a trigger of their own.
inline QByteArray CatalogueXml()
{
    return QByteArrayLiteral(R"(<?xml version="1.0"?>
<Datasheets>
  <Units>
    <UnitGroup ID="0" Tag="Unitless" Default="Unitless">
      <Unit ID="0" Tag="Unitless" Scale="1" Offset="0"/>
    </UnitGroup>
  </Units>
  <SensorGroups>
    <Group ID="1" SensorIDs="20000-20099"/>
    <Group ID="6" SensorIDs="201-299"/>
    <Group ID="8" SensorIDs="1128-1131,21130"/>
  </SensorGroups>
  <Sensors>
    <Sensor ID="230" Tag="Voltage" NumInputs="1" Class="1" Model="Voltage" DefaultRate="10Hz" MaxRate="1000000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Potential" SymbolTag="U" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Minimum="-10" Maximum="10" Precision="4"/>
    </Sensor>
    <Sensor ID="231" Tag="Amplified" NumInputs="1" Class="1" Model="Voltage" Gain="100" DefaultRate="10Hz" MaxRate="1000000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Potential" SymbolTag="U" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Minimum="-10" Maximum="10" Precision="4"/>
    </Sensor>
    <Sensor ID="20129" Tag="Doubler" NumInputs="1" Class="1" Model="Doubler" DefaultRate="10Hz" MaxRate="100000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Potential" SymbolTag="U" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="4"/>
      <Measurement ID="1" NameTag="Current" SymbolTag="I" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="4"/>
    </Sensor>
    <Sensor ID="20302" Tag="Monitor" NumInputs="1" Class="1" Model="Monitor" DefaultRate="10Hz" MaxRate="100000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Potential" SymbolTag="U" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="4"/>
      <Measurement ID="1" NameTag="Current" SymbolTag="I" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="4"/>
    </Sensor>
    <Sensor ID="1128" Tag="Gate" NumInputs="1" Class="2" Model="Gate" DefaultRate="10Hz" MaxRate="1000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="State" SymbolTag="S" UnitType="Unitless" Type="RawDigital" DataSize="2" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="0"/>
    </Sensor>
    <Sensor ID="1131" Tag="Encoder" NumInputs="2" Class="2" Model="Encoder" DefaultRate="10Hz" MaxRate="1000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Count" SymbolTag="n" UnitType="Unitless" Type="RawDigital" DataSize="4" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="0"/>
    </Sensor>
    <Sensor ID="21130" Tag="Motion" NumInputs="2" Class="2" Model="Motion" DefaultRate="20Hz" MaxRate="50Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Echo" SymbolTag="t" UnitType="Unitless" Type="RawDigital" DataSize="4" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="0"/>
    </Sensor>
    <Sensor ID="20001" Tag="Force" NumInputs="1" Class="1" Model="Force" SupportsTrigger="1" DefaultRate="10Hz" MaxRate="10000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="Force" SymbolTag="F" UnitType="Unitless" Type="RawDigital" DataSize="2" TwosComp="1" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="2"/>
    </Sensor>
    <Sensor ID="20002" Tag="Dual" NumInputs="1" Class="1" Model="Dual" SupportsTrigger="1" DefaultRate="10Hz" MaxRate="10000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="First" SymbolTag="a" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="2"/>
      <Measurement ID="1" NameTag="Second" SymbolTag="b" UnitType="Unitless" Type="RawDigital" DataSize="8" MeasType="Counts" IndMeasType="Time" IndUnitType="s" Visible="1" Precision="2"/>
    </Sensor>
  </Sensors>
  <Interfaces>
    <Interface ID="9" NameTag="Brevo">
      <Channel ID="0" Type="QJAnalog" NameTag="AnalogInput" Ordinal="1" ChannelIDTag="CH1" PlugDetect="1"/>
      <Channel ID="1" Type="QJAnalog" NameTag="AnalogInput" Ordinal="2" ChannelIDTag="CH2" PlugDetect="1"/>
      <Channel ID="2" Type="QJAnalog" NameTag="AnalogInput" Ordinal="3" ChannelIDTag="CH3" PlugDetect="1"/>
      <Channel ID="3" Type="QJAnalog" NameTag="OutputMonitor" ChannelIDTag="OM" PlugDetect="0"/>
      <Channel ID="4" Type="QJAnalog" NameTag="AnalogInput" Ordinal="4" ChannelIDTag="CH4" PlugDetect="1"/>
      <Channel ID="5" Type="QJDigital" NameTag="DigitalInput" Ordinal="1" ChannelIDTag="DIG1" PlugDetect="1"/>
      <Channel ID="6" Type="QJDigital" NameTag="DigitalInput" Ordinal="2" ChannelIDTag="DIG2" PlugDetect="1"/>
      <Channel ID="7" Type="QJDigital" NameTag="DigitalInput" Ordinal="3" ChannelIDTag="DIG3" PlugDetect="1"/>
      <Channel ID="8" Type="QJDigital" NameTag="DigitalInput" Ordinal="4" ChannelIDTag="DIG4" PlugDetect="1"/>
      <Channel ID="9" Type="Output" NameTag="SignalOutput" Ordinal="1" ChannelIDTag="OUT" PlugDetect="0" OutputType="1"/>
    </Interface>
    <Interface ID="10" NameTag="Corvi">
      <Channel ID="0" Type="QJAnalog" NameTag="AnalogInput" Ordinal="1" ChannelIDTag="CH1" PlugDetect="1"/>
      <Channel ID="1" Type="QJAnalog" NameTag="AnalogInput" Ordinal="2" ChannelIDTag="CH2" PlugDetect="1"/>
      <Channel ID="2" Type="QJAnalog" NameTag="AnalogInput" Ordinal="3" ChannelIDTag="CH3" PlugDetect="1"/>
      <Channel ID="3" Type="QJDigital" NameTag="DigitalInput" Ordinal="1" ChannelIDTag="DIG1" PlugDetect="1"/>
      <Channel ID="4" Type="QJDigital" NameTag="DigitalInput" Ordinal="2" ChannelIDTag="DIG2" PlugDetect="1"/>
    </Interface>
    <Interface ID="13" NameTag="Dalen">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1" PlugDetect="1"/>
      <Channel ID="1" Type="Pelmor" NameTag="SensorPort" Ordinal="2" ChannelIDTag="2" PlugDetect="1"/>
      <Channel ID="2" Type="Pelmor" NameTag="SensorPort" Ordinal="3" ChannelIDTag="3" PlugDetect="1"/>
      <Channel ID="3" Type="Pelmor" NameTag="SensorPort" Ordinal="4" ChannelIDTag="4" PlugDetect="1"/>
      <Channel ID="4" Type="QJAnalog" NameTag="AnalogInput" Ordinal="1" ChannelIDTag="CH1" PlugDetect="1"/>
      <Channel ID="5" Type="QJAnalog" NameTag="AnalogInput" Ordinal="2" ChannelIDTag="CH2" PlugDetect="1"/>
      <Channel ID="6" Type="QJAnalog" NameTag="AnalogInput" Ordinal="3" ChannelIDTag="CH3" PlugDetect="1"/>
      <Channel ID="7" Type="QJAnalog" NameTag="AnalogInput" Ordinal="4" ChannelIDTag="CH4" PlugDetect="1"/>
      <Channel ID="8" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="5" ChannelIDTag="A5" PlugDetect="0"/>
      <Channel ID="9" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="6" ChannelIDTag="A6" PlugDetect="0"/>
      <Channel ID="10" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="7" ChannelIDTag="A7" PlugDetect="0"/>
      <Channel ID="11" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="8" ChannelIDTag="A8" PlugDetect="0"/>
      <Channel ID="12" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="9" ChannelIDTag="A9" PlugDetect="0"/>
      <Channel ID="13" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="10" ChannelIDTag="A10" PlugDetect="0"/>
      <Channel ID="14" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="11" ChannelIDTag="A11" PlugDetect="0"/>
      <Channel ID="15" Type="QJAnalog" NameTag="RateChannel" Ordinal="1" ChannelIDTag="R1" PlugDetect="0"/>
      <Channel ID="16" Type="QJAnalog" NameTag="RateChannel" Ordinal="2" ChannelIDTag="R2" PlugDetect="0"/>
      <Channel ID="17" Type="QJAnalog" NameTag="RateChannel" Ordinal="3" ChannelIDTag="R3" PlugDetect="0"/>
      <Channel ID="18" Type="QJAnalog" NameTag="RateChannel" Ordinal="4" ChannelIDTag="R4" PlugDetect="0"/>
      <Channel ID="19" Type="QJAnalog" NameTag="RateChannel" Ordinal="5" ChannelIDTag="R5" PlugDetect="0"/>
      <Channel ID="20" Type="QJAnalog" NameTag="RateChannel" Ordinal="6" ChannelIDTag="R6" PlugDetect="0"/>
      <Channel ID="21" Type="QJAnalog" NameTag="RateChannel" Ordinal="7" ChannelIDTag="R7" PlugDetect="0"/>
      <Channel ID="22" Type="QJAnalog" NameTag="RateChannel" Ordinal="8" ChannelIDTag="R8" PlugDetect="0"/>
      <Channel ID="23" Type="QJDigital" NameTag="DigitalInput" Ordinal="1" ChannelIDTag="DIG1" PlugDetect="1"/>
      <Channel ID="24" Type="QJDigital" NameTag="DigitalInput" Ordinal="2" ChannelIDTag="DIG2" PlugDetect="1"/>
      <Channel ID="25" Type="QJDigital" NameTag="DigitalInput" Ordinal="3" ChannelIDTag="DIG3" PlugDetect="1"/>
      <Channel ID="26" Type="QJDigital" NameTag="DigitalInput" Ordinal="4" ChannelIDTag="DIG4" PlugDetect="1"/>
      <Channel ID="27" Type="QJDigital" NameTag="ExpansionLine" Ordinal="1" ChannelIDTag="X1" PlugDetect="0"/>
      <Channel ID="28" Type="QJDigital" NameTag="ExpansionLine" Ordinal="2" ChannelIDTag="X2" PlugDetect="0"/>
      <Channel ID="29" Type="QJDigital" NameTag="ExpansionLine" Ordinal="3" ChannelIDTag="X3" PlugDetect="0"/>
      <Channel ID="30" Type="QJDigital" NameTag="ExpansionLine" Ordinal="4" ChannelIDTag="X4" PlugDetect="0"/>
      <Channel ID="31" Type="QJDigital" NameTag="ExpansionLine" Ordinal="5" ChannelIDTag="X5" PlugDetect="0"/>
      <Channel ID="32" Type="QJDigital" NameTag="ExpansionLine" Ordinal="6" ChannelIDTag="X6" PlugDetect="0"/>
      <Channel ID="33" Type="QJDigital" NameTag="ExpansionLine" Ordinal="7" ChannelIDTag="X7" PlugDetect="0"/>
      <Channel ID="34" Type="QJDigital" NameTag="ExpansionLine" Ordinal="8" ChannelIDTag="X8" PlugDetect="0"/>
      <Channel ID="35" Type="Output" NameTag="SignalOutput" Ordinal="1" ChannelIDTag="OUT1" PlugDetect="0" OutputType="2"/>
      <Channel ID="36" Type="Output" NameTag="SignalOutput" Ordinal="2" ChannelIDTag="OUT2" PlugDetect="0" OutputType="2"/>
      <Channel ID="37" Type="Output" NameTag="SignalOutput" Ordinal="3" ChannelIDTag="OUT3" PlugDetect="0" OutputType="2"/>
      <Channel ID="38" Type="QJAnalog" NameTag="BuiltInSensor" Ordinal="1" ChannelIDTag="B1" PlugDetect="0"/>
      <Channel ID="39" Type="QJAnalog" NameTag="BuiltInSensor" Ordinal="2" ChannelIDTag="B2" PlugDetect="0"/>
      <Channel ID="40" Type="QJAnalog" NameTag="BuiltInSensor" Ordinal="3" ChannelIDTag="B3" PlugDetect="0"/>
      <Channel ID="41" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="1" ChannelIDTag="ALT1" PlugDetect="0"/>
      <Channel ID="42" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="2" ChannelIDTag="ALT2" PlugDetect="0"/>
      <Channel ID="43" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="3" ChannelIDTag="ALT3" PlugDetect="0"/>
      <Channel ID="44" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="4" ChannelIDTag="ALT4" PlugDetect="0"/>
      <Channel ID="45" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="5" ChannelIDTag="ALT5" PlugDetect="0"/>
      <Channel ID="46" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="6" ChannelIDTag="ALT6" PlugDetect="0"/>
      <Channel ID="47" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="7" ChannelIDTag="ALT7" PlugDetect="0"/>
      <Channel ID="48" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="8" ChannelIDTag="ALT8" PlugDetect="0"/>
      <Channel ID="49" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="9" ChannelIDTag="ALT9" PlugDetect="0"/>
      <Channel ID="50" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="10" ChannelIDTag="ALT10" PlugDetect="0"/>
      <Channel ID="51" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="11" ChannelIDTag="ALT11" PlugDetect="0"/>
    </Interface>
    <Interface ID="22" NameTag="Enmor">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1" PlugDetect="1"/>
      <Channel ID="1" Type="Pelmor" NameTag="SensorPort" Ordinal="2" ChannelIDTag="2" PlugDetect="1"/>
      <Channel ID="2" Type="QJAnalog" NameTag="AnalogInput" Ordinal="1" ChannelIDTag="CH1" PlugDetect="1"/>
      <Channel ID="3" Type="QJAnalog" NameTag="AnalogInput" Ordinal="2" ChannelIDTag="CH2" PlugDetect="1"/>
      <Channel ID="4" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="3" ChannelIDTag="A3" PlugDetect="0"/>
      <Channel ID="5" Type="QJAnalog" NameTag="ConversionChannel" Ordinal="4" ChannelIDTag="A4" PlugDetect="0"/>
      <Channel ID="6" Type="QJDigital" NameTag="DigitalInput" Ordinal="1" ChannelIDTag="DIG1" PlugDetect="1"/>
      <Channel ID="7" Type="QJDigital" NameTag="DigitalInput" Ordinal="2" ChannelIDTag="DIG2" PlugDetect="1"/>
      <Channel ID="8" Type="Output" NameTag="SignalOutput" Ordinal="1" ChannelIDTag="OUT1" PlugDetect="0" OutputType="2"/>
      <Channel ID="9" Type="QJAnalog" NameTag="BuiltInSensor" Ordinal="1" ChannelIDTag="B1" PlugDetect="0"/>
      <Channel ID="10" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="1" ChannelIDTag="ALT1" PlugDetect="0"/>
      <Channel ID="11" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="2" ChannelIDTag="ALT2" PlugDetect="0"/>
      <Channel ID="12" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="3" ChannelIDTag="ALT3" PlugDetect="0"/>
      <Channel ID="13" Type="QJAnalog" NameTag="AlternateChannel" Ordinal="4" ChannelIDTag="ALT4" PlugDetect="0"/>
    </Interface>
  </Interfaces>
  <Outputs>
    <Output ID="1" NameTag="SignalOutput" Ordinal="1">
      <Waveform Waveforms="Sine,Square,Triangle,RampUp,RampDown,DC"/>
      <Frequency Min="0.001" Max="1000" Step="0.001"/>
      <Amplitude Min="0" Max="10" Step="0.01"/>
      <Offset Min="-10" Max="10" Step="0.01"/>
      <VoltageLimit Min="0" Max="10" Step="0.01"/>
    </Output>
    <Output ID="2" NameTag="SignalOutput" Ordinal="1">
      <Waveform Waveforms="Sine,Square,Triangle,RampUp,RampDown,PosSquare,PosRampUp,PosRampDown,DC"/>
      <Frequency Min="0.001" Max="10000" Step="0.001"/>
      <Amplitude Min="0" Max="5" Step="0.01"/>
      <Offset Min="-5" Max="5" Step="0.01"/>
      <VoltageLimit Min="0" Max="5" Step="0.01"/>
    </Output>
  </Outputs>
</Datasheets>
)");
}

inline QByteArray StringsText()
{
    return QByteArrayLiteral("[SensorStrings]\n"
                             "AnalogInput=Analog %1\n"
                             "OutputMonitor=Output Monitor\n"
                             "DigitalInput=Digital %1\n"
                             "SignalOutput=Signal Output\n"
                             "Voltage=Voltage\n"
                             "Monitor=Monitor\n");
}

// A root with the legacy interfaces registered, over the catalogue above.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousResources = GetCommonResourcePath();
        ASSERT_TRUE(folder.Write(QStringLiteral("res/Sensors/datasheets.xml"), CatalogueXml()));
        ASSERT_TRUE(folder.Write(QStringLiteral("strings.txt"), StringsText()));
        SetCommonResourcePath(folder.FilePath(QStringLiteral("res")));
        strings =
            std::make_unique<ZDatasheetStrings>(folder.FilePath(QStringLiteral("strings.txt")));
        catalog = std::make_unique<ZDatasheetCatalog>(strings.get());
        strings->SetCatalog(catalog.get());
        catalog->Load();
        ZHardwareServices installed;
        installed.catalog = catalog.get();
        installed.strings = strings.get();
        services = std::make_unique<ZHardwareServicesScope>(installed);
        factory = std::make_unique<ZInterfaceFactoryScope>();
        probes = std::make_unique<ZSerialProbesScope>();
        RegisterLegacyInterfaces();
        RegisterUniversalInterfaces();
        VarnicHardware::CreateInstance(true);
        LegacyStream::SetEdgeSink(
            [this](VarnicInterfaceChannel* channel, double seconds, bool high) {
                edges.append({channel, seconds, high});
            });
    }
    void TearDown() override
    {
        LegacyStream::SetEdgeSink(nullptr);
        VarnicHardware::DestroyInstance();
        probes.reset();
        factory.reset();
        services.reset();
        SetCommonResourcePath(previousResources);
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    static VarnicSensor* Plug(VarnicInterface& interface, int channel, int sensorId)
    {
        return interface.AddSensorToChannel(interface.Channels()[channel], sensorId, true);
    }
    static double Latest(VarnicSensor* sensor, int measurement = 0)
    {
        const VarnicMeasurementMacro* macro = sensor->Measurements()[measurement]->GetMacro();
        return macro ? macro->y : 0.0;
    }

    struct Edge {
        VarnicInterfaceChannel* channel;
        double seconds;
        bool high;
    };

    TestSupport::TempFolder folder;
    QString previousResources;
    std::unique_ptr<ZDatasheetStrings> strings;
    std::unique_ptr<ZDatasheetCatalog> catalog;
    std::unique_ptr<ZHardwareServicesScope> services;
    std::unique_ptr<ZInterfaceFactoryScope> factory;
    std::unique_ptr<ZSerialProbesScope> probes;
    QList<Edge> edges;
};

} // namespace LegacyRig
