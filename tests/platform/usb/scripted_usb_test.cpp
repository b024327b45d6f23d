// The scripted USB support itself: a wrong or unexpected exchange, and a script left over,
// must each fail the test with the bytes in view.
#include "tests/support/scripted_usb.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace Platform;
using TestSupport::ScriptedUsb;

namespace {

std::unique_ptr<IUsbDeviceHandle> OpenOnly(ScriptedUsb& usb)
{
    const std::vector<UsbDeviceInfo> devices = usb.Host().Devices();
    return devices.size() == 1 ? usb.Host().Open(devices[0].id) : nullptr;
}

bool SendOut(IUsbDeviceHandle& handle, quint8 request, QByteArray bytes)
{
    return handle.ControlTransfer(0x40, request, 0x7F92, 0, bytes.data(), bytes.size(), nullptr,
                                  1000);
}

} // namespace

TEST(ScriptedUsb, TheScriptedAnswerComesBackByteForByte)
{
    ScriptedUsb usb;
    auto device = usb.Plug(0x0945, 0x0020);
    device->ExpectControlIn(0xFE, 0, 0, 16,
                            QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0910"));
    device->ExpectBulkIn(0x81, QByteArray::fromHex("cafe"));
    auto handle = OpenOnly(usb);
    ASSERT_TRUE(handle);

    char answer[16];
    int actual = 0;
    ASSERT_TRUE(handle->ControlTransfer(0xC0, 0xFE, 0, 0, answer, 16, &actual, 1000));
    EXPECT_EQ(QByteArray(answer, actual), QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    char command[2] = {0x09, 0x10};
    EXPECT_TRUE(handle->BulkTransfer(0x01, command, 2, &actual, 0));
    EXPECT_EQ(actual, 2);
    ASSERT_TRUE(handle->BulkTransfer(0x81, answer, 16, &actual, 0));
    EXPECT_EQ(QByteArray(answer, actual), QByteArray::fromHex("cafe"));
    EXPECT_EQ(device->Remaining(), 0);
}

TEST(ScriptedUsb, AnyDeviationFailsTheTestWithBothByteStrings)
{
    ScriptedUsb usb;
    auto device = usb.Plug(0x0945, 0x0001);
    auto handle = OpenOnly(usb);
    ASSERT_TRUE(handle);

    device->ExpectControlOut(0xA0, 0x7F92, 0, QByteArray::fromHex("01"));
    EXPECT_NONFATAL_FAILURE(SendOut(*handle, 0xA0, QByteArray::fromHex("00")),
                            "expected: 01\n  actual:   00\n  first difference at byte 0");

    device->ExpectControlOut(0xA0, 0x7F92, 0, QByteArray::fromHex("01"));
    EXPECT_NONFATAL_FAILURE(SendOut(*handle, 0xA1, QByteArray::fromHex("01")),
                            "Expected control OUT type 0x40 request 0xa0 value 0x7f92 index "
                            "0x0000 length 1\n but got control OUT type 0x40 request 0xa1");

    EXPECT_NONFATAL_FAILURE(SendOut(*handle, 0xA0, QByteArray::fromHex("0102")),
                            "Unexpected control OUT type 0x40 request 0xa0 value 0x7f92 index "
                            "0x0000 length 2 carrying 01 02: nothing more is scripted");
}

TEST(ScriptedUsb, AScriptLeftOverFailsTheTestAtTheEnd)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedUsb usb;
            usb.Plug(0x2457, 0x1002)->ExpectBulkOut(0x02, QByteArray::fromHex("02"));
        },
        "USB device 0x2457:0x1002 never saw the expected bulk OUT 0x02 length 1");
}

TEST(ScriptedUsb, TheScriptedHostIsInstalledOnlyWhileItLives)
{
    const std::shared_ptr<IUsbHost> before = UsbHost();
    {
        ScriptedUsb usb;
        usb.Plug(0x8866, 0x0001);
        EXPECT_EQ(UsbHost()->Devices().size(), 1u);
    }
    EXPECT_EQ(UsbHost(), before);
}

TEST(ScriptedDeviceObjects, ControlCodesAreCheckedInOrderWithTheirBytes)
{
    TestSupport::ScriptedDeviceObjects objects;
    auto object = objects.Add(QStringLiteral("\\\\.\\qzusb-0"));
    TestSupport::ScriptedIoControl call;
    call.code = 0x222084;
    call.input = QByteArray::fromHex("01020200");
    call.outputLength = 4;
    call.reply = QByteArray::fromHex("05000000");
    object->Expect(call);
    object->Expect(call);

    auto handle = DeviceObjects()->Open(QStringLiteral("\\\\.\\qzusb-0"));
    ASSERT_TRUE(handle);
    EXPECT_EQ(object->OpenHandles(), 1);
    const quint8 good[4] = {1, 2, 2, 0};
    quint8 pipe[4] = {};
    int returned = 0;
    EXPECT_TRUE(handle->IoControl(0x222084, good, 4, pipe, 4, &returned));
    EXPECT_EQ(returned, 4);
    EXPECT_EQ(pipe[0], 5);

    const quint8 wrong[4] = {0, 2, 2, 0};
    EXPECT_NONFATAL_FAILURE(handle->IoControl(0x222084, wrong, 4, pipe, 4, &returned),
                            "expected: 01 02 02 00\n  actual:   00 02 02 00");
    handle.reset();
    EXPECT_EQ(object->OpenHandles(), 0);
    EXPECT_FALSE(DeviceObjects()->Open(QStringLiteral("\\\\.\\qzusb-1")));
}
