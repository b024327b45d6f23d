// libusb-1.0 behind the USB host seam. Transfers are submitted asynchronously and waited for,
// so that a pending read can be cancelled from another thread; one event thread serves them.
#include "platform/usb/libusb_host.h"

#include "platform/allocation_failure.h"

#include <QDebug>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <libusb.h>
#include <map>
#include <mutex>
#include <thread>

namespace Platform {
namespace {

// The libusb context and its event thread, shared by the host and every handle it opened,
// so that whichever is destroyed last shuts libusb down.
class Context {
public:
    Context()
    {
        if (libusb_init(&m_context) != LIBUSB_SUCCESS) {
            m_context = nullptr;
            return;
        }
        m_events = std::thread([this] {
            RunReportingAllocationFailure("the USB devices' events", [this] {
                while (!m_stop.load())
                    libusb_handle_events(m_context);
            });
        });
    }

    ~Context()
    {
        if (!m_context)
            return;
        m_stop.store(true);
        libusb_interrupt_event_handler(m_context);
        m_events.join();
        libusb_exit(m_context);
    }

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    libusb_context* Get() const { return m_context; }

private:
    libusb_context* m_context = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_events;
};

UsbSpeed SpeedOf(int speed)
{
    switch (speed) {
    case LIBUSB_SPEED_LOW:
        return UsbSpeed::Low;
    case LIBUSB_SPEED_FULL:
        return UsbSpeed::Full;
    case LIBUSB_SPEED_HIGH:
        return UsbSpeed::High;
    case LIBUSB_SPEED_UNKNOWN:
        return UsbSpeed::Unknown;
    default:
        return UsbSpeed::Super;
    }
}

// "bus-port.port@address": the address changes whenever the device enumerates again, so a
// re-plugged device never passes for the one that left.
QString DeviceId(libusb_device* device)
{
    uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, int(sizeof ports));
    QStringList path;
    for (int i = 0; i < count; ++i)
        path.append(QString::number(ports[i]));
    return QStringLiteral("%1-%2@%3")
        .arg(libusb_get_bus_number(device))
        .arg(path.join(QLatin1Char('.')))
        .arg(libusb_get_device_address(device));
}

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

void LIBUSB_CALL OnTransferFinished(libusb_transfer* transfer)
{
    auto* completion = static_cast<Completion*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(completion->mutex);
    completion->finished = true;
    completion->done.notify_all();
}

using TransferPtr = std::unique_ptr<libusb_transfer, decltype(&libusb_free_transfer)>;

class LibusbHandle : public IUsbDeviceHandle {
public:
    LibusbHandle(std::shared_ptr<Context> context, libusb_device_handle* handle)
        : m_context(std::move(context)), m_handle(handle)
    {
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
        libusb_device* device = libusb_get_device(m_handle);
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS)
            return;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            if (libusb_claim_interface(m_handle, i) == LIBUSB_SUCCESS)
                m_claimed.push_back(i);
        }
        libusb_free_config_descriptor(config);
    }

    ~LibusbHandle() override
    {
        for (int interfaceNumber : m_claimed)
            libusb_release_interface(m_handle, interfaceNumber);
        libusb_close(m_handle);
    }

    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual, unsigned timeoutMs) override
    {
        if (length < 0 || length > 0xFFFF || (length > 0 && !data))
            return false;
        TransferPtr transfer(libusb_alloc_transfer(0), &libusb_free_transfer);
        if (!transfer)
            return false;
        std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + std::size_t(length));
        libusb_fill_control_setup(buffer.data(), requestType, request, value, index,
                                  quint16(length));
        const bool in = (requestType & LIBUSB_ENDPOINT_IN) != 0;
        if (!in && length > 0)
            std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, std::size_t(length));
        libusb_fill_control_transfer(transfer.get(), m_handle, buffer.data(), nullptr, nullptr,
                                     timeoutMs);
        if (!Execute(transfer.get(), 0))
            return false;
        const int done = transfer->actual_length;
        if (in && done > 0)
            std::memcpy(data, libusb_control_transfer_get_data(transfer.get()), std::size_t(done));
        if (actual)
            *actual = done;
        return true;
    }

    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      unsigned timeoutMs) override
    {
        if (length < 0 || (length > 0 && !data))
            return false;
        TransferPtr transfer(libusb_alloc_transfer(0), &libusb_free_transfer);
        if (!transfer)
            return false;
        libusb_fill_bulk_transfer(transfer.get(), m_handle, endpoint,
                                  static_cast<unsigned char*>(data), length, nullptr, nullptr,
                                  timeoutMs);
        if (!Execute(transfer.get(), endpoint))
            return false;
        if (actual)
            *actual = transfer->actual_length;
        return true;
    }

    bool ClearHalt(quint8 endpoint) override
    {
        return libusb_clear_halt(m_handle, endpoint) == LIBUSB_SUCCESS;
    }

    bool CancelTransfers(quint8 endpoint) override
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        auto range = m_pending.equal_range(endpoint);
        for (auto it = range.first; it != range.second; ++it)
            libusb_cancel_transfer(it->second);
        return true;
    }

    // libusb offers no portable way to read the bus's frame counter.
    int CurrentFrameNumber() override { return 0; }

private:
    // Submits the transfer and waits for it to finish, cancelled or not. It stays listed as
    // pending until then, so CancelTransfers never touches a freed transfer.
    bool Execute(libusb_transfer* transfer, quint8 pipe)
    {
        Completion completion;
        transfer->user_data = &completion;
        transfer->callback = &OnTransferFinished;
        std::multimap<quint8, libusb_transfer*>::iterator entry;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            if (libusb_submit_transfer(transfer) != LIBUSB_SUCCESS)
                return false;
            entry = m_pending.emplace(pipe, transfer);
        }
        {
            std::unique_lock<std::mutex> lock(completion.mutex);
            completion.done.wait(lock, [&] { return completion.finished; });
        }
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            m_pending.erase(entry);
        }
        return transfer->status == LIBUSB_TRANSFER_COMPLETED;
    }

    std::shared_ptr<Context> m_context;
    libusb_device_handle* m_handle;
    std::vector<int> m_claimed;
    std::mutex m_pendingMutex;
    std::multimap<quint8, libusb_transfer*> m_pending;
};

class LibusbHost : public IUsbHost {
public:
    LibusbHost() : m_context(std::make_shared<Context>())
    {
        if (!m_context->Get())
            qWarning().noquote() << "USB: libusb could not be started; no USB device will be found";
    }

    std::vector<UsbDeviceInfo> Devices() override
    {
        std::vector<UsbDeviceInfo> devices;
        ForEachKnownDevice([&](libusb_device* device, const UsbDeviceInfo& info) {
            Q_UNUSED(device);
            devices.push_back(info);
            return false;
        });
        return devices;
    }

    std::unique_ptr<IUsbDeviceHandle> Open(const QString& id) override
    {
        std::unique_ptr<IUsbDeviceHandle> opened;
        ForEachKnownDevice([&](libusb_device* device, const UsbDeviceInfo& info) {
            if (info.id != id)
                return false;
            libusb_device_handle* handle = nullptr;
            const int result = libusb_open(device, &handle);
            if (result == LIBUSB_SUCCESS) {
                opened = std::make_unique<LibusbHandle>(m_context, handle);
            } else {
                WarnOnce(info, result);
            }
            return true;
        });
        return opened;
    }

private:
    // Calls visit for each listed device of a known vendor until it answers true.
    template <typename Visit>
    void ForEachKnownDevice(Visit visit)
    {
        if (!m_context->Get())
            return;
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context->Get(), &list);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS)
                continue;
            if (!IsKnownUsbDevice(descriptor.idVendor, descriptor.idProduct))
                continue;
            UsbDeviceInfo info;
            info.id = DeviceId(list[i]);
            info.vendorId = descriptor.idVendor;
            info.productId = descriptor.idProduct;
            info.speed = SpeedOf(libusb_get_device_speed(list[i]));
            if (visit(list[i], info))
                break;
        }
        if (list)
            libusb_free_device_list(list, 1);
    }

    // A device the user may not open is retried every second; say so once per plug-in.
    void WarnOnce(const UsbDeviceInfo& info, int result)
    {
        std::lock_guard<std::mutex> lock(m_warnedMutex);
        if (m_warned.contains(info.id))
            return;
        m_warned.insert(info.id);
        qWarning().noquote() << QStringLiteral("USB: cannot open device %1 (%2:%3): %4")
                                    .arg(info.id)
                                    .arg(info.vendorId, 4, 16, QLatin1Char('0'))
                                    .arg(info.productId, 4, 16, QLatin1Char('0'))
                                    .arg(QString::fromLatin1(libusb_strerror(result)));
    }

    std::shared_ptr<Context> m_context;
    std::mutex m_warnedMutex;
    QSet<QString> m_warned;
};

} // namespace

std::shared_ptr<IUsbHost> CreateLibusbHost()
{
    return std::make_shared<LibusbHost>();
}

} // namespace Platform
