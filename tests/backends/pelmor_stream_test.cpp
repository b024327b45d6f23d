// The sensor-bus sample stream: packet framing across reads, the errors that end a stream, and
// the stream thread against a device that hands out scripted bulk reads on the stream pipe.
#include "backends/pelmor_device.h"
#include "backends/pelmor_stream.h"
#include "tests/support/wait.h"
#include "transports/usb_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

using namespace PelmorWire;

// Named so that unity batches never mix these helpers with another file's of the same name.
namespace PelmorStreamTests {

QByteArray StreamBytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray Packet(int channel, const QByteArray& payload)
{
    return StreamBytes({0xC3, channel, payload.size() & 0xFF, payload.size() >> 8}) + payload;
}

// Ring buffers stand-in: per channel bytes, with a capacity to show overflows.
class RecordingSink : public StreamSink {
public:
    RecordingSink(int channels, int capacity = 1 << 20) : m_channels(channels), m_capacity(capacity)
    {
    }
    bool HasChannel(int channel) const override { return channel < m_channels; }
    bool Append(int channel, const quint8* bytes, int count) override
    {
        QByteArray& held = received[channel];
        const int fits = std::min(count, m_capacity - int(held.size()));
        held.append(reinterpret_cast<const char*>(bytes), fits);
        return fits == count;
    }
    std::map<int, QByteArray> received;

private:
    int m_channels;
    int m_capacity;
};

int ParseReads(StreamParser& parser, const std::vector<QByteArray>& reads, StreamSink& sink)
{
    for (const QByteArray& read : reads) {
        const int error =
            parser.Parse(reinterpret_cast<const quint8*>(read.constData()), read.size(), sink);
        if (error != StreamOk)
            return error;
    }
    return StreamOk;
}

TEST(PelmorStreamParser, PacketsSurviveAnySplitAcrossReads)
{
    const QByteArray stream = Packet(1, "abc") + Packet(0, QByteArray()) + Packet(3, "0123456789")
                              + Packet(1, "de");
    // Every place a read can end, including inside headers and payloads.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        StreamParser parser;
        RecordingSink sink(4);
        EXPECT_EQ(ParseReads(parser, {stream.left(cut), stream.mid(cut)}, sink), StreamOk);
        EXPECT_EQ(sink.received[1], QByteArray("abcde"));
        EXPECT_EQ(sink.received[3], QByteArray("0123456789"));
        EXPECT_EQ(sink.received[0], QByteArray());
        EXPECT_EQ(parser.CurrentState(), StreamParser::Signature);
    }
}

TEST(PelmorStreamParser, BrokenStreamsEndWithTheirError)
{
    struct Case {
        const char* name;
        QByteArray stream;
        int error;
        QByteArray kept; // of channel 0
    };
    const Case cases[] = {
        {"device fifo overflow", Packet(0, "xy") + StreamBytes({0xC3, 0xF0, 0, 0}), StreamDeviceError,
         "xy"},
        {"channel 5 of 4", Packet(0, "x") + Packet(5, "y"), StreamBadFraming, "x"},
        {"bad signature", Packet(0, "ab") + StreamBytes({0xC4, 0, 1, 0, 'z'}), StreamBadFraming, "ab"},
        {"ring full", Packet(0, "0123456789"), StreamOverflow, "01234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamParser parser;
        RecordingSink sink(4, 8);
        EXPECT_EQ(ParseReads(parser, {c.stream}, sink), c.error);
        EXPECT_EQ(sink.received[0], c.kept);
    }
}

// Hands out scripted reads of the stream pipe; with nothing scripted a read waits for more.
// Answers the channel-info request with a scripted stream state.
class StreamDriver : public UsbDriver {
public:
    struct Read {
        QByteArray bytes;
        bool succeeds = true;
    };

    void Push(const QByteArray& bytes, bool succeeds = true)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reads.push_back({bytes, succeeds});
        m_changed.notify_all();
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // True once every scripted read was taken and the loop came back for another, so the
    // earlier ones are wholly processed.
    bool WaitDrained()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [this] { return m_reads.empty() && m_waiting > 0; });
    }
    void SetChannelState(int state) { m_channelState = state; }

    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (endpoint != 0x82) {
            ADD_FAILURE() << "read of endpoint " << int(endpoint);
            return false;
        }
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_reads.empty() || m_closed; });
        --m_waiting;
        if (m_reads.empty())
            return false;
        const Read read = m_reads.front();
        m_reads.pop_front();
        const int n = std::min(length, int(read.bytes.size()));
        std::memcpy(buffer, read.bytes.constData(), n);
        if (actual)
            *actual = n;
        ++reads;
        return read.succeeds;
    }
    bool VendorRequestOut(quint8 request, quint16 value, quint16, const void* data,
                          int length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        outRequests.push_back({request, value, QByteArray(static_cast<const char*>(data),
                                                          data ? length : 0)});
        return true;
    }
    bool VendorRequestIn(quint8 request, quint16, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(int(request), 0xF1);
        infoChannels.push_back(index);
        std::memset(buffer, 0, length);
        static_cast<quint8*>(buffer)[0] = quint8(m_channelState);
        if (actual)
            *actual = length;
        return true;
    }
    bool ResetPipe(quint8) override { return true; }

    struct OutRequest {
        quint8 request;
        quint16 value;
        QByteArray data;
    };
    std::vector<OutRequest> outRequests;
    std::vector<int> infoChannels;
    std::atomic<int> reads{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Read> m_reads;
    bool m_closed = false;
    int m_waiting = 0;
    int m_channelState = 0;
};

class PelmorStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_unique<PelmorDevice>(true);
        device->SetDriver(&driver);
    }
    void TearDown() override
    {
        driver.Close();
        device.reset();
    }
    QByteArray Drain(int channel, int sampleSize, bool* more = nullptr)
    {
        QByteArray out(4096, '\0');
        int got = 0;
        const bool ok = device->ReadChannelFifo(channel, out.data(), out.size(), sampleSize, &got);
        if (more)
            *more = ok;
        out.truncate(got);
        return out;
    }

    StreamDriver driver;
    std::unique_ptr<PelmorDevice> device;
};

TEST_F(PelmorStreamTest, StartSendsTheStartWordsAndTheThreadFillsTheChannels)
{
    device->CreateChannelFifos(4);
    ASSERT_TRUE(device->StartStream({0xFFFE, 0xFFFF, 0x0123, 0xFFFF}));
    ASSERT_EQ(driver.outRequests.size(), 1u);
    EXPECT_EQ(driver.outRequests[0].request, 0x82);
    EXPECT_EQ(driver.outRequests[0].value, 0);
    EXPECT_EQ(driver.outRequests[0].data, StreamBytes({0xFE, 0xFF, 0xFF, 0xFF, 0x23, 0x01, 0xFF, 0xFF}));

    driver.Push(Packet(0, "abc") + StreamBytes({0xC3}));
    driver.Push(StreamBytes({2, 3, 0}) + "xyz");
    ASSERT_TRUE(driver.WaitDrained());
    EXPECT_EQ(Drain(0, 2), QByteArray("ab"));
    EXPECT_EQ(Drain(2, 1), QByteArray("xyz"));
    EXPECT_EQ(device->StreamError(), 0);
}

TEST_F(PelmorStreamTest, AllChannelsOffSendsNothing)
{
    device->CreateChannelFifos(2);
    EXPECT_TRUE(device->StartStream({0xFFFF, 0xFFFF}));
    EXPECT_TRUE(driver.outRequests.empty());
    EXPECT_FALSE(device->IsStreaming());
}

TEST_F(PelmorStreamTest, SingleChannelStreamsRawBytes)
{
    device->CreateChannelFifos(1);
    ASSERT_TRUE(device->StartStream({0xFFFE}));
    ASSERT_EQ(driver.outRequests.size(), 1u);
    EXPECT_EQ(driver.outRequests[0].value, 0xFFFE);
    EXPECT_TRUE(driver.outRequests[0].data.isEmpty());
    const QByteArray raw = StreamBytes({0xC3, 0xF0, 0x05, 0x00, 0xC3, 0x01});
    driver.Push(raw);
    ASSERT_TRUE(driver.WaitDrained());
    EXPECT_EQ(Drain(0, 2), raw);
    EXPECT_EQ(device->StreamError(), 0);
}

TEST_F(PelmorStreamTest, BytesBeforeAReadFailureAreStillDeliveredThenTheStreamReportsItsEnd)
{
    struct Case {
        int channelState;
        int error;
    };
    for (const Case c : {Case{0, StreamReadFailed}, Case{2, StreamDeviceError}}) {
        SCOPED_TRACE(c.channelState);
        driver.SetChannelState(c.channelState);
        driver.infoChannels.clear();
        device->CreateChannelFifos(4);
        ASSERT_TRUE(device->StartStream({0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE}));
        driver.Push(Packet(3, "0123"));
        driver.Push(QByteArray(), false);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return device->StreamError() != 0; }));
        EXPECT_EQ(device->StreamError(), c.error);
        EXPECT_EQ(driver.infoChannels, std::vector<int>{3});
        bool more = false;
        EXPECT_EQ(Drain(3, 2, &more), QByteArray("0123"));
        EXPECT_TRUE(more);
        EXPECT_EQ(Drain(3, 2, &more), QByteArray());
        EXPECT_FALSE(more);
    }
}

TEST_F(PelmorStreamTest, HostRingOverflowEndsTheStreamKeepingWhatFitted)
{
    device->CreateChannelFifos(1);
    ASSERT_TRUE(device->StartStream({0xFFFE}));
    const QByteArray chunk(4096, 'q');
    const int chunks = PelmorDevice::FifoBytes / chunk.size() + 1;
    for (int i = 0; i < chunks; ++i)
        driver.Push(chunk);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return device->StreamError() != 0; }));
    EXPECT_EQ(device->StreamError(), StreamOverflow);
    EXPECT_FALSE(device->IsStreaming());
    int total = 0;
    bool more = true;
    while (more) {
        const int got = Drain(0, 1, &more).size();
        total += got;
        if (got == 0)
            break;
    }
    EXPECT_EQ(total, PelmorDevice::FifoBytes);
}

TEST_F(PelmorStreamTest, StopCarriesTheProductQuirks)
{
    struct Case {
        bool stopByte;
        bool drain;
        QByteArray data;
        int drainedReads;
    };
    const Case cases[] = {
        {false, false, QByteArray(), 0},
        {true, false, StreamBytes({0}), 0},
        {true, true, StreamBytes({0}), 2},
    };
    for (const Case& c : cases) {
        driver.outRequests.clear();
        device->SetStopByte(c.stopByte);
        device->SetDrainOnStop(c.drain);
        for (int i = 0; i < c.drainedReads; ++i)
            driver.Push("left over");
        const int before = driver.reads;
        EXPECT_TRUE(device->StopChannel(2, 0x1803));
        ASSERT_EQ(driver.outRequests.size(), 1u);
        EXPECT_EQ(driver.outRequests[0].request, 0x83);
        EXPECT_EQ(driver.outRequests[0].value, 0x003);
        EXPECT_EQ(driver.outRequests[0].data, c.data);
        EXPECT_EQ(driver.reads - before, c.drainedReads);
    }
}

} // namespace PelmorStreamTests
