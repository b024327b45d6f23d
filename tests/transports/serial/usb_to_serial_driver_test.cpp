// The USB-to-serial adapter port over a played adapter driver: the line settings' requests,
// flushing, purging, reads served from the data thread's buffer, and overflow.
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "transports/serial/usb_to_serial_driver.h"
#include "transports/usb_driver.h"

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

// The adapter as its driver: records every vendor request as "out <request> <value>" or
// "in <request> <size>", answers the status request with the pending count it is given, and
// serves bulk reads from queued blocks (or floods them).
class AdapterDriver : public UsbDriver {
public:
    // The request is logged before the refusal is decided, so a refused request still shows in
    // Requests(). The port's settings travel entirely in the value, hence the demand for a zero
    // index and length.
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void*,
                          int length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(length, 0);
        m_requests << QStringLiteral("out %1 %2").arg(request).arg(value);
        return !m_refused.count(request);
    }
    // Only the status request with a four-byte buffer gets an answer. Anything else is logged and
    // fails, leaving the buffer and the count untouched.
    bool VendorRequestIn(quint8 request, quint16, quint16, void* buffer, int length,
                         int* actual) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests << QStringLiteral("in %1 %2").arg(request).arg(length);
        if (request != USBToSerialDriver::Status || length != 4)
            return false;
        auto* bytes = static_cast<unsigned char*>(buffer);
        bytes[0] = 5;
        bytes[1] = 0;
        // The pending count goes out low byte first: 12 becomes 0x0C in byte 2 and 0x00 in byte 3.
        bytes[2] = quint8(m_pending & 0xFF);
        bytes[3] = quint8(m_pending >> 8);
        if (actual)
            *actual = 4;
        // The countdown runs after the reply is filled in, so the poll that ends it still reports
        // the old count. With SetPending(12, 3), polls one to three report 12 and the fourth
        // reports 0. A drain count of 0 skips this step and the bytes stay pending.
        if (m_pendingDrains > 0 && --m_pendingDrains == 0)
            m_pending = 0;
        return true;
    }
    // Scripted failures come first, then the flood, then queued blocks. With none of them the read
    // succeeds with zero bytes, which is how an idle adapter looks to the data thread.
    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(endpoint, USBToSerialDriver::InEndpoint);
        ++m_reads;
        if (m_failReads > 0) {
            --m_failReads;
            return false;
        }
        QByteArray block;
        if (m_flood)
            block = QByteArray(length, 'f');
        else if (!m_blocks.empty()) {
            // The whole block leaves the queue even when only its first part fits, so a queued
            // block must not be longer than the port's read length or its tail is lost.
            block = m_blocks.front().left(length);
            m_blocks.pop_front();
        }
        std::copy_n(block.constData(), block.size(), static_cast<char*>(buffer));
        if (actual)
            *actual = block.size();
        return true;
    }
    bool BulkWrite(quint8 endpoint, const void* buffer, int length, int*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written << QStringLiteral("%1 %2").arg(endpoint).arg(
            QString::fromLatin1(QByteArray(static_cast<const char*>(buffer), length)));
        return true;
    }
    // Resets share the list with the vendor requests, which keeps their relative order. The
    // endpoint is printed in decimal, so 0x82 appears as "reset 130".
    bool ResetPipe(quint8 endpoint) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests << QStringLiteral("reset %1").arg(endpoint);
        return true;
    }

    // Returns a copy made under the lock, so a test can inspect it while the data thread goes on
    // adding entries.
    QStringList Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }
    void Refuse(quint8 request)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refused.insert(request);
    }
    // Pending bytes reported by the status request; drained after that many polls (0: never).
    void SetPending(int pending, int drainsAfter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = pending;
        m_pendingDrains = drainsAfter;
    }
    void Queue(const QByteArray& block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.push_back(block);
    }
    void Flood(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flood = on;
    }
    void FailReads(int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failReads = count;
    }
    int Reads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    QStringList Written()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    // Guards all the fields below: the test thread sets them up and reads them while the port's
    // data thread makes its bulk reads.
    std::mutex m_mutex;
    QStringList m_requests;
    QStringList m_written;
    std::set<quint8> m_refused;
    int m_pending = 0;
    // Status polls left until the pending count drops to zero; 0 means it is never dropped.
    int m_pendingDrains = 0;
    std::deque<QByteArray> m_blocks;
    bool m_flood = false;
    int m_failReads = 0;
    int m_reads = 0;
};

// A port already attached to the played adapter. The adapter is declared before the port and so
// outlives it, as the port keeps calling it.
class UsbToSerialTest : public ::testing::Test {
protected:
    UsbToSerialTest() { port.Attach(&adapter); }
    // The destructor body runs before any member is destroyed, so the data thread has ended before
    // the log and the adapter go away.
    ~UsbToSerialTest() override { port.Stop(); }

    AdapterDriver adapter;
    USBToSerialDriver port{true};
    TestSupport::LogCapture log;
};

// IsOpen and OpenPort answer true even without a driver, so they say nothing about whether the
// port can work; Open, StartThread and the transfers are the calls that fail.
TEST(UsbToSerialUnbound, NothingWorksUntilADriverIsAttached)
{
    USBToSerialDriver port(false);
    EXPECT_EQ(port.GetDriver(), nullptr);
    EXPECT_FALSE(port.SetParams(19200, 0, 8, 1));
    EXPECT_FALSE(port.WriteData("x", 1));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.OpenPort("anything"));
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.StartThread(nullptr));
    EXPECT_EQ(port.PortName(), QString());
}

// A baud rate and the one request that should carry it, in the adapter's log format.
struct RateCase {
    int baud;
    const char* rateRequest;
};

TEST_F(UsbToSerialTest, LineSettingsSendFlowSwitchesRateAndReset)
{
    // The first three rates are sent as they are with request 17. The others use request 18 with a
    // small code, and 125000 and 115200 share the code 6.
    const RateCase cases[] = {
        {19200, "out 17 19200"}, {9600, "out 17 9600"}, {38400, "out 17 38400"},
        {125000, "out 18 6"},    {115200, "out 18 6"},  {57600, "out 18 13"},
    };
    EXPECT_EQ(port.GetDriver(), &adapter);
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.baud);
        // The log accumulates, so it is emptied each round to let the exact four-request sequence
        // be compared.
        adapter.ClearRequests();
        ASSERT_TRUE(port.SetParams(c.baud, 1, 7, 2));
        EXPECT_EQ(adapter.Requests(),
                  QStringList({"out 22 1", "out 19 1", c.rateRequest, "out 16 0"}));
    }
}

TEST_F(UsbToSerialTest, RefusedRequestFailsTheSettings)
{
    adapter.Refuse(USBToSerialDriver::FlowControl);
    EXPECT_FALSE(port.SetParams(19200, 0, 8, 1));
    // The refused request is the only one logged: the settings stop at the first failure and send
    // neither rate nor reset.
    EXPECT_EQ(adapter.Requests(), QStringList{"out 22 1"});
}

TEST_F(UsbToSerialTest, FlushPollsTheStatusUntilNothingIsPendingAtMostTenTimes)
{
    // These bytes never drain, so only the port's own limit ends the flush, after ten polls.
    adapter.SetPending(12, 0);
    port.Flush();
    EXPECT_EQ(adapter.Requests().count("in 23 4"), 10);

    adapter.ClearRequests();
    // Three polls still report 12 and the fourth reports 0, which ends the flush well before the
    // limit.
    adapter.SetPending(12, 3);
    port.Flush();
    EXPECT_EQ(adapter.Requests().count("in 23 4"), 4);
}

TEST_F(UsbToSerialTest, PurgesAndWrites)
{
    port.PurgeRx();
    port.PurgeTx();
    EXPECT_EQ(adapter.Requests(), QStringList({"out 25 1", "out 25 2"}));
    EXPECT_TRUE(port.WriteData("hello", 5));
    EXPECT_EQ(adapter.Written(), QStringList{"2 hello"});
}

TEST_F(UsbToSerialTest, ReadWaitsForWhatItWantsThenTakesWhatIsThere)
{
    char buffer[16];
    int actual = -1;
    // With a zero timeout an empty buffer is a success with no bytes, not an error; the -1 shows
    // that the count was really written.
    EXPECT_TRUE(port.ReadData(buffer, 10, &actual, 0));
    EXPECT_EQ(actual, 0);

    adapter.Queue("0123");
    adapter.Queue("456789ab");
    port.WriteData("?", 1);
    // Ten bytes need both blocks: four from the first and six from the second. The remaining "ab"
    // must stay buffered for the next read.
    ASSERT_TRUE(port.ReadData(buffer, 10, &actual, 5000));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray("0123456789"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return port.BufferedBytes() == 2; }));
    // Ten bytes are wanted but only two are there; with no time to wait, the read succeeds with
    // those two.
    ASSERT_TRUE(port.ReadData(buffer, 10, &actual, 0));
    EXPECT_EQ(QByteArray(buffer, actual), QByteArray("ab"));
}

TEST_F(UsbToSerialTest, FailedBulkReadResetsTheInPipe)
{
    adapter.FailReads(2);
    port.WriteData("?", 1);
    // Each of the two failures brings its own reset of endpoint 0x82. The data that follows shows
    // that the thread survives failed reads.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return adapter.Requests().count("reset 130") == 2; }));
    adapter.Queue("ok");
    port.WriteData("?", 1);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return port.BufferedBytes() == 2; }));
}

TEST_F(UsbToSerialTest, OverflowIsLoggedOnceAndFailsOneReadOfTheDrainedBuffer)
{
    adapter.Flood(true);
    port.WriteData("?", 1);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return log.Has("UsbToSerial Data thread overflow"); }));
    // More than twenty further reads pass while the flood goes on, so a second overflow message
    // would have had its chance to appear before the count is checked.
    const int reads = adapter.Reads();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return adapter.Reads() > reads + 20; }));
    adapter.Flood(false);
    EXPECT_EQ(log.Count("UsbToSerial Data thread overflow"), 1);
    EXPECT_LT(port.BufferedBytes(), USBToSerialDriver::BufferSize);

    char buffer[4096];
    int actual = 0;
    int drained = 0;
    // The bytes stored before the overflow are still delivered without an error; the failure is
    // held back until the buffer is empty.
    while (port.BufferedBytes() > 0) {
        ASSERT_TRUE(port.ReadData(buffer, int(sizeof buffer), &actual, 0));
        drained += actual;
    }
    EXPECT_GT(drained, USBToSerialDriver::BufferSize - 2048 - 10);
    // The first read of the empty buffer reports the overflow and clears it, so the same call
    // succeeds right after.
    EXPECT_FALSE(port.ReadData(buffer, int(sizeof buffer), &actual, 0));
    EXPECT_TRUE(log.Has("ReadData failed due to overflow"));
    EXPECT_TRUE(port.ReadData(buffer, int(sizeof buffer), &actual, 0));

    // New data is kept again (after a block the thread may have read before the flood ended).
    adapter.Queue("new");
    port.WriteData("?", 1);
    QByteArray received;
    // A last flood block may arrive ahead of "new", so the reads are joined and only the ending is
    // compared. The size limit below allows one such block of 2048 bytes plus the three new ones.
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        if (port.ReadData(buffer, int(sizeof buffer), &actual, 0))
            received.append(buffer, actual);
        return received.endsWith("new");
    }));
    EXPECT_LE(received.size(), 2048 + 3);
}

TEST_F(UsbToSerialTest, StopResetsTheEngineAndEndsTheThread)
{
    // The fixture's destructor calls Stop again after this, so Stop must tolerate a port that has
    // already stopped.
    EXPECT_TRUE(port.Stop());
    EXPECT_TRUE(adapter.Requests().contains("out 16 0"));
    EXPECT_FALSE(port.IsThreadRunning());
}

} // namespace
