// Shared scaffolding of the hardware tests: an authored catalogue and strings table, a USB
// manager list with a counting manager, scripted interfaces registered in the interface factory,
// and a started hardware root that each test drives by hand.
#pragma once

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/ble_time_sync.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "tests/support/scripted_usb.h"
#include "tests/support/temp_folder.h"
#include "transports/usb_driver_mgr_list.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>

namespace HardwareTest {

// A wireless link the tests only compare, never call.
inline VarnicBLEDriver* LinkStandIn()
{
    static int link;
    return reinterpret_cast<VarnicBLEDriver*>(&link);
}

// A driver that answers only what the interface base asks of it.
class FakeUsbDriver : public UsbDriver {
public:
    FakeUsbDriver(int transport, QString name, int productId = 0)
        : m_transport(transport), m_name(std::move(name)), m_productId(productId)
    {
    }
    int TransportKind() const override { return m_transport; }
    QString DeviceName() const override { return m_name; }
    int ProductId() const override { return m_productId; }
    int VendorId() const override { return vendorId; }
    int CurrentFrameNumber() override { return frame; }

    int frame = -1;
    int vendorId = VarnicVendorId;

private:
    int m_transport;
    QString m_name;
    int m_productId;
};

// Counts the enumerations the root asks for and owns drivers a test hands it.
class CountingUsbManager : public UsbDriverMgr {
public:
    bool Enumerate(UsbDriverEventHandler* handler) override;
    bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId) override;
    // Reports the listed driver of that name as arrived.
    UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name) override;

    static int enumerations;
    static QList<UsbDriver*> released;
    static std::vector<UsbDriver*> drivers;
    static QStringList opened;
};

// An interface back-end whose device operations are recorded into a shared log.
class ScriptedInterface : public VarnicInterface {
public:
    explicit ScriptedInterface(int kind, QStringList* log = nullptr, bool readDefinition = true);
    ~ScriptedInterface() override;

    UsbDriver* GetDriver() override { return driver; }
    VarnicBLEDriver* GetSecondDriver() override { return secondDriver; }
    ISerialPort* GetSerialPort() override { return serialPort; }
    bool StaysAfterDisconnect() override { return staysAfterDisconnect; }
    bool SetDriver(UsbDriver* newDriver) override;
    bool SetSerialPort(ISerialPort* port) override;
    bool ZeroOutputs() override;
    void ResetInterface() override;
    void KeepAlive() override { ++keepAlives; }
    void PollForConnections() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    void OnSensorsChanged() override { ++sensorsChanged; }
    bool ApplyOutputEnabled(VarnicOutput* output) override;
    qint64 GetLogStartTime() override { return logStartMs; }

    // Puts a sensor on consecutive channels from the given index; the interface owns it.
    VarnicSensor* PlaceSensor(int firstIndex, int id, int inputs = 1);
    VarnicInterfaceChannel* Channel(int index) const { return Channels().at(index); }

    QString tag;
    QStringList* log;
    UsbDriver* driver = nullptr;
    // Stand-ins: only their addresses are ever used.
    VarnicBLEDriver* secondDriver = nullptr;
    ISerialPort* serialPort = nullptr;
    bool staysAfterDisconnect = false;
    bool prepareResult = true;
    bool startResult = true;
    int keepAlives = 0;
    int connectionPolls = 0;
    int dataPolls = 0;
    int sensorsChanged = 0;
    int stops = 0;
    int outputsApplied = 0;
    QList<int> startFrames;
    qint64 logStartMs = 0;
    std::function<void()> onPollForConnections;
    std::function<void()> onPollForData;
    std::function<void()> onStart;
    std::function<void()> onStop;
};

// The shared digital adapter interface: adapter slots whose ports are its own channels, four
// per slot, with every call recorded into a shared log.
class ScriptedAdapterInterface : public ScriptedInterface, public IDigitalAdapterRegistry {
public:
    explicit ScriptedAdapterInterface(QStringList* log = nullptr);

    int AdapterCount() const override { return adapters.size(); }
    void AddAdapter(VarnicSensor* sensor, int port) override;
    void SetAdapterAt(VarnicSensor* sensor, int port) override;
    void ClearAdapter(VarnicSensor* sensor) override;
    int IndexOfAdapter(VarnicSensor* sensor) const override { return adapters.indexOf(sensor); }
    QList<VarnicInterfaceChannel*> ChannelsOfAdapter(VarnicSensor* sensor) const override;
    VarnicInterfaceChannel* FirstFreeChannel() const override;
    VarnicInterfaceChannel* ChannelOfAdapter(const VarnicSensor* sensor, int port) override;
    bool AdapterPortsEmpty(const VarnicSensor* sensor) override;
    VarnicSensor* AdapterOfSensor(const VarnicInterfaceChannel* channel) override;
    void ApplyOstrelCalibrations() override;
    bool ReadPhotogateSpacing(VarnicSensor* adapter, double& spacing) override;
    void RenamePortChannels() override;
    void ClearAll() override;
    void SetPortTimeOffset(VarnicInterfaceChannel* channel, double seconds) override;
    VarnicSensor* AdapterForChannel(int channelId, int& port) override;

    // Slot i holds the adapter whose ports are channels 4i to 4i + 3.
    QList<VarnicSensor*> adapters;
    // What ReadPhotogateSpacing finds in an adapter; 0: the read fails.
    double factorySpacing = 0.0;
    QStringList calls;
    QList<QPair<VarnicInterfaceChannel*, double>> portOffsets;
};

// Records what the hardware root tells the firmware manager.
class RecordingFirmwareManager : public IVarnicFirmwareManager {
public:
    bool AddDevice(UsbDriver* driver, VarnicBLEDriver* bleDriver) override
    {
        added.append({driver, bleDriver});
        return true;
    }
    void RemoveDevice(UsbDriver* driver, VarnicBLEDriver* bleDriver) override
    {
        Q_UNUSED(bleDriver);
        removed.append(driver);
    }
    IFirmwareRecord* FindByUsbDriver(UsbDriver*) override { return nullptr; }
    IFirmwareRecord* FindByBleDriver(VarnicBLEDriver*) override { return nullptr; }
    bool IsUpdateTarget(UsbDriver* driver) override { return updateTargets.contains(driver); }
    void ProcessNext(UsbDriverEventHandler*) override {}

    QList<QPair<UsbDriver*, VarnicBLEDriver*>> added;
    QList<UsbDriver*> removed;
    QList<UsbDriver*> updateTargets;
};

// A Bluetooth LE interface whose last time synchronisation the test chooses.
class ScriptedBleInterface : public ScriptedInterface, public IBleTimeSyncInterface {
public:
    explicit ScriptedBleInterface(int kind) : ScriptedInterface(kind, nullptr, false) {}
    QDateTime LastTimeSyncRequest() const override { return lastRequest; }
    bool IsTimeSyncRequested() const override { return requested; }
    bool StartTimeSync() override;

    QDateTime lastRequest = QDateTime::currentDateTime();
    bool requested = false;
    int syncs = 0;
};

// A custom timer that records where it was moved.
class RecordingTimer : public Kestrom::ICustomTimer {
public:
    int GetTestCount() const override { return 0; }
    bool GetTest(int, Kestrom::IInterfaceChannel*&, int&) const override { return false; }
    bool AddTest(Kestrom::IInterfaceChannel*, int) override { return false; }
    bool ClearTests() override { return false; }
    Kestrom::IMeasurement* GetMeasurement() const override { return nullptr; }
    bool IsMeasurementEnabled() const override { return false; }
    void SetTestChannel(int oldChannelId, Kestrom::IInterfaceChannel* newChannel) override
    {
        moves.append({oldChannelId, newChannel});
    }
    QList<QPair<int, Kestrom::IInterfaceChannel*>> moves;
};

// The authored catalogue: interface kinds with channels of every type.
QByteArray CatalogueXml();
QByteArray StringsText();

class HardwareFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The catalogue and strings table the fixture installs; tests of sensors add their own.
    virtual QByteArray CatalogueText() const { return CatalogueXml(); }
    virtual QByteArray StringsTable() const { return StringsText(); }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }
    // A scripted interface of the kind, listed in the root as a device arrival would list it.
    ScriptedInterface* AddListed(int kind, int subtype = 0, bool connected = true);
    FakeUsbDriver* NewDriver(int transport = UsbDriver::DirectTransport,
                             const QString& name = QStringLiteral("USB:1"), int productId = 0);
    // Installs services with a firmware manager and the wireless checks for the test's lifetime.
    void InstallServices(const std::function<void(ZHardwareServices&)>& adjust);
    // Registers the scripted adapter interface as the shared kind-1 interface.
    void RegisterAdapterInterface();

    TestSupport::TempFolder folder;
    TestSupport::ScriptedUsb usb;
    std::unique_ptr<ZDatasheetStrings> strings;
    std::unique_ptr<ZDatasheetCatalog> catalog;
    UsbDriverMgrList managers;
    std::unique_ptr<ZHardwareServicesScope> services;
    std::unique_ptr<ZInterfaceFactoryScope> factory;
    QStringList log;
    std::vector<std::unique_ptr<FakeUsbDriver>> drivers;
    RecordingFirmwareManager firmware;
    std::unique_ptr<ZHardwareServicesScope> extraServices;
    QString previousResourceFolder;
};

} // namespace HardwareTest
