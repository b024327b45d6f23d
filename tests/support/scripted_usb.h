// Scripted USB for tests: devices that plug and unplug on a host installed for the test, and
// answer only the byte-exact exchanges the test expects. Anything else fails the test with
// the expected and actual bytes in hex; expectations left over fail it at the end.
// The same for the kernel driver's device objects and their control codes.
#pragma once

#include "platform/usb/device_objects.h"
#include "platform/usb/simulated_usb.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <deque>
#include <memory>
#include <mutex>

namespace TestSupport {

// Bytes as "01 02 ff".
QString Hex(const QByteArray& bytes);
// Expected and actual bytes in hex, with the first byte that differs (or the length) named.
QString HexDiff(const QByteArray& expected, const QByteArray& actual);

// One transfer a scripted device expects. Control transfers are matched in order on the
// control pipe, bulk transfers in order per endpoint.
struct ScriptedUsbExchange {
    bool control = true;
    // Control: the setup packet; length is wLength.
    quint8 requestType = 0;
    quint8 request = 0;
    quint16 value = 0;
    quint16 index = 0;
    // Bulk: the endpoint address (bit 7 set for IN); length is the size of the read.
    quint8 endpoint = 0;
    // Bytes an IN transfer asks for; -1 accepts any size.
    int length = -1;
    // What an OUT transfer must carry.
    QByteArray sent;
    // What an IN transfer answers (its length is the actual count).
    QByteArray reply;
    // False: the transfer fails (stall).
    bool succeeds = true;
    // The time-out the call must carry; -1 does not check it.
    long long timeoutMs = -1;
    // Bulk IN answers that become due once this exchange has taken place (a device that answers
    // a command on another pipe): each is scripted on `followUpEndpoint` then.
    quint8 followUpEndpoint = 0;
    QList<QByteArray> followUps;

    // "control IN type 0xc0 request 0xed value 0x0000 index 0x0000 length 2", "bulk OUT 0x01".
    QString Describe() const;
};

class ScriptedUsbDevice : public Platform::SimulatedUsbDevice {
public:
    // A bulk IN read with nothing scripted waits like a silent device; after this long with
    // no answer and no time-out of its own it fails the test instead of hanging it.
    static constexpr int SilentReadLimitMs = 10000;

    ScriptedUsbDevice(quint16 vendorId, quint16 productId,
                      Platform::UsbSpeed speed = Platform::UsbSpeed::High);

    void Expect(const ScriptedUsbExchange& exchange);
    // Vendor requests (request types 0xC0 and 0x40).
    void ExpectControlIn(quint8 request, quint16 value, quint16 index, int length,
                         const QByteArray& reply);
    void ExpectControlOut(quint8 request, quint16 value, quint16 index, const QByteArray& data);
    void ExpectBulkOut(quint8 endpoint, const QByteArray& data);
    // A bulk OUT answered by bulk IN packets, scripted only once the OUT has been written.
    void ExpectBulkOut(quint8 endpoint, const QByteArray& data, quint8 replyEndpoint,
                       const QList<QByteArray>& replies);
    void ExpectBulkIn(quint8 endpoint, const QByteArray& reply);

    void SetFrameNumber(int frame);
    // Reads blocked now on the endpoint, waiting for an answer.
    int WaitingReads(quint8 endpoint) const;
    // Endpoints cleared with ClearHalt, in order.
    QList<quint8> ClearedHalts() const;
    // Expectations not yet consumed.
    int Remaining() const;
    // Fails the test once for each expectation left, and forgets them.
    void VerifyAllConsumed();

    quint16 VendorId() const override { return m_vendorId; }
    quint16 ProductId() const override { return m_productId; }
    Platform::UsbSpeed Speed() const override { return m_speed; }
    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual,
                         Platform::SimulatedUsbCall& call) override;
    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      Platform::SimulatedUsbCall& call) override;
    bool ClearHalt(quint8 endpoint) override;
    int CurrentFrameNumber() override;

private:
    // The queue of the control pipe is keyed 0x100, bulk endpoints by their address.
    static int PipeKey(const ScriptedUsbExchange& exchange);
    bool Answer(const ScriptedUsbExchange& actual, void* data, int* actualLength,
                unsigned timeoutMs);

    const quint16 m_vendorId;
    const quint16 m_productId;
    const Platform::UsbSpeed m_speed;
    mutable std::mutex m_mutex;
    QMap<int, std::deque<ScriptedUsbExchange>> m_expected;
    QMap<int, int> m_waiting;
    QList<quint8> m_clearedHalts;
    int m_frameNumber = 0;
};

// Installs a scripted host for its lifetime, then checks that every device plugged into it
// consumed its script and puts the previous host back.
class ScriptedUsb {
public:
    ScriptedUsb();
    ~ScriptedUsb();
    ScriptedUsb(const ScriptedUsb&) = delete;
    ScriptedUsb& operator=(const ScriptedUsb&) = delete;

    std::shared_ptr<ScriptedUsbDevice> Plug(quint16 vendorId, quint16 productId,
                                            Platform::UsbSpeed speed = Platform::UsbSpeed::High);
    void Unplug(const std::shared_ptr<ScriptedUsbDevice>& device);
    // How many times the device was opened.
    int OpenCount(const std::shared_ptr<ScriptedUsbDevice>& device) const;
    Platform::SimulatedUsbHost& Host() { return *m_host; }

private:
    QString IdOf(const std::shared_ptr<ScriptedUsbDevice>& device) const;

    std::shared_ptr<Platform::SimulatedUsbHost> m_host;
    std::shared_ptr<Platform::IUsbHost> m_previous;
    std::vector<std::pair<std::shared_ptr<ScriptedUsbDevice>, QString>> m_devices;
};

// One control code a scripted device object expects, in order per object.
struct ScriptedIoControl {
    quint32 code = 0;
    QByteArray input;
    int outputLength = 0;
    // For codes that send the output buffer to the device: the bytes it must hold (null: not
    // checked).
    QByteArray sent;
    // Written to the output buffer; its size is the count returned, also on failure.
    QByteArray reply;
    bool succeeds = true;
    // Which open of the object must make the call (1 for the first); 0 accepts any.
    int handle = 0;
};

class ScriptedDeviceObject {
public:
    void Expect(const ScriptedIoControl& call);
    // Handles open now, and opens ever made.
    int OpenHandles() const;
    int TimesOpened() const;
    int Remaining() const;
    void VerifyAllConsumed(const QString& name);

private:
    friend class ScriptedDeviceObjects;
    friend class ScriptedDeviceHandle;
    bool Call(int handle, quint32 code, const void* input, int inputLength, void* output,
              int outputLength, int* returned);

    mutable std::mutex m_mutex;
    std::deque<ScriptedIoControl> m_expected;
    bool m_present = true;
    int m_open = 0;
    int m_opened = 0;
};

// Installs scripted device objects for its lifetime and verifies them at the end.
class ScriptedDeviceObjects {
public:
    ScriptedDeviceObjects();
    ~ScriptedDeviceObjects();
    ScriptedDeviceObjects(const ScriptedDeviceObjects&) = delete;
    ScriptedDeviceObjects& operator=(const ScriptedDeviceObjects&) = delete;

    // A device object that can be opened under the name from now on.
    std::shared_ptr<ScriptedDeviceObject> Add(const QString& name);
    // The name opens nothing any more, and calls on handles still open fail.
    void Remove(const QString& name);

private:
    class Namespace;
    std::shared_ptr<Namespace> m_namespace;
    std::shared_ptr<Platform::IDeviceObjects> m_previous;
};

} // namespace TestSupport
