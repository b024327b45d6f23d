// The maker's spectrometer over Bluetooth LE: a simulated instrument behind the faux-USB tunnel
// is found by a scanner, opened by name through the tunnelled USB driver manager, and becomes a
// kind-20 interface of the spectrometer back-end that records a hydrogen spectrum.
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "platform/devices/simulated_ble_spectrometer.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/wait.h"
#include "transports/ble/ble_usb_driver.h"
#include "transports/blebase/ble_scanner.h"

#include <algorithm>

using namespace SpectrometerTest;

namespace {

// Publishes AddDevice for the test and stubs out the two overrides, so this scanner lists just the
// devices that are handed to it and needs no radio.
class ListingScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

class BleSpectrometerEndToEndTest : public SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        RegisterSpectrometerInterfaces();
        // The factory has to be registered before Init(true), which rebuilds the manager list from
        // what is registered at that moment. TearDown undoes it the same way, with an empty
        // factory and a second Init(true).
        UsbDriverMgrList::RegisterBleUsbDriverMgr(
            [] { return std::make_unique<BleUsbDriverMgr>(); });
        managers.Init(true);
        instrument = std::make_shared<Platform::SimulatedBleSpectrometer>();
        // Without noise the highest point of the spectrum is the emission line itself, so the peak
        // check at the end does not depend on random values.
        instrument->Instrument().SetNoise(0.0, 1);
        scanner.AddDevice(new TestSupport::PeripheralBleDevice(instrument));
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    }

    void TearDown() override
    {
        SpectrometerFixture::TearDown();
        // The tunnelled drivers go while the scanner's device is still there.
        UsbDriverMgrList::RegisterBleUsbDriverMgr({});
        managers.Init(true);
        // The list was given the address of a fixture member, so the entry has to go before the
        // fixture is destroyed.
        BleScannerList::Remove(&scanner);
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    ZInterfaceFactoryScope factory;
    std::shared_ptr<Platform::SimulatedBleSpectrometer> instrument;
    ListingScanner scanner;
};

} // namespace

TEST_F(BleSpectrometerEndToEndTest, TheSpectrometerOverBluetoothRecordsAHydrogenSpectrum)
{
    const QString name = instrument->Name();
    ASSERT_TRUE(name.contains(QStringLiteral("Spectrometer")));
    Kestrom::IInterface* created = Root().CreateInterface(KindVarnic, 0);
    auto* interface = dynamic_cast<OOInterface*>(created);
    ASSERT_NE(interface, nullptr);
    ASSERT_TRUE(interface->ConnectToDevice(name));

    UsbDriver* driver = interface->GetDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->TransportKind(), UsbDriver::TunnelledTransport);
    EXPECT_EQ(driver->ProductId(), BleUsbDriver::TunnelledProductId);
    EXPECT_EQ(driver->DeviceName(), name);
    // A count above zero shows that opening by name really sent requests through the tunnel to the
    // simulated instrument.
    EXPECT_GT(instrument->FauxRequests(), 0);

    Root().IdleProcess();
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), OOInterface::SpectrometerSensorId);
    ASSERT_EQ(sensor->SetPeriod(0.1), 0);
    // The log is attached before sampling starts, so that the first block cannot be missed.
    StreamLog counts(sensor->Measurements().at(5));
    // Pieces lost over the air are asked for again.
    instrument->DropNextInPackets(3);

    ASSERT_EQ(Root().StartSampling(false), 0);
    // The condition does the polling itself: each try polls the interfaces on this thread and then
    // looks for a first complete block.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return counts.Blocks() >= 1;
    }));
    Root().StopSampling(false, false);

    const QVector<Kestrom::DataPoint> spectrum = counts.blocks.first();
    // max_element returns the end iterator for an empty range, and the peak is dereferenced below,
    // so an empty block has to stop the test here.
    ASSERT_FALSE(spectrum.isEmpty());
    const auto peak = std::max_element(
        spectrum.begin(), spectrum.end(),
        [](const Kestrom::DataPoint& a, const Kestrom::DataPoint& b) { return a.y < b.y; });
    // 656.28 nm is the red Balmer line of hydrogen, its H-alpha line. x holds the wavelength and y
    // the intensity, and the peak may be off by 1 nm.
    EXPECT_NEAR(peak->x, 656.28, 1.0);
}
