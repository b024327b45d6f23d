// The sensor tests' catalogue, strings and helpers.
#include "tests/hardware/sensor_fixture.h"

namespace HardwareTest {

// Subscribes on construction, so data announced earlier is not recorded.
StreamRecorder::StreamRecorder(VarnicMeasurement& measurement)
{
    measurement.newData.AddDelegate(this, &StreamRecorder::OnNewData);
}

// Each notification becomes its own run, which lets tests check how data was split as well as what
// arrived. The points are copied, so the record does not depend on the sender's buffer.
void StreamRecorder::OnNewData(Kestrom::IDataStreamProvider& sender,
                               Kestrom::ZNewDataEventArgs& args)
{
    lastSender = &sender;
    runs.append(QVector<Kestrom::DataPoint>(args.points, args.points + args.count));
}

// Joins the runs in arrival order; the boundaries between them are lost here and remain visible
// only in runs.
QVector<Kestrom::DataPoint> StreamRecorder::Points() const
{
    QVector<Kestrom::DataPoint> points;
    for (const auto& run : runs)
        points += run;
    return points;
}

QVector<double> StreamRecorder::Values() const
{
    QVector<double> values;
    for (const Kestrom::DataPoint& point : Points())
        values.append(point.y);
    return values;
}

QVector<double> StreamRecorder::Times() const
{
    QVector<double> times;
    for (const Kestrom::DataPoint& point : Points())
        times.append(point.x);
    return times;
}

// Every channel id leads to the one scripted adapter, with the id itself used as the port number.
VarnicSensor* ScriptedAdapterPorts::AdapterForChannel(int channelId, int& port)
{
    port = channelId;
    return const_cast<VarnicSensor*>(adapter);
}

VarnicInterfaceChannel* ScriptedAdapterPorts::ChannelOfAdapter(const VarnicSensor* sensor, int port)
{
    // Valid ports run from 0 to Channels().size() - 1; a different sensor has no channels here.
    if (sensor != adapter || port < 0 || port >= Channels().size())
        return nullptr;
    return Channel(port);
}

bool ScriptedAdapterPorts::AdapterPortsEmpty(const VarnicSensor* sensor)
{
    // A sensor other than the scripted adapter has no ports here, so it counts as empty.
    if (sensor != adapter)
        return true;
    for (VarnicInterfaceChannel* channel : Channels()) {
        // Either sign is enough to make a port occupied: an attached sensor, or a non-zero probe
        // id without one.
        if (channel->GetSensor() || channel->GetProbeId() != 0)
            return false;
    }
    return true;
}

// Matches by sensor pointer rather than by channel, so a channel outside this interface still
// finds the adapter if it shares a sensor with one of the ports.
VarnicSensor* ScriptedAdapterPorts::AdapterOfSensor(const VarnicInterfaceChannel* channel)
{
    for (VarnicInterfaceChannel* port : Channels()) {
        // The check on the port's own sensor stops two empty channels from matching as null equals
        // null.
        if (channel && port->GetSensor() && port->GetSensor() == channel->GetSensor())
            return const_cast<VarnicSensor*>(adapter);
    }
    return nullptr;
}

QByteArray SensorFixture::CatalogueText() const
{
    QByteArray text = CatalogueXml();
    // The opening tag is swapped for the extra sections plus a new opening tag, so VoltProbe
    // becomes the first sensor and the base entries follow it. If the tag is absent from the base
    // text, replace changes nothing and reports nothing.
    text.replace("<Sensors>", R"(<Units>
    <UnitGroup ID="0" Tag="Unitless" Default="Unitless">
      <Unit ID="0" Tag="Unitless" Scale="1" Offset="0"/>
    </UnitGroup>
    <UnitGroup ID="1" Tag="Time" Default="s">
      <Unit ID="0" Tag="s" Scale="1" Offset="0"/>
      <Unit ID="1" Tag="ms" Scale="1000" Offset="0"/>
    </UnitGroup>
    <UnitGroup ID="2" Tag="Potential" Default="V">
      <Unit ID="0" Tag="V" Scale="1" Offset="0"/>
      <Unit ID="1" Tag="mV" Scale="1000" Offset="0"/>
      <Group Tag="Small" Default="mV" Units="mV"/>
    </UnitGroup>
  </Units>
  <GenericMeasurements>
    <Measurement ID="1" Tag="Time" UnitGroup="Time"/>
    <Measurement ID="12" Tag="Voltage" UnitGroup="Potential"/>
    <Measurement ID="91" Tag="Wavelength" UnitGroup="Unitless"/>
  </GenericMeasurements>
  <SensorGroups>
    <Group ID="3" SensorIDs="300-399"/>
    <Group ID="6" SensorIDs="600-699"/>
    <Group ID="22" SensorIDs="2200"/>
    <Group ID="25" SensorIDs="2500"/>
  </SensorGroups>
  <Sensors>
    <Sensor ID="500" Tag="VoltProbe" DefaultRate="10Hz">
      <Measurement ID="0" NameTag="Potential" Type="RawAnalog" DataSize="2" UnitType="V"/>
      <Measurement ID="7" NameTag="Potential" Type="Constant" Value="2.5"/>
    </Sensor>)");
    return text;
}

QByteArray SensorFixture::StringsTable() const
{
    QByteArray text = StringsText();
    // Entries are added directly beneath the existing header, which keeps them in that section.
    // The match includes the newline, so the base text must use plain line feeds.
    text.replace("[MeasurementStrings]\n", "[MeasurementStrings]\n"
                                           "Potential=Potential %1\n"
                                           "PotShort=Pot%1\n"
                                           "Low=Low\n"
                                           "High=High\n"
                                           "Custom=Custom entry\n");
    text.replace("[SensorStrings]\n", "[SensorStrings]\nVoltProbe=Voltage Probe\n");
    text.replace("[InterfaceStrings]\n", "[InterfaceStrings]\n"
                                         "NoChannelID=Unconnected %1\n"
                                         "MultiChanJoin=%1 and %2\n");
    // These sections go at the end, so the base text must finish with a newline or the first
    // header would join its last line.
    text += "[SymbolStrings]\nSym=U%1\n"
            "[UnitStrings]\ns=s\nV=V\nmV=mV\n"
            "[GenericMeasurementStrings]\nVoltage=Voltage\n"
            "[DescriptionStrings]\nDesc=Measures potential\n";
    return text;
}

void SensorFixture::TearDown()
{
    // The base teardown runs first, while the parsed documents still exist.
    HardwareFixture::TearDown();
    documents.clear();
}

// The document is stored in the fixture so that the tree around the returned element lives until
// TearDown, not just until this call ends.
QDomElement SensorFixture::Element(const QString& xml)
{
    documents.emplace_back();
    QDomDocument& document = documents.back();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; after a parse failure the code carries on.
    EXPECT_TRUE(document.setContent(xml)) << qPrintable(xml);
    return document.documentElement();
}

// The XML root must be the sensor element itself, since it goes straight to LoadDatasheet. The
// caller owns the result.
std::unique_ptr<VarnicSensor> SensorFixture::Sensor(const QString& xml)
{
    auto sensor = std::make_unique<VarnicSensor>();
    sensor->LoadDatasheet(Element(xml));
    return sensor;
}

// Creates the ports on first use and returns the same object afterwards.
ScriptedAdapterPorts* SensorFixture::AdapterPorts()
{
    if (!adapterPorts) {
        // Registration has to come before the interface is requested, since the callback is what
        // sets adapterPorts. It captures this, so it may only run while the fixture exists.
        ZInterfaceFactory::Instance().Register(VarnicHardware::DigitalAdapterKind,
                                               [this](int, int) {
                                                   adapterPorts = new ScriptedAdapterPorts;
                                                   return adapterPorts;
                                               });
        // Called for its side effect of building the interface; the returned value is not needed.
        Root().GetPelmorDigitalInterface(true);
    }
    return adapterPorts;
}

} // namespace HardwareTest
