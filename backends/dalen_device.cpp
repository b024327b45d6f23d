#include "backends/dalen_device.h"

#include "backends/stream_thread_end.h"
#include "foundation/ring_buffer.h"
#include "platform/allocation_failure.h"
#include "platform/clock.h"
#include "transports/usb_driver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Room kept free at the ring's end; a read that would reach into it ends the run.
constexpr int kDalenOverflowMargin = 20;
constexpr int kDalenIdleWaitMs = 5000;
constexpr int kDalenStopWaitMs = 1000;
constexpr int kDalenIdReads = 10;
constexpr int kDalenIdStreak = 4;
constexpr int kDalenIdFailures = 4;

// Stands in while no driver is attached: every request fails.
class DalenPlainUsb : public UsbDriver {};

} // namespace

void DalenThread::run()
{
    Platform::RunReportingAllocationFailure("a sensor's readings",
                                            [this] { m_device.RunStream(); });
}

DalenDevice::DalenDevice()
    : m_plain(std::make_unique<DalenPlainUsb>()), m_usb(m_plain.get()),
      m_ring(std::make_unique<ZRingBuffer>(RingSize)), m_thread(*this)
{
    m_thread.start();
}

DalenDevice::~DalenDevice()
{
    m_threadStop = true;
    Wake();
    EndStreamThread(m_thread, m_usb.load(), StreamPipe, m_streamReading);
}

bool DalenDevice::SetDriver(UsbDriver* driver)
{
    m_usb = driver ? driver : m_plain.get();
    return true;
}

UsbDriver* DalenDevice::Driver() const
{
    UsbDriver* usb = m_usb.load();
    return usb == m_plain.get() ? nullptr : usb;
}

void DalenDevice::Wake()
{
    QMutexLocker lock(&m_wakeMutex);
    m_wake.wakeAll();
}

void DalenDevice::Pause(int ms)
{
    if (m_sleep)
        m_sleep(ms);
    else
        Platform::SleepMs(ms);
}

bool DalenDevice::ReadStatus(int& first, int& second, int& third)
{
    qint8 status[3] = {0, 0, 0};
    int actual = 0;
    if (!Usb().VendorRequestIn(0xF2, 0, 0, status, 3, &actual))
        return false;
    first = status[0];
    second = status[1];
    third = status[2];
    return true;
}

// ---- sampling ----

void DalenDevice::RunStream()
{
    std::vector<quint8> buffer(ReadBufferSize);
    while (!m_threadStop) {
        {
            QMutexLocker lock(&m_wakeMutex);
            if (!m_threadStop)
                m_wake.wait(&m_wakeMutex, m_sampling ? m_readWait.load() : kDalenIdleWaitMs);
        }
        if (m_threadStop)
            break;
        if (!m_sampling)
            continue;
        UsbDriver& usb = Usb();
        int got = 0;
        bool ok = false;
        {
            const StreamReadMark mark(m_streamReading, m_threadStop);
            if (!mark.Allowed())
                break;
            ok = usb.BulkRead(StreamPipe, buffer.data(), ReadBufferSize, &got);
        }
        if (ok && got <= 0 && m_stopPending) {
            QMutexLocker lock(&m_stopMutex);
            m_stopPending = false;
            m_sampling = false;
            m_stopped.wakeAll();
            continue;
        }
        if (ok && got > 0 && !m_overflow) {
            QMutexLocker lock(&m_ringMutex);
            if (m_ring->Count() + got + kDalenOverflowMargin >= RingSize) {
                m_stopPending = true;
                m_overflow = true;
            } else {
                m_ring->Write(buffer.data(), got);
            }
        } else if (!ok) {
            qDebug().noquote() << "Sample thread bulk read error\n";
            QMutexLocker lock(&m_stopMutex);
            m_sampling = false;
            m_readError = true;
            m_stopped.wakeAll();
        }
    }
}

bool DalenDevice::StartSampling(int startValue)
{
    UsbDriver& usb = Usb();
    usb.ResetPipe(StreamPipe);
    {
        QMutexLocker lock(&m_ringMutex);
        m_ring->Reset();
    }
    usb.VendorRequestOut(0x82, quint16(startValue), 0, nullptr, 0);
    m_overflow = false;
    m_readError = false;
    m_stopPending = false;
    m_sampling = true;
    Wake();
    return true;
}

bool DalenDevice::StopSampling()
{
    Usb().VendorRequestOut(0x83, 0, 0, nullptr, 0);
    {
        QMutexLocker lock(&m_stopMutex);
        if (m_sampling) {
            m_stopPending = true;
            Wake();
            QDeadlineTimer deadline(kDalenStopWaitMs);
            while (m_sampling && !deadline.hasExpired())
                m_stopped.wait(&m_stopMutex, deadline);
        }
    }
    m_stopPending = false;
    QMutexLocker lock(&m_ringMutex);
    m_ring->Reset();
    return true;
}

bool DalenDevice::ReadStream(void* buffer, int length, int* received)
{
    int taken = 0;
    {
        QMutexLocker lock(&m_ringMutex);
        m_ring->Read(buffer, length, &taken);
    }
    if (received)
        *received = taken;
    return taken > 0 || m_sampling;
}

int DalenDevice::StreamBytes()
{
    QMutexLocker lock(&m_ringMutex);
    return m_ring->Count();
}

// ---- channel parameters ----

bool DalenDevice::SendBatch()
{
    if (m_batch.isEmpty())
        return true;
    std::vector<quint8> bytes(size_t(m_batch.size()) * 4);
    for (int i = 0; i < m_batch.size(); ++i)
        qToLittleEndian<quint32>(quint32(m_batch[i]), bytes.data() + 4 * i);
    m_batch.clear();
    return Usb().VendorRequestOut(0x62, 0, 0, bytes.data(), int(bytes.size()));
}

bool DalenDevice::SetParameter(int channel, int code, std::int32_t value)
{
    if (m_batchOn) {
        m_batch.append(std::int32_t(quint32(channel) + 65536u * quint32(code)));
        m_batch.append(value);
        return true;
    }
    SendBatch();
    quint8 data[4];
    qToLittleEndian<quint32>(quint32(value), data);
    return Usb().VendorRequestOut(0x61, quint16(channel), quint16(code), data, 4);
}

bool DalenDevice::FlushBatch()
{
    return SendBatch();
}

std::int32_t DalenDevice::Rounded(double seconds, double scale)
{
    const double scaled = std::trunc(seconds * scale + 0.5);
    if (!(scaled > double(std::numeric_limits<std::int32_t>::min())))
        return scaled > 0 ? std::numeric_limits<std::int32_t>::max()
                          : std::numeric_limits<std::int32_t>::min();
    if (scaled >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(scaled);
}

bool DalenDevice::SetSamplePeriod(int channel, double seconds)
{
    if (seconds >= 1.0)
        return SetParameter(channel, PeriodMs, Rounded(seconds, 1e3));
    return SetParameter(channel, PeriodNs, Rounded(seconds, 1e9));
}

bool DalenDevice::SetPrescaler(int prescaler)
{
    const bool first = SetParameter(4, PrescalerA, prescaler);
    const bool second = SetParameter(4, PrescalerB, prescaler);
    return first && second;
}

bool DalenDevice::SetTimeOffset(int channel, double seconds)
{
    return SetParameter(channel, TimeOffset, Rounded(seconds, 1e6));
}

bool DalenDevice::SetMotionTiming(int channel, double offsetSeconds)
{
    const std::int32_t offset = Rounded(offsetSeconds, 1e6);
    const bool first = SetParameter(channel, MotionOffset, offset);
    const bool second = SetParameter(channel, MotionOffsetLate, offset + 200);
    return first && second;
}

quint32 DalenDevice::PhaseValue(double degrees)
{
    const double milli = std::trunc(degrees * 1000.0);
    if (!std::isfinite(milli))
        return 0;
    double turn = std::fmod(-milli, 360000.0);
    if (turn < 0)
        turn += 360000.0;
    return quint32(std::trunc(turn * 11930.46471));
}

// ---- sensors and status ----

int DalenDevice::ReadSensorId(int channel)
{
    int streak = 0;
    int failures = 0;
    int previous = -1;
    for (int read = 0; read < kDalenIdReads; ++read) {
        quint8 id[2] = {0, 0};
        int actual = 0;
        if (!Usb().VendorRequestIn(0x01, quint16(channel), 0, id, 2, &actual)) {
            if (++failures >= kDalenIdFailures)
                return 0;
            Pause(failures < 3 ? 100 : 1000);
            continue;
        }
        const int value = qFromLittleEndian<quint16>(id);
        streak = value == previous ? streak + 1 : 1;
        previous = value;
        if (streak == kDalenIdStreak)
            return value;
        if (read + 1 < kDalenIdReads)
            Pause(50);
    }
    return 0;
}

bool DalenDevice::ReadSensorBytes(int channel, void* buffer, int length)
{
    int actual = 0;
    return Usb().VendorRequestIn(0xC6, quint16(channel), 0, buffer, length, &actual);
}

bool DalenDevice::WriteSensorBytes(int channel, const void* buffer, int length)
{
    return Usb().VendorRequestOut(0xC6, quint16(channel), 0, buffer, length);
}

bool DalenDevice::ReadSample(int channel, void* buffer, int length, int* received)
{
    int actual = 0;
    const bool ok = Usb().VendorRequestIn(0x21, quint16(channel), 0, buffer, length, &actual);
    if (received)
        *received = ok ? actual : 0;
    return ok;
}

bool DalenDevice::ReadMemory(int channel, void* buffer, int length)
{
    int actual = 0;
    return Usb().VendorRequestIn(0x01, quint16(channel), 0, buffer, length, &actual);
}

bool DalenDevice::WriteSensorId(int channel, int id)
{
    quint8 bytes[2];
    qToLittleEndian<quint16>(quint16(id), bytes);
    return Usb().VendorRequestOut(0x02, quint16(channel), 0, bytes, 2);
}

bool DalenDevice::ReadConnectionBits(quint32& bits)
{
    quint8 word[4] = {0, 0, 0, 0};
    int actual = 0;
    if (!Usb().VendorRequestIn(0x61, 0, 2, word, 4, &actual))
        return false;
    bits = qFromLittleEndian<quint32>(word);
    return true;
}

bool DalenDevice::ReadOutputStatus(bool& set)
{
    quint8 word[4] = {0, 0, 0, 0};
    int actual = 0;
    if (!Usb().VendorRequestIn(0x61, 35, 117, word, 4, &actual))
        return false;
    set = qFromLittleEndian<quint32>(word) != 0;
    return true;
}

bool DalenDevice::ClearConfiguration()
{
    return Usb().VendorRequestOut(0x60, 0, 0, nullptr, 0);
}

bool DalenDevice::SetSequence(const QByteArray& sequence)
{
    return Usb().VendorRequestOut(0x65, 0, 0, sequence.constData(), sequence.size());
}

bool DalenDevice::ReadDalenCalibration(quint8 block[DalenCalibrationSize])
{
    int actual = 0;
    return Usb().VendorRequestIn(0x66, 0, 0, block, DalenCalibrationSize, &actual);
}

bool DalenDevice::ReadEnmorCalibration(EnmorCalibration& calibration)
{
    quint8 block[EnmorCalibrationSize] = {};
    int actual = 0;
    if (!Usb().VendorRequestIn(0xA1, 0xF000, 0xD41F, block, EnmorCalibrationSize, &actual))
        return false;
    if (qFromLittleEndian<quint32>(block) != EnmorCalibrationMagic ||
        qFromLittleEndian<quint32>(block + 4) != EnmorCalibrationSize)
        return false;
    calibration.mux0 = qFromLittleEndian<double>(block + 16);
    calibration.mux1 = qFromLittleEndian<double>(block + 24);
    calibration.vout = qFromLittleEndian<double>(block + 32);
    calibration.iout = qFromLittleEndian<double>(block + 40);
    return true;
}

// ---- firmware ----

quint32 DalenDevice::ReserveFirmwareArea(quint32 size)
{
    quint8 address[4] = {0, 0, 0, 0};
    int actual = 0;
    if (!Usb().VendorRequestIn(0xA3, quint16(size), quint16(size >> 16), address, 4, &actual) ||
        actual != 4)
        return 0;
    return qFromLittleEndian<quint32>(address);
}

bool DalenDevice::WriteFirmware(quint32 address, const void* data, int length)
{
    if (length < 0 || length > FirmwareChunkLimit)
        return false;
    return Usb().VendorRequestOut(0xA0, quint16(address), quint16(address >> 16), data, length);
}

bool DalenDevice::CommitFirmware(const quint32 values[4])
{
    quint8 bytes[16];
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(values[i], bytes + 4 * i);
    return Usb().VendorRequestOut(0xA2, 0, 0, bytes, 16);
}

bool DalenDevice::FinishFirmware()
{
    return Usb().VendorRequestOut(0xA5, 0, 0, nullptr, 0);
}
