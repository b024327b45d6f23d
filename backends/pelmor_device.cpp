// Vendor requests of the sensor-bus interfaces, direct or through the bulk command tunnel, the
// identification loops that tolerate a sensor's noisy first answers and the stream thread. The
// handheld's log store and file system are in pelmor_device_files.cpp, the firmware and service
// steps in pelmor_device_service.cpp.
#include "backends/pelmor_device.h"

#include "backends/pelmor_protocol.h"
#include "backends/pelmor_stream.h"
#include "backends/stream_thread_end.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/ring_buffer.h"
#include "platform/allocation_failure.h"
#include "platform/clock.h"
#include "platform/little_endian.h"
#include "transports/usb_driver.h"

#include <QByteArray>
#include <QDebug>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>

using namespace PelmorWire;

namespace {

// Shared by every device object; the devices ignore them in replies.
std::atomic<quint16> g_inSequence{0};
std::atomic<quint16> g_outSequence{0};

} // namespace

class PelmorThread : public QThread {
public:
    explicit PelmorThread(PelmorDevice* device) : m_device(device) {}

protected:
    void run() override
    {
        Platform::RunReportingAllocationFailure("a sensor's readings",
                                                [this] { m_device->StreamLoop(); });
    }

private:
    PelmorDevice* m_device;
};

// Appends parsed payload to the ring buffers under the FIFO lock.
class PelmorDevice::FifoSink : public StreamSink {
public:
    explicit FifoSink(PelmorDevice& device) : m_device(device) {}
    bool HasChannel(int channel) const override
    {
        std::lock_guard<std::mutex> lock(m_device.m_fifoMutex);
        return channel < int(m_device.m_channelFifos.size()) && m_device.m_channelFifos[channel];
    }
    bool Append(int channel, const quint8* bytes, int count) override
    {
        std::lock_guard<std::mutex> lock(m_device.m_fifoMutex);
        return m_device.m_channelFifos[channel]->Write(bytes, count);
    }

private:
    PelmorDevice& m_device;
};

PelmorDevice::PelmorDevice(bool startThread)
    : m_sleep([](int ms) { Platform::SleepMs(ms); }),
      m_thread(std::make_unique<PelmorThread>(this)),
      m_parser(std::make_unique<StreamParser>())
{
    if (startThread)
        StartThread();
}

PelmorDevice::~PelmorDevice()
{
    StopThread();
    CreateChannelFifos(0);
}

void PelmorDevice::StartThread()
{
    if (m_thread->isRunning())
        return;
    m_stopRequested = false;
    m_stopStreamRequested = false;
    m_thread->start(QThread::HighPriority);
}

void PelmorDevice::StopThread()
{
    m_stopRequested = true;
    Wake();
    EndStreamThread(*m_thread, m_driver.load(), StreamPipe, m_streamReading);
}

void PelmorDevice::SetStreamWaits(int streamingMs, int idleMs)
{
    m_streamingWaitMs = streamingMs;
    m_idleWaitMs = idleMs;
}

void PelmorDevice::Wake()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wakeCondition.notify_all();
}

bool PelmorDevice::CreateChannelFifos(int count)
{
    std::lock_guard<std::mutex> lock(m_fifoMutex);
    m_channelFifos.clear();
    for (int i = 0; i < count; ++i)
        m_channelFifos.push_back(std::make_unique<ZRingBuffer>(FifoBytes));
    return true;
}

int PelmorDevice::ChannelCount() const
{
    std::lock_guard<std::mutex> lock(m_fifoMutex);
    return int(m_channelFifos.size());
}

bool PelmorDevice::StartStream(const std::vector<quint16>& startWords)
{
    m_parser->Reset();
    {
        std::lock_guard<std::mutex> lock(m_fifoMutex);
        for (auto& fifo : m_channelFifos)
            fifo->Reset();
    }
    const bool anyOn = std::any_of(startWords.begin(), startWords.end(),
                                   [](quint16 word) { return word != ChannelOff; });
    if (!anyOn)
        return true;
    UsbDriver* driver = m_driver.load();
    if (!driver)
        return false;
    m_streamError = StreamOk;
    driver->ResetPipe(StreamPipe);
    bool ok;
    if (startWords.size() <= 1) {
        ok = VendorRequestOut(StartStreamRequest, startWords.front(), 0, nullptr, 0);
    } else {
        QByteArray words;
        for (quint16 word : startWords)
            LittleEndian::Append<quint16>(words, word);
        ok = VendorRequestOut(StartStreamRequest, 0, 0, words.constData(), words.size());
    }
    if (ok) {
        m_stopStreamRequested = false;
        m_streaming = true;
        m_quickPolls = 5;
        Wake();
    }
    return ok;
}

bool PelmorDevice::StopChannel(int channel, quint16 stopValue)
{
    m_quickPolls = 0;
    m_stopStreamRequested = true;
    Wake();
    const quint8 zero = 0;
    const bool ok = VendorRequestOut(StopChannelRequest, quint16(stopValue & 0x7FF),
                                     quint16(channel), m_stopByte ? &zero : nullptr,
                                     m_stopByte ? 1 : 0);
    UsbDriver* driver = m_driver.load();
    if (m_drainOnStop && driver) {
        std::vector<quint8> discard(1000);
        for (int i = 0; i < 2; ++i) {
            int got = 0;
            driver->BulkRead(StreamPipe, discard.data(), int(discard.size()), &got);
        }
    }
    return ok;
}

bool PelmorDevice::ReadChannelFifo(int channel, void* buffer, int bufferSize, int sampleSize,
                                   int* read)
{
    int got = 0;
    {
        std::lock_guard<std::mutex> lock(m_fifoMutex);
        if (channel < 0 || channel >= int(m_channelFifos.size()) || !m_channelFifos[channel])
            return false;
        m_channelFifos[channel]->Read(buffer, bufferSize, &got, std::max(1, sampleSize));
    }
    if (read)
        *read = got;
    return got > 0 || m_streaming.load();
}

int PelmorDevice::BufferedBytes(int channel) const
{
    std::lock_guard<std::mutex> lock(m_fifoMutex);
    if (channel < 0 || channel >= int(m_channelFifos.size()) || !m_channelFifos[channel])
        return 0;
    return m_channelFifos[channel]->Count();
}

// Streaming is cleared before the error is published, so whoever sees the error also sees the
// stream ended.
void PelmorDevice::EndStream(int error)
{
    m_streaming = false;
    m_streamError = error;
}

void PelmorDevice::StreamLoop()
{
    std::vector<quint8> buffer(4096);
    while (!m_stopRequested) {
        if (m_quickPolls > 0) {
            --m_quickPolls;
        } else {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            const int waitMs = m_streaming ? m_streamingWaitMs.load() : m_idleWaitMs.load();
            m_wakeCondition.wait_for(lock, std::chrono::milliseconds(waitMs));
        }
        if (m_stopRequested)
            break;
        if (m_stopStreamRequested.exchange(false))
            m_streaming = false;
        UsbDriver* driver = m_driver.load();
        if (!driver || !m_streaming)
            continue;
        const StreamReadMark mark(m_streamReading, m_stopRequested);
        if (!mark.Allowed())
            break;
        ReadStreamOnce(*driver, buffer);
    }
}

void PelmorDevice::ReadStreamOnce(UsbDriver& driver, std::vector<quint8>& buffer)
{
    int got = 0;
    if (!driver.BulkRead(StreamPipe, buffer.data(), int(buffer.size()), &got)) {
        qDebug().noquote() << "Pelmor stream read error";
        quint8 info[16];
        const bool deviceError = ReadChannelInfo(m_parser->CurrentChannel(), info)
                                 && qint8(info[0]) == 2;
        EndStream(deviceError ? StreamDeviceError : StreamReadFailed);
        driver.ResetPipe(StreamPipe);
        return;
    }
    got = std::max(0, std::min(got, int(buffer.size())));
    if (ChannelCount() == 1) {
        std::lock_guard<std::mutex> lock(m_fifoMutex);
        if (m_channelFifos[0] && !m_channelFifos[0]->Write(buffer.data(), got)) {
            qDebug().noquote() << "Pelmor stream fifo overflow";
            EndStream(StreamOverflow);
        }
        return;
    }
    if (!m_streaming || m_streamError != StreamOk)
        return;
    FifoSink sink(*this);
    const int error = m_parser->Parse(buffer.data(), got, sink);
    if (error != StreamOk)
        EndStream(error);
}

void PelmorDevice::SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }

void PelmorDevice::Pause(int milliseconds)
{
    if (m_sleep)
        m_sleep(milliseconds);
}

bool PelmorDevice::VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer,
                                   int length, int* actual)
{
    UsbDriver* driver = m_driver.load();
    if (!driver)
        return false;
    if (!IsTunnelled())
        return driver->VendorRequestIn(request, value, index, buffer, length, actual);
    return TunnelIn(*driver, request, value, index, buffer, length, actual);
}

bool PelmorDevice::VendorRequestOut(quint8 request, quint16 value, quint16 index,
                                    const void* buffer, int length)
{
    UsbDriver* driver = m_driver.load();
    if (!driver)
        return false;
    if (!IsTunnelled())
        return driver->VendorRequestOut(request, value, index, buffer, length);
    return TunnelOut(*driver, request, value, index, buffer, length);
}

bool PelmorDevice::TunnelIn(UsbDriver& driver, quint8 request, quint16 value, quint16 index, void* buffer,
                            int length, int* actual)
{
    if (length < 0 || length > 0xFFFF)
        return false;
    RequestHeader header;
    header.sequence = g_inSequence.fetch_add(1);
    header.direction = DirectionIn;
    header.request = request;
    header.value = value;
    header.index = index;
    header.length = quint16(length);
    const QByteArray out = EncodeRequestHeader(header);

    std::lock_guard<std::mutex> lock(m_tunnelMutex);
    if (!driver.BulkWrite(m_commandOutPipe, out.constData(), out.size(), nullptr))
        return false;
    quint8 replyBytes[ReplyHeaderSize] = {};
    int got = 0;
    if (!driver.BulkRead(m_commandInPipe, replyBytes, ReplyHeaderSize, &got))
        return false;
    ReplyHeader reply;
    if (!DecodeReplyHeader(replyBytes, got, reply) || !InReplyAccepted(reply, length))
        return false;
    if (reply.length == 0)
        return true;
    return driver.BulkRead(m_commandInPipe, buffer, reply.length, actual);
}

bool PelmorDevice::TunnelOut(UsbDriver& driver, quint8 request, quint16 value, quint16 index, const void* buffer,
                             int length)
{
    if (length < 0 || length > 0xFFFF)
        return false;
    RequestHeader header;
    header.sequence = g_outSequence.fetch_add(1);
    header.direction = DirectionOut;
    header.request = request;
    header.value = value;
    header.index = index;
    header.length = quint16(buffer ? length : 0);
    const QByteArray out = EncodeRequestHeader(header);

    std::lock_guard<std::mutex> lock(m_tunnelMutex);
    bool written = driver.BulkWrite(m_commandOutPipe, out.constData(), out.size(), nullptr);
    if (buffer && length > 0)
        written = driver.BulkWrite(m_commandOutPipe, buffer, length, nullptr);
    quint8 replyBytes[ReplyHeaderSize] = {};
    int got = 0;
    const bool read = driver.BulkRead(m_commandInPipe, replyBytes, ReplyHeaderSize, &got);
    ReplyHeader reply;
    return written && read && DecodeReplyHeader(replyBytes, got, reply)
           && OutReplyAccepted(reply);
}

bool PelmorDevice::QueryCommandPipes()
{
    quint8 answer[2] = {};
    int got = 0;
    if (!VendorRequestIn(CommandPipesRequest, 0, 0, answer, 2, &got) || got < 2)
        return false;
    quint8 inPipe = 0;
    quint8 outPipe = 0;
    if (!SplitCommandPipes(answer[0], answer[1], inPipe, outPipe))
        return false;
    m_commandInPipe = inPipe;
    m_commandOutPipe = outPipe;
    return true;
}

bool PelmorDevice::ReadSensorMemory(int channel, void* buffer, int length, int* actual)
{
    return VendorRequestIn(ReadSensorMemoryRequest, 0, quint16(channel), buffer, length, actual);
}

int PelmorDevice::ReadSensorId(int channel)
{
    constexpr int Attempts = 10;
    constexpr int AgreeingRepeats = 3;
    int reference = -1;
    int matches = 0;
    int failures = 0;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        quint8 answer[2] = {};
        int got = 0;
        if (ReadSensorMemory(channel, answer, 2, &got) && got == 2) {
            const int id = qFromLittleEndian<quint16>(answer);
            if (reference >= 0 && id == reference) {
                if (++matches >= AgreeingRepeats)
                    return id;
            } else {
                if (reference >= 0)
                    matches = 0;
                reference = id;
            }
            Pause(50);
            continue;
        }
        ++failures;
        if (failures >= 4)
            break;
        Pause(failures == 3 ? 1000 : 100);
    }
    return 0;
}

bool PelmorDevice::ReadSensorDatasheet(int channel, QDomElement& sensor)
{
    int total = 0;
    for (int attempt = 0; attempt < 5 && total == 0; ++attempt) {
        quint8 bytes[8] = {};
        int got = 0;
        SensorMemoryHeader header;
        if (ReadSensorMemory(channel, bytes, 8, &got)
            && DecodeSensorMemoryHeader(bytes, got, header))
            total = SensorMemoryTotal(header);
    }
    if (total == 0)
        return false;
    QByteArray image(total, '\0');
    for (int attempt = 0; attempt < 5; ++attempt) {
        int got = 0;
        if (!ReadSensorMemory(channel, image.data(), total, &got))
            continue;
        if (ZDatasheetCatalog::RawDatasheetToDom(QString(), image.left(got), sensor))
            return true;
    }
    return false;
}

bool PelmorDevice::ReadSensorData(int channel, void* buffer, int length, int* actual)
{
    return VendorRequestIn(ReadSensorDataRequest, 0, quint16(channel), buffer, length, actual);
}

bool PelmorDevice::SetupSampling(int channel, quint16 period, quint16 sampleSize,
                                 bool sendReset, bool periodInMs)
{
    const QByteArray block = EncodeSetupSampling(period, sampleSize, sendReset, periodInMs);
    return VendorRequestOut(SetupSamplingRequest, 0, quint16(channel), block.constData(),
                            block.size());
}

bool PelmorDevice::ReadPlugMask(quint32& mask)
{
    quint8 bytes[4] = {};
    int got = 0;
    if (!VendorRequestIn(PlugMaskRequest, 0, 0, bytes, 4, &got) || got <= 0)
        return false;
    mask = 0;
    for (int i = 0; i < std::min(got, 4); ++i)
        mask |= quint32(bytes[i]) << (8 * i);
    return true;
}

bool PelmorDevice::ReadChannelInfo(int channel, quint8 info[16])
{
    std::memset(info, 0, 16);
    int got = 0;
    return VendorRequestIn(ChannelInfoRequest, 0, quint16(channel), info, 16, &got);
}

bool PelmorDevice::IsSensorPresent(int channel)
{
    quint8 info[16];
    return ReadChannelInfo(channel, info) && info[10] != 0;
}

bool PelmorDevice::ReadStatus(quint8& major, quint8& minor, QByteArray* text, int maxText)
{
    return ReadStatusOf(0, major, minor, text, maxText);
}

bool PelmorDevice::ReadStatusOf(int selector, quint8& major, quint8& minor, QByteArray* text,
                                int maxText)
{
    quint8 bytes[63] = {};
    int got = 0;
    if (!VendorRequestIn(StatusRequest, quint16(selector), 0, bytes, sizeof bytes, &got))
        return false;
    StatusAnswer status;
    if (!DecodeStatus(bytes, got, maxText, status))
        return false;
    major = status.major;
    minor = status.minor;
    if (text)
        *text = status.text;
    return true;
}

bool PelmorDevice::SensorCommandIn(quint16 command, quint16 index, void* buffer, int length,
                                   int* actual)
{
    return VendorRequestIn(SensorCommandRequest, command, index, buffer, length, actual);
}

bool PelmorDevice::SensorCommandOut(quint16 command, quint16 index, const void* buffer,
                                    int length)
{
    return VendorRequestOut(SensorCommandRequest, command, index, buffer, length);
}

bool PelmorDevice::SensorRequestIn(quint16 selector, int channel, void* buffer, int length,
                                   int* actual)
{
    return VendorRequestIn(SensorRequest, selector, quint16(channel), buffer, length, actual);
}

bool PelmorDevice::WriteSensorMemory(int channel, quint16 first, quint16 second,
                                     const void* block, int length)
{
    if (length < 0 || (length > 0 && !block))
        return false;
    QByteArray bytes(static_cast<const char*>(block), length);
    if (length > 5 && first != 0 && second != 0) {
        const quint16 words[3] = {first, second, quint16(length)};
        for (int i = 0; i < 3; ++i)
            qToLittleEndian<quint16>(words[i], bytes.data() + 2 * i);
    }
    return VendorRequestOut(WriteSensorMemoryRequest, 0, quint16(channel), bytes.constData(),
                            bytes.size());
}

bool PelmorDevice::SensorRequestOut(quint16 selector, int channel, const void* buffer,
                                    int length)
{
    return VendorRequestOut(SensorRequest, selector, quint16(channel), buffer, length);
}
