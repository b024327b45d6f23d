// The attachment tests' catalogue and back-end.
#include "tests/hardware/attachment_fixture.h"

#include <QDomDocument>

#include <algorithm>
#include <cstring>

namespace HardwareTest {

// Gives the attachment tests an interface whose answers to sensor queries come from public fields
// the test fills in, and a fixture that widens the sensor catalogue and adds such interfaces to
// the root. The constructor numbers the channels from 0 and marks them plugged in. Reads of
// calibration and datasheet data then go through the overrides, which copy the prepared fields out
// and record calibration calls. The log is a pointer into the fixture, so it has to outlive the
// interface.
PortsInterface::PortsInterface(int kind, int channels, int type, QStringList* log)
    : ScriptedInterface(kind, log, false)
{
    for (int id = 0; id < channels; ++id) {
        auto* channel = new VarnicInterfaceChannel(this);
        channel->SetId(id);
        channel->SetType(type);
        channel->SetPlugState(true);
        AppendChannel(channel);
    }
}

// One switch decides for all sensors and channels; flag is left untouched, so the caller's preset
// value stands.
bool PortsInterface::CanConnectSensor(int channelIndex, int sensorId, bool& flag)
{
    Q_UNUSED(channelIndex);
    Q_UNUSED(sensorId);
    Q_UNUSED(flag);
    return !refuseSensors;
}

QList<VarnicSensor*> PortsInterface::GetLinkedSensors(VarnicSensor* sensor)
{
    Q_UNUSED(sensor);
    return linked;
}

bool PortsInterface::ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values)
{
    // Counted and logged before the outcome is known, so a read that fails still leaves its trace.
    ++calibrationReads;
    if (log)
        log->append(
            QStringLiteral("ReadFactoryCalibrationData %1 %2").arg(channelIndex).arg(count));
    // The list is handed over even when the read reports failure, and its length follows the
    // test's data, not count.
    values = calibration;
    return calibrationReadable;
}

bool PortsInterface::ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement)
{
    Q_UNUSED(channelIndex);
    if (memoryDatasheet.isEmpty())
        return false;
    // Parsed into a document of its own first, so malformed text returns false before
    // sensorElement has been changed.
    QDomDocument memory;
    if (!memory.setContent(memoryDatasheet))
        return false;
    const QDomElement read = memory.documentElement();
    const QDomNamedNodeMap attributes = read.attributes();
    // An attribute with the same name is overwritten, while the child elements below are appended
    // to those already there.
    for (int i = 0; i < attributes.count(); ++i)
        sensorElement.setAttribute(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
    // The nodes belong to another document, so each is deep-copied by importNode; the original
    // stays in place and nextSibling can go on from it.
    for (QDomNode child = read.firstChild(); !child.isNull(); child = child.nextSibling())
        sensorElement.appendChild(sensorElement.ownerDocument().importNode(child, true));
    return true;
}

bool PortsInterface::ReadUserCalibration(int channelIndex, int size, quint8* buffer)
{
    storedCalibrationReads.append(channelIndex);
    if (storedCalibration.isEmpty())
        return false;
    // Copies the smaller of the two sizes: 10 stored bytes into a 32-byte buffer fill 10 and leave
    // the other 22 as they were.
    std::memcpy(buffer, storedCalibration.constData(),
                std::size_t(std::min<int>(size, storedCalibration.size())));
    return true;
}

bool PortsInterface::PrepareSampling()
{
    QList<VarnicSensor*> sensors;
    GetSensorsOrdered(sensors);
    for (VarnicSensor* sensor : sensors)
        sensor->PrepareSampling();
    return ScriptedInterface::PrepareSampling();
}

QByteArray AttachmentFixture::CatalogueText() const
{
    QByteArray text = CatalogueXml();
    // The replacements match exact text, so a changed spelling or indentation in the base
    // catalogue would silently drop these additions.
    text.replace("<Group ID=\"6\" SensorIDs=\"221,230-231\"/>",
                 "<Group ID=\"3\" SensorIDs=\"300-399\"/>\n"
                 "    <Group ID=\"6\" SensorIDs=\"221,230-231\"/>\n"
                 "    <Group ID=\"16\" SensorIDs=\"2056\"/>");
    text.replace("  </Sensors>", R"(    <Sensor ID="120" Tag="Thermo" Class="1" DefaultRate="10Hz">
      <Measurement ID="0" Type="RawDigital" DataSize="2"/>
    </Sensor>
    <Sensor ID="121" Tag="Thermo" Class="1" DefaultRate="10Hz">
      <Measurement ID="0" Type="RawDigital" DataSize="2"/>
    </Sensor>
    <Sensor ID="110" Tag="Pair" NumInputs="2">
      <Measurement ID="0" Type="RawDigital" DataSize="2"/>
    </Sensor>
    <Sensor ID="505" Tag="ProbeB"/>
    <Sensor ID="230" Tag="Gate">
      <Measurement ID="0" Type="RawAnalog" DataSize="2"/>
      <Measurement ID="4" Type="RawAnalog" DataSize="2" Inputs="0"/>
    </Sensor>
    <Sensor ID="22128" Tag="NewFamily"/>
    <Sensor ID="21005" Tag="OldFamily"/>
    <Sensor ID="140" Tag="Calibrated">
      <Measurement ID="0" Type="RawDigital" DataSize="2" Internal="1"/>
      <Measurement ID="1" Type="FactoryCal" Inputs="0"/>
    </Sensor>
    <Sensor ID="33002" Tag="Special"/>
    <Sensor ID="263" Tag="StoredCal">
      <Measurement ID="0" Type="RawDigital" DataSize="2" UserCalType="Polynomial:1"/>
      <Measurement ID="1" Type="RawDigital" DataSize="2"/>
      <Measurement ID="4" Type="UserCal" Inputs="1"/>
    </Sensor>
    <Sensor ID="310" Tag="SelfReporting"/>
    <Sensor ID="1129" Tag="Switch"/>
    <Sensor ID="21130" Tag="GateTimer" Class="1" DefaultRate="10Hz"/>
  </Sensors>)");
    return text;
}

void AttachmentFixture::SetUp()
{
    HardwareFixture::SetUp();
    Root().SensorDiscardQuery.AddDelegate(this, &AttachmentFixture::OnDiscardQuery);
}

PortsInterface* AttachmentFixture::AddPorts(int kind, int channels, int type, bool connected)
{
    auto* interface = new PortsInterface(kind, channels, type, &log);
    // The driver is set before the interface is added, so the root finds it already in place.
    if (connected)
        interface->driver = NewDriver();
    Root().AddInterface(interface, {});
    return interface;
}

} // namespace HardwareTest
