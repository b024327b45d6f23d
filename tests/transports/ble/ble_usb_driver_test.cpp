// The USB driver tunnelled over the sensor protocol: vendor requests with their three passes,
// and the manager opening, setting aside, handing back and dropping drivers by device name.
#include "tests/support/log_capture.h"
#include "tests/transports/ble/ble_driver_fixture.h"
#include "tests/transports/usb_events.h"
#include "transports/ble/ble_usb_driver.h"

namespace BleUsbDriverTests {

using namespace BleDriverTesting;
using TestSupport::LogCapture;

const std::uint32_t kCommand = Id(0, SensorProtocol::CommandChar);
const std::uint32_t kResponse = Id(0, SensorProtocol::ResponseChar);
const QString kName = QStringLiteral("Sensor 012-345");

// After the command byte 81 come the eight bytes of a USB setup packet: request type 0xC0 for a
// vendor read, the request, then value, index and length, each low byte first. A length of 300
// ends in 0x2C, 1.
QByteArray InSetup(int request, int length)
{
    return Bytes({81, 0xC0, request, 0, 0, 0, 0, length & 0xFF, length >> 8});
}

class BleUsbDriverTest : public BleDriverTest {
protected:
    ~BleUsbDriverTest() override
    {
        // The manager is destroyed here, ahead of the base destructor, because its drivers use a
        // device owned by the base fixture's scanner. The handler is cleared first for the same
        // reason as in the tests that release drivers.
        Quieten();
        manager.reset();
    }

    // A driver being destroyed disconnects its device, whose answer this scripted device
    // delivers later from its own thread: nothing may be listening by then.
    void Quieten()
    {
        // Waiting first lets queued notifications reach the present handler before it is removed.
        device->WaitDelivered();
        device->SetEventHandler(nullptr);
    }

    // The device answers neither size command: 20-byte packets.
    void ExpectConnection()
    {
        device->ExpectWrite(kCommand, Bytes({72, 140}), {Response(72, 1)});
        device->ExpectWrite(kCommand, Bytes({39}), {Response(39, 1)});
    }

    // Scripts a new connection on every call, so it suits a driver that really has to connect. For
    // one already open, the unused expectations would fail the check at teardown; such tests call
    // OpenByName directly. A failed open stays null through the cast.
    BleUsbDriver* Open()
    {
        ExpectConnection();
        return static_cast<BleUsbDriver*>(manager->OpenByName(&handler, kName));
    }

    // A product id of -1 lists the drivers whatever their product.
    std::vector<UsbDriver*> Listed(int productId)
    {
        std::vector<UsbDriver*> drivers;
        manager->ListDrivers(drivers, productId);
        return drivers;
    }

    // Declared before the manager, so it is still there for any report made while the manager is
    // destroyed.
    RecordingUsbHandler handler;
    std::unique_ptr<BleUsbDriverMgr> manager = std::make_unique<BleUsbDriverMgr>();
};

TEST_F(BleUsbDriverTest, OpenByNameConnectsAndReportsATunnelledDriver)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->VendorId(), VarnicVendorId);
    EXPECT_EQ(opened->ProductId(), 32);
    EXPECT_EQ(opened->TransportKind(), UsbDriver::TunnelledTransport);
    EXPECT_EQ(opened->CurrentFrameNumber(), -1);
    EXPECT_EQ(opened->DeviceName(), kName);
    EXPECT_EQ(opened->SecondInterface(), opened);
    EXPECT_FALSE(opened->BulkRead(0x82, nullptr, 0, nullptr));
    EXPECT_TRUE(IsBleUsbDriver(opened));
    EXPECT_EQ(handler.Added(), (QVector<UsbEvent>{{true, opened, 0, 0}}));
    EXPECT_EQ(Listed(32), std::vector<UsbDriver*>{opened});
    EXPECT_TRUE(Listed(33).empty());

    // Asked again, the open driver is given back as it is.
    EXPECT_EQ(manager->OpenByName(&handler, kName), opened);
    EXPECT_EQ(handler.events.size(), 1);
    EXPECT_EQ(device->ConnectCount(), 1);
}

TEST_F(BleUsbDriverTest, AnUnreachableNameGivesNullAndKeepsNothing)
{
    // Two failures are covered: a name that no scanner knows, and a known device that refuses to
    // connect. The second must also give up its claim, or later attempts would find the device
    // taken.
    EXPECT_EQ(manager->OpenByName(&handler, QStringLiteral("Nobody 000-000")), nullptr);
    device->SetConnectResult(false);
    EXPECT_EQ(manager->OpenByName(&handler, kName), nullptr);
    EXPECT_TRUE(Listed(-1).empty());
    EXPECT_EQ(manager->SetAsideCount(), 0);
    EXPECT_TRUE(handler.events.isEmpty());
    EXPECT_FALSE(device->claimed);
}

TEST_F(BleUsbDriverTest, ASilentDeviceCostsThreePassesAndItsConnection)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    // The same setup packet is expected three times without an answer, one for each pass.
    for (int pass = 0; pass < 3; ++pass)
        device->ExpectWrite(kCommand, InSetup(0x05, 10));
    LogCapture log;
    std::uint8_t buffer[10] = {};
    // Starting from -1 shows that a failed request still writes the count, as 0.
    int actual = -1;
    EXPECT_FALSE(opened->VendorRequestIn(0x05, 0, 0, buffer, 10, &actual));
    EXPECT_EQ(actual, 0);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_TRUE(log.Has(
            QStringLiteral("VendorRequestIn: BLE protocol failure (0x05 0000 0000), pass=%1")
                .arg(pass)));
    // The disconnection is delivered from the device's thread, so the wait precedes the check.
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_FALSE(opened->IsConnected());

    // The next enumeration reports the driver gone.
    manager->Enumerate(&handler);
    EXPECT_EQ(handler.Removed(), (QVector<UsbEvent>{{false, opened, 0, 0}}));
    EXPECT_TRUE(Listed(-1).empty());
}

TEST_F(BleUsbDriverTest, AStatusOtherThanZeroFailsAfterOnePassQuietly)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    // An 84 reply carries a status and then a two-byte length. Status 5 is still an answer, so the
    // request fails without a second pass and the connection is kept.
    device->ExpectWrite(kCommand, InSetup(0x05, 10), {{kResponse, Bytes({84, 5, 0, 0})}});
    // Type 0x40 marks a vendor write. Value 1 and index 2 travel as 1, 0 and 2, 0, and with a
    // length of 0 no data packet follows.
    device->ExpectWrite(kCommand, Bytes({81, 0x40, 0x06, 1, 0, 2, 0, 0, 0}),
                        {{kResponse, Bytes({84, 5, 0, 0})}});
    LogCapture log;
    std::uint8_t buffer[10] = {};
    EXPECT_FALSE(opened->VendorRequestIn(0x05, 0, 0, buffer, 10, nullptr));
    EXPECT_FALSE(opened->VendorRequestOut(0x06, 1, 2, nullptr, 0));
    EXPECT_FALSE(log.HasFragment(QStringLiteral("BLE protocol failure")));
    EXPECT_TRUE(opened->IsConnected());
}

TEST_F(BleUsbDriverTest, AnsweredRequestsCarryTheirData)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    // The data comes in an 83 packet, and the 84 packet then ends the request with status 0 and a
    // length of 4, which becomes the actual count.
    device->ExpectWrite(
        kCommand, InSetup(0xFE, 4),
        {{kResponse, Bytes({83, 0, 1, 2, 3, 4})}, {kResponse, Bytes({84, 0, 4, 0})}});
    std::uint8_t buffer[4] = {};
    int actual = 0;
    ASSERT_TRUE(opened->VendorRequestIn(0xFE, 0, 0, buffer, 4, &actual));
    EXPECT_EQ(actual, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 4), Bytes({1, 2, 3, 4}));
    // A write takes two packets: the setup announcing 2 bytes, then an 82 packet with the bytes
    // themselves. The device answers after the second, so the first has no scripted reply.
    device->ExpectWrite(kCommand, Bytes({81, 0x40, 0x07, 0, 0, 0, 0, 2, 0}));
    device->ExpectWrite(kCommand, Bytes({82, 9, 8}), {{kResponse, Bytes({84, 0, 2, 0})}});
    const std::uint8_t data[2] = {9, 8};
    EXPECT_TRUE(opened->VendorRequestOut(0x07, 0, 0, data, 2));
}

TEST_F(BleUsbDriverTest, ASetAsideDriverComesBackWithoutReconnecting)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    // Closing reports the driver as removed and takes it off the list, but keeps the object and
    // its connection for a later open.
    manager->CloseDrivers(&handler, nullptr);
    EXPECT_EQ(handler.Removed(), (QVector<UsbEvent>{{false, opened, 0, 0}}));
    EXPECT_TRUE(Listed(-1).empty());
    EXPECT_EQ(manager->SetAsideCount(), 1);

    LogCapture log;
    // The same object returns and is announced as added a second time, while the connection count
    // stays at 1.
    EXPECT_EQ(manager->OpenByName(&handler, kName), opened);
    EXPECT_TRUE(log.Has(QStringLiteral("Found stashed driver: Sensor 012-345")));
    EXPECT_EQ(device->ConnectCount(), 1);
    EXPECT_EQ(handler.Added().size(), 2);
    EXPECT_EQ(Listed(-1), std::vector<UsbDriver*>{opened});
}

TEST_F(BleUsbDriverTest, EnumerateGivesSetAsideDriversBackTheirDevice)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    manager->CloseDrivers(&handler, opened);
    // Someone else listened to the device meanwhile.
    device->SetEventHandler(nullptr);
    manager->Enumerate(&handler);
    // Enumerating makes the protocol driver the device's listener again; without that, answers
    // would not reach the returned driver.
    EXPECT_EQ(device->EventHandler(), opened->ProtocolDriver());
    EXPECT_EQ(handler.Added().size(), 2);
    EXPECT_EQ(Listed(32), std::vector<UsbDriver*>{opened});
    EXPECT_EQ(manager->SetAsideCount(), 0);
}

TEST_F(BleUsbDriverTest, ReleasedDriversAreGoneAndTheManagerEndsQuietly)
{
    BleUsbDriver* opened = Open();
    ASSERT_TRUE(opened);
    Quieten();
    // Unlike closing, releasing destroys the driver and sets nothing aside. The pointer must not
    // be used after this.
    manager->ReleaseDrivers(&handler, opened);
    EXPECT_EQ(handler.Removed().size(), 1);
    EXPECT_EQ(manager->SetAsideCount(), 0);
    EXPECT_TRUE(Listed(-1).empty());
    // The claim is checked after the wait, when the disconnection has been delivered.
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_FALSE(device->claimed);

    ASSERT_TRUE(Open());
    Quieten();
    manager.reset();
    // The three events are added, removed and added again; destroying the manager reports no
    // fourth.
    EXPECT_EQ(handler.events.size(), 3);
}

} // namespace BleUsbDriverTests
