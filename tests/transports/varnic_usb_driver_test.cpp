// Devices of the maker's kernel driver, driven through scripted device objects: probing the
// ten names, the descriptor, the control codes with their exact bytes and the pipe cache.
#include "tests/support/scripted_usb.h"
#include "tests/transports/usb_events.h"
#include "transports/varnic_usb_driver.h"

#include <gtest/gtest.h>

using TestSupport::ScriptedDeviceObject;
using TestSupport::ScriptedIoControl;

namespace {

// Builds the 18 bytes of a device descriptor with both ids low byte first, at offsets 8 and 10:
// 0x0945 becomes 45 09.
QByteArray Descriptor(quint16 vendor, quint16 product)
{
    QByteArray bytes = QByteArray::fromHex("1201000200000040");
    bytes.append(char(vendor & 0xFF)).append(char(vendor >> 8));
    bytes.append(char(product & 0xFF)).append(char(product >> 8));
    bytes.append(QByteArray::fromHex("000101020001"));
    return bytes;
}

// Describes one expected control call. The hex strings may contain spaces, which fromHex skips, so
// the test data can be grouped by field.
ScriptedIoControl Call(quint32 code, const char* inputHex, int outputLength,
                       const char* replyHex = "", bool succeeds = true, int handle = 0)
{
    ScriptedIoControl call;
    call.code = code;
    call.input = QByteArray::fromHex(inputHex);
    call.outputLength = outputLength;
    call.reply = QByteArray::fromHex(replyHex);
    call.succeeds = succeeds;
    call.handle = handle;
    return call;
}

// The reply is set afterwards because it is already raw bytes, while Call would decode it as hex.
// The requested length stays 18 even when the scripted reply is shorter.
ScriptedIoControl DescriptorRead(const QByteArray& reply, bool succeeds = true, int handle = 0)
{
    ScriptedIoControl call = Call(0x222004, "", 18, "", succeeds, handle);
    call.reply = reply;
    return call;
}

// The manager is declared last and so destroyed first, while the scripted objects it holds handles
// on still exist.
class VarnicUsbDriverMgrTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedDeviceObject> AddDevice(int slot, quint16 vendor, quint16 product)
    {
        auto object = objects.Add(VarnicUsbDriverMgr::DeviceObjectName(slot));
        // One descriptor read is scripted, on the first handle. A test that needs further calls
        // adds them in the order the driver makes them.
        object->Expect(DescriptorRead(Descriptor(vendor, product), true, 1));
        return object;
    }

    // Adds a device and returns its driver, opened through one enumeration.
    VarnicUsbDriver* OpenOne(int slot = 0, quint16 vendor = 0x0945, quint16 product = 0x0020)
    {
        device = AddDevice(slot, vendor, product);
        manager.Enumerate(&handler);
        std::vector<UsbDriver*> drivers;
        manager.ListDrivers(drivers, -1);
        // Null unless exactly one driver is listed, so callers assert the result before using it.
        // The default product avoids 0x0002, which would bring an extra product-id request.
        return drivers.size() == 1 ? static_cast<VarnicUsbDriver*>(drivers[0]) : nullptr;
    }

    TestSupport::ScriptedDeviceObjects objects;
    std::shared_ptr<ScriptedDeviceObject> device;
    RecordingUsbHandler handler;
    VarnicUsbDriverMgr manager;
};

} // namespace

TEST(VarnicUsbDriverMgr, TheDeviceNamesAreTheTenKernelObjects)
{
    // Without the source escapes the name is \\.\qzusb-0. Slots 0 and 9 are the two ends of the
    // range.
    EXPECT_EQ(VarnicUsbDriverMgr::DeviceObjectName(0), QStringLiteral("\\\\.\\qzusb-0"));
    EXPECT_EQ(VarnicUsbDriverMgr::DeviceObjectName(9), QStringLiteral("\\\\.\\qzusb-9"));
}

TEST(VarnicUsbDriverMgr, OnLinuxThereIsNoKernelDeviceToFind)
{
    RecordingUsbHandler handler;
    // No scripted objects are installed here, so the manager probes the real system. Finding
    // nothing is still a successful enumeration.
    VarnicUsbDriverMgr manager;
    EXPECT_TRUE(manager.Enumerate(&handler));
    std::vector<UsbDriver*> drivers;
    manager.ListDrivers(drivers, -1);
    EXPECT_TRUE(drivers.empty());
    EXPECT_TRUE(handler.events.isEmpty());
}

TEST_F(VarnicUsbDriverMgrTest, ADeviceIsReportedOnceWithoutLeavingProbeHandlesOpen)
{
    device = AddDevice(3, 0x0945, 0x0020);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(manager.Enumerate(&handler));
        // Two handles belong to the opened device. Later passes probe the name again but must
        // close what they opened.
        EXPECT_EQ(device->OpenHandles(), 2) << "pass " << pass;
    }
    // Six openings over three passes with two handles left means that four were closed again.
    EXPECT_EQ(device->TimesOpened(), 6);
    ASSERT_EQ(handler.events.size(), 1);
    UsbDriver* driver = handler.events[0].driver;
    EXPECT_EQ(handler.events[0].vendorId, 0x0945);
    EXPECT_EQ(handler.events[0].productId, 0x0020);
    EXPECT_EQ(driver->TransportKind(), UsbDriver::DirectTransport);
    EXPECT_TRUE(driver->DeviceName().isEmpty());
    EXPECT_FALSE(driver->IsHighSpeed());
    EXPECT_FALSE(driver->SetPipeTimeout(0x82, 100));
    EXPECT_EQ(manager.OpenByName(&handler, QStringLiteral("USB:1")), nullptr);

    objects.Remove(VarnicUsbDriverMgr::DeviceObjectName(3));
    manager.Enumerate(&handler);
    ASSERT_EQ(handler.events.size(), 2);
    // The ids are given as 0 because the comparison ignores them; what counts is that the same
    // driver is reported as removed.
    EXPECT_EQ(handler.events[1], (UsbEvent{false, driver, 0, 0}));
    EXPECT_EQ(device->OpenHandles(), 0);
    std::vector<UsbDriver*> drivers;
    manager.ListDrivers(drivers, -1);
    EXPECT_TRUE(drivers.empty());

    // The same name again is a new device.
    auto again = AddDevice(3, 0x0945, 0x0021);
    manager.Enumerate(&handler);
    ASSERT_EQ(handler.events.size(), 3);
    EXPECT_TRUE(handler.events[2].added);
    EXPECT_EQ(handler.events[2].productId, 0x0021);
}

TEST_F(VarnicUsbDriverMgrTest, AnUnreadableDescriptorIsTriedAgainAtTheNextEnumeration)
{
    // Either the call fails although the bytes are good, or it succeeds one byte short of the 18
    // needed.
    const struct {
        const char* what;
        QByteArray reply;
        bool succeeds;
    } cases[] = {
        {"failed read", Descriptor(0x0945, 0x0020), false},
        {"17 bytes", Descriptor(0x0945, 0x0020).left(17), true},
    };
    int slot = 0;
    for (const auto& c : cases) {
        RecordingUsbHandler seen;
        auto object = objects.Add(VarnicUsbDriverMgr::DeviceObjectName(slot));
        object->Expect(DescriptorRead(c.reply, c.succeeds));
        manager.Enumerate(&seen);
        EXPECT_TRUE(seen.events.isEmpty()) << c.what;
        // The failed device is let go completely, so the next enumeration starts afresh with it.
        EXPECT_EQ(object->OpenHandles(), 0) << c.what;

        object->Expect(DescriptorRead(Descriptor(0x0945, 0x0020)));
        manager.Enumerate(&seen);
        EXPECT_EQ(seen.Added().size(), 1) << c.what;
        // Each case gets its own slot, since the device of the case before is still open in the
        // manager.
        ++slot;
    }
}

TEST_F(VarnicUsbDriverMgrTest, AMultiPurposeBoardTakesAnyAnswerOfZeroOrMore)
{
    // A product id of 2 makes the manager ask the board for its real one. Any complete answer
    // replaces the 2, even zero; a short answer or a failed request leaves it.
    const struct {
        const char* what;
        const char* answer;
        bool succeeds;
        int productId;
    } cases[] = {
        {"real product", "0b00", true, 11},
        {"zero is taken", "0000", true, 0},
        {"short answer keeps 2", "0b", true, 2},
        {"failed request keeps 2", "", false, 2},
    };
    int slot = 0;
    for (const auto& c : cases) {
        RecordingUsbHandler seen;
        auto object = AddDevice(slot, 0x0945, 0x0002);
        // The ten header bytes carry request 0xED with value and index 0, and two bytes are asked
        // for.
        object->Expect(Call(0x222059, "010202 00ed00 0000 0000", 2, c.answer, c.succeeds, 1));
        manager.Enumerate(&seen);
        ASSERT_EQ(seen.events.size(), 1) << c.what;
        EXPECT_EQ(seen.events[0].productId, c.productId) << c.what;
        ++slot;
    }
}

TEST_F(VarnicUsbDriverMgrTest, VendorRequestsSendTheTenByteHeader)
{
    VarnicUsbDriver* driver = OpenOne();
    ASSERT_TRUE(driver);

    // An IN request reports the bytes returned even when it fails.
    device->Expect(Call(0x222059, "01020200 3100 3412 cdab", 3, "a1a2", false, 1));
    char buffer[3] = {};
    int actual = -1;
    EXPECT_FALSE(driver->VendorRequestIn(0x31, 0x1234, 0xABCD, buffer, 3, &actual));
    EXPECT_EQ(actual, 2);

    device->Expect(Call(0x222059, "01020200 3100 3412 cdab", 3, "b1b2b3", true, 1));
    EXPECT_TRUE(driver->VendorRequestIn(0x31, 0x1234, 0xABCD, buffer, 3, nullptr));
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray::fromHex("b1b2b3"));

    // For OUT the direction byte is 00. The payload is not part of the header: it is checked
    // separately as sent data, and the call's length of 2 is the payload's.
    ScriptedIoControl out = Call(0x222059, "00020200 3200 0201 0403", 2, "", true, 1);
    out.sent = QByteArray::fromHex("aabb");
    device->Expect(out);
    EXPECT_TRUE(driver->VendorRequestOut(0x32, 0x0102, 0x0304, "\xaa\xbb", 2));
}

TEST_F(VarnicUsbDriverMgrTest, BulkTransfersLookTheirPipeUpOnceAndUseIt)
{
    VarnicUsbDriver* driver = OpenOne();
    ASSERT_TRUE(driver);
    // The lookup names direction and endpoint number: 0x82 becomes 01 02, and 0x02 becomes 00 02
    // further down. The answer is the pipe number, low byte first, here 7.
    device->Expect(Call(0x222084, "01020200", 4, "07000000"));
    device->Expect(Call(0x22204E, "07000000", 64, "0102030405"));
    // The second read has no lookup before it, so it must take pipe 7 from the cache.
    device->Expect(Call(0x22204E, "07000000", 64, "06"));
    device->Expect(Call(0x222084, "00020200", 4, "03000000"));
    ScriptedIoControl write = Call(0x222051, "03000000", 2, "0000");
    write.sent = QByteArray::fromHex("0910");
    device->Expect(write);
    // Reset and abort use the pipes found by the transfers, 7 for endpoint 0x82 and 3 for 0x02,
    // again without asking.
    device->Expect(Call(0x222035, "07000000", 0));
    device->Expect(Call(0x22203D, "03000000", 0));

    char buffer[64];
    int actual = 0;
    ASSERT_TRUE(driver->BulkRead(0x82, buffer, 64, &actual));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray::fromHex("0102030405"));
    ASSERT_TRUE(driver->BulkRead(0x82, buffer, 64, &actual));
    EXPECT_EQ(actual, 1);
    EXPECT_TRUE(driver->BulkWrite(0x02, "\x09\x10", 2, &actual));
    // The written count is the number of bytes the call returned, here the two reply bytes.
    EXPECT_EQ(actual, 2);
    EXPECT_TRUE(driver->ResetPipe(0x82));
    EXPECT_TRUE(driver->AbortPipe(0x02));
}

TEST_F(VarnicUsbDriverMgrTest, AFifthEndpointFindsNoCacheEntryAndSendsPipeMinusOne)
{
    VarnicUsbDriver* driver = OpenOne();
    ASSERT_TRUE(driver);
    // Four different endpoints fill the four cache entries. The same number in the other direction
    // is an endpoint of its own: 0x81 and 0x01 each need an entry.
    const char* queries[] = {"01010200", "00010200", "01020200", "00020200"};
    const quint8 endpoints[] = {0x81, 0x01, 0x82, 0x02};
    for (int i = 0; i < 4; ++i) {
        // Puts the pipe number into the lowest byte: for i = 0 this is 01000000, pipe 1.
        const QByteArray pipe =
            QByteArray::fromHex("00000000").replace(0, 1, QByteArray(1, char(i + 1)));
        device->Expect(Call(0x222084, queries[i], 4, pipe.toHex().constData()));
        device->Expect(Call(0x222035, pipe.toHex().constData(), 0));
        EXPECT_TRUE(driver->ResetPipe(endpoints[i]));
    }
    // With the cache full no lookup is made for 0x83. The transfer still goes to the driver with
    // pipe -1, and its refusal is what makes the read fail.
    device->Expect(Call(0x22204E, "ffffffff", 8, "", false));
    char buffer[8];
    EXPECT_FALSE(driver->BulkRead(0x83, buffer, 8, nullptr));
}

TEST_F(VarnicUsbDriverMgrTest, AFailedLookupIsAskedAgainForTheNextEntry)
{
    VarnicUsbDriver* driver = OpenOne();
    ASSERT_TRUE(driver);
    // The lookup is repeated once for each of the four free entries, then the abort is sent with
    // pipe -1 and fails.
    for (int entry = 0; entry < 4; ++entry)
        device->Expect(Call(0x222084, "01020200", 4, "", false));
    device->Expect(Call(0x22203D, "ffffffff", 0, "", false));
    EXPECT_FALSE(driver->AbortPipe(0x82));

    // Nothing was cached: the next call asks again and keeps the answer.
    device->Expect(Call(0x222084, "01020200", 4, "02000000"));
    device->Expect(Call(0x22203D, "02000000", 0));
    // The second abort comes without a lookup, which shows that the first successful answer was
    // stored.
    device->Expect(Call(0x22203D, "02000000", 0));
    EXPECT_TRUE(driver->AbortPipe(0x82));
    EXPECT_TRUE(driver->AbortPipe(0x82));
}

TEST_F(VarnicUsbDriverMgrTest, TheSecondInterfaceWorksOnTheSecondHandleWithTheCache)
{
    VarnicUsbDriver* driver = OpenOne();
    ASSERT_TRUE(driver);
    // Fills the cache through the first handle, so that the read on the second interface can show
    // whether it needs a lookup of its own.
    device->Expect(Call(0x222084, "01020200", 4, "05000000", true, 1));
    device->Expect(Call(0x222035, "05000000", 0, "", true, 1));
    EXPECT_TRUE(driver->ResetPipe(0x82));

    UsbDriver* second = driver->SecondInterface();
    ASSERT_TRUE(second);
    EXPECT_NE(second, driver);
    EXPECT_EQ(driver->SecondInterface(), second);
    // Unlike the base driver, which returns itself, the second interface has no further one.
    EXPECT_EQ(second->SecondInterface(), nullptr);
    EXPECT_EQ(second->ProductId(), 0x0020);
    // Goes out on handle 2 with pipe 5 and no lookup before it.
    device->Expect(Call(0x22204E, "05000000", 4, "11223344", true, 2));
    char buffer[4];
    EXPECT_TRUE(second->BulkRead(0x82, buffer, 4, nullptr));

    manager.CloseDrivers(&handler, driver);
    // Closing the driver closes both handles, yet only one removal is reported: the second
    // interface is never announced as a device.
    EXPECT_EQ(device->OpenHandles(), 0);
    EXPECT_EQ(handler.Removed().size(), 1);
}

TEST_F(VarnicUsbDriverMgrTest, FrameNumberNeedsExactlyFourBytes)
{
    VarnicUsbDriver* driver = OpenOne();
    ASSERT_TRUE(driver);
    const struct {
        const char* reply;
        bool succeeds;
        // 34 12 00 00 reads as 0x1234. Three bytes are too few even if the call succeeds, and four
        // bytes don't count if it fails.
        int frame;
    } cases[] = {{"34120000", true, 0x1234}, {"341200", true, -1}, {"34120000", false, -1}};
    for (const auto& c : cases) {
        device->Expect(Call(0x222054, "", 4, c.reply, c.succeeds));
        EXPECT_EQ(driver->CurrentFrameNumber(), c.frame) << c.reply;
    }
}

TEST_F(VarnicUsbDriverMgrTest, TheDescriptorCopyCarriesTheRealProductId)
{
    device = AddDevice(0, 0x0945, 0x0002);
    // The board answers 21 00, so the driver goes by 0x21 from here on.
    device->Expect(Call(0x222059, "01020200ed00 0000 0000", 2, "2100"));
    manager.Enumerate(&handler);
    ASSERT_EQ(handler.events.size(), 1);
    auto* driver = static_cast<VarnicUsbDriver*>(handler.events[0].driver);

    // The descriptor is read from the device again and still says 2; the driver puts its own
    // product id into the copy before handing it out.
    device->Expect(DescriptorRead(Descriptor(0x0945, 0x0002)));
    quint8 copy[18] = {};
    ASSERT_TRUE(driver->GetDeviceDescriptor(copy));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(copy), 18), Descriptor(0x0945, 0x0021));

    device->Expect(DescriptorRead(QByteArray(), false));
    EXPECT_FALSE(driver->GetDeviceDescriptor(copy));
}

TEST_F(VarnicUsbDriverMgrTest, ClosingAndListingFollowTheSlotOrder)
{
    // The devices are added in the order 7, 2, 4 on purpose, so slot order can be told apart from
    // order of arrival.
    auto late = AddDevice(7, 0x0945, 0x0009);
    auto early = AddDevice(2, 0x0945, 0x0009);
    auto other = AddDevice(4, 0x0945, 0x0020);
    manager.Enumerate(&handler);
    ASSERT_EQ(handler.events.size(), 3);
    std::vector<UsbDriver*> drivers;
    manager.ListDrivers(drivers, 9);
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0], handler.events[0].driver); // slot 2 first
    // Slot 4 has another product and is filtered out, so the second match is the third event, from
    // slot 7.
    EXPECT_EQ(drivers[1], handler.events[2].driver);

    // A null driver releases all three devices, each with its own removal event.
    EXPECT_TRUE(manager.ReleaseDrivers(&handler, nullptr));
    EXPECT_EQ(handler.Removed().size(), 3);
    EXPECT_EQ(late->OpenHandles() + early->OpenHandles() + other->OpenHandles(), 0);
}
