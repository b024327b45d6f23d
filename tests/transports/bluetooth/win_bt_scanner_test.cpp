// The classic scanner: the maker's names only, the paired devices sorted, every adapter's
// devices gathered, no change without an adapter, and the scan thread's inquiries.
#include "tests/support/wait.h"
#include "tests/transports/bluetooth/bluetooth_fixture.h"

#include <memory>

namespace {

using namespace BluetoothTesting;

QStringList Names(WinBTScanner& scanner)
{
    QStringList names;
    const WinBTScanner::DeviceListView view = scanner.DeviceList();
    for (const BTDeviceRecord& record : view.Records())
        names << record.name;
    return names;
}

class WinBTScannerTest : public BluetoothTest {};

TEST_F(WinBTScannerTest, OnlyNamesOfTheMakersFormAreListed)
{
    struct Case {
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"Link X1-234", true},  {"Link 11-234", false}, {"LinkX1-234", true},
        {"Lin X1-234", true},   {"Li X1-234", false},   {"Link XA-234", false},
        {"Link X1-23A", false}, {"Headphones", false},  {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WinBTScanner::IsMakersName(c.name), c.listed);
    }

    host->AddAdapter("hci0");
    host->AddDevice("hci0", Link("Link X1-234", "00:00:00:00:00:01"));
    host->AddDevice("hci0", Link("Link 11-234", "00:00:00:00:00:02"));
    host->AddDevice("hci0", Link("Li X1-234", "00:00:00:00:00:03"));
    EXPECT_EQ(Names(*WinBTScanner::Get()), QStringList{"Link X1-234"});
}

TEST_F(WinBTScannerTest, PairedDevicesComeFirstSortedByName)
{
    host->AddAdapter("hci0");
    host->AddDevice("hci0", Link("Wisp B0-002", "00:00:00:00:00:02"));
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    host->AddDevice("hci0", Link("Wisp C0-003", "00:00:00:00:00:03", false));
    FakeBluetoothHost::Device connected = Link("Wisp Z0-009", "00:00:00:00:00:09");
    connected.info.connected = true;
    host->AddDevice("hci0", connected);

    std::vector<BTPairedDevice> devices{{"Another A0-000", 0, false, false}};
    WinBTScanner::Instance()->GetPairedDevices(devices);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].name, "Wisp A0-001");
    EXPECT_EQ(devices[1].name, "Wisp B0-002");
    EXPECT_EQ(devices[2].name, "Wisp Z0-009");
    EXPECT_TRUE(devices[2].connected);
    EXPECT_FALSE(devices[0].connected);
    EXPECT_EQ(devices[3].name, "Another A0-000");
    EXPECT_FALSE(devices[3].paired);
}

TEST_F(WinBTScannerTest, EveryAdaptersDevicesAreGathered)
{
    host->AddAdapter("hci0");
    host->AddAdapter("hci1");
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    host->AddDevice("hci1", Link("Wisp B0-002", "00:00:00:00:00:02"));
    EXPECT_EQ(Names(*WinBTScanner::Get()), QStringList({"Wisp A0-001", "Wisp B0-002"}));
    const WinBTScanner::DeviceListView view = WinBTScanner::Get()->DeviceList();
    EXPECT_EQ(view.Records()[1].adapter, "hci1");
}

TEST_F(WinBTScannerTest, WithoutAnAdapterAPassChangesNothing)
{
    WinBTScanner scanner;
    host->AddAdapter("hci0");
    host->AddDevice("hci0", Link("Wisp A0-001", "00:00:00:00:00:01"));
    scanner.Pass(0);
    ASSERT_EQ(Names(scanner), QStringList{"Wisp A0-001"});

    Platform::SetBluetoothHost(nullptr);
    scanner.Pass(5);
    EXPECT_EQ(Names(scanner), QStringList{"Wisp A0-001"});
    std::vector<BTPairedDevice> devices;
    scanner.GetPairedDevices(devices);
    EXPECT_EQ(devices.size(), 1u);
}

TEST_F(WinBTScannerTest, ScanThreadInquiresUntilStopped)
{
    host->AddAdapter("hci0");
    FakeBluetoothHost::Device inRange = Link("Wisp A0-001", "00:00:00:00:00:01", false);
    inRange.inquiryOnly = true;
    host->AddDevice("hci0", inRange);

    WinBTScanner scanner;
    scanner.Pass(0);
    EXPECT_TRUE(Names(scanner).isEmpty());
    ASSERT_TRUE(scanner.StartScan());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return host->InquiryCount() >= 1; }));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return Names(scanner) == QStringList{"Wisp A0-001"}; }));
    EXPECT_TRUE(scanner.StopScan());
    EXPECT_TRUE(scanner.wait(5000));
}

TEST_F(WinBTScannerTest, PortsAreNewAndClosed)
{
    std::unique_ptr<ISerialPort> port(WinBTScanner::Instance()->CreatePort());
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(port->PortName(), QString());
}

} // namespace
