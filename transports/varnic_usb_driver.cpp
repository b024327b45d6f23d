// The maker's kernel-driver transport: vendor requests, bulk pipes and the descriptor through
// the driver's control codes on named device objects.
#include "transports/varnic_usb_driver.h"

#include "platform/usb/device_objects.h"

#include <QByteArray>
#include <QtEndian>
#include <cstring>

VarnicUsbDriver::VarnicUsbDriver() = default;

VarnicUsbDriver::~VarnicUsbDriver()
{
    // The second driver only borrows the second handle: it goes first.
    m_secondDriver.reset();
    m_ownedSecondHandle.reset();
    m_ownedHandle.reset();
}

bool VarnicUsbDriver::OpenHandles(std::unique_ptr<Platform::IDeviceObject> handle,
                                  std::unique_ptr<Platform::IDeviceObject> second)
{
    m_secondDriver.reset();
    m_ownedHandle = std::move(handle);
    m_ownedSecondHandle = std::move(second);
    m_handle = m_ownedHandle.get();
    m_secondHandle = m_ownedSecondHandle.get();
    m_pipes = {};

    quint8 descriptor[DescriptorSize];
    if (!ReadDescriptor(descriptor))
        return false;
    m_vendorId = qFromLittleEndian<quint16>(descriptor + 8);
    m_productId = qFromLittleEndian<quint16>(descriptor + 10);
    if (m_vendorId == VarnicVendorId && m_productId == 2) {
        const int realProductId = RequestProductId();
        if (realProductId >= 0)
            m_productId = realProductId;
    }
    return true;
}

bool VarnicUsbDriver::GetDeviceDescriptor(quint8* buffer)
{
    quint8 descriptor[DescriptorSize];
    if (!buffer || !ReadDescriptor(descriptor))
        return false;
    qToLittleEndian<quint16>(quint16(m_productId), descriptor + 10);
    std::memcpy(buffer, descriptor, DescriptorSize);
    return true;
}

bool VarnicUsbDriver::ReadDescriptor(quint8* descriptor)
{
    int returned = 0;
    return m_handle &&
           m_handle->IoControl(GetDeviceDescriptorCode, nullptr, 0, descriptor, DescriptorSize,
                               &returned) &&
           returned >= DescriptorSize;
}

int VarnicUsbDriver::CurrentFrameNumber()
{
    quint8 answer[4] = {0, 0, 0, 0};
    int returned = 0;
    if (!m_handle ||
        !m_handle->IoControl(CurrentFrameNumberCode, nullptr, 0, answer, 4, &returned) ||
        returned != 4)
        return -1;
    return qFromLittleEndian<qint32>(answer);
}

bool VarnicUsbDriver::VendorRequest(bool in, quint8 request, quint16 value, quint16 index,
                                    void* buffer, int length, int* returned)
{
    if (!m_handle || length < 0 || (length > 0 && !buffer))
        return false;
    const quint8 header[10] = {
        quint8(in ? 1 : 0), 2, 2, 0, request, 0, quint8(value), quint8(value >> 8), quint8(index),
        quint8(index >> 8)};
    return m_handle->IoControl(VendorRequestCode, header, int(sizeof header),
                               length ? buffer : nullptr, length, returned);
}

bool VarnicUsbDriver::VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer,
                                      int length, int* actual)
{
    int returned = 0;
    const bool ok = VendorRequest(true, request, value, index, buffer, length, &returned);
    if (actual)
        *actual = returned;
    return ok;
}

bool VarnicUsbDriver::VendorRequestOut(quint8 request, quint16 value, quint16 index,
                                       const void* buffer, int length)
{
    if (length < 0 || (length > 0 && !buffer))
        return false;
    // The kernel driver takes the data of an OUT request in its output buffer.
    QByteArray data(static_cast<const char*>(buffer), length);
    return VendorRequest(false, request, value, index, data.data(), length, nullptr);
}

int VarnicUsbDriver::PipeOf(quint8 endpoint)
{
    for (PipeEntry& entry : m_pipes) {
        if (entry.endpoint == endpoint)
            return entry.pipe;
        if (entry.endpoint != 0)
            continue;
        const quint8 query[4] = {quint8((endpoint & 0x80) ? 1 : 0), quint8(endpoint & 0x0F), 2, 0};
        quint8 answer[4];
        qToLittleEndian<qint32>(-1, answer);
        if (m_handle && m_handle->IoControl(GetPipeNumberCode, query, 4, answer, 4, nullptr)) {
            entry.endpoint = endpoint;
            entry.pipe = qFromLittleEndian<qint32>(answer);
            return entry.pipe;
        }
    }
    return -1;
}

bool VarnicUsbDriver::PipeCall(quint32 code, quint8 endpoint, void* buffer, int length,
                               int* returned)
{
    if (!m_handle || length < 0 || (length > 0 && !buffer))
        return false;
    quint8 pipe[4];
    qToLittleEndian<qint32>(PipeOf(endpoint), pipe);
    return m_handle->IoControl(code, pipe, 4, length ? buffer : nullptr, length, returned);
}

bool VarnicUsbDriver::BulkRead(quint8 endpoint, void* buffer, int length, int* actual)
{
    int returned = 0;
    if (!PipeCall(BulkReadCode, endpoint, buffer, length, &returned))
        return false;
    if (actual)
        *actual = returned;
    return true;
}

bool VarnicUsbDriver::BulkWrite(quint8 endpoint, const void* buffer, int length, int* actual)
{
    if (length < 0 || (length > 0 && !buffer))
        return false;
    QByteArray data(static_cast<const char*>(buffer), length);
    int returned = 0;
    if (!PipeCall(BulkWriteCode, endpoint, data.data(), length, &returned))
        return false;
    if (actual)
        *actual = returned;
    return true;
}

bool VarnicUsbDriver::ResetPipe(quint8 endpoint)
{
    return PipeCall(ResetPipeCode, endpoint, nullptr, 0, nullptr);
}

bool VarnicUsbDriver::AbortPipe(quint8 endpoint)
{
    return PipeCall(AbortPipeCode, endpoint, nullptr, 0, nullptr);
}

UsbDriver* VarnicUsbDriver::SecondInterface()
{
    if (m_secondDriver)
        return m_secondDriver.get();
    if (!m_secondHandle)
        return nullptr;
    m_secondDriver = std::make_unique<VarnicUsbDriver>();
    m_secondDriver->m_handle = m_secondHandle;
    m_secondDriver->m_vendorId = m_vendorId;
    m_secondDriver->m_productId = m_productId;
    m_secondDriver->m_pipes = m_pipes;
    return m_secondDriver.get();
}

QString VarnicUsbDriverMgr::DeviceObjectName(int slot)
{
    return QStringLiteral("\\\\.\\qzusb-%1").arg(slot);
}

VarnicUsbDriverMgr::VarnicUsbDriverMgr() = default;

VarnicUsbDriverMgr::~VarnicUsbDriverMgr() = default;

bool VarnicUsbDriverMgr::Enumerate(UsbDriverEventHandler* handler)
{
    const std::shared_ptr<Platform::IDeviceObjects> objects = Platform::DeviceObjects();
    for (int i = 0; i < SlotCount; ++i) {
        const QString name = DeviceObjectName(i);
        // Probe handles not handed to a new driver close at the end of the turn.
        std::unique_ptr<Platform::IDeviceObject> probe = objects->Open(name);
        std::unique_ptr<Platform::IDeviceObject> second = objects->Open(name);
        std::unique_ptr<VarnicUsbDriver>& slot = m_slots[std::size_t(i)];
        if (slot) {
            if (!probe) {
                if (handler)
                    handler->OnDriverRemoved(slot.get());
                slot.reset();
            }
            continue;
        }
        if (!probe)
            continue;
        auto driver = std::make_unique<VarnicUsbDriver>();
        if (!driver->OpenHandles(std::move(probe), std::move(second)))
            continue;
        slot = std::move(driver);
        if (handler)
            handler->OnDriverAdded(slot.get());
    }
    return true;
}

bool VarnicUsbDriverMgr::CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (std::unique_ptr<VarnicUsbDriver>& slot : m_slots) {
        if (!slot || (driver && slot.get() != driver))
            continue;
        if (handler)
            handler->OnDriverRemoved(slot.get());
        slot.reset();
    }
    return true;
}

bool VarnicUsbDriverMgr::ListDrivers(std::vector<UsbDriver*>& out, int productId)
{
    for (const std::unique_ptr<VarnicUsbDriver>& slot : m_slots) {
        if (slot && (productId == -1 || slot->ProductId() == productId))
            out.push_back(slot.get());
    }
    return true;
}
