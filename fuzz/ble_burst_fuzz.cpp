// Burst transfers of the sensor protocol driver against a device that answers from the input:
// data packets of any index and length and done events of any mask, during a read and a write
// of a size the input chooses. The read's buffer is an allocation of exactly its size, so a
// copy past it is a sanitizer report; a read that succeeds must have had every one of its bytes
// brought by some data packet at the place the packet's index gives it.
//
// Input: a size byte pair for the read, then for each host packet that asks for an answer (the
// start of a read, each done request) a count byte and that many device packets (an index, a
// length byte and the bytes, or a done event's mask and checksum); the device then closes with
// a done event, so nothing waits out its time-out. After the read, the write's size and its
// answers the same way.
#include "fuzz/fuzz_ble_device.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/burst_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QString>
#include <vector>

namespace {

using FuzzSupport::ScriptedBleDevice;
using FuzzSupport::ScriptedBleScanner;

class BurstDevice : public ScriptedBleDevice {
public:
    explicit BurstDevice(FuzzInput& input)
        : ScriptedBleDevice(input, QStringLiteral("Fuzz 000-000"))
    {
    }

    bool SendData(std::uint32_t id, const std::uint8_t* data, int length, bool) override
    {
        FUZZ_CHECK(length >= 1 && length <= 256);
        if ((id & 0xFF) != 0x02 || m_delivering)
            return true;
        const std::uint8_t command = data[0];
        if (command == 72 || command == 39) {
            // Packet sizes as the input says: the test answer or the short connection record.
            Answer(command, command == 72 && m_input.Flag());
            return true;
        }
        if (command == 9 && length >= 5) {
            m_reading = data[1] == 1;
            m_total = data[2] | data[3] << 8;
            m_payload = data[4];
            m_filled.Reset(m_reading ? m_total : 0);
        }
        if (command == 10)
            return (m_input.Byte() & 31) != 31;
        if (command == 9 || command == 11) {
            m_delivering = true;
            const int count = m_input.Byte() % 12;
            for (int i = 0; i < count && !m_input.Empty(); ++i)
                DeliverPacket();
            Deliver(Done(m_input.Byte() & 1 ? m_input.U32() : 0));
            m_delivering = false;
        }
        return true;
    }

    // The bytes of the read that data packets brought.
    const FuzzSupport::ByteCoverage& Filled() const { return m_filled; }

private:
    QByteArray Done(std::uint32_t mask)
    {
        QByteArray packet(1, char(11));
        for (int i = 0; i < 4; ++i)
            packet.append(char(mask >> (8 * i)));
        const std::uint16_t checksum = m_input.U16();
        packet.append(char(checksum & 0xFF));
        packet.append(char(checksum >> 8));
        return packet;
    }
    void DeliverPacket()
    {
        const std::uint8_t choice = m_input.Byte();
        if (choice % 5 == 0) {
            Deliver(Done(m_input.U32()).left(int(m_input.Byte() % 8)));
            return;
        }
        const std::uint8_t index = m_input.Byte();
        const QByteArray bytes = m_input.ShortBytes();
        QByteArray packet(1, char(10));
        packet.append(char(index));
        packet.append(bytes);
        if (m_reading)
            m_filled.Fill((long long)(index & 31) * m_payload, bytes.size());
        Deliver(packet);
    }
    void Answer(std::uint8_t command, bool large)
    {
        QByteArray packet = QByteArray::fromRawData("\xC0\x00", 2) + char(command);
        if (command == 72 && large)
            packet.append(QByteArray(137, 'x'));
        if (command == 39) {
            const std::uint8_t size = m_input.Byte();
            packet.append(QByteArray::fromRawData("\x01\x00\x00\x00", 4));
            packet.append(char(size));
            packet.append(char(size));
            packet.append(QByteArray(4, '\0'));
        }
        Deliver(packet);
    }

    bool m_delivering = false;
    bool m_reading = false;
    int m_total = 0;
    int m_payload = 0;
    FuzzSupport::ByteCoverage m_filled;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    ScriptedBleScanner scanner;
    auto* device = new BurstDevice(input);
    scanner.AddDevice(device);
    BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    {
        VarnicBLEDriver driver;
        if (driver.Connect(QStringLiteral("Fuzz 000-000"))) {
            const int readSize = 1 + int(input.U16() % BurstProtocol::MaxTotal);
            std::vector<std::uint8_t> buffer(std::size_t(readSize), 0);
            if (driver.ReadBurst(buffer.data(), readSize))
                FUZZ_CHECK(device->Filled().Covers(readSize));
            const int writeSize = 1 + int(input.U16() % BurstProtocol::MaxTotal);
            std::vector<std::uint8_t> block(std::size_t(writeSize), 0x5A);
            driver.WriteBurst(block.data(), writeSize);
        }
    }
    BleScannerList::Remove(&scanner);
    return 0;
}
