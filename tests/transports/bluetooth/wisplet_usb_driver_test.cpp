// The wireless link driver over a fake RFCOMM stream with the link played on its far end:
// connecting and the product id, request frames, answers, streamed data, refused requests,
// and the manager that opens, sets aside and hands back drivers.
#include "tests/support/log_capture.h"
#include "tests/support/scripted_usb.h"
#include "tests/support/wait.h"
#include "tests/transports/bluetooth/bluetooth_fixture.h"
#include "tests/transports/bluetooth/wisplet_device.h"
#include "transports/bluetooth/wisplet_usb_driver.h"

#include <QStringList>

namespace {

using namespace BluetoothTesting;
using TestSupport::Hex;
using WispletTesting::DeviceFrame;
using WispletTesting::WispletDevice;

const QString LinkName = QStringLiteral("Wisp A0-001");
const QString LinkAddress = QStringLiteral("00:00:00:00:00:01");

class HandlerRecorder : public UsbDriverEventHandler {
public:
    bool OnDriverAdded(UsbDriver* driver) override
    {
        events << QStringLiteral("added %1").arg(driver->DeviceName());
        return true;
    }
    bool OnDriverRemoved(UsbDriver* driver) override
    {
        Q_UNUSED(driver);
        events << QStringLiteral("removed");
        return true;
    }
    QStringList events;
};

class WispletDriverTest : public BluetoothTest {
protected:
    WispletDriverTest()
    {
        host->AddAdapter("hci0");
        host->AddDevice("hci0", Link(LinkName, LinkAddress));
    }

    // Connects a driver whose link answers the product id request; the device plays on.
    void Connect(WispletUsbDriver& driver,
                 const QByteArray& productAnswer = QByteArray("\x07\x00", 2))
    {
        // The link is reached once the driver's port opens; answer from then on.
        std::thread opener([&] {
            ASSERT_TRUE(TestSupport::WaitFor([&] { return host->Peer(LinkAddress) != nullptr; }));
            device = std::make_unique<WispletDevice>(
                host->Peer(LinkAddress), std::map<quint8, QByteArray>{{0xED, productAnswer}});
        });
        connected = driver.Connect(LinkName);
        opener.join();
    }

    std::unique_ptr<WispletDevice> device;
    bool connected = false;
    TestSupport::LogCapture log;
};

TEST_F(WispletDriverTest, ConnectLearnsTheProductIdAndNamesTheDriverByItsLink)
{
    WispletUsbDriver driver;
    EXPECT_EQ(driver.ProductId(), 0);
    EXPECT_EQ(driver.DeviceName(), QString());
    Connect(driver, QByteArray("\x07\x00", 2));
    ASSERT_TRUE(connected);
    EXPECT_EQ(driver.ProductId(), 7);
    EXPECT_EQ(driver.DeviceName(), LinkName);
    EXPECT_EQ(driver.VendorId(), VarnicVendorId);
    EXPECT_EQ(driver.TransportKind(), UsbDriver::TunnelledTransport);
    EXPECT_FALSE(driver.BulkWrite(2, "x", 1, nullptr));
}

TEST_F(WispletDriverTest, RequestFramesCountTransactionsAndAlternateTheToggle)
{
    WispletUsbDriver driver;
    Connect(driver);
    ASSERT_TRUE(connected);
    WispletUsbDriver::SetTransactionCounter(0xFFFE);
    device->Answer(0xED, QByteArray("\x07\x00", 2));
    unsigned char answer[2];
    int actual = 0;
    ASSERT_TRUE(driver.VendorRequestIn(0xED, 0, 0, answer, 2, &actual));
    ASSERT_TRUE(driver.VendorRequestIn(0xED, 0, 0, answer, 2, &actual));
    const QList<QByteArray> frames = device->Frames();
    ASSERT_EQ(frames.size(), 3);
    const QByteArray& first = frames[1];
    const QByteArray& second = frames[2];
    ASSERT_EQ(first.size(), 24);
    EXPECT_EQ(Hex(first.left(6)), "55 00 00 13 00 43");
    EXPECT_EQ(Hex(first.mid(6, 2)), "ff ff");
    EXPECT_EQ(Hex(second.mid(6, 2)), "00 00");
    EXPECT_EQ(Hex(first.mid(8, 13).remove(5, 1)), "00 01 af 78 e6 ed 02 00 00 00 00 00");
    EXPECT_EQ(quint8(first[13]) ^ quint8(second[13]), 0x10);
    EXPECT_TRUE(quint8(first[13]) == 0xC2 || quint8(first[13]) == 0xD2);
}

TEST_F(WispletDriverTest, OversizedAndForbiddenRequestsSendNothing)
{
    WispletUsbDriver driver;
    Connect(driver);
    ASSERT_TRUE(connected);
    const int sent = device->Frames().size();
    std::vector<char> big(8193);
    int actual = -1;
    EXPECT_FALSE(driver.VendorRequestOut(0x20, 0, 0, big.data(), 8193));
    EXPECT_FALSE(driver.VendorRequestIn(0x20, 0, 0, big.data(), 8193, &actual));
    EXPECT_EQ(actual, 0);
    EXPECT_FALSE(driver.VendorRequestIn(240, 0, 0, big.data(), 2, &actual));
    EXPECT_FALSE(driver.VendorRequestOut(240, 0, 0, big.data(), 2));
    device->Answer(0x20, QByteArray());
    EXPECT_TRUE(driver.VendorRequestOut(0x20, 0, 0, big.data(), 8192));
    EXPECT_EQ(device->Frames().size(), sent + 1);
    EXPECT_EQ(device->Frames().last().size(), 24 + 8192);
}

TEST_F(WispletDriverTest, StreamedDataIsReadInBulkAndTheClearRequestEmptiesIt)
{
    WispletUsbDriver driver;
    Connect(driver);
    ASSERT_TRUE(connected);
    device->Send(DeviceFrame(8, QByteArray("samples"), true));
    char buffer[16];
    int actual = 0;
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return driver.BulkRead(0x82, buffer, 16, &actual) && actual > 0; }));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray("samples"));

    device->Send(DeviceFrame(8, QByteArray("old"), true) + DeviceFrame(0x11, QByteArray(), false));
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return log.Has("Invalid Varnic packet response:L 00|11"); }));
    device->Answer(0x82, QByteArray());
    ASSERT_TRUE(driver.VendorRequestOut(0x82, 0, 0, nullptr, 0));
    ASSERT_TRUE(driver.BulkRead(0x82, buffer, 16, &actual));
    EXPECT_EQ(actual, 0);
}

TEST_F(WispletDriverTest, DataRequestProductAsksForItsData)
{
    WispletUsbDriver driver;
    std::thread opener([&] {
        ASSERT_TRUE(TestSupport::WaitFor([&] { return host->Peer(LinkAddress) != nullptr; }));
        device = std::make_unique<WispletDevice>(
            host->Peer(LinkAddress), std::map<quint8, QByteArray>{{0xED, QByteArray(1, '\x01')},
                                                                  {0xF2, QByteArray("v1")},
                                                                  {8, QByteArray("data")}});
    });
    ASSERT_TRUE(driver.Connect(LinkName));
    opener.join();
    EXPECT_EQ(driver.ProductId(), WispletUsbDriver::DataRequestProduct);
    char buffer[8];
    int actual = 0;
    ASSERT_TRUE(driver.BulkRead(0x82, buffer, 8, &actual));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray("data"));
    const QByteArray request = device->Frames().last();
    EXPECT_EQ(quint8(request[14]), 8);
    EXPECT_EQ(Hex(request.mid(15, 2)), "08 00");
}

TEST_F(WispletDriverTest, LinkThatAnswersNeitherIdIsClosed)
{
    WispletUsbDriver driver;
    std::thread opener([&] {
        ASSERT_TRUE(TestSupport::WaitFor([&] { return host->Peer(LinkAddress) != nullptr; }));
        device = std::make_unique<WispletDevice>(
            host->Peer(LinkAddress),
            std::map<quint8, QByteArray>{{0xED, QByteArray(1, '\x01')}, {0xF2, QByteArray()}});
    });
    EXPECT_FALSE(driver.Connect(LinkName));
    opener.join();
    EXPECT_EQ(driver.ProductId(), -1);
    EXPECT_FALSE(driver.IsPortOpen());
}

TEST_F(WispletDriverTest, ManagerOpensSetsAsideAndHandsBackByName)
{
    WispletUsbDriverMgr manager;
    EXPECT_EQ(WispletUsbDriverMgr::Current(), &manager);
    HandlerRecorder handler;
    std::thread opener([&] {
        ASSERT_TRUE(TestSupport::WaitFor([&] { return host->Peer(LinkAddress) != nullptr; }));
        device = std::make_unique<WispletDevice>(
            host->Peer(LinkAddress),
            std::map<quint8, QByteArray>{{0xED, QByteArray("\x07\x00", 2)}});
    });
    UsbDriver* driver = manager.OpenByName(&handler, LinkName);
    opener.join();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(handler.events, QStringList{"added " + LinkName});
    EXPECT_TRUE(manager.IsNameOpen(LinkName));
    EXPECT_EQ(manager.OpenByName(&handler, LinkName), driver);

    std::vector<UsbDriver*> listed;
    manager.ListDrivers(listed, 7);
    EXPECT_EQ(listed, std::vector<UsbDriver*>{driver});
    listed.clear();
    manager.ListDrivers(listed, 11);
    EXPECT_TRUE(listed.empty());

    ASSERT_TRUE(manager.CloseDrivers(&handler, driver));
    EXPECT_FALSE(manager.IsNameOpen(LinkName));
    EXPECT_EQ(manager.OpenByName(&handler, LinkName), driver);
    EXPECT_TRUE(log.Has("Found stashed driver: " + LinkName));
    EXPECT_EQ(handler.events.size(), 3);

    // A closed link is reported removed at the next search.
    static_cast<WispletUsbDriver*>(driver)->ClosePort();
    manager.Enumerate(&handler);
    EXPECT_EQ(handler.events.last(), "removed");
    listed.clear();
    manager.ListDrivers(listed, -1);
    EXPECT_TRUE(listed.empty());
}

TEST_F(WispletDriverTest, UnknownNameOpensNothing)
{
    WispletUsbDriverMgr manager;
    HandlerRecorder handler;
    EXPECT_EQ(manager.OpenByName(&handler, "Wisp Z9-999"), nullptr);
    EXPECT_TRUE(handler.events.isEmpty());
    // Every manager is asked for every name: one that is not a link's is no failure here.
    EXPECT_EQ(log.Count("BTSocket::OpenPort: Could not find device Wisp Z9-999"), 0);
}

} // namespace
