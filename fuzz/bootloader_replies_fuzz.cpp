// What a boot loader answers while the program writes firmware through it: the CC26xx ROM boot
// loader's responses as the interface relays them (any length up to the transfer, any checksum,
// any status), with relayed packets refused anywhere, during single commands and a whole module
// update. Every reply is handed over in an allocation of exactly its size, so a read past one is
// a sanitizer report. Promises: a status is -1 or the byte 2 of a reply whose checksum holds; a
// memory read copies only from a reply holding the bytes asked for; an update succeeds only when
// every status the writer asked for was success.
//
// Input: a byte choosing the driver (bit 0: whole update, bits 1-7 the image size in 64-byte
// units), then per exchange a byte (bit 0 set: the relayed request is refused) and for a reply a
// length byte and that many bytes.
#include "backends/pelmor_device.h"
#include "firmware/cc26xx_bootloader.h"
#include "firmware/pelmor_programmer.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/usb_driver.h"

#include <cstring>
#include <memory>

namespace {

// Answers the relay from the input; every other request of the update succeeds.
class FuzzRelayDriver : public UsbDriver {
public:
    explicit FuzzRelayDriver(FuzzInput& input) : m_input(input) {}

    bool VendorRequestOut(quint8 request, quint16, quint16 index, const void*, int length) override
    {
        FUZZ_CHECK(length >= 0 && length <= CC26xxBootloader::BufferSize);
        if (request != 0xFB || index != 0x3200)
            return true;
        return (m_input.Byte() & 1) == 0;
    }
    bool VendorRequestIn(quint8 request, quint16, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        if (request != 0xFB || index != 0x3200)
            return false;
        if (m_input.Byte() & 1)
            return false;
        const QByteArray reply = m_input.ShortBytes();
        const int count = std::min(length, int(reply.size()));
        std::unique_ptr<char[]> exact(new char[std::size_t(std::max(count, 1))]);
        std::memcpy(exact.get(), reply.constData(), std::size_t(count));
        std::memcpy(buffer, exact.get(), std::size_t(count));
        lastReply = QByteArray(exact.get(), count);
        if (actual)
            *actual = count;
        return true;
    }

    QByteArray lastReply;

private:
    FuzzInput& m_input;
};

bool FuzzChecksumHolds(const QByteArray& reply)
{
    if (reply.size() < 3)
        return true;
    quint8 sum = 0;
    for (int i = 2; i < reply.size(); ++i)
        sum = quint8(sum + quint8(reply[i]));
    return sum == quint8(reply[1]);
}

void FuzzCommands(FuzzInput& input, FuzzRelayDriver& driver)
{
    CC26xxBootloader loader;
    loader.SetDriver(&driver);
    while (!input.Empty()) {
        driver.lastReply.clear();
        if (input.Byte() & 1) {
            quint8 out[CC26xxBootloader::MostDataBytes] = {};
            const int n = int(input.Below(CC26xxBootloader::MostDataBytes)) + 1;
            if (loader.MemoryRead(0x1000, n, out)) {
                FUZZ_CHECK(driver.lastReply.size() >= n + 2);
                FUZZ_CHECK(std::memcmp(out, driver.lastReply.constData() + 2, std::size_t(n)) == 0);
            }
            continue;
        }
        const int status = loader.GetStatus();
        FUZZ_CHECK(status >= -1 && status <= 255);
        if (status >= 0) {
            FUZZ_CHECK(driver.lastReply.size() >= 3);
            FUZZ_CHECK(status == quint8(driver.lastReply[2]));
            FUZZ_CHECK(FuzzChecksumHolds(driver.lastReply));
        }
    }
}

// A whole update whose statuses must all have been success when it reports success.
class FuzzStatusDriver : public FuzzRelayDriver {
public:
    using FuzzRelayDriver::FuzzRelayDriver;
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        const bool ok = FuzzRelayDriver::VendorRequestIn(request, value, index, buffer, length,
                                                         actual);
        if (ok && lastReply.size() >= 3 && FuzzChecksumHolds(lastReply) &&
            quint8(lastReply[2]) != CC26xxBootloader::StatusSuccess)
            sawFailure = true;
        return ok;
    }
    bool sawFailure = false;
};

void FuzzUpdate(FuzzInput& input, int imageSize)
{
    FuzzStatusDriver driver(input);
    PelmorDevice device;
    device.SetDriver(&driver);
    PelmorProgrammer programmer;
    programmer.SetDevice(&device);
    programmer.SetSleep([](int) {});
    programmer.SetImageData(QByteArray(imageSize, '\x11'));
    if (programmer.WriteFirmwareToCc26xxModule(false))
        FUZZ_CHECK(!driver.sawFailure);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t choice = input.Byte();
    if (choice & 1) {
        FuzzUpdate(input, 64 * ((choice >> 1) + 1));
    } else {
        FuzzRelayDriver driver(input);
        FuzzCommands(input, driver);
    }
    return 0;
}
