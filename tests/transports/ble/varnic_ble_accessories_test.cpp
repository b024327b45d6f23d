// The sensor-bus tunnel, the accessory serial port and the accessories behind it, byte for
// byte, with the replies that are too short to read from.
#include "tests/support/log_capture.h"
#include "tests/transports/ble/ble_driver_fixture.h"
#include "transports/ble/accessory_protocol.h"

#include <cstring>

namespace AccessoryTests {

using namespace BleDriverTesting;
using TestSupport::LogCapture;

const std::uint32_t kCommand = Id(0, SensorProtocol::CommandChar);

QByteArray Range(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

QByteArray Serial(int operation, const QByteArray& data = QByteArray())
{
    return Bytes({53, operation}) + data;
}

QByteArray FloatBytes(float value)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The ODO probe's request written, then its reply read.
void ExpectOdo(ScriptedBleDevice& device, const QByteArray& request, const QByteArray& reply)
{
    device.ExpectWrite(kCommand, Serial(0, request), {Response(53, 0)});
    device.ExpectWrite(kCommand, Serial(1, Bytes({32})), {Response(53, 0, reply)});
}

TEST_F(BleDriverTest, SensorBusWriteOf40BytesIsThreeExchanges)
{
    ConnectLarge();
    const QByteArray data = Range(1, 40);
    const std::uint32_t channel = Id(2, SensorProtocol::CommandChar);
    device->ExpectWrite(channel, Bytes({15, 0}) + data.mid(0, 16), {Response(15, 0, {}, 2)});
    device->ExpectWrite(channel, Bytes({15, 0}) + data.mid(16, 16), {Response(15, 0, {}, 2)});
    device->ExpectWrite(channel, Bytes({15, 0}) + data.mid(32, 8), {Response(15, 0, {}, 2)});
    EXPECT_TRUE(driver->XferPelmorSpiData(
        1, reinterpret_cast<const std::uint8_t*>(data.constData()), 40, nullptr, 0));
}

TEST_F(BleDriverTest, SensorBusReadOf40AfterAWriteOf2)
{
    ConnectLarge();
    const QByteArray answer = Range(100, 40);
    const std::uint32_t channel = Id(1, SensorProtocol::CommandChar);
    device->ExpectWrite(channel, Bytes({15, 16, 0xA1, 0xA2}),
                        {Response(15, 0, answer.mid(0, 16), 1)});
    device->ExpectWrite(channel, Bytes({15, 16}), {Response(15, 0, answer.mid(16, 16), 1)});
    device->ExpectWrite(channel, Bytes({15, 8}), {Response(15, 0, answer.mid(32, 8), 1)});
    const std::uint8_t write[2] = {0xA1, 0xA2};
    std::uint8_t read[41] = {};
    read[40] = 0xEE;
    ASSERT_TRUE(driver->XferPelmorSpiData(0, write, 2, read, 40));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read), 40), answer);
    EXPECT_EQ(read[40], 0xEE);
}

TEST_F(BleDriverTest, SensorBusCountsAreCheckedBeforeSending)
{
    ConnectLarge();
    LogCapture log;
    std::uint8_t bytes[20] = {};
    std::uint8_t read[17] = {};
    EXPECT_FALSE(driver->XferPelmorSpiData(0, bytes, 20, read, 4));
    EXPECT_TRUE(log.Has(QStringLiteral("XferPelmorSpiData: Write count 20 is too long")));
    EXPECT_FALSE(driver->XferSinglePelmorSpiData(0, bytes, 4, read, 17));
    EXPECT_TRUE(log.Has(QStringLiteral("XferSinglePelmorSpiData: Rd/Wr count 4/17 is incorrect")));
}

TEST_F(BleDriverTest, SensorBusFailureEndsTheTransfer)
{
    ConnectLarge();
    LogCapture log;
    const QByteArray data = Range(1, 40);
    const std::uint32_t channel = Id(1, SensorProtocol::CommandChar);
    device->ExpectWrite(channel, Bytes({15, 0}) + data.mid(0, 16), {Response(15, 0, {}, 1)});
    device->ExpectWrite(channel, Bytes({15, 0}) + data.mid(16, 16), {Response(15, 3, {}, 1)});
    EXPECT_FALSE(driver->XferPelmorSpiData(
        0, reinterpret_cast<const std::uint8_t*>(data.constData()), 40, nullptr, 0));
    EXPECT_TRUE(log.Has(QStringLiteral("Error 3 reading Pelmor SPI data")));
}

TEST_F(BleDriverTest, Co2CommandsAreTheModulesNineBytes)
{
    ConnectLarge();
    device->ExpectWrite(kCommand, Serial(0, Bytes({0xFF, 0x01, 0x87, 0, 0, 0, 0, 0, 0x78})),
                        {Response(53, 0)});
    EXPECT_TRUE(driver->Co2CalibrateZero());
    device->ExpectWrite(kCommand, Serial(0, Bytes({0xFF, 0x01, 0x88, 0x07, 0xD0, 0, 0, 0, 0xA0})),
                        {Response(53, 0)});
    EXPECT_TRUE(driver->Co2CalibrateSpan(2000));
}

TEST_F(BleDriverTest, Co2VersionNeedsExactlyNineBytesOfDigits)
{
    ConnectLarge();
    const QByteArray versionRequest = Bytes({0xFF, 0x01, 0xA0, 0, 0, 0, 0, 0, 0x5F});
    auto script = [&](const QByteArray& reply) {
        device->ExpectWrite(kCommand, Serial(3), {Response(53, 0)});
        device->ExpectWrite(kCommand, Serial(2), {Response(53, 0)});
        device->ExpectWrite(kCommand, Serial(0, versionRequest), {Response(53, 0)});
        device->ExpectWrite(kCommand, Serial(1, Bytes({64})), {Response(53, 0, reply)});
    };
    std::uint32_t version = 7;
    script(Bytes({0xFF, 0xA0, '0', '1', '2', '3', 0, 0, 0x11}));
    ASSERT_TRUE(driver->Co2ReadFirmwareVersion(version));
    EXPECT_EQ(version, 70123u);

    script(Bytes({0xFF, 0xA0, '0', '1', '2', '3', 0, 0}));
    EXPECT_FALSE(driver->Co2ReadFirmwareVersion(version));
    script(Bytes({0xFF, 0xA0, '0', 'x', '2', '3', 0, 0, 0x11}));
    EXPECT_FALSE(driver->Co2ReadFirmwareVersion(version));
    EXPECT_EQ(version, 70123u);
}

TEST_F(BleDriverTest, AccessorySerialOperationsOnTheWire)
{
    ConnectLarge();
    EXPECT_FALSE(driver->SetAccessoryBaud(19200));
    device->ExpectWrite(kCommand, Serial(3), {Response(53, 0)});
    EXPECT_TRUE(driver->SetAccessoryBaud(9600));
    device->ExpectWrite(kCommand, Serial(4), {Response(53, 0)});
    EXPECT_TRUE(driver->SetAccessoryBaud(115200));
    device->ExpectWrite(kCommand, Serial(5), {Response(53, 0)});
    EXPECT_TRUE(driver->AccessorySerialOp5());
    device->ExpectWrite(kCommand, Serial(8, Bytes({0x34, 0x12})), {Response(53, 0)});
    EXPECT_TRUE(driver->AccessorySerialOp8(0x1234));
    EXPECT_TRUE(driver->WriteAccessoryData(nullptr, 0));

    const QByteArray ram = Range(1, 20);
    device->ExpectWrite(kCommand, Serial(7, ram.mid(0, 16)), {Response(53, 0)});
    device->ExpectWrite(kCommand, Serial(7, ram.mid(16)), {Response(53, 2)});
    LogCapture log;
    EXPECT_FALSE(driver->WriteCo2Ram(reinterpret_cast<const std::uint8_t*>(ram.constData()), 20));
    EXPECT_TRUE(log.Has(QStringLiteral("CO2WriteRam transfer failed")));

    device->ExpectWrite(kCommand, Serial(1, Bytes({4})), {Response(53, 0, Range(1, 10))});
    std::uint8_t reply[5] = {0, 0, 0, 0, 0xEE};
    int count = -1;
    ASSERT_TRUE(driver->ReadAccessoryReply(reply, 4, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reply), 4), Range(1, 4));
    EXPECT_EQ(reply[4], 0xEE);
}

TEST_F(BleDriverTest, OdoRequestsAndTheirFields)
{
    ConnectLarge();
    ExpectOdo(*device, Bytes({0x01, 0x03, 0x07, 0x00, 0x00, 0x02, 0xC5, 0x7F}),
              Bytes({1, 3, 4, 0x01, 0x02, 0x80, 0x04, 0, 0}));
    ExpectOdo(*device, Bytes({0x01, 0x03, 0x09, 0x00, 0x00, 0x07, 0x07, 0x94}),
              Bytes({1, 3, 14, 0}) + QByteArray("OD123456") + QByteArray(6, '\0'));
    int first = 0;
    int second = 0;
    QString serial;
    ASSERT_TRUE(driver->OdoGetVersions(first, second, serial));
    EXPECT_EQ(first, 0x0102);
    EXPECT_EQ(second, 0x8004);
    EXPECT_EQ(serial, QStringLiteral("OD123456"));

    ExpectOdo(*device, Bytes({0x01, 0x03, 0x26, 0x00, 0x00, 0x04, 0x4F, 0x41}),
              Bytes({1, 3, 8}) + FloatBytes(21.5f) + FloatBytes(8.25f) + Bytes({0, 0}));
    double a = 0;
    double b = 0;
    ASSERT_TRUE(driver->OdoGetOneSample(a, b));
    EXPECT_EQ(a, 8.25);
    EXPECT_EQ(b, 21.5);

    ExpectOdo(*device, Bytes({0x01, 0x03, 0x11, 0x00, 0x00, 0x04, 0x41, 0x35}),
              Bytes({1, 3, 8}) + FloatBytes(1.5f) + FloatBytes(-2.0f) + Bytes({0, 0}));
    ASSERT_TRUE(driver->OdoGetUserCal(a, b));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -2.0);
}

TEST_F(BleDriverTest, ShortOdoRepliesFailInsteadOfReadingZeros)
{
    ConnectLarge();
    struct Case {
        QByteArray request;
        QByteArray reply;
        std::function<bool(VarnicBLEDriver&)> call;
        QString failure;
    };
    const QByteArray sampleRequest = Bytes({0x01, 0x03, 0x26, 0x00, 0x00, 0x04, 0x4F, 0x41});
    const QByteArray calRequest = Bytes({0x01, 0x03, 0x11, 0x00, 0x00, 0x04, 0x41, 0x35});
    const QByteArray versionsRequest = Bytes({0x01, 0x03, 0x07, 0x00, 0x00, 0x02, 0xC5, 0x7F});
    double a = 3.0;
    double b = 4.0;
    int first = 5;
    int second = 6;
    QString serial = QStringLiteral("kept");
    const Case cases[] = {
        {sampleRequest, Bytes({1, 3, 8, 0, 0, 0x80, 0x3F, 0, 0, 0}),
         [&](VarnicBLEDriver& d) { return d.OdoGetOneSample(a, b); },
         QStringLiteral("Failed to read 'Get One Sample' response from ODO probe")},
        {calRequest, QByteArray(), [&](VarnicBLEDriver& d) { return d.OdoGetUserCal(a, b); },
         QStringLiteral("Failed to read 'Get User Cal' response from ODO probe")},
        {versionsRequest, Bytes({1, 3, 4, 0, 1, 0}),
         [&](VarnicBLEDriver& d) { return d.OdoGetVersions(first, second, serial); },
         QStringLiteral("Failed to read 'Get Versions' response from ODO probe")},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ExpectOdo(*device, c.request, c.reply);
        EXPECT_FALSE(c.call(*driver)) << c.failure.toStdString();
        EXPECT_TRUE(log.Has(c.failure)) << c.failure.toStdString();
    }
    EXPECT_EQ(a, 3.0);
    EXPECT_EQ(b, 4.0);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 6);
    EXPECT_EQ(serial, QStringLiteral("kept"));

    LogCapture log;
    device->ExpectWrite(kCommand, Serial(0, sampleRequest), {Response(53, 0)});
    device->ExpectWrite(kCommand, Serial(1, Bytes({32})), {Response(53, 1)});
    EXPECT_FALSE(driver->OdoGetOneSample(a, b));
    EXPECT_TRUE(log.Has(QStringLiteral("Failed to read 'Get One Sample' response from ODO probe")));
    device->ExpectWrite(kCommand, Serial(0, sampleRequest), {Response(53, 1)});
    EXPECT_FALSE(driver->OdoGetOneSample(a, b));
    EXPECT_TRUE(log.Has(QStringLiteral("Failed to send 'Get One Sample' cmd to ODO probe")));
}

TEST_F(BleDriverTest, DeviceControlForms)
{
    ConnectLarge();
    device->ExpectWrite(kCommand, Bytes({55, 10, 1}), {Response(55, 0)});
    EXPECT_TRUE(driver->SetControl(10, 1));
    device->ExpectWrite(kCommand, Bytes({55, 2, 0x34, 0x12}), {Response(55, 0)});
    EXPECT_TRUE(driver->SetControl2(0x1234));
    device->ExpectWrite(kCommand, Bytes({55, 1}), {Response(55, 0, Bytes({0x10, 0x27}))});
    EXPECT_EQ(driver->GetControl1(), 10000);
    device->ExpectWrite(kCommand, Bytes({55, 1}), {Response(55, 0, Bytes({1, 2, 3}))});
    EXPECT_EQ(driver->GetControl1(), 0);
    device->ExpectWrite(kCommand, Bytes({55, 1}), {Response(55, 5)});
    EXPECT_EQ(driver->GetControl1(), -1);
    device->ExpectWrite(kCommand, Bytes({55, 1, 0}), {Response(55, 0, Bytes({0x02, 0x01}))});
    EXPECT_EQ(driver->GetControl1Long(), 0x0102);
    device->ExpectWrite(kCommand, Bytes({55, 1}), {Response(55, 0, Bytes({0xE2, 0x04}))});
    EXPECT_DOUBLE_EQ(driver->GetControl1Scaled(), 12.5);
}

TEST(AccessoryProtocolTest, SpanChecksumWrapsModulo256)
{
    EXPECT_EQ(AccessoryProtocol::Co2CalibrateSpanCommand(0x0000).at(8), char(0x77));
    EXPECT_EQ(AccessoryProtocol::Co2CalibrateSpanCommand(0xFFFF).at(8), char(0x79));
}

} // namespace AccessoryTests
