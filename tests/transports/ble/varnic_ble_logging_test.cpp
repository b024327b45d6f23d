// The sensor's logging commands, the log status with its new-data record, and time
// synchronisation by sync events against a host clock the test sets.
#include "foundation/stopwatch.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/transports/ble/ble_driver_fixture.h"
#include "transports/ble/logging_protocol.h"

namespace LoggingTests {

using namespace BleDriverTesting;

const std::uint32_t kCommand = Id(0, SensorProtocol::CommandChar);
const std::uint32_t kResponse = Id(0, SensorProtocol::ResponseChar);

std::int64_t g_counterNs = 0;
std::int64_t TestCounter()
{
    return g_counterNs;
}

// The sync clock reads the counter the test sets, for the test's lifetime.
class SyncClockAt {
public:
    explicit SyncClockAt(double ms)
    {
        g_counterNs = std::int64_t(ms * 1e6);
        ZStopwatch::SetCounterSource(&TestCounter);
    }
    ~SyncClockAt() { ZStopwatch::SetCounterSource(nullptr); }
};

QByteArray SyncEvent(int sequence, std::uint32_t timestamp)
{
    return Bytes({129, sequence, int(timestamp & 0xFF), int((timestamp >> 8) & 0xFF),
                  int((timestamp >> 16) & 0xFF), int(timestamp >> 24)});
}

TEST(LoggingProtocolTest, SyncOffsetIsThePhaseModulo2048)
{
    EXPECT_EQ(LoggingProtocol::SyncOffset(204800, 2048), 0);
    EXPECT_EQ(LoggingProtocol::SyncOffset(100 * 10, 4), 6);
    EXPECT_EQ(LoggingProtocol::SyncOffset(100 * 4, 10), 2042);
}

TEST_F(BleDriverTest, LoggingCommandsOnTheWire)
{
    ConnectLarge();
    device->ExpectWrite(kCommand, Bytes({25, 8, 7, 6, 5, 4, 3, 2, 1, 1}), {Response(25, 0)});
    EXPECT_TRUE(driver->StartLogging(0x0102030405060708ull, true));
    device->ExpectWrite(kCommand, Bytes({32}), {Response(32, 0)});
    EXPECT_TRUE(driver->StopLogging());
    device->ExpectWrite(kCommand, Bytes({33}), {Response(33, 6)});
    TestSupport::LogCapture log;
    EXPECT_FALSE(driver->DeleteLoggedData());
    EXPECT_TRUE(log.Has(QStringLiteral("Error 6 while deleting logged data")));
    device->ExpectWrite(kCommand, Bytes({48, 200, 0x18, 0x79, 0, 0, 0, 0, 0, 0}),
                        {Response(48, 0)});
    EXPECT_TRUE(driver->StartSyncEvents(200, 31000, 0));
    device->ExpectWrite(kCommand, Bytes({46, 'S', 'y', 'n'}), {Response(46, 0)});
    EXPECT_TRUE(driver->SyncStartScan(QStringLiteral("Syn")));
    device->ExpectWrite(kCommand, Bytes({47}), {Response(47, 0)});
    EXPECT_TRUE(driver->SyncStopScan());
}

TEST_F(BleDriverTest, SyncTimestampsNeedTheirExactLength)
{
    ConnectLarge();
    device->ExpectWrite(kCommand, Bytes({50}), {Response(50, 0, Bytes({1, 0, 0, 0, 2, 0, 0, 0}))});
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_TRUE(driver->SyncReadSystemTimestamp(&first, &second));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    device->ExpectWrite(kCommand, Bytes({50}), {Response(50, 0, Bytes({1, 0, 0, 0, 2, 0, 0}))});
    EXPECT_FALSE(driver->SyncReadSystemTimestamp(nullptr, nullptr));

    QByteArray sixteen;
    for (int i = 1; i <= 4; ++i)
        sixteen += Bytes({i, 0, 0, 0});
    std::vector<std::uint32_t> values;
    device->ExpectWrite(kCommand, Bytes({51}), {Response(51, 0, sixteen)});
    device->ExpectWrite(kCommand, Bytes({52}), {Response(52, 0, sixteen)});
    device->ExpectWrite(kCommand, Bytes({52}), {Response(52, 0, sixteen + Bytes({0}))});
    ASSERT_TRUE(driver->SyncReadScanTimestamps(false, values));
    ASSERT_TRUE(driver->SyncReadScanTimestamps(true, values));
    EXPECT_FALSE(driver->SyncReadScanTimestamps(true, values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST_F(BleDriverTest, LogStatusReadsTheNewDataRecordAndTheStatus)
{
    ConnectLarge();
    struct Case {
        QByteArray record; // data of the record read; error 1 when null
        QByteArray status; // data of the status answer
        bool succeeds;
        bool active;
        bool newData;
        int amount;
        int capacity;
    };
    const Case cases[] = {
        {Bytes({1}), Bytes({1, 0x10, 0x20, 0x03}), true, true, true, 0x032010, 131072},
        {Bytes({0}), Bytes({0, 5, 0, 0, 0x40, 0x00}), true, false, false, 5, 64 * 1024},
        {Bytes({1, 1}), Bytes({0, 5, 0, 0, 0x00, 0x01, 9}), true, false, false, 5, 256 * 1024},
        {QByteArray(), Bytes({1, 0, 0, 0}), true, true, false, 0, 131072},
        // Three bytes are too few although the device reports no error.
        {Bytes({1}), Bytes({1, 9, 9}), false, false, true, -7, -9},
    };
    for (const Case& c : cases) {
        device->ExpectWrite(kCommand, Bytes({37, 0x1F, 1}),
                            {c.record.isNull() ? Response(37, 1) : Response(37, 0, c.record)});
        device->ExpectWrite(kCommand, Bytes({34}), {Response(34, 0, c.status)});
        bool active = false;
        bool newData = !c.newData;
        int amount = -7;
        int capacity = -9;
        EXPECT_EQ(driver->GetLogStatus(active, newData, amount, capacity), c.succeeds)
            << c.status.toHex().toStdString();
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(newData, c.newData);
        EXPECT_EQ(amount, c.amount);
        EXPECT_EQ(capacity, c.capacity);
    }
}

TEST_F(BleDriverTest, SyncEventsCompleteOnceAtSequenceZeroWithTheLargestOffset)
{
    ConnectLarge();
    driver->SetEventHandler(&receiver);
    SyncClockAt clock(2048.4);
    device->ExpectWrite(kCommand, Bytes({48, 4, 0, 0, 0, 0, 0, 0, 0, 0}), {Response(48, 0)});
    ASSERT_TRUE(driver->StartSyncEvents(4, 0, 0));
    EXPECT_EQ(driver->SyncOffset(), -1);
    // Offsets 10, 700, 3 and 0 against a host time of 2048.
    for (auto [sequence, timestamp] :
         {std::pair<int, std::uint32_t>{3, 205800}, {2, 274800}, {1, 205100}, {0, 204800}})
        device->Inject(kResponse, SyncEvent(sequence, timestamp));
    device->Inject(kResponse, Bytes({129, 0, 1}));
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_EQ(driver->SyncOffset(), 700);
    EXPECT_EQ(driver->SyncMax(), 700);
    EXPECT_EQ(driver->SyncMin(), 0);
    EXPECT_EQ(receiver.Events(), QStringList{QStringLiteral("sync")});
}

} // namespace LoggingTests
