// The simulated sensor-bus interface's programming side: the boot loader and the modes it
// brings the interface up in, the older datalogger's and the handheld's service commands, and
// the parts programmed through the interface (the CPLD on its JTAG port, SPI sensors, a
// Bluetooth module).
#include "platform/devices/simulated_pelmor.h"
#include "platform/devices/simulated_classic_module.h"
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/devices/simulated_spi_sensor.h"
#include "platform/little_endian.h"

#include <QtEndian>

namespace Platform {

void SimulatedPelmorInterface::SetMode(char mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

char SimulatedPelmorInterface::Mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

void SimulatedPelmorInterface::SetImageVersion(quint8 major, quint8 minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imageMajor = major;
    m_imageMinor = minor;
}

void SimulatedPelmorInterface::PowerCycle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boot.PowerCycle();
}

int SimulatedPelmorInterface::RestartCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_restarts;
}

// Status with its mode letter, the restart into the boot loader, the unique-id command and
// what the boot loader answers: storage, memory, EEPROMs, flash rows and a run request, which
// brings a whole written image up in place of the boot loader.
bool SimulatedPelmorInterface::AnswerFirmware(bool in, quint8 request, quint16 value,
                                              quint16 index, const QByteArray& out, int length,
                                              QByteArray& reply)
{
    if (request == 0xF2) {
        if (!in || value != 0)
            return false;
        reply = QByteArray(1, char(m_major)) + QByteArray(1, char(m_minor)) +
                QByteArray(1, m_mode) + QByteArray(" Jun 02 2025 09:30:00");
        reply.append('\0');
        reply.truncate(length);
        return true;
    }
    if (request == 0xFB && index == 0x2100 && value == 0 && !in) {
        m_mode = 'B';
        ++m_restarts;
        Reconnect();
        return true;
    }
    if (request == 0xFB && index == 0x1E00 && in) {
        // The handheld's components: main firmware, FPGA and power manager, major high.
        reply = LittleEndian::Bytes<quint16>(m_major << 8 | m_minor) +
                LittleEndian::Bytes<quint16>(m_fpgaVersion) +
                LittleEndian::Bytes<quint16>(m_powerManagerVersion);
        reply.truncate(length);
        return true;
    }
    const quint8 sub = quint8(index >> 8);
    if (request == 0xFB && (sub == 0x0A || sub == 0x1A || sub == 0x1C))
        return AnswerOlderService(in, value, index, out, length, reply);
    const bool releasesCpu = request == 0xA0 && !in && value == 0x7F92 && index == 0 &&
                             out.size() == 1 && out[0] == 0 && m_boot.UsbCpuHeld();
    if (request == 0xFB && index == 0x2441 && !in) {
        // The unique id the update recognises the device by, read back from memory.
        if (value != 1 || out.size() != 16)
            return false;
        m_boot.PutMemory(0x40008010, out.left(4));
        return true;
    }
    const bool ok = in ? m_boot.VendorIn(request, value, index, length, reply)
                       : m_boot.VendorOut(request, value, index, out);
    if (ok && releasesCpu)
        ReleaseUsbCpu();
    const qint64 run = ok && !in && request == 0xFB && index == 0x1800 ? m_boot.TakeRunRequest()
                                                                        : -1;
    if (run == 0 && m_mode == 'B') {
        m_mode = m_product == Product::Trovix || m_product == Product::KVT ? 'G' : 'F';
        if (m_imageMajor >= 0) {
            m_major = quint8(m_imageMajor);
            m_minor = quint8(m_imageMinor);
        }
        ++m_restarts;
        Reconnect();
    }
    // The handheld's extended boot loader, loaded into RAM by the update, takes over in place.
    if (run == 0x20000000 && m_product == Product::KVT && m_mode == 'B' &&
        m_boot.Memory(0x20000000, 4) != QByteArray(4, char(0xFF)))
        m_mode = 'X';
    return ok;
}

// The USB controller starts what was loaded into its RAM: the manufacturing loader, the older
// datalogger's boot programming firmware, or the single-port interface's own firmware.
void SimulatedPelmorInterface::ReleaseUsbCpu()
{
    const QByteArray ram = m_boot.UsbRam(0, m_manufacturingLoader.size());
    if (!m_manufacturingLoader.isEmpty() && ram == m_manufacturingLoader) {
        m_mode = 'M';
        return;
    }
    if (m_bare.load()) {
        m_mode = 'B';
        return;
    }
    if (m_product == Product::Tavrel) {
        m_mode = 'F';
        if (m_imageMajor >= 0) {
            m_major = quint8(m_imageMajor);
            m_minor = quint8(m_imageMinor);
        }
        ++m_restarts;
        Reconnect();
    }
}

// The older datalogger's service restarts and the handheld's service commands and replies.
bool SimulatedPelmorInterface::AnswerOlderService(bool in, quint16 value, quint16 index,
                                                  const QByteArray& out, int length,
                                                  QByteArray& reply)
{
    const quint8 sub = quint8(index >> 8);
    if (sub == 0x0A) {
        if (in || m_product != Product::Trovix || (value != 101 && value != 84))
            return false;
        m_bare.store(value == 101);
        m_mode = value == 101 ? 'B' : 'G';
        if (value == 84 && m_imageMajor >= 0) {
            m_major = quint8(m_imageMajor);
            m_minor = quint8(m_imageMinor);
        }
        ++m_restarts;
        Reconnect();
        return true;
    }
    if (m_product != Product::KVT)
        return false;
    if (sub == 0x1C) {
        if (!in || value != 1)
            return false;
        reply = m_handheldReply.isEmpty() ? QByteArray(length, '\0') : m_handheldReply;
        reply.truncate(length);
        return true;
    }
    if (in)
        return false;
    switch (value) {
    case 264:
        m_powerManagerBoot = true;
        return true;
    case 257:
        m_handheldReply = QByteArray("\x01\0\0\0\0\0", 6);
        m_handheldReply.append(char(m_powerManagerVersion >> 8))
            .append(char(m_powerManagerVersion & 0xFF))
            .append(m_powerManagerBoot ? 'B' : 'A');
        return true;
    case 263:
        m_powerManagerBoot = false;
        if (!m_boot.PowerManagerFirmware().isEmpty() && m_powerManagerImageVersion >= 0)
            m_powerManagerVersion = quint16(m_powerManagerImageVersion);
        return true;
    case 256: {
        // The four bytes say where it comes back: 1 its boot loader, otherwise its firmware.
        if (out.size() != 4)
            return false;
        const bool toBoot = qFromLittleEndian<quint32>(out.constData()) == 1;
        m_mode = toBoot ? 'B' : 'G';
        if (!toBoot) {
            if (m_imageMajor >= 0 && m_boot.Memory(0x10000000, 4) != QByteArray(4, char(0xFF))) {
                m_major = quint8(m_imageMajor);
                m_minor = quint8(m_imageMinor);
            }
            if (!m_boot.FpgaConfig().isEmpty() && m_fpgaImageVersion >= 0)
                m_fpgaVersion = quint16(m_fpgaImageVersion);
        }
        ++m_restarts;
        Reconnect();
        return true;
    }
    default:
        return false;
    }
}

void SimulatedPelmorInterface::SetManufacturingLoader(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manufacturingLoader = bytes;
}

void SimulatedPelmorInterface::SetHandheldComponents(quint16 fpga, quint16 powerManager)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpgaVersion = fpga;
    m_powerManagerVersion = powerManager;
}

void SimulatedPelmorInterface::SetHandheldImageComponents(quint16 fpga, quint16 powerManager)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpgaImageVersion = fpga;
    m_powerManagerImageVersion = powerManager;
}

void SimulatedPelmorInterface::AttachJtagTap(std::shared_ptr<SimulatedJtagTap> tap)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tap = std::move(tap);
}

void SimulatedPelmorInterface::AttachSpiSensor(int channel,
                                               std::shared_ptr<SimulatedSpiSensor> sensor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (sensor)
        m_spiSensors.insert(channel, std::move(sensor));
    else
        m_spiSensors.remove(channel);
}

void SimulatedPelmorInterface::AttachClassicModule(std::shared_ptr<SimulatedClassicModule> module)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_classicModule = std::move(module);
}

bool SimulatedPelmorInterface::AnswerJtag(bool in, quint8 request, quint16 value,
                                          const QByteArray& out, QByteArray& reply)
{
    switch (request) {
    case 0xF4: {
        if (!m_tap || !in)
            return false;
        reply = QByteArray(1, char(m_tap->Clock(value & 1, value & 0x100)));
        return true;
    }
    case 0xF5: {
        if (!m_tap || in || value < 1 || value > 128 || out.size() != 32)
            return false;
        m_jtagTdo = QByteArray((value + 7) / 8, '\0');
        m_jtagTdoBits = value;
        for (int i = 0; i < value; ++i) {
            const bool tms = quint8(out[i / 8]) >> (i % 8) & 1;
            const bool tdi = quint8(out[16 + i / 8]) >> (i % 8) & 1;
            if (m_tap->Clock(tms, tdi))
                m_jtagTdo[i / 8] = char(quint8(m_jtagTdo[i / 8]) | (1u << (i % 8)));
        }
        return true;
    }
    case 0xF6:
        // The TDO bits of the shift just made, for as many cycles as it had.
        if (!m_tap || !in || value != m_jtagTdoBits)
            return false;
        reply = m_jtagTdo;
        m_jtagTdoBits = 0;
        return true;
    default:
        return false;
    }
}

} // namespace Platform
