// The maker's wireless link as a USB driver: vendor requests travel as frames over an RFCOMM
// port to the link, a receive thread matches answers to the waiting request and keeps the data
// the device streams; and the manager that opens such drivers by Bluetooth name and keeps
// closed ones aside so they can be handed back without reconnecting.
#pragma once

#include "platform/allocation_failure.h"
#include "transports/bluetooth/wisplet_link.h"
#include "transports/usb_driver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ISerialPort;
class WispletRecvThread;

class WispletUsbDriver : public UsbDriver {
public:
    static constexpr int AnswerWaitMs = 10000;
    // The product id of a link that answers only the data request.
    static constexpr int DataRequestProduct = 11;

    WispletUsbDriver();
    ~WispletUsbDriver() override;

    int VendorId() const override { return VarnicVendorId; }
    int ProductId() const override { return m_productId; }
    QString DeviceName() const override;
    int TransportKind() const override { return TunnelledTransport; }
    int CurrentFrameNumber() override { return 0; }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override;
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override;
    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override;
    bool BulkWrite(quint8, const void*, int, int*) override { return false; }
    bool ResetPipe(quint8) override { return false; }
    bool AbortPipe(quint8) override { return false; }
    bool SetPipeTimeout(quint8, int) override { return false; }
    UsbDriver* SecondInterface() override { return this; }

    // The process-wide transaction counter (tests start it near the wrap of its 16 bits).
    static void SetTransactionCounter(int value);

    // Opens the link by its Bluetooth name and learns its product id.
    bool Connect(const QString& name);
    bool IsPortOpen() const;
    void ClosePort();

private:
    friend class WispletRecvThread;
    bool SendFrame(bool deviceToHost, quint8 request, quint16 value, quint16 index, int length,
                   const void* data);
    bool Request(bool deviceToHost, quint8 request, quint16 value, quint16 index, void* buffer,
                 int length, int* actual, const char* timeoutText);
    void ReceiveLoop();

    std::atomic<int> m_productId{0};
    // Held by the receive thread while it reads, and by the destructor while it destroys the
    // port, so the port never goes away under a read. Everything else reaches the port
    // through m_portPointer: it is made once, by Connect, and lives until the destructor,
    // and the port itself is safe to close, write and ask from any thread.
    std::mutex m_portLock;
    std::unique_ptr<ISerialPort> m_port;
    std::atomic<ISerialPort*> m_portPointer{nullptr};
    std::mutex m_requestLock;
    std::mutex m_writeLock;
    WispletLink m_link;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<WispletRecvThread> m_thread;
};

// The driver's receive thread, from construction to destruction of the driver.
class WispletRecvThread {
public:
    explicit WispletRecvThread(WispletUsbDriver& driver)
        : m_thread([&driver] {
              Platform::RunReportingAllocationFailure("the wireless adapter's readings",
                                                      [&driver] { driver.ReceiveLoop(); });
          })
    {
    }
    ~WispletRecvThread() { Wait(); }
    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

class WispletUsbDriverMgr : public UsbDriverMgr {
public:
    // The most recently constructed manager; null after its destruction.
    static WispletUsbDriverMgr* Current();

    WispletUsbDriverMgr();
    ~WispletUsbDriverMgr() override;

    bool Enumerate(UsbDriverEventHandler* handler) override;
    bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ListDrivers(std::vector<UsbDriver*>& out, int productId) override;
    UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name) override;
    bool IsNameOpen(const QString& name) const;

    // How new drivers are made (the program's make real links; tests may make others).
    using DriverFactory = std::function<std::unique_ptr<WispletUsbDriver>()>;
    void SetDriverFactory(DriverFactory factory);

private:
    bool Close(UsbDriverEventHandler* handler, UsbDriver* driver, bool keep);

    std::vector<std::unique_ptr<WispletUsbDriver>> m_open;
    std::vector<std::unique_ptr<WispletUsbDriver>> m_setAside;
    DriverFactory m_factory;
};

// Registers the wireless-link manager with the program's list of USB driver managers.
void RegisterWispletUsbDriverMgr();
