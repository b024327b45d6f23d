// The USB-to-serial adapter port.
#include "transports/serial/usb_to_serial_driver.h"

#include "platform/allocation_failure.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <chrono>

namespace {

constexpr int BlockSize = 2048;
constexpr int IdleReads = 11;
constexpr int IdleWaitMs = 100;
constexpr int ThreadStopWaitMs = 5000;
constexpr int FlushPolls = 10;
constexpr int DivisorClock = 750000;
// Room kept free when appending, so the buffer never fills to its last bytes.
constexpr int Headroom = 10;

// The driver in place until the adapter's own is bound: every operation fails.
class NullUsbDriver : public UsbDriver {};

} // namespace

USBToSerialDriver::USBToSerialDriver(bool startThread)
    : m_nullDriver(std::make_unique<NullUsbDriver>()), m_driver(m_nullDriver.get()),
      m_bulkDriver(m_nullDriver.get())
{
    if (startThread) {
        m_running = true;
        m_thread = std::thread([this] {
            Platform::RunReportingAllocationFailure("a USB serial port", [this] { Run(); });
        });
    }
}

USBToSerialDriver::~USBToSerialDriver()
{
    m_stop = true;
    Wake();
    Out(ResetEngine, 0);
    if (m_thread.joinable())
        m_thread.join();
}

void USBToSerialDriver::Attach(UsbDriver* driver)
{
    if (!driver)
        return;
    m_driver = driver;
    m_bulkDriver = driver->SecondInterface();
    m_bound = true;
    Wake();
}

UsbDriver* USBToSerialDriver::GetDriver() const
{
    return m_bound ? m_driver.load() : nullptr;
}

bool USBToSerialDriver::Stop()
{
    m_stop = true;
    Wake();
    Out(ResetEngine, 0);
    std::unique_lock<std::mutex> lock(m_endMutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(ThreadStopWaitMs),
                            [this] { return !m_running; });
}

bool USBToSerialDriver::IsThreadRunning()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    return m_running;
}

void USBToSerialDriver::Wake()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_woken = true;
    m_wakeUp.notify_all();
}

bool USBToSerialDriver::Out(quint8 request, int value)
{
    return m_driver.load()->VendorRequestOut(request, quint16(value), 0, nullptr, 0);
}

bool USBToSerialDriver::In(quint8 request, int size, int& value)
{
    unsigned char answer[4] = {};
    int actual = 0;
    if (!m_driver.load()->VendorRequestIn(request, 0, 0, answer, size, &actual) || actual != size)
        return false;
    quint32 bits = 0;
    for (int i = size - 1; i >= 0; --i)
        bits = bits << 8 | answer[i];
    value = int(bits);
    return true;
}

bool USBToSerialDriver::SetParams(int baud, int, int, int)
{
    if (!SetFlowControl(1) || !SetSwitches(1))
        return false;
    const bool rateSet = (baud == 9600 || baud == 19200 || baud == 38400)
                             ? SetBaudRate(baud)
                             : baud > 0 && SetBaudDivisor(DivisorClock / baud);
    if (!rateSet)
        return false;
    EmptyBuffer();
    return Reset();
}

void USBToSerialDriver::Flush()
{
    for (int poll = 0; poll < FlushPolls; ++poll) {
        int received = 0;
        int pending = 0;
        if (!ReadStatus(received, pending) || pending == 0)
            return;
    }
}

void USBToSerialDriver::PurgeRx()
{
    Out(Purge, 1);
    EmptyBuffer();
    m_overflow = false;
}

void USBToSerialDriver::PurgeTx()
{
    Out(Purge, 2);
}

bool USBToSerialDriver::ReadData(char* buffer, int size, int* actual, int timeoutMs)
{
    if (actual)
        *actual = 0;
    if (m_overflow && BufferedBytes() == 0) {
        qDebug("ReadData failed due to overflow");
        m_overflow = false;
        return false;
    }
    if (BufferedBytes() < size && timeoutMs != 0) {
        std::unique_lock<std::mutex> lock(m_dataMutex);
        m_wanted = size;
        m_dataAvailable.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_wanted == 0 || m_stop; });
        m_wanted = 0;
    }
    std::lock_guard<std::mutex> lock(m_bufferLock);
    int taken = 0;
    m_buffer.Read(buffer, std::max(size, 0), &taken);
    if (actual)
        *actual = taken;
    return true;
}

bool USBToSerialDriver::WriteData(const char* data, int length)
{
    // An answer to what goes out now is read promptly.
    Wake();
    return m_driver.load()->BulkWrite(OutEndpoint, data, length, nullptr);
}

void USBToSerialDriver::Run()
{
    std::unique_ptr<char[]> block(new char[BlockSize]);
    int idle = 0;
    while (!m_stop) {
        if (!m_bound || idle >= IdleReads) {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wakeUp.wait_for(lock, std::chrono::milliseconds(IdleWaitMs),
                              [this] { return m_woken || m_stop.load(); });
            if (m_woken)
                idle = 0;
            m_woken = false;
        }
        if (m_stop)
            break;
        if (!m_bound)
            continue;
        int count = 0;
        if (!m_bulkDriver.load()->BulkRead(InEndpoint, block.get(), BlockSize, &count)) {
            m_driver.load()->ResetPipe(InEndpoint);
            ++idle;
            continue;
        }
        idle = count > 0 ? 0 : idle + 1;
        if (count > 0 && !m_overflow) {
            std::lock_guard<std::mutex> lock(m_bufferLock);
            if (m_buffer.Count() + Headroom + count >= BufferSize) {
                qDebug("UsbToSerial Data thread overflow");
                m_overflow = true;
            } else {
                m_buffer.Write(block.get(), count);
            }
        }
        const int wanted = m_wanted;
        if (wanted > 0 && BufferedBytes() >= wanted) {
            std::lock_guard<std::mutex> lock(m_dataMutex);
            m_wanted = 0;
            m_dataAvailable.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_dataAvailable.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_running = false;
    m_ended.notify_all();
}

bool USBToSerialDriver::SetBaudRate(int rate)
{
    return Out(BaudRate, rate);
}

bool USBToSerialDriver::GetBaudRate(int& rate)
{
    return In(BaudRate, 2, rate);
}

bool USBToSerialDriver::SetBaudDivisor(int divisor)
{
    return Out(BaudDivisor, divisor);
}

bool USBToSerialDriver::GetBaudDivisor(int& divisor)
{
    return In(BaudDivisor, 2, divisor);
}

bool USBToSerialDriver::SetSwitches(int bits)
{
    return Out(Switches, bits);
}

bool USBToSerialDriver::GetSwitches(int& bits)
{
    return In(Switches, 1, bits);
}

bool USBToSerialDriver::SetSwitch(int on)
{
    return Out(Switch, on);
}

bool USBToSerialDriver::GetSwitch(int& on)
{
    return In(Switch, 1, on);
}

bool USBToSerialDriver::SetFlowControl(int bits)
{
    return Out(FlowControl, bits);
}

bool USBToSerialDriver::GetFlowControl(int& bits)
{
    return In(FlowControl, 1, bits);
}

bool USBToSerialDriver::SetLineFormat(int bits)
{
    return Out(LineFormat, bits);
}

bool USBToSerialDriver::GetLineFormat(int& bits)
{
    return In(LineFormat, 1, bits);
}

bool USBToSerialDriver::ReadStatus(int& received, int& pending)
{
    int status = 0;
    if (!In(Status, 4, status))
        return false;
    received = int(quint32(status) & 0xFFFF);
    pending = int(quint32(status) >> 16);
    return true;
}

bool USBToSerialDriver::Reset()
{
    return Out(ResetEngine, 0);
}

bool USBToSerialDriver::PurgeBoth()
{
    return Out(Purge, 3);
}

bool USBToSerialDriver::ResetPipes()
{
    UsbDriver* driver = m_driver.load();
    const bool in = driver->ResetPipe(InEndpoint);
    const bool out = driver->ResetPipe(OutEndpoint);
    return in && out;
}

void USBToSerialDriver::EmptyBuffer()
{
    std::lock_guard<std::mutex> lock(m_bufferLock);
    m_buffer.Reset();
}

int USBToSerialDriver::BufferedBytes()
{
    std::lock_guard<std::mutex> lock(m_bufferLock);
    return m_buffer.Count();
}
