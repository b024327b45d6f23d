// Simulated USB devices: a host that presents device models written in C++ instead of real
// hardware, and the registry of model names the program may be asked to present.
#pragma once

#include "platform/usb/usb_host.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace Platform {

// What a device model sees of the transfer it is answering.
class SimulatedUsbCall {
public:
    // The caller's time-out in milliseconds; UsbWaitForever for none.
    virtual unsigned TimeoutMs() const = 0;

    // Waits until ready() holds; it is checked again whenever another transfer on the device
    // finishes or the model calls Wake. Other transfers on the device run meanwhile. False when
    // the caller's time-out passes, the transfer's pipe is cancelled, the device is unplugged or,
    // when limitMs is not negative, that many milliseconds passed first.
    virtual bool WaitUntil(const std::function<bool()>& ready, int limitMs = -1) = 0;

    // Lets the given time pass, as a device that takes that long to answer; false as above.
    virtual bool Delay(int milliseconds) = 0;

protected:
    ~SimulatedUsbCall() = default;
};

// A simulated device model. Calls to one device are serialised, except while one of them
// waits through its SimulatedUsbCall, so a model needs no lock for state that only transfers
// touch.
class SimulatedUsbDevice {
public:
    SimulatedUsbDevice();
    virtual ~SimulatedUsbDevice();
    SimulatedUsbDevice(const SimulatedUsbDevice&) = delete;
    SimulatedUsbDevice& operator=(const SimulatedUsbDevice&) = delete;

    virtual quint16 VendorId() const = 0;
    virtual quint16 ProductId() const = 0;
    virtual UsbSpeed Speed() const { return UsbSpeed::High; }

    // The transfers of IUsbDeviceHandle; answering false stalls the transfer. actual is never
    // null here: the host passes on what the model stores only when the transfer succeeds.
    virtual bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                                 void* data, int length, int* actual, SimulatedUsbCall& call) = 0;
    virtual bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                              SimulatedUsbCall& call) = 0;

    virtual bool ClearHalt(quint8 endpoint)
    {
        Q_UNUSED(endpoint);
        return true;
    }
    virtual int CurrentFrameNumber() { return 0; }

    // A restart was asked for and the host has not yet taken the device off the bus.
    bool ReconnectPending() const { return m_reconnect.load(); }

    // A device that stops answering: bulk transfers on the endpoint wait, unanswered, until
    // the pipe is let go, the caller's time-out passes, the transfer is cancelled or the device
    // is unplugged (all but the first fail the transfer). Not from inside a transfer.
    void HoldPipe(quint8 endpoint);
    void ReleasePipes();
    // Waits up to timeoutMs until a transfer waits on a held pipe; true when one does.
    bool WaitForHeldTransfer(int timeoutMs);
    // The host's part, before every bulk transfer: false when a held pipe's transfer ended
    // without an answer.
    bool WaitWhileHeld(quint8 endpoint, SimulatedUsbCall& call);

protected:
    // Lets waiting transfers look again: for changes that happen outside a transfer (another
    // thread of the model, a test adding answers). Must not be called from inside a transfer.
    void Wake();
    // A device that restarts: the host takes it off the bus and plugs it in again, under a new
    // id, the next time it lists its devices. May be called from inside a transfer.
    void Reconnect() { m_reconnect.store(true); }

private:
    friend class SimulatedUsbHost;
    struct WakeTarget;
    std::unique_ptr<WakeTarget> m_wake;
    struct Hold;
    std::unique_ptr<Hold> m_hold;
    std::atomic<bool> m_reconnect{false};
};

class SimulatedUsbHost : public IUsbHost {
public:
    SimulatedUsbHost();
    ~SimulatedUsbHost() override;
    SimulatedUsbHost(const SimulatedUsbHost&) = delete;
    SimulatedUsbHost& operator=(const SimulatedUsbHost&) = delete;

    // Puts a device on the bus and returns its id.
    QString Plug(std::shared_ptr<SimulatedUsbDevice> device);
    // Takes it off: it leaves the list, and its open handles fail from now on (a transfer
    // that waits returns false at once).
    void Unplug(const QString& id);
    // How many times the device was opened.
    int OpenCount(const QString& id) const;

    std::vector<UsbDeviceInfo> Devices() override;
    std::unique_ptr<IUsbDeviceHandle> Open(const QString& id) override;

    struct Slot;

private:
    std::shared_ptr<Slot> Find(const QString& id) const;
    // Takes devices that restarted off the bus and plugs them in again.
    void ReplugRestartedDevices();

    struct State;
    std::unique_ptr<State> m_state;
};

// Creates a device of a named model.
using SimulatedUsbModelFactory = std::function<std::shared_ptr<SimulatedUsbDevice>()>;

// Makes a model available under a name (a later registration of the name replaces it).
void RegisterSimulatedUsbModel(const QString& name, SimulatedUsbModelFactory factory);

// A host with one device of each named model, in order; unknown names are skipped with a
// warning.
std::shared_ptr<SimulatedUsbHost> CreateSimulatedUsbHost(const QStringList& modelNames);

// The variable that asks the program for simulated devices: model names separated by commas.
extern const char* const SimulatedDevicesVariable;

// The host of the models the variable names; null when the variable is unset or blank.
std::shared_ptr<SimulatedUsbHost> CreateSimulatedUsbHostFromEnvironment();

} // namespace Platform
