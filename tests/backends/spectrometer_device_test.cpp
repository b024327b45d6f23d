// The spectrometer command layer byte for byte against scripted devices: attach per protocol,
// integration time, serial numbers, spectra, outputs, the further vendor requests, and what
// short, failed or missing answers do.
#include "backends/spectrometer_device.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_usb.h"
#include "tests/support/spectrometer/tunnelled_driver.h"
#include "transports/win_usb_driver.h"

#include <gtest/gtest.h>

using namespace SpectrometerWire;
using Platform::UsbSpeed;
using TestSupport::LogCapture;
using TestSupport::ScriptedUsb;
using TestSupport::ScriptedUsbDevice;
using TestSupport::ScriptedUsbExchange;

namespace {

constexpr quint16 OceanOptics = 0x2457;
constexpr quint16 Varnic = 0x0945;
constexpr quint16 BrolightVendor = 0x8866;

// The status answer is 16 bytes: pixel count in bytes 0 and 1, integration time in microseconds in
// bytes 2 to 5, both low byte first, and the high-speed flag in byte 14. The other bytes stay
// zero.
QByteArray StandardStatus(int pixels, quint32 microseconds, bool highSpeed)
{
    QByteArray status(16, '\0');
    status[0] = char(pixels & 0xFF);
    status[1] = char(pixels >> 8);
    for (int i = 0; i < 4; ++i)
        status[2 + i] = char((microseconds >> (8 * i)) & 0xFF);
    status[14] = char(highSpeed ? 1 : 0);
    return status;
}

// Frames a payload with the same BuildPacket that the wire layer offers, then cuts the buffer to
// the length it returns. A negative return becomes an empty array.
QByteArray PacketBytes(quint8 code, const QByteArray& payload)
{
    QByteArray out(PacketCapacity, '\0');
    const int n = BuildPacket(code, reinterpret_cast<const quint8*>(payload.constData()),
                              payload.size(), reinterpret_cast<quint8*>(out.data()), out.size());
    out.truncate(std::max(n, 0));
    return out;
}

// Little-endian words of a ramp: pixel i holds (i * step) modulo modulus.
QByteArray Ramp(int pixels, int step, int modulus)
{
    QByteArray bytes(2 * pixels, '\0');
    for (int i = 0; i < pixels; ++i) {
        const int word = (i * step) % modulus;
        bytes[2 * i] = char(word & 0xFF);
        bytes[2 * i + 1] = char(word >> 8);
    }
    return bytes;
}

// The length is what the read has to ask for, the reply what the device hands back. They are
// separate so that a test can script an answer shorter than the request.
ScriptedUsbExchange BulkIn(quint8 endpoint, int length, const QByteArray& reply)
{
    ScriptedUsbExchange exchange;
    exchange.control = false;
    exchange.endpoint = endpoint;
    exchange.length = length;
    exchange.reply = reply;
    return exchange;
}

// Scripts a write whose bytes are still named, so the test shows which command was being sent when
// the pipe failed.
ScriptedUsbExchange FailingBulkOut(quint8 endpoint, const QByteArray& sent)
{
    ScriptedUsbExchange exchange;
    exchange.control = false;
    exchange.endpoint = endpoint;
    exchange.sent = sent;
    exchange.succeeds = false;
    return exchange;
}

// Tests script the exchanges on the device first and then call the spectrometer, which must
// produce them. Members are destroyed in reverse order, so the spectrometer goes before the
// manager and the bus that its driver came from; keep it declared last.
class SpectrometerDeviceTest : public ::testing::Test {
protected:
    // Plugs the device in before enumerating, since the manager can only list what was there. The
    // -1 lists drivers of every product, and anything but exactly one driver gives null, which
    // callers have to check.
    UsbDriver* Open(quint16 vendor, quint16 product, UsbSpeed speed = UsbSpeed::High)
    {
        device = usb.Plug(vendor, product, speed);
        manager.Enumerate(nullptr);
        std::vector<UsbDriver*> drivers;
        manager.ListDrivers(drivers, -1);
        return drivers.size() == 1 ? drivers[0] : nullptr;
    }

    // Opens the model and attaches with its attach exchange scripted.
    void Attach(quint16 vendor, quint16 product, bool highSpeed = true)
    {
        UsbDriver* driver = Open(vendor, product);
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_NE(driver, nullptr);
        const SpectrometerModel* model = FindModel(product);
        ASSERT_NE(model, nullptr);
        // The packet protocol falls to the default branch: its attach sends nothing, so nothing is
        // scripted.
        switch (ProtocolOf(product)) {
        case SpectrometerProtocol::VendorRequests:
            device->ExpectControlIn(0xFE, 0, 0, 16, StandardStatus(3694, 50000, highSpeed));
            device->ExpectControlOut(1, 0, 0, QByteArray());
            break;
        case SpectrometerProtocol::OceanOpticsBulk:
            device->ExpectBulkOut(model->commandPipe, QByteArray::fromHex("fe"));
            device->Expect(BulkIn(model->responsePipe, 16,
                                  StandardStatus(model->pixelCount, 50000, highSpeed)));
            device->ExpectBulkOut(model->commandPipe, QByteArray::fromHex("01"));
            break;
        default:
            break;
        }
        ASSERT_TRUE(spectrometer.Attach(driver));
        // An exchange left over would mean that Attach skipped the status or the initialize
        // command.
        ASSERT_EQ(device->Remaining(), 0);
    }

    // A Brolight request and its answer packet; the answer must be awaited for 1100 ms.
    void ExpectPacket(const QByteArray& request, const QByteArray& answer)
    {
        // The read asks for the full packet capacity even though most answers are much shorter;
        // the frame itself carries its length.
        device->ExpectBulkOut(0x03, request);
        ScriptedUsbExchange read = BulkIn(0x81, PacketCapacity, answer);
        read.timeoutMs = 1100;
        device->Expect(read);
    }

    ScriptedUsb usb;
    std::shared_ptr<ScriptedUsbDevice> device;
    WinUsbDriverMgr manager;
    SpectrometerDevice spectrometer;
};

} // namespace

// Without a driver each getter gives a neutral value and each command fails. For setting words the
// failure value is -1, because 0 could be a real setting.
TEST_F(SpectrometerDeviceTest, ANewDeviceHasNothingAttached)
{
    EXPECT_EQ(spectrometer.Driver(), nullptr);
    EXPECT_EQ(spectrometer.Name(), QString());
    EXPECT_EQ(spectrometer.PixelCount(), 0);
    EXPECT_EQ(spectrometer.Protocol(), SpectrometerProtocol::None);
    std::vector<double> values;
    EXPECT_FALSE(spectrometer.ReadSpectrum(values));
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QString());
    EXPECT_FALSE(spectrometer.SetIntegrationTime(1000));
    EXPECT_EQ(spectrometer.ReadSettingWord(33), -1);
}

// Expects the status read before the initialize request. The limits of 380 and 950 nm are the ones
// the calibration tests feed to PixelWindow.
TEST_F(SpectrometerDeviceTest, AttachSpeaksEachProtocolsStatusAndInitialize)
{
    Attach(Varnic, 0x0020);
    EXPECT_EQ(spectrometer.Name(), QStringLiteral("Varnic"));
    EXPECT_EQ(spectrometer.Protocol(), SpectrometerProtocol::VendorRequests);
    EXPECT_EQ(spectrometer.PixelCount(), 3694);
    EXPECT_EQ(spectrometer.LowerWavelengthLimit(), 380.0);
    EXPECT_EQ(spectrometer.UpperWavelengthLimit(), 950.0);
    EXPECT_FALSE(spectrometer.IsWireless());
}

// The flag comes from byte 14 of the status and later decides how many pipes a spectrum is read
// from. A lower limit of 0 is what PixelWindow takes as no limit.
TEST_F(SpectrometerDeviceTest, BulkModelsKeepTheHighSpeedFlagOfTheirStatus)
{
    Attach(OceanOptics, 0x1022, true);
    EXPECT_EQ(spectrometer.Name(), QStringLiteral("USB4000"));
    EXPECT_EQ(spectrometer.Protocol(), SpectrometerProtocol::OceanOpticsBulk);
    EXPECT_TRUE(spectrometer.IsHighSpeed());
    EXPECT_EQ(spectrometer.LowerWavelengthLimit(), 0.0);
}

// The helper takes the pipe numbers from the model, so this checks that Attach follows the model
// and not what the numbers are. The block-format spectrum test further down names pipe 0x02
// outright for product 0x1014.
TEST_F(SpectrometerDeviceTest, TheOlderBulkModelsUseTheirOwnPipes)
{
    Attach(OceanOptics, 0x1002, false);
    EXPECT_EQ(spectrometer.Name(), QStringLiteral("USB2000"));
    EXPECT_FALSE(spectrometer.IsHighSpeed());
}

TEST_F(SpectrometerDeviceTest, BrolightAttachesSilentlyAndWaitsElevenHundredMsForAnswers)
{
    Attach(BrolightVendor, 0x8866);
    EXPECT_EQ(spectrometer.Protocol(), SpectrometerProtocol::BrolightPackets);
    SpectrometerStatus status;
    // A value planted beforehand shows that ReadStatus clears the structure. With this protocol it
    // succeeds without any exchange, so a pixel count of 0 does not mean failure.
    status.pixelCount = 99;
    ASSERT_TRUE(spectrometer.ReadStatus(status));
    EXPECT_EQ(status.pixelCount, 0u);
    EXPECT_EQ(status.integrationTime, 0);

    // The serial request, framed and checksummed; the read carries the response pipe's time-out.
    QByteArray identity(64, '\0');
    // The replacement is exactly 30 bytes long, so the answer keeps its 64. The serial number is
    // the text between "SN:" and the line end.
    identity.replace(0, 30, "Brolight BIM-6602\r\nSN:BL7\r\nFW ");
    // A request without payload is 8 bytes: aa, three length bytes that count the whole frame (00
    // 00 08), the code 01, two checksum bytes and 7e.
    ExpectPacket(QByteArray::fromHex("aa00000801fa187e"), PacketBytes(0x01, identity));
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QStringLiteral("BL7"));
}

TEST_F(SpectrometerDeviceTest, AnUnknownProductIsRefusedWithoutTraffic)
{
    // The scripted device fails the test on any exchange: none is scripted.
    UsbDriver* driver = Open(OceanOptics, 0x1016);
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(spectrometer.Attach(driver));
    // The driver is kept although the attach failed, so a driver that is not null does not prove
    // that the spectrometer can be used.
    EXPECT_EQ(spectrometer.Driver(), driver);
    std::vector<double> values;
    QString text;
    SpectrometerStatus status;
    quint8 block[16];
    EXPECT_FALSE(spectrometer.Initialize());
    EXPECT_FALSE(spectrometer.ReadStatus(status));
    EXPECT_FALSE(spectrometer.ReadSpectrum(values));
    EXPECT_FALSE(spectrometer.ReadInfoSlot(1, text));
    EXPECT_FALSE(spectrometer.SetOutput(0, true));
    EXPECT_FALSE(spectrometer.ReadParameterBlock(block, 16, nullptr));
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QString());
    // Attaching null is the way to detach: it succeeds and clears the driver.
    EXPECT_TRUE(spectrometer.Attach(nullptr));
    EXPECT_EQ(spectrometer.Driver(), nullptr);
}

// Guards against the former model's name and protocol staying behind: a leftover bulk protocol
// would send the integration time to the wrong kind of device.
TEST_F(SpectrometerDeviceTest, AnUnknownProductAfterAKnownOneInheritsNothing)
{
    Attach(OceanOptics, 0x1022);
    auto other = usb.Plug(OceanOptics, 0x1016);
    manager.Enumerate(nullptr);
    std::vector<UsbDriver*> drivers;
    // Two devices are plugged in now, so the list is narrowed to the new product; -1 would give
    // both.
    manager.ListDrivers(drivers, 0x1016);
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_FALSE(spectrometer.Attach(drivers[0]));
    EXPECT_EQ(spectrometer.Name(), QString());
    EXPECT_FALSE(spectrometer.SetIntegrationTime(10000));
}

// The first answer is one byte short of 16, and no initialize command is scripted after it, so
// Attach has to stop there. The second round reuses the same driver, which shows that a failed
// attach does not block another try.
TEST_F(SpectrometerDeviceTest, AttachFailsWhenStatusOrInitializeIsRefused)
{
    UsbDriver* driver = Open(OceanOptics, 0x1022);
    device->ExpectBulkOut(0x01, QByteArray::fromHex("fe"));
    device->Expect(BulkIn(0x81, 16, StandardStatus(3840, 1000, true).left(15)));
    EXPECT_FALSE(spectrometer.Attach(driver));

    device->ExpectBulkOut(0x01, QByteArray::fromHex("fe"));
    device->Expect(BulkIn(0x81, 16, StandardStatus(3840, 1000, true)));
    device->Expect(FailingBulkOut(0x01, QByteArray::fromHex("01")));
    EXPECT_FALSE(spectrometer.Attach(driver));
}

// Command 02 carries whole milliseconds in two bytes for the first two products and microseconds
// in four bytes for the others, low byte first in both. Milliseconds are cut, not rounded: 2500 is
// sent as 2 and 999 as 0. For the others 100000 is 0x000186A0 and goes out as a0 86 01 00.
TEST_F(SpectrometerDeviceTest, IntegrationTimeOnTheWire)
{
    const struct {
        quint16 vendor, product;
        qint32 microseconds;
        const char* sent;
    } bulk[] = {
        {OceanOptics, 0x1002, 2500, "020200"},
        {OceanOptics, 0x1014, 999, "020000"},
        {OceanOptics, 0x1022, 100000, "02a0860100"},
        {OceanOptics, 0x1030, 4000, "02a00f0000"},
    };
    for (const auto& c : bulk) {
        SCOPED_TRACE(c.product);
        // Each row has its own bus and manager, so that listing all drivers finds only this row's
        // device.
        ScriptedUsb local;
        auto scripted = local.Plug(c.vendor, c.product);
        WinUsbDriverMgr localManager;
        localManager.Enumerate(nullptr);
        std::vector<UsbDriver*> drivers;
        localManager.ListDrivers(drivers, -1);
        ASSERT_EQ(drivers.size(), 1u);
        const SpectrometerModel* model = FindModel(c.product);
        scripted->ExpectBulkOut(model->commandPipe, QByteArray::fromHex("fe"));
        // Every row reports 2048 pixels, although product 0x1022 delivers 3840 in the spectrum
        // test below; Attach succeeds all the same.
        scripted->Expect(BulkIn(model->responsePipe, 16, StandardStatus(2048, 0, false)));
        scripted->ExpectBulkOut(model->commandPipe, QByteArray::fromHex("01"));
        scripted->ExpectBulkOut(model->commandPipe, QByteArray::fromHex(c.sent));
        SpectrometerDevice localDevice;
        ASSERT_TRUE(localDevice.Attach(drivers[0]));
        EXPECT_TRUE(localDevice.SetIntegrationTime(c.microseconds));
    }
}

// The low 16 bits travel as the request's value and the high 16 bits as its index: 100000 is
// 0x000186A0, giving 0x86A0 and 0x0001, and 1000000 is 0x000F4240.
TEST_F(SpectrometerDeviceTest, VendorRequestsSplitMicrosecondsIntoValueAndIndex)
{
    Attach(Varnic, 0x0020);
    device->ExpectControlOut(2, 0x86A0, 0x0001, QByteArray());
    device->ExpectControlOut(2, 0x4240, 0x000F, QByteArray());
    EXPECT_TRUE(spectrometer.SetIntegrationTime(100000));
    EXPECT_TRUE(spectrometer.SetIntegrationTime(1000000));
}

// The time takes three bytes, high byte first, with the top bit set. 100 is raised to 4000
// (0x000FA0, sent as 80 0f a0), 2000000 is lowered to 1000000 (0x0F4240, sent as 8f 42 40), and
// the odd 123457 goes out as 123456 (0x01E240, sent as 81 e2 40). The frame is 8 bytes plus 5 of
// payload, hence the length 0d.
TEST_F(SpectrometerDeviceTest, BrolightIntegrationTimeIsClampedInItsPacket)
{
    Attach(BrolightVendor, 0x8866);
    const QByteArray ack = PacketBytes(0x03, QByteArray());
    ExpectPacket(QByteArray::fromHex("aa00000d03800fa0011149227e"), ack);
    ExpectPacket(QByteArray::fromHex("aa00000d038f424001110bb97e"), ack);
    ExpectPacket(QByteArray::fromHex("aa00000d0381e240011140787e"), ack);
    EXPECT_TRUE(spectrometer.SetIntegrationTime(100));
    EXPECT_TRUE(spectrometer.SetIntegrationTime(2000000));
    EXPECT_TRUE(spectrometer.SetIntegrationTime(123457));
}

TEST_F(SpectrometerDeviceTest, SerialNumbersOfTheVendorAndBulkProtocols)
{
    Attach(Varnic, 0x0020);
    QByteArray answer(64, '\0');
    answer.replace(0, 8, "SV1A0457");
    device->ExpectControlIn(8, 0, 0, 64, answer);
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QStringLiteral("SV1A0457"));
    // An answer with no terminating zero gives 63 characters, not 64: the last byte is never taken
    // as text.
    device->ExpectControlIn(8, 0, 0, 64, QByteArray(64, 'Z'));
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QString(63, QLatin1Char('Z')));
    ScriptedUsbExchange refused;
    // 0xC0 marks a vendor request to the device with data coming back. When it fails, the serial
    // number is empty.
    refused.requestType = 0xC0;
    refused.request = 8;
    refused.length = 64;
    refused.succeeds = false;
    device->Expect(refused);
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QString());
}

// The answer opens with the command byte 08, which must not end up in the text; the ten characters
// after it run up to the first zero.
TEST_F(SpectrometerDeviceTest, BulkSerialNumberStartsAtTheSecondByte)
{
    Attach(OceanOptics, 0x101E);
    QByteArray answer(64, '\0');
    answer.replace(0, 11, "\x08USB2+H0214");
    device->ExpectBulkOut(0x01, QByteArray::fromHex("08"));
    device->Expect(BulkIn(0x81, 64, answer));
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QStringLiteral("USB2+H0214"));
}

// The answer is a well-formed packet, but no "SN:" stands before the number, so the text on the
// second line is not taken for a serial number.
TEST_F(SpectrometerDeviceTest, BrolightSerialNumberIsEmptyWithoutItsMarkers)
{
    Attach(BrolightVendor, 0x8866);
    QByteArray answer(64, '\0');
    answer.replace(0, 20, "Brolight\r\nBL2048\r\n\0\0");
    ExpectPacket(QByteArray::fromHex("aa00000801fa187e"), PacketBytes(0x01, answer));
    EXPECT_EQ(spectrometer.ReadSerialNumber(), QString());
}

TEST_F(SpectrometerDeviceTest, InformationSlotsPerProtocol)
{
    Attach(OceanOptics, 0x1022);
    QByteArray answer(128, '\0');
    // The literal is split because a hex escape takes in all hex digits that follow: "\x01344"
    // would read as one oversized character. The two leading bytes repeat the command and the
    // slot, and the text begins at the third.
    answer.replace(0, 10,
                   "\x05\x01"
                   "344.5123");
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0501"));
    device->Expect(BulkIn(0x81, 128, answer));
    QString text;
    ASSERT_TRUE(spectrometer.ReadInfoSlot(1, text));
    EXPECT_EQ(text, QStringLiteral("344.5123"));
}

// The slot number is not sent: the request has code 07 and no payload, and one answer holds all
// coefficients. The zero padding is cut off, which leaves text in the form that
// CoefficientsFromLabelledText reads.
TEST_F(SpectrometerDeviceTest, BrolightInformationTextIsTheWholeAnswer)
{
    Attach(BrolightVendor, 0x8866);
    const QByteArray info("C0:350.1\nC1:0.3652\nC2:-1.4e-05\nC3:0\n");
    ExpectPacket(QByteArray::fromHex("aa000008077a1a7e"),
                 PacketBytes(0x07, info + QByteArray(128 - info.size(), '\0')));
    QString text;
    ASSERT_TRUE(spectrometer.ReadInfoSlot(3, text));
    EXPECT_EQ(text, QString::fromLatin1(info));
}

// Values are scaled so that the largest 12-bit count, 4095, becomes 100. The ramp reaches it at
// pixel 1365 (3 * 1365) and then starts again; pixel 3693 holds 11079 - 8192 = 2887. The request
// goes out as a control transfer, but the data arrive on bulk pipe 0x82.
TEST_F(SpectrometerDeviceTest, VendorRequestSpectrumGivesEveryPixelInTwelveBitUnits)
{
    Attach(Varnic, 0x0020);
    device->ExpectControlOut(9, 0, 0, QByteArray());
    device->Expect(BulkIn(0x82, 2 * 3694, Ramp(3694, 3, 4096)));
    std::vector<double> values;
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    ASSERT_EQ(values.size(), 3694u);
    EXPECT_DOUBLE_EQ(values[0], 0.0);
    EXPECT_DOUBLE_EQ(values[1], 3 / 40.95);
    EXPECT_DOUBLE_EQ(values[1365], 4095 / 40.95);
    EXPECT_DOUBLE_EQ(values[3693], (3693 * 3 % 4096) / 40.95);
}

TEST_F(SpectrometerDeviceTest, WirelessSpectrumContinuesFromThePixelWhereTheFirstPieceEnded)
{
    UsbDriver* direct = Open(Varnic, 0x0020);
    // The wrapper passes the traffic on to the same scripted device, so only the kind of driver
    // differs from the direct case.
    TunnelledDriver wireless(direct);
    device->ExpectControlIn(0xFE, 0, 0, 16, StandardStatus(3694, 50000, false));
    device->ExpectControlOut(1, 0, 0, QByteArray());
    ASSERT_TRUE(spectrometer.Attach(&wireless));
    EXPECT_TRUE(spectrometer.IsWireless());

    const QByteArray whole = Ramp(3694, 1, 4096);
    // The second request names the pixel to continue from, not the byte: 4000 bytes are 2000
    // pixels, and 7388 - 4000 = 3388 bytes remain. Mixing up the units would leave a gap or repeat
    // pixels at the seam, which the checks on pixels 1999 and 2000 would catch.
    device->ExpectControlIn(9, 0, 0, 7388, whole.left(4000));
    device->ExpectControlIn(9, 2000, 0, 3388, whole.mid(4000));
    std::vector<double> values;
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    ASSERT_EQ(values.size(), 3694u);
    EXPECT_DOUBLE_EQ(values[1999], 1999 / 40.95);
    EXPECT_DOUBLE_EQ(values[2000], 2000 / 40.95);
    EXPECT_DOUBLE_EQ(values[3693], 3693 / 40.95);

    // One piece is enough when it is whole.
    device->ExpectControlIn(9, 0, 0, 7388, whole);
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 3694u);
}

// The whole answer is 2 * 3840 bytes and one end byte, 7681. The first 2048 come through pipe 0x86
// and the other 5633 through 0x82. Pixels 1023 and 1024 lie on either side of the join. A count of
// 32767 becomes 100, and larger words are not cut: the last pixel's 65263 gives about 199.
TEST_F(SpectrometerDeviceTest, HighSpeedSpectrumComesThroughTwoPipes)
{
    Attach(OceanOptics, 0x1022, true);
    const QByteArray whole = Ramp(3840, 17, 65536) + QByteArray(1, '\x69');
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0900"));
    device->Expect(BulkIn(0x86, 2048, whole.left(2048)));
    device->Expect(BulkIn(0x82, 2 * 3840 - 2047, whole.mid(2048)));
    std::vector<double> values;
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    ASSERT_EQ(values.size(), 3840u);
    EXPECT_DOUBLE_EQ(values[1023], 1023 * 17 / 327.67);
    EXPECT_DOUBLE_EQ(values[1024], 1024 * 17 / 327.67);
    EXPECT_DOUBLE_EQ(values[3839], (3839 * 17 % 65536) / 327.67);
}

TEST_F(SpectrometerDeviceTest, FullSpeedSpectrumComesThroughOnePipeWithItsEndByte)
{
    Attach(OceanOptics, 0x1012, false);
    QByteArray raw(2 * 3840, '\0');
    for (int i = 0; i < 3840; ++i) {
        // These devices send bit 13 inverted, and the reader has to flip it back. Pixel 3000 holds
        // 15000, which travels as 6808; pixel 100 holds 500, which travels as 8692. The two check
        // both states of the bit. Full scale is 16383 here.
        const int word = (i * 5) ^ 0x2000;
        raw[2 * i] = char(word & 0xFF);
        raw[2 * i + 1] = char(word >> 8);
    }
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0900"));
    device->Expect(BulkIn(0x82, 2 * 3840 + 1, raw + QByteArray(1, '\x69')));
    std::vector<double> values;
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    ASSERT_EQ(values.size(), 3840u);
    EXPECT_DOUBLE_EQ(values[100], 500 / 163.83);
    EXPECT_DOUBLE_EQ(values[3000], 15000 / 163.83);
}

TEST_F(SpectrometerDeviceTest, OldestModelsSendBlocksOfLowThenHighBytes)
{
    Attach(OceanOptics, 0x1014, false);
    QByteArray raw(4096, '\0');
    for (int i = 0; i < 2048; ++i) {
        const int counts = (i * 2) % 4096;
        // Every 128 bytes hold 64 pixels, first their 64 low bytes and then their 64 high bytes.
        // Pixel 65 is the second of block 1, with its low byte at 129 and its high byte at 193.
        // The divisor for these models is 40.96, so 4096 counts would be 100.
        raw[(i / 64) * 128 + i % 64] = char(counts & 0xFF);
        raw[(i / 64) * 128 + 64 + i % 64] = char(counts >> 8);
    }
    device->ExpectBulkOut(0x02, QByteArray::fromHex("0900"));
    device->Expect(BulkIn(0x82, 4097, raw + QByteArray(1, '\x69')));
    std::vector<double> values;
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    ASSERT_EQ(values.size(), 2048u);
    EXPECT_DOUBLE_EQ(values[65], 130 / 40.96);
    EXPECT_DOUBLE_EQ(values[2047], 4094 / 40.96);
}

// One attempt covers the request and its answer, so a failure in either uses it up. Five bytes
// stand before the pixel data in the payload.
TEST_F(SpectrometerDeviceTest, BrolightSpectrumIsRetriedOnceAndLogsEachFailure)
{
    Attach(BrolightVendor, 0x8866);
    const QByteArray request = QByteArray::fromHex("aa000008043a1b7e");
    const QByteArray payload = QByteArray::fromHex("0108000000") + Ramp(2048, 2, 4096);

    LogCapture log;
    device->Expect(FailingBulkOut(0x03, request));
    ExpectPacket(request, PacketBytes(0x04, payload));
    std::vector<double> values;
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    ASSERT_EQ(values.size(), 2048u);
    EXPECT_DOUBLE_EQ(values[0], 0.0);
    EXPECT_DOUBLE_EQ(values[1000], 2000 / 40.95);
    EXPECT_EQ(log.Texts(QtDebugMsg),
              QStringList{QStringLiteral("Failed to write Brolight request packet: 0x04")});

    // A second failure in a row fails the read; a short answer is a failed read.
    log.Clear();
    // Seven bytes are less than the 8 of an empty frame, so this counts as a failed read and the
    // request is sent again.
    ExpectPacket(request, PacketBytes(0x04, payload).left(7));
    device->Expect(FailingBulkOut(0x03, request));
    EXPECT_FALSE(spectrometer.ReadSpectrum(values));
    EXPECT_EQ(log.Texts(QtDebugMsg),
              (QStringList{QStringLiteral("Failed to read Brolight response packet: 0x04"),
                           QStringLiteral("Failed to write Brolight request packet: 0x04")}));
    // The failed read left the spectrum of the earlier successful one in place.
    EXPECT_EQ(values.size(), 2048u);
}

// Only one exchange is scripted for each read: a packet that arrives complete but holds too little
// data is not asked for again, unlike a failed transfer.
TEST_F(SpectrometerDeviceTest, ShortOrEmptyAnswersFailTheSpectrum)
{
    Attach(BrolightVendor, 0x8866);
    const QByteArray request = QByteArray::fromHex("aa000008043a1b7e");
    // Fewer than five payload bytes: no pixel data at all.
    ExpectPacket(request, PacketBytes(0x04, QByteArray::fromHex("01080000")));
    std::vector<double> values;
    EXPECT_FALSE(spectrometer.ReadSpectrum(values));
    // Five prefix bytes and one byte of pixel data: not a single value.
    ExpectPacket(request, PacketBytes(0x04, QByteArray::fromHex("010800000042")));
    EXPECT_FALSE(spectrometer.ReadSpectrum(values));
    // A packet that claims far more than it carries is cut to what came.
    QByteArray lying = PacketBytes(0x04, QByteArray::fromHex("0108000000") + Ramp(4, 1, 10));
    // The frame is 8 + 5 + 8 = 21 bytes long, and this turns its length from 00 00 15 into 00 10
    // 15, which is 4117. The reader must go by the bytes received, or it would run past them.
    lying[2] = char(0x10);
    ExpectPacket(request, lying);
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 4u);
}

// A single byte makes no pixel: the read fails and the caller's values stay. With 201 bytes the
// read succeeds with 100 values and drops the odd byte, so success does not promise a full
// spectrum and the size has to be checked.
TEST_F(SpectrometerDeviceTest, ShortVendorSpectrumGivesOnlyTheValuesThatCame)
{
    Attach(Varnic, 0x0020);
    device->ExpectControlOut(9, 0, 0, QByteArray());
    device->Expect(BulkIn(0x82, 7388, QByteArray(1, '\x10')));
    std::vector<double> values(3694, 1.0);
    EXPECT_FALSE(spectrometer.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 3694u);

    device->ExpectControlOut(9, 0, 0, QByteArray());
    device->Expect(BulkIn(0x82, 7388, Ramp(100, 1, 4096) + QByteArray(1, '\x10')));
    ASSERT_TRUE(spectrometer.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 100u);
}

// The payload byte is inverted: switching output 7 on sends 00 and switching it off sends 01.
TEST_F(SpectrometerDeviceTest, OutputsPerProtocol)
{
    Attach(BrolightVendor, 0x8866);
    const QByteArray ack = PacketBytes(0x31, QByteArray());
    ExpectPacket(QByteArray::fromHex("aa00000931"
                                     "00dd837e"),
                 ack);
    ExpectPacket(QByteArray::fromHex("aa00000931"
                                     "011c437e"),
                 ack);
    EXPECT_TRUE(spectrometer.SetOutput(7, true));
    EXPECT_TRUE(spectrometer.SetOutput(7, false));
    // Nothing else can be switched, and nothing is sent for it.
    for (int output : {0, 1, 2, 3, 6, 8, -1})
        EXPECT_FALSE(spectrometer.SetOutput(output, true)) << output;
    EXPECT_FALSE(spectrometer.SetOutputLevel(7, 3));
    EXPECT_FALSE(spectrometer.SetTriggerMode(1));
}

// Output 0 is switched with two bytes, 03 02 for on. Output 2 takes a third byte with its index,
// so off is 03 00 02.
TEST_F(SpectrometerDeviceTest, BulkOutputsNameTheIndexExceptForOutputZero)
{
    Attach(OceanOptics, 0x1030);
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0302"));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("030002"));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0a0300"));
    EXPECT_TRUE(spectrometer.SetOutput(0, true));
    EXPECT_TRUE(spectrometer.SetOutput(2, false));
    EXPECT_TRUE(spectrometer.SetTriggerMode(3));
    // The vendor-request extras have no bulk form.
    quint8 block[4];
    EXPECT_FALSE(spectrometer.SetOutputLevel(1, 9));
    EXPECT_FALSE(spectrometer.WriteSetting1(1));
    EXPECT_FALSE(spectrometer.ReadParameterBlock(block, 4, nullptr));
    EXPECT_EQ(spectrometer.ReadSettingWord(33), -1);
}

// For outputs the value carries the state or level and the index the output, the reverse of the
// argument order in the calls. The expectations stand in the order of the calls. Nothing is
// scripted for plain request 132, which must be refused before anything is sent.
TEST_F(SpectrometerDeviceTest, VendorRequestsOfTheMakersInstrument)
{
    Attach(Varnic, 0x0020);
    device->ExpectControlOut(3, 1, 5, QByteArray());
    device->ExpectControlOut(3, 0, 1, QByteArray());
    device->ExpectControlOut(34, 200, 2, QByteArray());
    device->ExpectControlOut(10, 2, 0, QByteArray());
    device->ExpectControlOut(32, 7, 0, QByteArray());
    // A setting is sent as 16 bits, so -1 goes out as 0xFFFF.
    device->ExpectControlOut(33, 0xFFFF, 0, QByteArray());
    device->ExpectControlOut(36, 4, 0, QByteArray());
    device->ExpectControlOut(37, 9, 6, QByteArray());
    device->ExpectControlOut(130, 0, 0, QByteArray());
    device->ExpectControlOut(131, 0, 0, QByteArray());
    device->ExpectControlOut(251, 0x1234, 0x2900, QByteArray());
    device->ExpectControlOut(1, 0, 0, QByteArray());
    EXPECT_TRUE(spectrometer.SetOutput(5, true));
    EXPECT_TRUE(spectrometer.SetOutput(1, false));
    EXPECT_TRUE(spectrometer.SetOutputLevel(2, 200));
    EXPECT_TRUE(spectrometer.SetTriggerMode(2));
    EXPECT_TRUE(spectrometer.WriteSetting1(7));
    EXPECT_TRUE(spectrometer.WriteSetting2(-1));
    EXPECT_TRUE(spectrometer.WriteSetting3(4));
    EXPECT_TRUE(spectrometer.SetOutputLevel2(6, 9));
    EXPECT_TRUE(spectrometer.SendPlainRequest(130));
    EXPECT_TRUE(spectrometer.SendPlainRequest(131));
    EXPECT_FALSE(spectrometer.SendPlainRequest(132));
    EXPECT_TRUE(spectrometer.SendRequest251(0x1234));
    EXPECT_TRUE(spectrometer.Initialize());

    // Words arrive low byte first, so 34 12 reads as 0x1234. One byte where two were asked for, or
    // none where one was, gives -1. The single byte c8 must read as 200 and not as a negative
    // number, or it could be mistaken for a failure. Setting 32 can be written but not read, and
    // no request is scripted for it.
    device->ExpectControlIn(33, 0, 0, 2, QByteArray::fromHex("3412"));
    device->ExpectControlIn(36, 0, 0, 2, QByteArray::fromHex("34"));
    device->ExpectControlIn(34, 0, 3, 1, QByteArray::fromHex("c8"));
    device->ExpectControlIn(37, 0, 4, 1, QByteArray());
    EXPECT_EQ(spectrometer.ReadSettingWord(33), 0x1234);
    EXPECT_EQ(spectrometer.ReadSettingWord(36), -1);
    EXPECT_EQ(spectrometer.ReadOutputByte(34, 3), 200);
    EXPECT_EQ(spectrometer.ReadOutputByte(37, 4), -1);
    EXPECT_EQ(spectrometer.ReadSettingWord(32), -1);
}

TEST_F(SpectrometerDeviceTest, ParameterBlockTravelsAtIndexA500)
{
    Attach(Varnic, 0x0020);
    // The first 8 bytes are the header that ParseParameterBlock accepts: signature 0x0CA1DA4A,
    // type 3 and 32 bytes of coefficients. Writing 40 bytes therefore sends the header and four
    // coefficients and leaves out the rest of the block.
    const QByteArray block = QByteArray::fromHex("4adaa10c03002000") + QByteArray(248, '\x11');
    device->ExpectControlIn(5, 0, 0xA500, 256, block);
    device->ExpectControlOut(5, 0, 0xA500, block.left(40));
    QByteArray buffer(256, '\0');
    int transferred = 0;
    ASSERT_TRUE(spectrometer.ReadParameterBlock(buffer.data(), 256, &transferred));
    EXPECT_EQ(transferred, 256);
    EXPECT_EQ(buffer, block);
    EXPECT_TRUE(spectrometer.WriteParameterBlock(block.constData(), 40));
    // A control transfer states its length in 16 bits, at most 65535, so 70000 has to be refused
    // before anything is sent.
    EXPECT_FALSE(spectrometer.ReadParameterBlock(buffer.data(), 70000, &transferred));
}
