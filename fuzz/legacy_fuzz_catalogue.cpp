#include "fuzz/legacy_fuzz_catalogue.h"

#include "backends/dalen_interface.h"
#include "backends/legacy_interfaces.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_support.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/varnic_hardware.h"

namespace LegacyFuzz {

namespace {

const char kCatalogue[] = R"(<?xml version="1.0"?>
<Datasheets>
  <Units><UnitGroup ID="0" Tag="Unitless" Default="Unitless"><Unit ID="0" Tag="Unitless" Scale="1" Offset="0"/></UnitGroup></Units>
  <SensorGroups>
    <Group ID="1" SensorIDs="20000-20099"/>
    <Group ID="6" SensorIDs="201-299"/>
    <Group ID="8" SensorIDs="1128-1131,21130"/>
  </SensorGroups>
  <Sensors>
    <Sensor ID="230" Tag="Voltage" NumInputs="1" Class="1" DefaultRate="1000Hz" MaxRate="1000000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="U" Type="RawDigital" DataSize="8" Visible="1"/>
    </Sensor>
    <Sensor ID="20129" Tag="Doubler" NumInputs="1" Class="1" DefaultRate="1000Hz" MaxRate="100000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="U" Type="RawDigital" DataSize="8" Visible="1"/>
      <Measurement ID="1" NameTag="I" Type="RawDigital" DataSize="8" Visible="1"/>
    </Sensor>
    <Sensor ID="20302" Tag="Monitor" NumInputs="1" Class="1" DefaultRate="1000Hz" MaxRate="100000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="U" Type="RawDigital" DataSize="8" Visible="1"/>
      <Measurement ID="1" NameTag="I" Type="RawDigital" DataSize="8" Visible="1"/>
    </Sensor>
    <Sensor ID="1128" Tag="Gate" NumInputs="1" Class="2" DefaultRate="10Hz" MaxRate="1000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="S" Type="RawDigital" DataSize="2" Visible="1"/>
    </Sensor>
    <Sensor ID="1131" Tag="Encoder" NumInputs="2" Class="2" DefaultRate="10Hz" MaxRate="1000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="n" Type="RawDigital" DataSize="4" Visible="1"/>
    </Sensor>
    <Sensor ID="21130" Tag="Motion" NumInputs="2" Class="2" DefaultRate="20Hz" MaxRate="50Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="t" Type="RawDigital" DataSize="4" Visible="1"/>
    </Sensor>
    <Sensor ID="20001" Tag="Force" NumInputs="1" Class="1" SupportsTrigger="1" DefaultRate="1000Hz" MaxRate="10000Hz" MinRate="3600s">
      <Measurement ID="0" NameTag="F" Type="RawDigital" DataSize="2" TwosComp="1" Visible="1"/>
    </Sensor>
  </Sensors>
  <Interfaces>
INTERFACES
  </Interfaces>
</Datasheets>
)";

QByteArray InterfaceElement(int kind, const char* tag, const QList<QPair<int, const char*>>& types)
{
    QByteArray xml = QByteArrayLiteral("    <Interface ID=\"") + QByteArray::number(kind) +
                     "\" NameTag=\"" + tag + "\">\n";
    int id = 0;
    for (const auto& run : types) {
        for (int i = 0; i < run.first; ++i, ++id) {
            xml += "      <Channel ID=\"" + QByteArray::number(id) + "\" Type=\"" + run.second +
                   "\" NameTag=\"C\" ChannelIDTag=\"C" + QByteArray::number(id) +
                   "\" PlugDetect=\"1\"/>\n";
        }
    }
    return xml + "    </Interface>\n";
}

} // namespace

void InstallCatalogueAndRoot()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QByteArray interfaces;
    interfaces += InterfaceElement(9, "Brevo", {{5, "QJAnalog"}, {4, "QJDigital"}});
    interfaces += InterfaceElement(10, "Corvi", {{3, "QJAnalog"}, {2, "QJDigital"}});
    interfaces += InterfaceElement(
        13, "Dalen",
        {{4, "Pelmor"}, {19, "QJAnalog"}, {12, "QJDigital"}, {3, "Output"}, {14, "QJAnalog"}});
    interfaces += InterfaceElement(
        22, "Enmor",
        {{2, "Pelmor"}, {4, "QJAnalog"}, {2, "QJDigital"}, {1, "Output"}, {5, "QJAnalog"}});
    QByteArray catalogue(kCatalogue);
    catalogue.replace("INTERFACES\n", interfaces);
    FuzzSupport::WriteScratchFile(QStringLiteral("res/Sensors/datasheets.xml"), catalogue);
    FuzzSupport::WriteScratchFile(QStringLiteral("strings.txt"), QByteArray("[SensorStrings]\n"));
    SetCommonResourcePath(FuzzSupport::ScratchPath() + QStringLiteral("/res"));
    static ZDatasheetStrings strings(FuzzSupport::ScratchPath() + QStringLiteral("/strings.txt"));
    static ZDatasheetCatalog catalog(&strings);
    strings.SetCatalog(&catalog);
    catalog.Load();
    ZHardwareServices services;
    services.catalog = &catalog;
    services.strings = &strings;
    SetHardwareServices(services);
    RegisterLegacyInterfaces();
    RegisterUniversalInterfaces();
    VarnicHardware::CreateInstance(true);
}

} // namespace LegacyFuzz
