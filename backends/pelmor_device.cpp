// Vendor requests of the sensor-bus interfaces, direct or through the bulk command tunnel, the
// identification loops that tolerate a sensor's noisy first answers and the stream thread. The
// handheld's log store and file system are in pelmor_device_files.cpp.
#include "backends/pelmor_device.h"

#include "backends/pelmor_protocol.h"
#include "backends/pelmor_stream.h"
#include "backends/stream_thread_end.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/ring_buffer.h"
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
    void run() override { m_device->StreamLoop(); }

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

bool PelmorDevice::ReadCpldVersion(int selector, quint16& version)
{
    quint8 bytes[2] = {};
    int got = 0;
    if (!ServiceIn(0x22, quint32(selector & 0xFFFF), bytes, 2, &got) || got != 2)
        return false;
    version = qFromBigEndian<quint16>(bytes);
    return true;
}

bool PelmorDevice::WriteUniqueIdBlock(const void* block, int length)
{
    // Sub-command 0x24 with 0x41 in the index's low byte and value 1.
    return ServiceOut(0x24, 0x410001, block, length);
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

bool PelmorDevice::ReadMemory(quint32 address, void* buffer, int length, int* actual)
{
    return VendorRequestIn(MemoryRequest, quint16(address & 0xFFFF), quint16(address >> 16),
                           buffer, length, actual);
}

bool PelmorDevice::WriteMemory(quint32 address, const void* buffer, int length)
{
    return VendorRequestOut(MemoryRequest, quint16(address & 0xFFFF), quint16(address >> 16),
                            buffer, length);
}

bool PelmorDevice::JtagClock(bool tms, bool tdi, quint8& tdo)
{
    const quint16 value = quint16((tms ? 1 : 0) | (tdi ? 0x100 : 0));
    quint8 answer = 0;
    int got = 0;
    if (!VendorRequestIn(JtagClockRequest, value, 0, &answer, 1, &got))
        return false;
    tdo = answer;
    return true;
}

bool PelmorDevice::JtagShift(int bits, const quint8* tms, const quint8* tdi, quint8* tdo)
{
    constexpr int MostBits = 128;
    int done = 0;
    bool ok = true;
    while (ok && done < bits) {
        const int n = std::min(MostBits, bits - done);
        const int bytes = (n + 7) / 8;
        const int byteOffset = done / 8;
        quint8 block[32] = {};
        if (tms)
            std::memcpy(block, tms + byteOffset, bytes);
        if (tdi)
            std::memcpy(block + 16, tdi + byteOffset, bytes);
        ok = VendorRequestOut(JtagShiftOutRequest, quint16(n), 0, block, sizeof block);
        if (ok && tdo) {
            quint8 answer[16] = {};
            int got = 0;
            ok = VendorRequestIn(JtagShiftInRequest, quint16(n), 0, answer, bytes, &got);
            for (int bit = 0; ok && bit < n; ++bit) {
                const int at = done + bit;
                const quint8 mask = quint8(1u << (at % 8));
                if (answer[bit / 8] & (1u << (bit % 8)))
                    tdo[at / 8] |= mask;
                else
                    tdo[at / 8] &= quint8(~mask);
            }
        }
        done += n;
    }
    return ok;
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

bool PelmorDevice::SetCpuReset(bool hold)
{
    const quint8 byte = hold ? 1 : 0;
    return VendorRequestOut(MemoryRequest, 0x7F92, 0, &byte, 1);
}

bool PelmorDevice::IsImageReady()
{
    quint8 byte = 0;
    int got = 0;
    return VendorRequestIn(IsImageReadyRequest, 0, 0, &byte, 1, &got) && got >= 1 && byte != 0;
}

int PelmorDevice::ReadHardwareRevision()
{
    quint8 byte = 0;
    int got = 0;
    if (!VendorRequestIn(HardwareRevisionRequest, 0, 0, &byte, 1, &got) || got < 1)
        return 1;
    return byte;
}

bool PelmorDevice::Restart(int mode)
{
    return VendorRequestOut(RestartRequest, quint16(mode), 0, nullptr, 0);
}

bool PelmorDevice::ServiceIn(quint8 sub, quint32 address, void* buffer, int length, int* actual)
{
    const quint16 index = quint16((sub << 8) | ((address >> 16) & 0xFF));
    return VendorRequestIn(ServiceRequest, quint16(address & 0xFFFF), index, buffer, length,
                           actual);
}

bool PelmorDevice::ServiceOut(quint8 sub, quint32 address, const void* buffer, int length)
{
    const quint16 index = quint16((sub << 8) | ((address >> 16) & 0xFF));
    return VendorRequestOut(ServiceRequest, quint16(address & 0xFFFF), index, buffer, length);
}

bool PelmorDevice::ReadConfigEeprom(quint32 address, void* buffer, int length, int* actual)
{
    return ServiceIn(0x03, address, buffer, length, actual);
}

bool PelmorDevice::WriteConfigEeprom(quint32 address, const void* buffer, int length)
{
    return ServiceOut(0x03, address, buffer, length);
}

bool PelmorDevice::ReadStorage4(quint32 address, void* buffer, int length, int* actual)
{
    return ServiceIn(0x04, address, buffer, length, actual);
}

bool PelmorDevice::WriteStorage5(quint32 address, const void* buffer, int length)
{
    return ServiceOut(0x05, address, buffer, length);
}

bool PelmorDevice::EraseStorageAt(quint32 address)
{
    return ServiceOut(0x06, address, nullptr, 0);
}

bool PelmorDevice::ServiceOutWords(quint8 sub, std::initializer_list<quint32> words)
{
    QByteArray block;
    for (quint32 word : words)
        LittleEndian::Append<quint32>(block, word);
    return ServiceOut(sub, 0, block.constData(), block.size());
}

bool PelmorDevice::CopyImage(quint32 destination, quint32 source, quint32 length)
{
    return ServiceOutWords(0x11, {destination, source, length});
}

bool PelmorDevice::RunAt(quint32 address)
{
    return ServiceOutWords(0x18, {address});
}

bool PelmorDevice::ReadServiceResult(quint32& result)
{
    quint8 bytes[4] = {};
    int got = 0;
    if (!ServiceIn(0x19, 0, bytes, 4, &got) || got != 4)
        return false;
    result = qFromLittleEndian<quint32>(bytes);
    return true;
}

bool PelmorDevice::ReadVersions(quint32 versions[3])
{
    quint8 bytes[6] = {};
    int got = 0;
    if (!ServiceIn(0x1E, 0, bytes, 6, &got) || got != 6)
        return false;
    for (int i = 0; i < 3; ++i)
        versions[i] = quint32(bytes[2 * i + 1]) * 65536u + bytes[2 * i];
    return true;
}

bool PelmorDevice::RestartInMode(int mode)
{
    return ServiceOut(0x21, quint32(mode & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::ReadBatteryStatus(quint32& level, bool& charging, bool& full)
{
    quint8 bytes[10] = {};
    int got = 0;
    if (!ServiceIn(0x25, 0, bytes, 10, &got) || got != 10)
        return false;
    level = qFromLittleEndian<quint32>(bytes);
    const quint16 flags = qFromLittleEndian<quint16>(bytes + 8);
    charging = (flags & 1) != 0;
    full = (flags & 2) != 0;
    return true;
}

bool PelmorDevice::SetModuleUartMode(int mode)
{
    return ServiceOut(0x28, quint32(mode & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::WriteModuleUart(const void* buffer, int length)
{
    return ServiceOut(0x14, 0, buffer, length);
}

bool PelmorDevice::ReadModuleUart(void* buffer, int length, int* actual)
{
    return ServiceIn(0x14, 0, buffer, length, actual);
}

bool PelmorDevice::WriteImageStream(quint16 a, quint16 b, const void* data, int length)
{
    UsbDriver* driver = m_driver.load();
    if (!driver)
        return false;
    constexpr quint8 ImagePipe = 3;
    QByteArray start;
    LittleEndian::Append<quint32>(start, 0xDECACAFE);
    LittleEndian::Append<quint32>(start, 0);
    QByteArray end;
    LittleEndian::Append<quint32>(end, 0x0FACE0FF);
    LittleEndian::Append<quint16>(end, a);
    LittleEndian::Append<quint16>(end, b);
    driver->BulkWrite(ImagePipe, start.constData(), start.size(), nullptr);
    driver->BulkWrite(ImagePipe, data, length, nullptr);
    return driver->BulkWrite(ImagePipe, end.constData(), end.size(), nullptr);
}

bool PelmorDevice::ShowText(int position, const QByteArray& text)
{
    return ServiceOut(0x01, quint32(position & 0xFFFF), text.constData(), text.size());
}

bool PelmorDevice::EraseStorage()
{
    int got = 0;
    return ServiceIn(0x0B, 0, nullptr, 0, &got);
}

bool PelmorDevice::WriteBootEeprom(quint16 offset, const void* data, int length)
{
    if (length < 0 || length > 32)
        return false;
    return ServiceOut(0x10, offset, data, length);
}

bool PelmorDevice::ReadBootEeprom(quint16 offset, void* buffer, int length, int* actual)
{
    return ServiceIn(0x10, offset, buffer, length, actual);
}

bool PelmorDevice::ResetModule()
{
    return ServiceOut(0x12, 0, nullptr, 0);
}

bool PelmorDevice::RelayModulePacket(const void* packet, int length, bool expectReply)
{
    return ServiceOut(0x32, expectReply ? 1 : 0, packet, length);
}

bool PelmorDevice::ReadModuleReply(void* buffer, int length, int* actual)
{
    return ServiceIn(0x32, 0, buffer, length, actual);
}

bool PelmorDevice::ServiceRestart(int mode)
{
    return ServiceOut(0x0A, quint32(mode & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::ReadEepromBytes(quint32 address, void* buffer, int length, int* actual)
{
    return ServiceIn(0x0C, address, buffer, length, actual);
}

bool PelmorDevice::ProgramFpga(quint32 target, quint32 source, quint32 length)
{
    return ServiceOutWords(0x17, {target, source, length});
}

bool PelmorDevice::ProgramPowerManager(quint32 target, quint32 source, quint32 length)
{
    return ServiceOutWords(0x1B, {target, source, length});
}

bool PelmorDevice::SendHandheldCommand(int code, quint8 low, const void* data, int length)
{
    return VendorRequestOut(ServiceRequest, quint16(code), quint16(0x1A00 | low), data, length);
}

bool PelmorDevice::ReadHandheldReply(void* buffer, int length, int* actual)
{
    constexpr int HeaderBytes = 6;
    if (actual)
        *actual = 0;
    if (length < 0 || length > 4096)
        return false;
    QByteArray reply(HeaderBytes + length, '\0');
    int got = 0;
    if (!VendorRequestIn(ServiceRequest, 1, 0x1C00, reply.data(), reply.size(), &got) ||
        got < HeaderBytes)
        return false;
    if (quint8(reply[0]) == 0 && quint8(reply[1]) == 0)
        return false;
    const int data = std::min(got, int(reply.size())) - HeaderBytes;
    if (buffer && data > 0)
        std::memcpy(buffer, reply.constData() + HeaderBytes, size_t(data));
    if (actual)
        *actual = data;
    return true;
}

bool PelmorDevice::SetModuleUartParity(int parity)
{
    return ServiceOut(0x27, quint32(parity & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::SetModuleUartBaud(quint32 rate)
{
    return ServiceOutWords(0x2F, {rate});
}

namespace {

constexpr quint16 kPelmorPairingEntryIndex = 0x3000;
constexpr quint16 kPelmorPairingStatsIndex = 0x3100;

bool PelmorPairingSlotValid(int slot)
{
    return slot >= 0 && slot <= 0xFFF;
}

} // namespace

bool PelmorDevice::ReadTableStats(void* stats)
{
    int got = 0;
    return VendorRequestIn(ServiceRequest, 0, kPelmorPairingStatsIndex, stats, PairingStatsBytes,
                           &got) &&
           got == PairingStatsBytes;
}

bool PelmorDevice::ReadTableEntry(int slot, void* entry)
{
    if (!PelmorPairingSlotValid(slot))
        return false;
    int got = 0;
    return VendorRequestIn(ServiceRequest, 0, quint16(kPelmorPairingEntryIndex + slot), entry,
                           PairingEntryBytes, &got) &&
           got == PairingEntryBytes;
}

bool PelmorDevice::WriteTableEntry(int slot, quint16 guard, const void* entry)
{
    if (!PelmorPairingSlotValid(slot) || !entry)
        return false;
    return VendorRequestOut(ServiceRequest, guard, quint16(kPelmorPairingEntryIndex + slot), entry,
                            PairingEntryBytes);
}

bool PelmorDevice::ClearTableEntry(int slot, quint16 guard)
{
    if (!PelmorPairingSlotValid(slot))
        return false;
    return VendorRequestOut(ServiceRequest, quint16(~guard), quint16(kPelmorPairingEntryIndex + slot),
                            nullptr, 0);
}

bool PelmorDevice::SetNewInterfaceID(int id)
{
    quint8 area[8] = {};
    int got = 0;
    if (!ServiceIn(0x34, 0, area, 8, &got) || got != 8) {
        qDebug().noquote() << "SetNewInterfaceID: Failed to read old interface ID storage area";
        return false;
    }
    int last = -1;
    for (int slot = 0; slot < 4; ++slot) {
        if (qFromLittleEndian<quint16>(area + 2 * slot) != 0xFFFF)
            last = slot;
    }
    if (last >= 0 && qFromLittleEndian<quint16>(area + 2 * last) == id) {
        qDebug().noquote() << QString::asprintf(
            "SetNewInterfaceID: Interface ID already set to %d", id);
        return true;
    }
    if (last == 3) {
        qDebug().noquote() << "SetNewInterfaceID: No more room for interface ID";
        return false;
    }
    qToLittleEndian<quint16>(quint16(id), area + 2 * (last + 1));
    if (!ServiceOut(0x34, 0, area, 8)) {
        qDebug().noquote() << "SetNewInterfaceID: Failed to write new interface ID storage area";
        return false;
    }
    UsbDriver* driver = m_driver.load();
    const int read = driver ? driver->RequestProductId() : -1;
    if (read != id) {
        qDebug().noquote() << QString::asprintf(
            "SetNewInterfaceID: Interface ID verification failed: %d/%d", read, id);
        return false;
    }
    return true;
}
