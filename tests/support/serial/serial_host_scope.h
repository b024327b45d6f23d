// A serial host installed for one test (in-memory ports, or the real implementation), and the
// description of an in-memory port.
#pragma once

#include "platform/serial/serial_host.h"
#include "platform/serial/serial_pipe.h"

namespace TestSupport {

class SerialHostScope {
public:
    explicit SerialHostScope(std::shared_ptr<Platform::ISerialHost> host)
        : m_previous(Platform::SetSerialHost(std::move(host)))
    {
    }
    ~SerialHostScope() { Platform::SetSerialHost(m_previous); }
    SerialHostScope(const SerialHostScope&) = delete;
    SerialHostScope& operator=(const SerialHostScope&) = delete;

private:
    std::shared_ptr<Platform::ISerialHost> m_previous;
};

inline Platform::SerialPortInfo PortInfo(const QString& name, quint16 vendorId = 0,
                                         quint16 productId = 0)
{
    Platform::SerialPortInfo info;
    info.name = name;
    info.hasUsbIds = vendorId != 0;
    info.vendorId = vendorId;
    info.productId = productId;
    return info;
}

} // namespace TestSupport
