// The hardware tests' catalogue, scripted interfaces and root fixture.
#include "tests/hardware/hardware_fixture.h"

#include "foundation/settings.h"

namespace HardwareTest {

int CountingUsbManager::enumerations = 0;
QList<UsbDriver*> CountingUsbManager::released;
std::vector<UsbDriver*> CountingUsbManager::drivers;
QStringList CountingUsbManager::opened;

bool CountingUsbManager::Enumerate(UsbDriverEventHandler* handler)
{
    Q_UNUSED(handler);
    ++enumerations;
    return true;
}

bool CountingUsbManager::CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    released.append(driver);
    if (handler && driver)
        handler->OnDriverRemoved(driver);
    return true;
}

bool CountingUsbManager::ListDrivers(std::vector<UsbDriver*>& out, int productId)
{
    for (UsbDriver* driver : drivers) {
        if (productId == -1 || driver->ProductId() == productId)
            out.push_back(driver);
    }
    return true;
}

UsbDriver* CountingUsbManager::OpenByName(UsbDriverEventHandler* handler, const QString& name)
{
    for (UsbDriver* driver : drivers) {
        if (driver->DeviceName() != name)
            continue;
        opened.append(name);
        if (handler)
            handler->OnDriverAdded(driver);
        return driver;
    }
    return nullptr;
}

ScriptedInterface::ScriptedInterface(int kind, QStringList* log, bool readDefinition)
    : tag(QString::number(kind)), log(log)
{
    SetKind(kind);
    if (readDefinition)
        LoadDefinition(kind);
}

ScriptedInterface::~ScriptedInterface()
{
    if (log)
        log->append(QStringLiteral("delete ") + tag);
}

bool ScriptedInterface::SetDriver(UsbDriver* newDriver)
{
    if (log)
        log->append(QStringLiteral("SetDriver ") + tag);
    driver = newDriver;
    return true;
}

bool ScriptedInterface::SetSerialPort(ISerialPort* port)
{
    if (log)
        log->append(QStringLiteral("SetSerialPort ") + tag);
    serialPort = port;
    return false;
}

bool ScriptedInterface::ZeroOutputs()
{
    if (log)
        log->append(QStringLiteral("ZeroOutputs ") + tag);
    return false;
}

void ScriptedInterface::ResetInterface()
{
    if (log)
        log->append(QStringLiteral("ResetInterface ") + tag);
    VarnicInterface::ResetInterface();
}

void ScriptedInterface::PollForConnections()
{
    ++connectionPolls;
    if (onPollForConnections)
        onPollForConnections();
}

void ScriptedInterface::PollForData()
{
    ++dataPolls;
    if (onPollForData)
        onPollForData();
}

bool ScriptedInterface::PrepareSampling()
{
    if (log)
        log->append(QStringLiteral("Prepare ") + tag);
    return prepareResult;
}

bool ScriptedInterface::StartSampling(int startFrame)
{
    startFrames.append(startFrame);
    if (onStart)
        onStart();
    return startResult;
}

bool ScriptedInterface::StopAllSensors()
{
    ++stops;
    if (onStop)
        onStop();
    return VarnicInterface::StopAllSensors();
}

bool ScriptedInterface::ApplyOutputEnabled(VarnicOutput* output)
{
    Q_UNUSED(output);
    ++outputsApplied;
    return true;
}

VarnicSensor* ScriptedInterface::PlaceSensor(int firstIndex, int id, int inputs)
{
    auto* sensor = new VarnicSensor;
    sensor->SetId(id);
    sensor->SetNumInputs(inputs);
    for (int i = 0; i < inputs; ++i) {
        VarnicInterfaceChannel* channel = Channel(firstIndex + i);
        channel->SetSensor(sensor);
        channel->SetInputIndex(i);
        sensor->AddChannel(channel);
    }
    return sensor;
}

ScriptedAdapterInterface::ScriptedAdapterInterface(QStringList* log)
    : ScriptedInterface(VarnicHardware::DigitalAdapterKind, log, false)
{
    for (int id = 0; id < 8; ++id) {
        auto* channel = new VarnicInterfaceChannel(this);
        channel->SetId(id);
        channel->SetType(VarnicInterfaceChannel::TypeQJDigital);
        AppendChannel(channel);
    }
}

void ScriptedAdapterInterface::AddAdapter(VarnicSensor* sensor, int port)
{
    calls.append(QStringLiteral("AddAdapter %1 %2").arg(sensor ? sensor->GetId() : 0).arg(port));
    if (sensor && !adapters.contains(sensor))
        adapters.append(sensor);
}

void ScriptedAdapterInterface::SetAdapterAt(VarnicSensor* sensor, int port)
{
    calls.append(QStringLiteral("SetAdapterAt %1 %2").arg(sensor ? sensor->GetId() : 0).arg(port));
    if (!sensor || adapters.contains(sensor))
        return;
    while (adapters.size() <= port)
        adapters.append(nullptr);
    adapters[port] = sensor;
}

void ScriptedAdapterInterface::ClearAdapter(VarnicSensor* sensor)
{
    calls.append(QStringLiteral("ClearAdapter %1").arg(sensor ? sensor->GetId() : 0));
    const int index = adapters.indexOf(sensor);
    if (index >= 0)
        adapters[index] = nullptr;
}

QList<VarnicInterfaceChannel*>
ScriptedAdapterInterface::ChannelsOfAdapter(VarnicSensor* sensor) const
{
    QList<VarnicInterfaceChannel*> ports;
    const int slot = sensor ? adapters.indexOf(sensor) : -1;
    for (int port = 0; slot >= 0 && port < 4 && 4 * slot + port < Channels().size(); ++port)
        ports.append(Channels().at(4 * slot + port));
    return ports;
}

VarnicInterfaceChannel* ScriptedAdapterInterface::FirstFreeChannel() const
{
    for (VarnicSensor* adapter : adapters) {
        for (VarnicInterfaceChannel* channel : ChannelsOfAdapter(adapter)) {
            if (!channel->GetSensor())
                return channel;
        }
    }
    return nullptr;
}

VarnicInterfaceChannel* ScriptedAdapterInterface::ChannelOfAdapter(const VarnicSensor* sensor,
                                                                   int port)
{
    const QList<VarnicInterfaceChannel*> ports =
        ChannelsOfAdapter(const_cast<VarnicSensor*>(sensor));
    return port >= 0 && port < ports.size() ? ports[port] : nullptr;
}

bool ScriptedAdapterInterface::AdapterPortsEmpty(const VarnicSensor* sensor)
{
    for (VarnicInterfaceChannel* port : ChannelsOfAdapter(const_cast<VarnicSensor*>(sensor))) {
        if (port->GetSensor() || port->GetProbeId() != 0)
            return false;
    }
    return true;
}

VarnicSensor* ScriptedAdapterInterface::AdapterOfSensor(const VarnicInterfaceChannel* channel)
{
    for (VarnicSensor* adapter : adapters) {
        for (VarnicInterfaceChannel* port : ChannelsOfAdapter(adapter)) {
            if (channel && port->GetSensor() && port->GetSensor() == channel->GetSensor())
                return adapter;
        }
    }
    return nullptr;
}

void ScriptedAdapterInterface::SetPortTimeOffset(VarnicInterfaceChannel* channel, double seconds)
{
    portOffsets.append({channel, seconds});
}

void ScriptedAdapterInterface::ApplyOstrelCalibrations()
{
    calls.append(QStringLiteral("ApplyOstrelCalibrations"));
}

bool ScriptedAdapterInterface::ReadPhotogateSpacing(VarnicSensor* adapter, double& spacing)
{
    calls.append(QStringLiteral("ReadPhotogateSpacing %1").arg(adapter ? adapter->GetId() : 0));
    if (factorySpacing <= 0.013 || factorySpacing >= 0.017)
        return false;
    spacing = factorySpacing;
    return true;
}

void ScriptedAdapterInterface::ClearAll()
{
    calls.append(QStringLiteral("ClearAll"));
    adapters.clear();
    for (VarnicInterfaceChannel* port : Channels())
        port->DropSensor();
}

void ScriptedAdapterInterface::RenamePortChannels()
{
    calls.append(QStringLiteral("RenamePortChannels"));
}

VarnicSensor* ScriptedAdapterInterface::AdapterForChannel(int channelId, int& port)
{
    if (channelId < 0 || channelId >= Channels().size())
        return nullptr;
    port = channelId % 4;
    const int slot = channelId / 4;
    return slot < adapters.size() ? adapters[slot] : nullptr;
}

bool ScriptedBleInterface::StartTimeSync()
{
    ++syncs;
    requested = true;
    lastRequest = QDateTime::currentDateTime();
    return true;
}

QByteArray CatalogueXml()
{
    return QByteArrayLiteral(R"(<?xml version="1.0"?>
<Datasheets>
  <Sensors>
    <Sensor ID="100" Tag="ProbeA" FileName="probe.xml"/>
    <Sensor ID="266" Tag="Photogate" FileName="photogate.xml">
      <Measurement ID="1" IsPhotogateSpacing="0"/>
      <Measurement ID="2" IsPhotogateSpacing="1"/>
      <Measurement ID="2" IsPhotogateSpacing="0"/>
    </Sensor>
  </Sensors>
  <SensorGroups>
    <Group ID="6" SensorIDs="221,230-231"/>
    <Group ID="7" SensorIDs="500-510"/>
  </SensorGroups>
  <Interfaces>
    <Interface ID="4" NameTag="Gemmat">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1" PlugDetect="1"/>
      <Channel ID="1" Type="Pelmor" NameTag="SensorPort" Ordinal="2" ChannelIDTag="2" PlugDetect="1"/>
      <Channel ID="2" Type="Pelmor" NameTag="SensorPort" Ordinal="3" ChannelIDTag="3" PlugDetect="1"/>
      <Channel ID="3" Type="Pelmor" NameTag="SensorPort" Ordinal="4" ChannelIDTag="4" PlugDetect="1"/>
    </Interface>
    <Interface ID="6" NameTag="KVT" HasSensorDisplayOrder="1">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1" SensorDisplayOrder="1"/>
      <Channel ID="1" Type="Pelmor" NameTag="SensorPort" Ordinal="2" ChannelIDTag="2" SensorDisplayOrder="0"/>
      <Channel ID="2" Type="Pelmor" NameTag="SensorPort" Ordinal="3" ChannelIDTag="3" SensorDisplayOrder="0"/>
    </Interface>
    <Interface ID="7" NameTag="TindraLink" HasSensorDisplayOrder="2">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1" SensorDisplayOrder="1"/>
      <Channel ID="1" Type="QJAnalog" NameTag="BuiltIn" ChannelIDTag="B1" SensorDisplayOrder="0"/>
    </Interface>
    <Interface ID="9" NameTag="Brevo" MutuallyExclusive="1">
      <Channel ID="0" Type="QJAnalog" NameTag="AnalogInput" Ordinal="1" ChannelIDTag="CH1" PlugDetect="1"/>
      <Channel ID="1" Type="QJAnalog" NameTag="OutputMonitor" ChannelIDTag="OM"/>
      <Channel ID="2" Type="QJDigital" NameTag="DigitalInput" Ordinal="1" ChannelIDTag="DIG1" PlugDetect="1"/>
      <Channel ID="3" Type="Output" NameTag="SignalOutput" ChannelIDTag="OUT" OutputType="1"/>
      <Channel ID="4" Type="Bogus" NameTag="SensorPort" ChannelIDTag="X"/>
      <Channel ID="5" Type="QJAnalog" NameTag="SensorPort" ChannelQualifier="Temp"/>
      <Channel ID="6" Type="QJAnalog" NameTag="SensorPort" ChannelQualifier="Nowhere"/>
      <Channel ID="7" Type="QJAnalog" NameTag="SensorPort" ChannelIDTag="" ChannelQualifier=""/>
      <Channel Type="Pelmor" NameTag="SensorPort" Ordinal="x" ChannelIDTag="Z" PlugDetect="abc"/>
    </Interface>
    <Interface ID="10" NameTag="Corvi">
      <Channel ID="0" Type="QJAnalog" NameTag="AnalogInput" Ordinal="1" ChannelIDTag="CH1"/>
      <Channel ID="1" Type="QJAnalog" NameTag="OutputMonitor" ChannelIDTag="OM"/>
      <Channel ID="2" Type="QJDigital" NameTag="DigitalInput" Ordinal="1" ChannelIDTag="DIG1"/>
    </Interface>
    <Interface ID="13" NameTag="Dalen">
      <Channel ID="4" Type="QJAnalog" NameTag="OutputMonitor" ChannelIDTag="A4"/>
      <Channel ID="8" Type="QJAnalog" NameTag="AnalogInput" Ordinal="8" ChannelIDTag="A8"/>
      <Channel ID="41" Type="QJAnalog" NameTag="AnalogInput" Ordinal="41" ChannelIDTag="A41"/>
      <Channel ID="42" Type="QJAnalog" NameTag="AnalogInput" Ordinal="42" ChannelIDTag="A42"/>
      <Channel ID="27" Type="QJDigital" NameTag="DigitalInput" Ordinal="27" ChannelIDTag="D27"/>
      <Channel ID="35" Type="QJDigital" NameTag="DigitalInput" Ordinal="35" ChannelIDTag="D35"/>
    </Interface>
    <Interface ID="16" NameTag="TindraLinkAir">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1"/>
      <Channel ID="1" Type="QJAnalog" NameTag="AnalogInput" Ordinal="2" ChannelIDTag="2"/>
    </Interface>
    <Interface ID="22" NameTag="Enmor">
      <Channel ID="2" Type="QJAnalog" NameTag="AnalogInput" Ordinal="2" ChannelIDTag="A2"/>
      <Channel ID="4" Type="QJAnalog" NameTag="AnalogInput" Ordinal="4" ChannelIDTag="A4"/>
    </Interface>
    <Interface ID="23" NameTag="OnBoardSensors">
      <Channel ID="0" Type="QJAnalog" NameTag="BuiltIn" ChannelIDTag="C"/>
    </Interface>
    <Interface ID="1029" NameTag="Rolvex">
      <Channel ID="0" Type="Pelmor" NameTag="SensorPort" Ordinal="1" ChannelIDTag="1"/>
    </Interface>
  </Interfaces>
</Datasheets>
)");
}

QByteArray StringsText()
{
    return QByteArrayLiteral("[SensorStrings]\n"
                             "SensorPort=Port %1\n"
                             "AnalogInput=Analog %1\n"
                             "OutputMonitor=Output Monitor\n"
                             "DigitalInput=Digital %1\n"
                             "SignalOutput=Signal Output\n"
                             "BuiltIn=Built-in\n"
                             "ProbeA=Probe A\n"
                             "Photogate=Photogate\n"
                             "[MeasurementStrings]\n"
                             "Temp=Temperature\n"
                             "[InterfaceStrings]\n"
                             "IfChanJoin=%1: %2\n"
                             "RolvexRedQualifier=Red\n"
                             "RolvexRedQualifierOrd=Red %1\n"
                             "RolvexBlueQualifier=Blue\n"
                             "RolvexBlueQualifierOrd=Blue %1\n");
}

void HardwareFixture::SetUp()
{
    previousResourceFolder = GetCommonResourcePath();
    ASSERT_TRUE(folder.Write(QStringLiteral("res/Sensors/datasheets.xml"), CatalogueText()));
    ASSERT_TRUE(folder.Write(QStringLiteral("strings.txt"), StringsTable()));
    SetCommonResourcePath(folder.FilePath(QStringLiteral("res")));
    strings = std::make_unique<ZDatasheetStrings>(folder.FilePath(QStringLiteral("strings.txt")));
    catalog = std::make_unique<ZDatasheetCatalog>(strings.get());
    strings->SetCatalog(catalog.get());
    catalog->Load();

    CountingUsbManager::enumerations = 0;
    CountingUsbManager::released.clear();
    CountingUsbManager::drivers.clear();
    CountingUsbManager::opened.clear();
    UsbDriverMgrList::RegisterWispletUsbDriverMgr(
        [] { return std::make_unique<CountingUsbManager>(); });

    ZHardwareServices installed;
    installed.usbManagers = &managers;
    installed.catalog = catalog.get();
    installed.strings = strings.get();
    services = std::make_unique<ZHardwareServicesScope>(installed);
    factory = std::make_unique<ZInterfaceFactoryScope>();
    for (int kind : {3, 4, 6, 7, 9, 10, 13, 16, 22, 23, 1029}) {
        ZInterfaceFactory::Instance().Register(kind, [this](int created, int subtype) {
            auto* interface = new ScriptedInterface(created, &log);
            interface->SetSubType(subtype);
            return interface;
        });
    }
    VarnicHardware::CreateInstance(true);
}

void HardwareFixture::TearDown()
{
    VarnicHardware::DestroyInstance();
    extraServices.reset();
    UsbDriverMgrList::RegisterWispletUsbDriverMgr(nullptr);
    factory.reset();
    services.reset();
    SetCommonResourcePath(previousResourceFolder);
}

ScriptedInterface* HardwareFixture::AddListed(int kind, int subtype, bool connected)
{
    auto* interface = new ScriptedInterface(kind, &log);
    interface->SetSubType(subtype);
    if (connected)
        interface->driver = NewDriver();
    Root().AddInterface(interface, {});
    return interface;
}

FakeUsbDriver* HardwareFixture::NewDriver(int transport, const QString& name, int productId)
{
    drivers.push_back(std::make_unique<FakeUsbDriver>(transport, name, productId));
    return drivers.back().get();
}

void HardwareFixture::InstallServices(const std::function<void(ZHardwareServices&)>& adjust)
{
    ZHardwareServices installed = HardwareServices();
    installed.firmwareManager = [this] { return &firmware; };
    if (adjust)
        adjust(installed);
    extraServices = std::make_unique<ZHardwareServicesScope>(installed);
}

void HardwareFixture::RegisterAdapterInterface()
{
    ZInterfaceFactory::Instance().Register(VarnicHardware::DigitalAdapterKind, [this](int, int) {
        return new ScriptedAdapterInterface(&log);
    });
}

} // namespace HardwareTest
