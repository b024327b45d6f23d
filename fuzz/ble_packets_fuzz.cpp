// The sensor protocol driver on whatever a device notifies: generic responses and events of
// any length on any characteristic while each command of the command set waits for its
// answer. Every packet is handed over in an allocation of exactly its size, so a read past a
// packet is a finding.
//
// Input: for each command the driver sends (connection set-up first), a count byte and that
// many notifications (a characteristic choice byte, then a length byte and the bytes); after
// them the device always answers the command with a bare response, so no command waits out
// its time-out.
#include "fuzz/fuzz_ble_device.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QString>
#include <vector>

namespace {

using FuzzSupport::ScriptedBleDevice;
using FuzzSupport::ScriptedBleScanner;

class AnsweringDevice : public ScriptedBleDevice {
public:
    explicit AnsweringDevice(FuzzInput& input)
        : ScriptedBleDevice(input, QStringLiteral("Fuzz 000-000"))
    {
    }

    bool SetNotify(std::uint32_t, bool) override { return (m_input.Byte() & 15) != 0; }
    bool SendData(std::uint32_t id, const std::uint8_t* data, int length, bool) override
    {
        FUZZ_CHECK(length >= 1 && length <= 256);
        // Acknowledgements and requests from inside a delivery are only taken.
        if ((id & 0xFF) != 0x02 || m_delivering)
            return true;
        m_delivering = true;
        const int count = m_input.Byte() % 16;
        for (int i = 0; i < count && !m_input.Empty(); ++i) {
            const std::uint32_t target = Characteristic(m_input.Byte());
            const QByteArray bytes = m_input.ShortBytes();
            DeliverOn(target, bytes);
        }
        const std::uint8_t command = data[0];
        DeliverOn(ResponseCharacteristic, QByteArray::fromRawData("\xC0\x00", 2) + char(command));
        m_delivering = false;
        return true;
    }

private:
    std::uint32_t Characteristic(std::uint8_t choice)
    {
        switch (choice % 6) {
        case 0:
            return 0x4A000003;
        case 1:
            return 0x4A000003 | std::uint32_t(1 + (choice >> 3) % 4) << 8;
        case 2:
            return 0x4A000004 | std::uint32_t((choice >> 3) % 6) << 8;
        case 3:
            return 0x4A000000 | std::uint32_t(choice >> 3);
        case 4:
            return 0x2A370000u | choice;
        default:
            return m_input.U32();
        }
    }
    bool m_delivering = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    ScriptedBleScanner scanner;
    scanner.AddDevice(new AnsweringDevice(input));
    BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    {
        VarnicBLEDriver driver;
        if (driver.Connect(QStringLiteral("Fuzz 000-000"))) {
            FUZZ_CHECK(driver.SendPacketSize() >= 20 && driver.RecvPacketSize() >= 20);
            int major = 0, minor = 0;
            QString text;
            if (driver.GetFirmwareVersion(major, minor, text))
                FUZZ_CHECK(text.size() <= 142);
            driver.GetDeviceName(0);
            std::uint8_t buffer[16] = {};
            int read = -1;
            if (driver.ReadNvr(1, buffer, 16, read))
                FUZZ_CHECK(read >= 0 && read <= 16);
            driver.ReadOneSample(0, buffer, 4);
            driver.SetAccessoryPort(1);
            driver.DetectSpiSensor();
            VarnicBLEDriver::ConnectionInfoRecord info;
            driver.GetConnectionInfo(info);
            driver.SendAccessoryCommand(buffer, 8);
            int answer = 0;
            driver.SendCommand57(0, answer);
            driver.SetCompression(0, true, input.Byte() % 40);
            driver.StartSampling(nullptr, 0);
            // Whatever else the input holds arrives as notifications while a no-op goes out.
            driver.SendNoOp();
            for (int channel = 0; channel < VarnicBLEDriver::ChannelCount; ++channel) {
                int count = -1;
                std::uint8_t samples[64];
                driver.ReadChannelData(channel, samples, int(sizeof samples), 2, count);
                FUZZ_CHECK(count >= 0 && count <= int(sizeof samples) && count % 2 == 0);
            }
        }
    }
    BleScannerList::Remove(&scanner);
    return 0;
}
