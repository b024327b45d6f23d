// Faux-USB vendor requests of the sensor protocol driver against a device that answers from the
// input: IN data packets of any sequence number and length and statuses of any code and actual
// length, during IN and OUT requests of sizes the input chooses. The IN buffer is an allocation
// of exactly the request's size, so a copy past it is a sanitizer report; the actual length
// reported never exceeds the request, and an IN request that succeeds returns only bytes that
// some IN packet brought at the place its sequence number gives it.
//
// Input: a flag for large packets, then per request a kind byte and a 16-bit length; for each
// host packet that asks for an answer (a setup whose data is complete, a resend request) a
// count byte and that many device packets (a choice byte, then a sequence number and bytes, or
// a status and an actual length); the device then closes with a status of actual length 0, so
// nothing waits out its time-out.
#include "fuzz/fuzz_ble_device.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/faux_usb_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QString>
#include <vector>

namespace {

using FuzzSupport::ScriptedBleDevice;
using FuzzSupport::ScriptedBleScanner;

class FauxUsbDevice : public ScriptedBleDevice {
public:
    explicit FauxUsbDevice(FuzzInput& input)
        : ScriptedBleDevice(input, QStringLiteral("Fuzz Spectrometer"))
    {
    }

    bool SendData(std::uint32_t id, const std::uint8_t* data, int length, bool) override
    {
        FUZZ_CHECK(length >= 1 && length <= 256);
        if ((id & 0xFF) != 0x02 || m_delivering)
            return true;
        switch (data[0]) {
        case 72:
            Deliver(QByteArray::fromRawData("\xC0\x00\x48", 3) +
                    (m_large ? QByteArray(137, 'x') : QByteArray()));
            return true;
        case 39:
            Deliver(QByteArray::fromRawData("\xC0\x01\x27", 3));
            return true;
        case 81:
            FUZZ_CHECK(length == 9);
            m_in = data[1] == 0xC0;
            m_length = data[7] | data[8] << 8;
            m_outReceived = 0;
            m_filled.Reset(m_in ? m_length : 0);
            if (m_in || m_length == 0)
                Answer();
            return true;
        case 82:
            FUZZ_CHECK(!m_in && length >= 2 && length <= 20);
            m_outReceived += length - 1;
            FUZZ_CHECK(m_outReceived <= m_length);
            if (m_outReceived == m_length)
                Answer();
            return true;
        case 85:
            FUZZ_CHECK(m_in && length >= 2 && length <= 18);
            Answer();
            return true;
        default:
            return true;
        }
    }

    void SetLarge(bool large) { m_large = large; }
    void SetRoom(int room) { m_room = room; }
    const FuzzSupport::ByteCoverage& Filled() const { return m_filled; }

private:
    void Answer()
    {
        m_delivering = true;
        const int count = m_input.Byte() % 24;
        for (int i = 0; i < count && !m_input.Empty(); ++i) {
            const std::uint8_t choice = m_input.Byte();
            if (choice % 4 == 0) {
                const std::uint8_t status = m_input.Byte();
                const std::uint16_t actual = m_input.U16();
                QByteArray packet(1, char(84));
                packet.append(char(status));
                packet.append(char(actual & 0xFF));
                packet.append(char(actual >> 8));
                // Now and then a status cut short.
                const int keep = (choice >> 2) % 4 == 1 ? 3 : 4;
                Deliver(packet.left(keep));
                continue;
            }
            const std::uint8_t sequence = m_input.Byte();
            const QByteArray bytes = m_input.ShortBytes();
            if (m_in)
                m_filled.Fill((long long)sequence * m_room, bytes.size());
            Deliver(QByteArray(1, char(83)) + char(sequence) + bytes);
        }
        Deliver(QByteArray::fromRawData("\x54\x00\x00\x00", 4));
        m_delivering = false;
    }

    bool m_delivering = false;
    bool m_large = false;
    bool m_in = false;
    int m_length = 0;
    int m_outReceived = 0;
    int m_room = 18;
    FuzzSupport::ByteCoverage m_filled;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    ScriptedBleScanner scanner;
    auto* device = new FauxUsbDevice(input);
    device->SetLarge(input.Flag());
    scanner.AddDevice(device);
    BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    {
        VarnicBLEDriver driver;
        if (driver.Connect(QStringLiteral("Fuzz Spectrometer"))) {
            const int room = FauxUsbProtocol::InPacketData(driver.RecvPacketSize());
            device->SetRoom(room);
            for (int request = 0; request < 4 && !input.Empty(); ++request) {
                const bool in = input.Flag();
                const int length = input.U16() % 8192;
                std::vector<std::uint8_t> buffer(std::size_t(length), 0);
                if (in) {
                    int actual = -1;
                    const int status =
                        driver.FauxUsbRequestIn(9, 0, 0, buffer.data(), length, actual);
                    FUZZ_CHECK(actual >= 0 && actual <= length);
                    if (status == 0)
                        FUZZ_CHECK(device->Filled().Covers(actual));
                } else {
                    driver.FauxUsbRequestOut(7, 0, 0, buffer.data(), length);
                }
            }
        }
    }
    BleScannerList::Remove(&scanner);
    return 0;
}
