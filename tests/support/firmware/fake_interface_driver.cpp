// The fake interface's answers.
#include "tests/support/firmware/fake_interface_driver.h"

#include "firmware/image/firmware_image.h"
#include "firmware/varnic_firmware_device.h"

#include <cstring>

namespace TestSupport {

namespace {

constexpr quint8 kFakeStatus = 0xF2;
constexpr quint8 kFakeRevision = 0xA2;
constexpr quint8 kFakeMemory = 0xA0;
constexpr quint8 kFakeService = 0xFB;

quint32 FakeAddress(quint16 value, quint16 index)
{
    return quint32(value) | quint32(index & 0xFF) << 16;
}

bool FakeReadBytes(const std::map<quint32, quint8>& bytes, quint32 address, void* buffer,
                   int length, int* actual)
{
    auto* out = static_cast<quint8*>(buffer);
    for (int i = 0; i < length; ++i) {
        const auto found = bytes.find(address + quint32(i));
        out[i] = found == bytes.end() ? 0xFF : found->second;
    }
    if (actual)
        *actual = length;
    return true;
}

void FakeWriteBytes(std::map<quint32, quint8>& bytes, quint32 address, const void* buffer,
                    int length)
{
    const auto* in = static_cast<const quint8*>(buffer);
    for (int i = 0; i < length; ++i)
        bytes[address + quint32(i)] = in[i];
}

} // namespace

FakeInterfaceDriver::FakeInterfaceDriver(int product, char modeLetter, int majorVersion,
                                         int minorVersion,
                                         std::shared_ptr<FakeInterfaceMemory> memory)
    : productId(product), mode(modeLetter), major(majorVersion), minor(minorVersion),
      stored(memory ? std::move(memory) : std::make_shared<FakeInterfaceMemory>())
{
}

std::unique_ptr<FakeInterfaceDriver> FakeInterfaceDriver::Restarted(char newMode) const
{
    auto back = std::make_unique<FakeInterfaceDriver>(productId, newMode, major, minor, stored);
    back->vendorId = vendorId;
    back->revision = revision;
    back->secondMajor = secondMajor;
    back->secondMinor = secondMinor;
    back->name = name + QStringLiteral("-again");
    return back;
}

void FakeInterfaceDriver::PutWord(std::map<quint32, quint8>& bytes, quint32 address,
                                  quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[address + quint32(i)] = quint8(value >> (8 * i));
}

quint32 FakeInterfaceDriver::Word(const std::map<quint32, quint8>& bytes, quint32 address)
{
    quint8 out[4];
    FakeReadBytes(bytes, address, out, 4, nullptr);
    return quint32(out[0]) | quint32(out[1]) << 8 | quint32(out[2]) << 16 | quint32(out[3]) << 24;
}

bool FakeInterfaceDriver::VendorRequestIn(quint8 request, quint16 value, quint16 index,
                                          void* buffer, int length, int* actual)
{
    auto* out = static_cast<quint8*>(buffer);
    if (request == kFakeStatus) {
        if (statusFails || length < 3)
            return false;
        QByteArray answer;
        answer.append(char(value == 1 ? secondMajor : major));
        answer.append(char(value == 1 ? secondMinor : minor));
        answer.append(mode);
        answer.append(' ');
        answer.append(buildText);
        answer.append('\0');
        const int count = std::min(length, int(answer.size()));
        std::memcpy(out, answer.constData(), std::size_t(count));
        *actual = count;
        return true;
    }
    if (request == kFakeRevision) {
        if (revision == 0)
            return false;
        out[0] = quint8(revision);
        *actual = 1;
        return true;
    }
    if (request == kFakeMemory)
        return FakeReadBytes(stored->memory, quint32(value) | quint32(index) << 16, buffer,
                             length, actual);
    if (request != kFakeService)
        return false;
    const quint32 address = FakeAddress(value, index);
    switch (index >> 8) {
    case 0x03:
        return FakeReadBytes(stored->eeprom, address, buffer, length, actual);
    case 0x04:
        return FakeReadBytes(stored->storage, address, buffer, length, actual);
    case 0x22:
        if (length != 2)
            return false;
        out[0] = quint8(cpldVersion >> 8);
        out[1] = quint8(cpldVersion);
        *actual = 2;
        return true;
    case 0x1E:
        if (length != 6)
            return false;
        for (int i = 0; i < 3; ++i) {
            // Little-endian words: minor, then major.
            out[2 * i] = quint8(components[i]);
            out[2 * i + 1] = quint8(components[i] >> 16);
        }
        *actual = 6;
        return true;
    default:
        return false;
    }
}

bool FakeInterfaceDriver::VendorRequestOut(quint8 request, quint16 value, quint16 index,
                                           const void* buffer, int length)
{
    if (request == kFakeMemory) {
        const quint32 address = quint32(value) | quint32(index) << 16;
        FakeWriteBytes(stored->memory, address, buffer, length);
        actions.append(QStringLiteral("write memory 0x%1").arg(address, 0, 16));
        return true;
    }
    if (request != kFakeService)
        return false;
    const quint32 address = FakeAddress(value, index);
    switch (index >> 8) {
    case 0x03:
        FakeWriteBytes(stored->eeprom, address, buffer, length);
        actions.append(QStringLiteral("write eeprom 0x%1").arg(address, 0, 16));
        return true;
    case 0x05:
        FakeWriteBytes(stored->storage, address, buffer, length);
        actions.append(QStringLiteral("write storage 0x%1").arg(address, 0, 16));
        return true;
    case 0x24:
        // The unique-id block: the id lands where the running firmware reads it.
        if ((index & 0xFF) != 0x41 || value != 1 || length != 16)
            return false;
        FakeWriteBytes(stored->memory, 0x40008010, buffer, 4);
        actions.append(QStringLiteral("unique id"));
        return true;
    case 0x21:
        if (length != 0 || refuseRestart)
            return false;
        restartedInMode = value;
        actions.append(QStringLiteral("restart %1").arg(value));
        return true;
    default:
        return false;
    }
}

bool RecordingFirmwareWriters::WriteImage(const WriteRequest& request)
{
    writes.append({request.kind, request.image ? request.image->Data() : QByteArray(),
                   request.restartMode, request.forceBoot});
    for (int percent : qAsConst(progressSteps))
        request.progress(percent);
    return succeed;
}

bool RecordingFirmwareWriters::UpdateModuleFirmware(const ModuleRequest& request,
                                                    const QString& path)
{
    Q_UNUSED(request);
    moduleSteps.append(QStringLiteral("firmware ") + path.section(QLatin1Char('/'), -1));
    return succeed;
}

bool RecordingFirmwareWriters::WriteModuleSettings(const ModuleRequest& request,
                                                   const QString& nameFormat)
{
    Q_UNUSED(request);
    moduleSteps.append(QStringLiteral("settings ") + nameFormat);
    return succeed;
}

bool RecordingFirmwareWriters::UpdateFamily(VarnicFirmwareDevice& device, int kind)
{
    families.append(kind);
    device.Finish(!succeed);
    return true;
}

} // namespace TestSupport
