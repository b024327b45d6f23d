// The maker's USB-to-serial adapter as a byte-stream port: line settings and buffer control
// travel as vendor requests, sent bytes as bulk writes, and a data thread of its own reads
// what the adapter receives into a 64 KiB buffer from which reads are served.
#pragma once

#include "foundation/ring_buffer.h"
#include "transports/serial/serial_port.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class UsbDriver;

class USBToSerialDriver : public ISerialPort {
public:
    static constexpr int ProductId = 256;
    static constexpr int BufferSize = 65536;
    static constexpr quint8 InEndpoint = 0x82;
    static constexpr quint8 OutEndpoint = 0x02;
    // Vendor requests of the adapter.
    enum Request : quint8 {
        ResetEngine = 16,
        BaudRate = 17,
        BaudDivisor = 18,
        Switches = 19,
        Switch = 20,
        FlowControl = 22,
        Status = 23,
        LineFormat = 24,
        Purge = 25,
    };

    explicit USBToSerialDriver(bool startThread);
    ~USBToSerialDriver() override;

    // Binds the adapter's driver; must not be null.
    void Attach(UsbDriver* driver);
    // The bound driver; null until one is attached.
    UsbDriver* GetDriver() const;
    // Stops the data thread; true once it has ended.
    bool Stop();

    bool Open() override { return false; }
    bool OpenPort(const QString&) override { return true; }
    bool IsOpen() override { return true; }
    // Only the baud rate is used.
    bool SetParams(int baud, int parity, int dataBits, int stopBits) override;
    void ClosePort() override {}
    void Flush() override;
    void PurgeRx() override;
    void PurgeTx() override;
    bool ReadData(char* buffer, int size, int* actual, int timeoutMs) override;
    bool WriteData(const char* data, int length) override;

    // The adapter's requests one by one.
    bool SetBaudRate(int rate);
    bool GetBaudRate(int& rate);
    bool SetBaudDivisor(int divisor);
    bool GetBaudDivisor(int& divisor);
    bool SetSwitches(int bits);
    bool GetSwitches(int& bits);
    bool SetSwitch(int on);
    bool GetSwitch(int& on);
    bool SetFlowControl(int bits);
    bool GetFlowControl(int& bits);
    bool SetLineFormat(int bits);
    bool GetLineFormat(int& bits);
    // The second count: bytes still to be sent.
    bool ReadStatus(int& received, int& pending);
    bool Reset();
    bool PurgeBoth();
    bool ResetPipes();
    void EmptyBuffer();
    int BufferedBytes();
    bool IsThreadRunning();

private:
    void Run();
    bool Out(quint8 request, int value);
    bool In(quint8 request, int size, int& value);
    void Wake();

    std::unique_ptr<UsbDriver> m_nullDriver;
    std::atomic<UsbDriver*> m_driver;
    std::atomic<UsbDriver*> m_bulkDriver;

    // Held only to move bytes in or out, never while waiting.
    std::mutex m_bufferLock;
    ZRingBuffer m_buffer{BufferSize};

    std::mutex m_dataMutex;
    std::condition_variable m_dataAvailable;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeUp;
    bool m_woken = false;

    // The data thread (a standard thread, so the thread sanitizer sees its start and end).
    std::thread m_thread;
    std::mutex m_endMutex;
    std::condition_variable m_ended;
    bool m_running = false;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_bound{false};
    std::atomic<bool> m_overflow{false};
    std::atomic<int> m_wanted{0};
};
