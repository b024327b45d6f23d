// The Brevo USB driver: vendor requests for command blocks and the stream thread's ring.
#include "backends/brevo_usb_driver.h"
#include "tests/support/wait.h"
#include "transports/usb_driver.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace {

// A USB device whose bulk pipe hands out queued chunks, then empty reads or a failure.
class BrevoStreamUsb : public UsbDriver {
public:
    // One control transfer as the driver issued it. For requests that read, data stays empty.
    struct Request {
        quint8 request;
        quint16 value;
        quint16 index;
        QByteArray data;
    };

    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        QMutexLocker lock(&mutex);
        // The bytes are copied, so a test can look at them after the caller's buffer is gone. A
        // null buffer is recorded as no data.
        requests.append({request, value, index,
                         buffer ? QByteArray(static_cast<const char*>(buffer), length) : QByteArray()});
        return true;
    }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        QMutexLocker lock(&mutex);
        requests.append({request, value, index, QByteArray()});
        // Fills the whole reply and reports the full length, so a read always seems to deliver as
        // much as was asked for.
        std::memset(buffer, 0x33, static_cast<size_t>(length));
        if (actual)
            *actual = length;
        return true;
    }
    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override
    {
        QMutexLocker lock(&mutex);
        if (endpoint != 0x82)
            return false;
        if (chunks.isEmpty()) {
            if (actual)
                *actual = 0;
            // An empty queue is either a successful read of zero bytes, which keeps the stream
            // running, or a failure, which ends it.
            return !failWhenEmpty;
        }
        // A chunk longer than the request is cut and its rest is lost, so chunks should not exceed
        // the driver's read size.
        const QByteArray chunk = chunks.takeFirst().left(length);
        std::memcpy(buffer, chunk.constData(), static_cast<size_t>(chunk.size()));
        if (actual)
            *actual = chunk.size();
        ++reads;
        return true;
    }
    bool ResetPipe(quint8 endpoint) override
    {
        QMutexLocker lock(&mutex);
        resets.append(endpoint);
        return true;
    }

    // Guards the members below, which the driver's stream thread changes while a test looks at
    // them. Each override takes it, so a test must not hold it while it sends a command.
    QMutex mutex;
    QList<Request> requests;
    QList<QByteArray> chunks;
    QList<int> resets;
    bool failWhenEmpty = false;
    int reads = 0;
};

TEST(BrevoUSBDriver, CommandBlocksBecomeVendorRequests)
{
    BrevoStreamUsb usb;
    BrevoUSBDriver driver(&usb);
    EXPECT_TRUE(driver.Open());
    const unsigned char config[6] = {0x0A, 0x80, 0x01, 0x02, 0x20, 0x77};
    unsigned char block[32] = {7};
    ASSERT_TRUE(driver.SendCommand(config, true, block, 32, nullptr, 0));
    unsigned char reply[36];
    int got = 0;
    const unsigned char identify[6] = {0x12, 0, 0, 0, 0x24, 0};
    ASSERT_TRUE(driver.SendCommand(identify, false, reply, 36, &got, 500));
    EXPECT_EQ(got, 36);
    QMutexLocker lock(&usb.mutex);
    ASSERT_EQ(usb.requests.size(), 2);
    EXPECT_EQ(usb.requests[0].request, 0x0A);
    // Value and index are taken low byte first from the command: bytes 0x80 0x01 become 0x0180 and
    // 0x02 0x20 become 0x2002. The first byte is the request, and the last, 0x77, appears in
    // neither.
    EXPECT_EQ(usb.requests[0].value, 0x0180);
    EXPECT_EQ(usb.requests[0].index, 0x2002);
    EXPECT_EQ(usb.requests[0].data.size(), 32);
    EXPECT_EQ(usb.requests[1].request, 0x12);
    // The fifth command byte is the length, here 0x24 or 36, and lands in the high byte of the
    // index.
    EXPECT_EQ(usb.requests[1].index, 0x2400);

    BrevoUSBDriver detached(nullptr);
    EXPECT_FALSE(detached.SendCommand(config, true, block, 32, nullptr, 0));
}

TEST(BrevoUSBDriver, StreamFillsTheRingAndEndsWithTheOverflowRecord)
{
    BrevoStreamUsb usb;
    // 127 full reads leave 260096 bytes; the next read would pass the margin.
    const int fitting = 127;
    // Queues one chunk more than fits. The mask keeps the fill bytes below 0x40, so they cannot be
    // mistaken for the overflow byte 0x62, and the differing values reveal chunks that are lost or
    // out of order.
    for (int i = 0; i < fitting + 1; ++i)
        usb.chunks.append(QByteArray(2048, char(i & 0x3F)));
    BrevoUSBDriver driver(&usb);
    const unsigned char start[6] = {0x02, 0, 0, 0, 0, 0};
    ASSERT_TRUE(driver.SendCommand(start, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return driver.Overflowed(); }));
    // The stream ends by itself on overflow, and this is kept apart from a failed read.
    EXPECT_FALSE(driver.IsSampling());
    EXPECT_FALSE(driver.ReadFailed());

    QByteArray all;
    unsigned char buffer[4096];
    int got = 0;
    // The ring stays readable after sampling has ended; ReadData returns false once it is empty.
    while (driver.ReadData(buffer, sizeof(buffer), &got))
        all.append(reinterpret_cast<const char*>(buffer), got);
    // 127 chunks of 2048 bytes and the 15 overflow bytes make 260111. The marker comes after the
    // data, so a reader gets all good samples first.
    ASSERT_EQ(all.size(), fitting * 2048 + 15);
    EXPECT_EQ(all.right(15), QByteArray(15, 0x62));
    EXPECT_EQ(all.mid(2048 * 5, 2048), QByteArray(2048, char(5)));

    // A new start clears the flags and the ring.
    ASSERT_TRUE(driver.SendCommand(start, true, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(driver.Overflowed());
    QMutexLocker lock(&usb.mutex);
    // One pipe reset for each start; the overflow itself adds none.
    EXPECT_EQ(usb.resets, (QList<int>{0x82, 0x82}));
}

TEST(BrevoUSBDriver, ReadErrorAndStopEndSampling)
{
    BrevoStreamUsb usb;
    usb.chunks.append(QByteArray(100, 'a'));
    usb.failWhenEmpty = true;
    BrevoUSBDriver driver(&usb);
    const unsigned char start[6] = {0x02, 0, 0, 0, 0, 0};
    ASSERT_TRUE(driver.SendCommand(start, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return driver.ReadFailed(); }));
    EXPECT_FALSE(driver.IsSampling());
    unsigned char buffer[256];
    int got = 0;
    // The one-sample read is served from the ring.
    const unsigned char sample[6] = {0x08, 0, 0, 0, 0, 0};
    EXPECT_TRUE(driver.SendCommand(sample, false, buffer, 256, &got, 0));
    // The read asks for 256 bytes but gets the 100 that are left, without a new transfer. That
    // empties the ring, so the next ReadData fails.
    EXPECT_EQ(got, 100);
    EXPECT_FALSE(driver.ReadData(buffer, 256, &got));
    {
        // The lock has its own block because the start command below takes the same non-recursive
        // mutex on this thread and would deadlock.
        QMutexLocker lock(&usb.mutex);
        // One reset comes from the start, the other from the failed read.
        EXPECT_EQ(usb.resets.size(), 2);
        usb.failWhenEmpty = false;
    }

    ASSERT_TRUE(driver.SendCommand(start, true, nullptr, 0, nullptr, 0));
    // With failWhenEmpty off the empty reads succeed, so the stream keeps running until it is told
    // to stop.
    EXPECT_TRUE(driver.IsSampling());
    const unsigned char stop[6] = {0x05, 0, 0, 0, 0, 0};
    ASSERT_TRUE(driver.SendCommand(stop, true, nullptr, 0, nullptr, 0));
    // The stop is waited for and not checked at once, since the stream thread may still be
    // finishing a read.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !driver.IsSampling(); }));
    QMutexLocker lock(&usb.mutex);
    EXPECT_EQ(usb.requests.last().request, 0x05);
}

} // namespace
