// The simulated spectrometer's firmware side: its versions, hardware revision and unique id,
// the boot loader it restarts into, and the interface requests a firmware update uses.
#include "platform/devices/simulated_spectrometer.h"

#include <QtEndian>

#include <algorithm>

namespace Platform {

void SimulatedSpectrometer::SetFirmwareVersion(int major, int minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmwareMajor = major;
    m_firmwareMinor = minor;
}

void SimulatedSpectrometer::SetHardwareRevision(int revision)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hardwareRevision = revision;
}

char SimulatedSpectrometer::Mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

quint32 SimulatedSpectrometer::UniqueId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uniqueId;
}

int SimulatedSpectrometer::RestartCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_restarts;
}

// The interface requests a firmware update uses: status (0xF2), hardware revision (0xA2), the
// memory word that holds the unique id (0xA0) and the service requests (0xFB) that store it and
// restart the instrument.
bool SimulatedSpectrometer::IsUniqueIdAddress(quint32 address) const
{
    return address == (m_hardwareRevision == 2 ? 0x20005FF0u : 0x40008010u);
}

void SimulatedSpectrometer::SetImageVersion(int major, int minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imageMajor = major;
    m_imageMinor = minor;
}

void SimulatedSpectrometer::PowerCycle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boot.PowerCycle();
}

namespace {

// The version an image carries: "Version-" and four decimal digits, major then minor.
bool SimulatedImageVersion(const QByteArray& image, int& major, int& minor)
{
    static const QByteArray mark = QByteArrayLiteral("Version-");
    for (int at = image.indexOf(mark); at >= 0; at = image.indexOf(mark, at + 1)) {
        const QByteArray digits = image.mid(at + mark.size(), 4);
        if (digits.size() == 4 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            major = digits.left(2).toInt();
            minor = digits.right(2).toInt();
            return true;
        }
    }
    return false;
}

} // namespace

void SimulatedSpectrometer::RunWrittenImage()
{
    if (m_boot.TakeRunRequest() != 0 || m_mode != 'B')
        return;
    const bool whole = m_hardwareRevision == 2 ? m_boot.MarkedImageValid(0x6000)
                                               : m_boot.RowsReady();
    if (!whole)
        return;
    m_mode = 'F';
    int major = 0;
    int minor = 0;
    if (m_imageMajor >= 0) {
        m_firmwareMajor = m_imageMajor;
        m_firmwareMinor = m_imageMinor;
    } else if (SimulatedImageVersion(m_hardwareRevision == 2 ? m_boot.Memory(0x6000, 0x20000)
                                                             : m_boot.WrittenRows(),
                                     major, minor)) {
        m_firmwareMajor = major;
        m_firmwareMinor = minor;
    }
    ++m_restarts;
    Reconnect();
}

// The interface requests a firmware update uses: status (0xF2), hardware revision (0xA2), the
// memory word that holds the unique id (0xA0) and the service requests (0xFB) that store it and
// restart the instrument; the boot loader answers the rest.
bool SimulatedSpectrometer::FirmwareVendorIn(quint8 request, quint16 value, quint16 index,
                                             int length, QByteArray& reply)
{
    switch (request) {
    case 0xF2: {
        if (value > 1 || (value == 1 && m_hardwareRevision != 2))
            return false;
        reply.append(char(value == 0 ? m_firmwareMajor : 2));
        reply.append(char(value == 0 ? m_firmwareMinor : 1));
        reply.append(value == 0 ? m_mode : 'F');
        reply.append(" Nov 20 2025 10:00:00");
        reply.append('\0');
        return true;
    }
    case 0xA2:
        reply = QByteArray(1, char(m_hardwareRevision));
        return true;
    case 0xA0: {
        const quint32 address = quint32(value) | quint32(index) << 16;
        if (!IsUniqueIdAddress(address))
            return m_boot.VendorIn(request, value, index, length, reply);
        if (length < 4)
            return false;
        reply = QByteArray(4, '\0');
        qToLittleEndian<quint32>(m_uniqueId, reply.data());
        return true;
    }
    default:
        return SimulatedBootLoader::Handles(request, index) &&
               m_boot.VendorIn(request, value, index, length, reply);
    }
}

bool SimulatedSpectrometer::FirmwareVendorOut(quint8 request, quint16 value, quint16 index,
                                              const QByteArray& data)
{
    auto word = [&data] {
        return quint32(quint8(data[0])) | quint32(quint8(data[1])) << 8 |
               quint32(quint8(data[2])) << 16 | quint32(quint8(data[3])) << 24;
    };
    if (request == 0xA0) {
        const quint32 address = quint32(value) | quint32(index) << 16;
        if (!IsUniqueIdAddress(address))
            return m_boot.VendorOut(request, value, index, data);
        if (m_hardwareRevision != 2 || data.size() != 4)
            return false;
        m_uniqueId = word();
        return true;
    }
    if (request == 0xA3)
        return m_boot.VendorOut(request, value, index, data);
    if (request != 0xFB)
        return false;
    if (index == 0x2441 && value == 1 && data.size() == 16 && m_hardwareRevision == 1) {
        m_uniqueId = word();
        return true;
    }
    if (index == 0x2100 && value == 0 && data.isEmpty()) {
        // The instrument restarts into its boot loader: it leaves the bus and comes back.
        m_mode = 'B';
        ++m_restarts;
        Reconnect();
        return true;
    }
    const int sub = index >> 8;
    const bool module = sub == 0x12 || sub == 0x21 || sub == 0x32;
    if ((module && m_hardwareRevision != 2) || !SimulatedBootLoader::Handles(request, index) ||
        !m_boot.VendorOut(request, value, index, data))
        return false;
    if (index == 0x1800)
        RunWrittenImage();
    return true;
}

} // namespace Platform
