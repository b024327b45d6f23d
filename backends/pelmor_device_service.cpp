// The firmware and service steps of the sensor-bus interfaces: memory and JTAG access, the boot
// loaders' service commands, the handheld's program commands, the Bluetooth module's serial line
// and pairing table, and the interface id.
#include "backends/pelmor_device.h"

#include "backends/pelmor_protocol.h"
#include "platform/little_endian.h"
#include "transports/usb_driver.h"

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>

using namespace PelmorWire;

bool PelmorDevice::ReadCpldVersion(int selector, quint16& version)
{
    quint8 bytes[2] = {};
    int got = 0;
    if (!ServiceIn(0x22, quint32(selector & 0xFFFF), bytes, 2, &got) || got != 2)
        return false;
    version = qFromBigEndian<quint16>(bytes);
    return true;
}

bool PelmorDevice::WriteUniqueIdBlock(const void* block, int length)
{
    // Sub-command 0x24 with 0x41 in the index's low byte and value 1.
    return ServiceOut(0x24, 0x410001, block, length);
}

bool PelmorDevice::ReadMemory(quint32 address, void* buffer, int length, int* actual)
{
    return VendorRequestIn(MemoryRequest, quint16(address & 0xFFFF), quint16(address >> 16),
                           buffer, length, actual);
}

bool PelmorDevice::WriteMemory(quint32 address, const void* buffer, int length)
{
    return VendorRequestOut(MemoryRequest, quint16(address & 0xFFFF), quint16(address >> 16),
                            buffer, length);
}

bool PelmorDevice::JtagClock(bool tms, bool tdi, quint8& tdo)
{
    const quint16 value = quint16((tms ? 1 : 0) | (tdi ? 0x100 : 0));
    quint8 answer = 0;
    int got = 0;
    if (!VendorRequestIn(JtagClockRequest, value, 0, &answer, 1, &got))
        return false;
    tdo = answer;
    return true;
}

bool PelmorDevice::JtagShift(int bits, const quint8* tms, const quint8* tdi, quint8* tdo)
{
    constexpr int MostBits = 128;
    int done = 0;
    bool ok = true;
    while (ok && done < bits) {
        const int n = std::min(MostBits, bits - done);
        const int bytes = (n + 7) / 8;
        const int byteOffset = done / 8;
        quint8 block[32] = {};
        if (tms)
            std::memcpy(block, tms + byteOffset, bytes);
        if (tdi)
            std::memcpy(block + 16, tdi + byteOffset, bytes);
        ok = VendorRequestOut(JtagShiftOutRequest, quint16(n), 0, block, sizeof block);
        if (ok && tdo) {
            quint8 answer[16] = {};
            int got = 0;
            ok = VendorRequestIn(JtagShiftInRequest, quint16(n), 0, answer, bytes, &got);
            for (int bit = 0; ok && bit < n; ++bit) {
                const int at = done + bit;
                const quint8 mask = quint8(1u << (at % 8));
                if (answer[bit / 8] & (1u << (bit % 8)))
                    tdo[at / 8] |= mask;
                else
                    tdo[at / 8] &= quint8(~mask);
            }
        }
        done += n;
    }
    return ok;
}

bool PelmorDevice::SetCpuReset(bool hold)
{
    const quint8 byte = hold ? 1 : 0;
    return VendorRequestOut(MemoryRequest, 0x7F92, 0, &byte, 1);
}

bool PelmorDevice::IsImageReady()
{
    quint8 byte = 0;
    int got = 0;
    return VendorRequestIn(IsImageReadyRequest, 0, 0, &byte, 1, &got) && got >= 1 && byte != 0;
}

int PelmorDevice::ReadHardwareRevision()
{
    quint8 byte = 0;
    int got = 0;
    if (!VendorRequestIn(HardwareRevisionRequest, 0, 0, &byte, 1, &got) || got < 1)
        return 1;
    return byte;
}

bool PelmorDevice::Restart(int mode)
{
    return VendorRequestOut(RestartRequest, quint16(mode), 0, nullptr, 0);
}

bool PelmorDevice::ServiceIn(quint8 sub, quint32 address, void* buffer, int length, int* actual)
{
    const quint16 index = quint16((sub << 8) | ((address >> 16) & 0xFF));
    return VendorRequestIn(ServiceRequest, quint16(address & 0xFFFF), index, buffer, length,
                           actual);
}

bool PelmorDevice::ServiceOut(quint8 sub, quint32 address, const void* buffer, int length)
{
    const quint16 index = quint16((sub << 8) | ((address >> 16) & 0xFF));
    return VendorRequestOut(ServiceRequest, quint16(address & 0xFFFF), index, buffer, length);
}

bool PelmorDevice::ReadConfigEeprom(quint32 address, void* buffer, int length, int* actual)
{
    return ServiceIn(0x03, address, buffer, length, actual);
}

bool PelmorDevice::WriteConfigEeprom(quint32 address, const void* buffer, int length)
{
    return ServiceOut(0x03, address, buffer, length);
}

bool PelmorDevice::ReadStorage4(quint32 address, void* buffer, int length, int* actual)
{
    return ServiceIn(0x04, address, buffer, length, actual);
}

bool PelmorDevice::WriteStorage5(quint32 address, const void* buffer, int length)
{
    return ServiceOut(0x05, address, buffer, length);
}

bool PelmorDevice::EraseStorageAt(quint32 address)
{
    return ServiceOut(0x06, address, nullptr, 0);
}

bool PelmorDevice::ServiceOutWords(quint8 sub, std::initializer_list<quint32> words)
{
    QByteArray block;
    for (quint32 word : words)
        LittleEndian::Append<quint32>(block, word);
    return ServiceOut(sub, 0, block.constData(), block.size());
}

bool PelmorDevice::CopyImage(quint32 destination, quint32 source, quint32 length)
{
    return ServiceOutWords(0x11, {destination, source, length});
}

bool PelmorDevice::RunAt(quint32 address)
{
    return ServiceOutWords(0x18, {address});
}

bool PelmorDevice::ReadServiceResult(quint32& result)
{
    quint8 bytes[4] = {};
    int got = 0;
    if (!ServiceIn(0x19, 0, bytes, 4, &got) || got != 4)
        return false;
    result = qFromLittleEndian<quint32>(bytes);
    return true;
}

bool PelmorDevice::ReadVersions(quint32 versions[3])
{
    quint8 bytes[6] = {};
    int got = 0;
    if (!ServiceIn(0x1E, 0, bytes, 6, &got) || got != 6)
        return false;
    for (int i = 0; i < 3; ++i)
        versions[i] = quint32(bytes[2 * i + 1]) * 65536u + bytes[2 * i];
    return true;
}

bool PelmorDevice::RestartInMode(int mode)
{
    return ServiceOut(0x21, quint32(mode & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::ReadBatteryStatus(quint32& level, bool& charging, bool& full)
{
    quint8 bytes[10] = {};
    int got = 0;
    if (!ServiceIn(0x25, 0, bytes, 10, &got) || got != 10)
        return false;
    level = qFromLittleEndian<quint32>(bytes);
    const quint16 flags = qFromLittleEndian<quint16>(bytes + 8);
    charging = (flags & 1) != 0;
    full = (flags & 2) != 0;
    return true;
}

bool PelmorDevice::SetModuleUartMode(int mode)
{
    return ServiceOut(0x28, quint32(mode & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::WriteModuleUart(const void* buffer, int length)
{
    return ServiceOut(0x14, 0, buffer, length);
}

bool PelmorDevice::ReadModuleUart(void* buffer, int length, int* actual)
{
    return ServiceIn(0x14, 0, buffer, length, actual);
}

bool PelmorDevice::WriteImageStream(quint16 a, quint16 b, const void* data, int length)
{
    UsbDriver* driver = m_driver.load();
    if (!driver)
        return false;
    constexpr quint8 ImagePipe = 3;
    QByteArray start;
    LittleEndian::Append<quint32>(start, 0xDECACAFE);
    LittleEndian::Append<quint32>(start, 0);
    QByteArray end;
    LittleEndian::Append<quint32>(end, 0x0FACE0FF);
    LittleEndian::Append<quint16>(end, a);
    LittleEndian::Append<quint16>(end, b);
    driver->BulkWrite(ImagePipe, start.constData(), start.size(), nullptr);
    driver->BulkWrite(ImagePipe, data, length, nullptr);
    return driver->BulkWrite(ImagePipe, end.constData(), end.size(), nullptr);
}

bool PelmorDevice::ShowText(int position, const QByteArray& text)
{
    return ServiceOut(0x01, quint32(position & 0xFFFF), text.constData(), text.size());
}

bool PelmorDevice::EraseStorage()
{
    int got = 0;
    return ServiceIn(0x0B, 0, nullptr, 0, &got);
}

bool PelmorDevice::WriteBootEeprom(quint16 offset, const void* data, int length)
{
    if (length < 0 || length > 32)
        return false;
    return ServiceOut(0x10, offset, data, length);
}

bool PelmorDevice::ReadBootEeprom(quint16 offset, void* buffer, int length, int* actual)
{
    return ServiceIn(0x10, offset, buffer, length, actual);
}

bool PelmorDevice::ResetModule()
{
    return ServiceOut(0x12, 0, nullptr, 0);
}

bool PelmorDevice::RelayModulePacket(const void* packet, int length, bool expectReply)
{
    return ServiceOut(0x32, expectReply ? 1 : 0, packet, length);
}

bool PelmorDevice::ReadModuleReply(void* buffer, int length, int* actual)
{
    return ServiceIn(0x32, 0, buffer, length, actual);
}

bool PelmorDevice::ServiceRestart(int mode)
{
    return ServiceOut(0x0A, quint32(mode & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::ReadEepromBytes(quint32 address, void* buffer, int length, int* actual)
{
    return ServiceIn(0x0C, address, buffer, length, actual);
}

bool PelmorDevice::ProgramFpga(quint32 target, quint32 source, quint32 length)
{
    return ServiceOutWords(0x17, {target, source, length});
}

bool PelmorDevice::ProgramPowerManager(quint32 target, quint32 source, quint32 length)
{
    return ServiceOutWords(0x1B, {target, source, length});
}

bool PelmorDevice::SendHandheldCommand(int code, quint8 low, const void* data, int length)
{
    return VendorRequestOut(ServiceRequest, quint16(code), quint16(0x1A00 | low), data, length);
}

bool PelmorDevice::ReadHandheldReply(void* buffer, int length, int* actual)
{
    constexpr int HeaderBytes = 6;
    if (actual)
        *actual = 0;
    if (length < 0 || length > 4096)
        return false;
    QByteArray reply(HeaderBytes + length, '\0');
    int got = 0;
    if (!VendorRequestIn(ServiceRequest, 1, 0x1C00, reply.data(), reply.size(), &got) ||
        got < HeaderBytes)
        return false;
    if (quint8(reply[0]) == 0 && quint8(reply[1]) == 0)
        return false;
    const int data = std::min(got, int(reply.size())) - HeaderBytes;
    if (buffer && data > 0)
        std::memcpy(buffer, reply.constData() + HeaderBytes, size_t(data));
    if (actual)
        *actual = data;
    return true;
}

bool PelmorDevice::SetModuleUartParity(int parity)
{
    return ServiceOut(0x27, quint32(parity & 0xFFFF), nullptr, 0);
}

bool PelmorDevice::SetModuleUartBaud(quint32 rate)
{
    return ServiceOutWords(0x2F, {rate});
}

namespace {

constexpr quint16 kPelmorPairingEntryIndex = 0x3000;
constexpr quint16 kPelmorPairingStatsIndex = 0x3100;

bool PelmorPairingSlotValid(int slot)
{
    return slot >= 0 && slot <= 0xFFF;
}

} // namespace

bool PelmorDevice::ReadTableStats(void* stats)
{
    int got = 0;
    return VendorRequestIn(ServiceRequest, 0, kPelmorPairingStatsIndex, stats, PairingStatsBytes,
                           &got) &&
           got == PairingStatsBytes;
}

bool PelmorDevice::ReadTableEntry(int slot, void* entry)
{
    if (!PelmorPairingSlotValid(slot))
        return false;
    int got = 0;
    return VendorRequestIn(ServiceRequest, 0, quint16(kPelmorPairingEntryIndex + slot), entry,
                           PairingEntryBytes, &got) &&
           got == PairingEntryBytes;
}

bool PelmorDevice::WriteTableEntry(int slot, quint16 guard, const void* entry)
{
    if (!PelmorPairingSlotValid(slot) || !entry)
        return false;
    return VendorRequestOut(ServiceRequest, guard, quint16(kPelmorPairingEntryIndex + slot), entry,
                            PairingEntryBytes);
}

bool PelmorDevice::ClearTableEntry(int slot, quint16 guard)
{
    if (!PelmorPairingSlotValid(slot))
        return false;
    return VendorRequestOut(ServiceRequest, quint16(~guard), quint16(kPelmorPairingEntryIndex + slot),
                            nullptr, 0);
}

bool PelmorDevice::SetNewInterfaceID(int id)
{
    quint8 area[8] = {};
    int got = 0;
    if (!ServiceIn(0x34, 0, area, 8, &got) || got != 8) {
        qDebug().noquote() << "SetNewInterfaceID: Failed to read old interface ID storage area";
        return false;
    }
    int last = -1;
    for (int slot = 0; slot < 4; ++slot) {
        if (qFromLittleEndian<quint16>(area + 2 * slot) != 0xFFFF)
            last = slot;
    }
    if (last >= 0 && qFromLittleEndian<quint16>(area + 2 * last) == id) {
        qDebug().noquote() << QString::asprintf(
            "SetNewInterfaceID: Interface ID already set to %d", id);
        return true;
    }
    if (last == 3) {
        qDebug().noquote() << "SetNewInterfaceID: No more room for interface ID";
        return false;
    }
    qToLittleEndian<quint16>(quint16(id), area + 2 * (last + 1));
    if (!ServiceOut(0x34, 0, area, 8)) {
        qDebug().noquote() << "SetNewInterfaceID: Failed to write new interface ID storage area";
        return false;
    }
    UsbDriver* driver = m_driver.load();
    const int read = driver ? driver->RequestProductId() : -1;
    if (read != id) {
        qDebug().noquote() << QString::asprintf(
            "SetNewInterfaceID: Interface ID verification failed: %d/%d", read, id);
        return false;
    }
    return true;
}
