// The command set: wire bytes and waits of each operation, what it takes from the response,
// and the limits it checks before sending; the sample stream through the driver.
#include "tests/support/log_capture.h"
#include "tests/transports/ble/ble_driver_fixture.h"

#include <functional>

namespace {

using namespace BleDriverTesting;
using TestSupport::LogCapture;

struct CommandCase {
    const char* what;
    std::function<bool(VarnicBLEDriver&)> call;
    int channelCode;
    QByteArray wire;
    // Whether the device answers, and with which error and data.
    bool answered;
    int error;
    QByteArray data;
    bool result;
};

TEST_F(BleDriverTest, CommandsOnTheWire)
{
    ConnectLarge();
    std::uint8_t sample[2] = {};
    int answer57 = -1;
    const std::uint16_t startValues[2] = {1, 0x0302};
    const std::uint8_t nvr[3] = {1, 2, 3};
    const CommandCase cases[] = {
        {"no-op",
         [](VarnicBLEDriver& d) { return d.SendNoOp(); },
         0,
         Bytes({0}),
         false,
         0,
         {},
         true},
        {"sample period",
         [](VarnicBLEDriver& d) { return d.SetSamplePeriod(1, 100000, 2, true); },
         2,
         Bytes({1, 0xA0, 0x86, 0x01, 0x00, 2, 1}),
         false,
         0,
         {},
         true},
        {"sample size",
         [](VarnicBLEDriver& d) { return d.SetSampleSize(0, 2); },
         1,
         Bytes({2, 2, 0}),
         false,
         0,
         {},
         true},
        {"write name",
         [](VarnicBLEDriver& d) { return d.SetDeviceName(QStringLiteral("Probe")); },
         0,
         Bytes({3, 'P', 'r', 'o', 'b', 'e'}),
         true,
         0,
         {},
         true},
        {"write name refused",
         [](VarnicBLEDriver& d) { return d.SetDeviceName(QStringLiteral("P")); },
         0,
         Bytes({3, 'P'}),
         true,
         4,
         {},
         false},
        {"read one sample", [&](VarnicBLEDriver& d) { return d.ReadOneSample(3, sample, 2); }, 4,
         Bytes({5, 2}), true, 0, Bytes({0x34, 0x12}), true},
        {"read one sample short", [&](VarnicBLEDriver& d) { return d.ReadOneSample(3, sample, 2); },
         4, Bytes({5, 2}), true, 0, Bytes({0x34}), false},
        {"start sampling",
         [&](VarnicBLEDriver& d) { return d.StartSampling(startValues, 2); },
         0,
         Bytes({6, 1, 0, 2, 3}),
         false,
         0,
         {},
         true},
        {"stop sampling",
         [](VarnicBLEDriver& d) { return d.StopSampling(); },
         0,
         Bytes({7}),
         false,
         0,
         {},
         true},
        {"sensor id",
         [](VarnicBLEDriver& d) { return d.RequestSensorId(2); },
         3,
         Bytes({8}),
         false,
         0,
         {},
         true},
        {"firmware upgrade",
         [](VarnicBLEDriver& d) { return d.DoFirmwareUpgrade(0x12345); },
         0,
         Bytes({16, 0x45, 0x23, 0x01, 0}),
         false,
         0,
         {},
         true},
        {"disconnect request",
         [](VarnicBLEDriver& d) { return d.SendDisconnectRequest(); },
         0,
         Bytes({17}),
         false,
         0,
         {},
         true},
        {"18",
         [](VarnicBLEDriver& d) { return d.SendCommand18(); },
         0,
         Bytes({18}),
         false,
         0,
         {},
         true},
        {"detect spi", [](VarnicBLEDriver& d) { return d.DetectSpiSensor(); }, 0, Bytes({19}), true,
         0, Bytes({1}), true},
        {"detect spi absent", [](VarnicBLEDriver& d) { return d.DetectSpiSensor(); }, 0,
         Bytes({19}), true, 0, Bytes({0}), false},
        {"20",
         [](VarnicBLEDriver& d) { return d.SendCommand20(0x0304); },
         0,
         Bytes({20, 4, 3}),
         false,
         0,
         {},
         true},
        {"22 with byte",
         [](VarnicBLEDriver& d) { return d.SendCommand22(true); },
         0,
         Bytes({22, 1}),
         false,
         0,
         {},
         true},
        {"22",
         [](VarnicBLEDriver& d) { return d.SendCommand22(false); },
         0,
         Bytes({22}),
         false,
         0,
         {},
         true},
        {"24",
         [](VarnicBLEDriver& d) { return d.SendCommand24(); },
         0,
         Bytes({24}),
         false,
         0,
         {},
         true},
        {"write nvr",
         [&](VarnicBLEDriver& d) { return d.WriteNvr(0x21, nvr, 3); },
         0,
         Bytes({36, 0x21, 1, 2, 3}),
         true,
         0,
         {},
         true},
        {"delete nvr",
         [](VarnicBLEDriver& d) { return d.DeleteNvr(5); },
         0,
         Bytes({38, 5}),
         true,
         0,
         {},
         true},
        {"set range",
         [](VarnicBLEDriver& d) { return d.SetRange(0, 3); },
         1,
         Bytes({40, 0, 0, 3}),
         true,
         0,
         {},
         true},
        {"set range error",
         [](VarnicBLEDriver& d) { return d.SetRange(0, 3); },
         1,
         Bytes({40, 0, 0, 3}),
         true,
         5,
         {},
         false},
        {"trigger mode",
         [](VarnicBLEDriver& d) { return d.SetTriggerMode(1, 2, 500, 10, 20); },
         2,
         Bytes({41, 2, 0, 0xF4, 1, 10, 0, 20, 0}),
         false,
         0,
         {},
         true},
        {"accessory port", [](VarnicBLEDriver& d) { return d.SetAccessoryPort(2) == 7; }, 0,
         Bytes({43, 2}), true, 0, Bytes({7}), true},
        {"accessory port without data",
         [](VarnicBLEDriver& d) { return d.SetAccessoryPort(2) == -1; },
         0,
         Bytes({43, 2}),
         true,
         0,
         {},
         true},
        {"flash calibration",
         [](VarnicBLEDriver& d) { return d.LoadFlashCalibration(3, 9); },
         3,
         Bytes({44, 9, 0}),
         true,
         0,
         {},
         true},
        {"raw data",
         [](VarnicBLEDriver& d) { return d.EnableRawData(0, 0x0102); },
         1,
         Bytes({45, 2, 1}),
         true,
         0,
         {},
         true},
        {"54 pair",
         [](VarnicBLEDriver& d) { return d.SendCommand54(1, 2); },
         0,
         Bytes({54, 1, 2}),
         false,
         0,
         {},
         true},
        {"54 fourteen",
         [](VarnicBLEDriver& d) { return d.SendCommand54(); },
         0,
         Bytes({54, 14}),
         false,
         0,
         {},
         true},
        {"56",
         [](VarnicBLEDriver& d) { return d.SendCommand56(0, 2); },
         1,
         Bytes({56, 2}),
         true,
         0,
         {},
         true},
        {"57", [&](VarnicBLEDriver& d) { return d.SendCommand57(1, answer57); }, 0, Bytes({57, 1}),
         true, 0, Bytes({9}), true},
        {"compression",
         [](VarnicBLEDriver& d) { return d.SetCompression(1, true, 3); },
         2,
         Bytes({58, 1, 3}),
         true,
         0,
         {},
         true},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        QList<ScriptedBleDevice::Notification> replies;
        if (c.answered)
            replies.append(Response(std::uint8_t(c.wire[0]), c.error, c.data, c.channelCode));
        device->ExpectWrite(Id(c.channelCode, 2), c.wire, replies);
        EXPECT_EQ(c.call(*driver), c.result);
        device->WaitDelivered();
        EXPECT_EQ(device->Remaining(), 0);
    }
    EXPECT_EQ(sample[0], 0x34);
    EXPECT_EQ(sample[1], 0x12);
    EXPECT_EQ(answer57, 9);
    EXPECT_TRUE(driver->Channel(1)->Decoder().Compressed());
    EXPECT_EQ(driver->Channel(1)->Decoder().Shift(), 3);
}

TEST_F(BleDriverTest, LongNameIsCutToTwelveCharacters)
{
    ConnectLarge();
    LogCapture log;
    device->ExpectWrite(Id(0, 2), Bytes({3}) + QStringLiteral("Grün Sensor ").toUtf8(),
                        {Response(3, 0)});
    EXPECT_TRUE(driver->SetDeviceName(QStringLiteral("Grün Sensor X")));
    EXPECT_TRUE(log.Has(QStringLiteral("Device name truncated to 12 characters")));
}

TEST_F(BleDriverTest, ReadNvrChecksTheCountBeforeSending)
{
    ConnectLarge();
    LogCapture log;
    std::uint8_t buffer[32] = {};
    int read = -1;
    EXPECT_FALSE(driver->ReadNvr(1, buffer, 0, read));
    EXPECT_FALSE(driver->ReadNvr(1, buffer, 17, read));
    EXPECT_TRUE(log.Has(QStringLiteral("Invalid count 0 while reading NVR")));
    EXPECT_TRUE(log.Has(QStringLiteral("Invalid count 17 while reading NVR")));
    EXPECT_FALSE(driver->WriteNvr(1, buffer, 17));
    EXPECT_TRUE(device->Writes(Id(0, 2)).size() == 2); // only the packet-size pair

    device->ExpectWrite(Id(0, 2), Bytes({37, 1, 4}), {Response(37, 0, Bytes({9, 8}))});
    EXPECT_TRUE(driver->ReadNvr(1, buffer, 4, read));
    EXPECT_EQ(read, 2);
    EXPECT_EQ(buffer[1], 8);
}

TEST_F(BleDriverTest, FirmwareVersionAnswers)
{
    ConnectLarge();
    int major = -1, minor = -1;
    QString text;
    device->ExpectWrite(Id(0, 2), Bytes({21}), {Response(21, 0, Bytes({3}))});
    EXPECT_FALSE(driver->GetFirmwareVersion(major, minor, text));

    device->ExpectWrite(Id(0, 2), Bytes({21}),
                        {Response(21, 0, Bytes({2, 7, 'v', '2', '.', '7', 0, 'x'}))});
    ASSERT_TRUE(driver->GetFirmwareVersion(major, minor, text));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(text, QStringLiteral("v2.7"));

    // Without its zero byte the text ends where the data ends.
    device->ExpectWrite(Id(0, 2), Bytes({21}), {Response(21, 0, Bytes({1, 0, 'a', 'b'}))});
    ASSERT_TRUE(driver->GetFirmwareVersion(major, minor, text));
    EXPECT_EQ(text, QStringLiteral("ab"));
}

TEST_F(BleDriverTest, CommandFiftyNineAnswersFromTheHeldResponse)
{
    ConnectLarge();
    int answer = 0;
    device->ExpectWrite(Id(0, 2), Bytes({57, 0}), {Response(57, 0, Bytes({0x42}))});
    ASSERT_TRUE(driver->SendCommand57(0, answer));
    device->ExpectWrite(Id(0, 2), Bytes({59, 20}));
    EXPECT_EQ(driver->SendCommand59(), 0x42);
}

TEST_F(BleDriverTest, CompressionShiftAboveThirtyOneIsRefused)
{
    ConnectLarge();
    EXPECT_FALSE(driver->SetCompression(0, true, 32));
    EXPECT_FALSE(driver->SetCompression(0, true, -1));
    EXPECT_FALSE(driver->Channel(0)->Decoder().Compressed());
}

TEST_F(BleDriverTest, GetDeviceNameAndConnectionInfo)
{
    ConnectLarge();
    device->ExpectWrite(Id(0, 2), Bytes({4, 0}), {Response(4, 0, QByteArray("Blau 1"))});
    EXPECT_EQ(driver->GetDeviceName(0), QStringLiteral("Blau 1"));
    device->ExpectWrite(Id(0, 2), Bytes({4, 0}), {Response(4, 2)});
    EXPECT_EQ(driver->GetDeviceName(0), QString());

    VarnicBLEDriver::ConnectionInfoRecord info;
    device->ExpectWrite(Id(0, 2), Bytes({39}), {Response(39, 0, Bytes({1, 0x10, 0x20, 0x30}))});
    ASSERT_TRUE(driver->GetConnectionInfo(info));
    EXPECT_TRUE(info.connected);
    EXPECT_EQ(info.uniqueId, 0x302010u);
    EXPECT_FALSE(info.longForm);
    EXPECT_EQ(info.sendPacketSize, 20);
    device->ExpectWrite(Id(0, 2), Bytes({39}), {Response(39, 0, Bytes({1, 2, 3}))});
    EXPECT_FALSE(driver->GetConnectionInfo(info));
}

TEST_F(BleDriverTest, SamplePacketsAreAcknowledgedOnTheChannel)
{
    ConnectLarge();
    device->AllowWrites(Id(1, 5));
    for (int s = 0; s < 8; ++s)
        device->Inject(Id(1, 4), Bytes({s, 0x10 + s, 0}));
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_EQ(device->Writes(Id(1, 5)), QList<QByteArray>{Bytes({0, 0, 0, 0, 7})});
    EXPECT_EQ(driver->AvailableBytes(0), 16);
    std::uint8_t buffer[16] = {};
    int count = 0;
    driver->ReadChannelData(0, buffer, 7, 2, count);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(buffer[2], 0x11);
    driver->ReadChannelData(4, buffer, 16, 2, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(driver->AvailableBytes(4), 0);
}

TEST_F(BleDriverTest, TriggeredCaptureWaitsForBurstEnd)
{
    ConnectLarge();
    device->ExpectWrite(Id(2, 2), Bytes({41, 1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(driver->SetTriggerMode(1, 1, 0, 0, 0));
    device->Inject(Id(2, 4), Bytes({0, 1, 2}));
    device->Inject(Id(2, 3), Bytes({134, 0x78, 0x56, 0x34, 0x12}));
    device->Inject(Id(2, 4), Bytes({1, 3, 4}));
    ASSERT_TRUE(device->WaitDelivered());
    std::uint8_t buffer[8] = {};
    int count = -1;
    driver->ReadChannelData(1, buffer, 8, 2, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(driver->Channel(1)->BurstTimestamp(), 0x12345678);
    device->Inject(Id(2, 3), Bytes({135}));
    ASSERT_TRUE(device->WaitDelivered());
    driver->ReadChannelData(1, buffer, 8, 2, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(buffer[0], 3);
}

TEST_F(BleDriverTest, StartSamplingResetsEveryStream)
{
    ConnectLarge();
    device->Inject(Id(1, 4), Bytes({0, 1, 2}));
    device->Inject(Id(1, 4), Bytes({1, 3, 4}));
    ASSERT_TRUE(device->WaitDelivered());
    device->ExpectWrite(Id(0, 2), Bytes({6}));
    ASSERT_TRUE(driver->StartSampling(nullptr, 0));
    EXPECT_EQ(driver->AvailableBytes(0), 0);
    EXPECT_EQ(driver->Channel(0)->LastProcessed(), 31);
}

} // namespace
