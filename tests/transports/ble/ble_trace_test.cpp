// The diagnostic switches: packet traces and the decoder's per-byte lines appear only when
// their logging category is turned on, with the texts the maker's tools know.
#include "tests/support/log_capture.h"
#include "tests/transports/ble/ble_driver_fixture.h"
#include "transports/ble/sample_delta_decoder.h"

#include <QLoggingCategory>

namespace {

using namespace BleDriverTesting;
using TestSupport::LogCapture;

// Turns the named rules on for the test's lifetime.
class LoggingRules {
public:
    explicit LoggingRules(const char* rules)
    {
        // This call replaces the whole set of filter rules rather than adding to it, so two of
        // these objects do not combine, and the destructor of either clears both.
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
    }
    ~LoggingRules() { QLoggingCategory::setFilterRules(QString()); }
};

// The top three bits of a header byte choose the form and the low five carry data. 0x80 is form 4
// with data 0, extended by 0x03 to 3 << 5 = 96. 0xA3 is form 5 with data 3, taking the value from
// 96 to 99. A new decoder per call makes the previous value start at 0.
void DecodeTwoSteps(LogCapture& log)
{
    SampleDeltaDecoder decoder;
    decoder.Configure(true, 0);
    std::uint8_t out[64];
    // "Delta13" of 96 (0 | 3 << 5), then "Delta5" of 3.
    const std::uint8_t start[] = {0x80, 0x03, 0xA3};
    // Drops whatever was logged during configuration.
    log.Clear();
    decoder.Decode(start, 3, out);
}

TEST(BleTraceTest, DecoderLinesFollowTheSampleCacheSwitch)
{
    LogCapture log;
    DecodeTwoSteps(log);
    EXPECT_TRUE(log.Texts().isEmpty());
    {
        // The rules end with this block, while the captured lines outlive it for the checks below.
        LoggingRules rules("lumetra.ble.samplecache.debug=true");
        DecodeTwoSteps(log);
    }
    EXPECT_TRUE(log.Has(QStringLiteral("Comp Hdr 4 (Delta13): data=0x00")));
    EXPECT_TRUE(log.Has(QStringLiteral("Additional delta bits: 0x03")));
    EXPECT_TRUE(log.Has(QStringLiteral("Delta: noext=96, ext=96, data: prev=0, new=96")));
    EXPECT_TRUE(log.Has(QStringLiteral("Comp Hdr 5 (Delta5): data=0x03")));
    EXPECT_TRUE(log.Has(QStringLiteral("Delta: noext=3, ext=3, data: prev=96, new=99")));
}

TEST_F(BleDriverTest, PacketTraceNamesCommandsResponsesAndAcks)
{
    // Connecting before the capture starts keeps its traffic out of the log.
    ConnectLarge();
    LogCapture log;
    device->ExpectWrite(Id(0, 2), Bytes({0}));
    driver->SendNoOp();
    EXPECT_TRUE(log.Texts().isEmpty());

    LoggingRules rules("lumetra.ble.packets.debug=true");
    device->ExpectWrite(Id(0, 2), Bytes({0}));
    driver->SendNoOp();
    // Three header bytes and three data bytes make the 6 bytes traced below; the data 2, 7 is
    // printed as version 2.7.
    device->ExpectWrite(Id(0, 2), Bytes({21}), {Response(21, 0, Bytes({2, 7, 0}))});
    int major = 0, minor = 0;
    QString text;
    driver->GetFirmwareVersion(major, minor, text);
    // Received samples make the driver write acknowledgements, which are allowed here without
    // scripting their contents.
    device->AllowWrites(Id(2, 5));
    device->Inject(Id(2, 4), Bytes({0x81, 1, 2}));
    device->Inject(Id(2, 4), Bytes({1}));
    // The id arrives low byte first: 0x34, 0x12 reads as 0x1234.
    device->Inject(Id(2, 3), Bytes({130, 0x34, 0x12}));
    // Notifications arrive on the device's thread, so their lines can be checked only after this
    // wait.
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_TRUE(log.Has(QStringLiteral("Sent 1 bytes of packet data on char 0x4a000002")));
    EXPECT_TRUE(log.Has(QStringLiteral("Sent NO-OP")));
    EXPECT_TRUE(log.Has(QStringLiteral("Sent Get firmware version command")));
    EXPECT_TRUE(log.Has(QStringLiteral("Recvd 6 bytes of packet data on char 0x4a000003")));
    EXPECT_TRUE(log.Has(QStringLiteral("Recv Firmware version 2.7")));
    EXPECT_TRUE(log.Has(QStringLiteral("Recv 3 bytes of sample data on channel 1: seq=81")));
    EXPECT_TRUE(log.Has(QStringLiteral("Ack Sample Data: ch=1, lastPkt=1f, missing=0x00000000")));
    EXPECT_TRUE(log.Has(QStringLiteral("Sensor ID: 0x1234")));
}

} // namespace
