// The dongle scanner and its devices on whatever the dongle sends: responses and events of any
// length, for a few addresses and connection handles so that advertisements make devices and
// later events reach them. Every packet is handed over in an allocation of exactly its size, so
// a read past a packet is a sanitizer report; a device listed without a name is a finding, and
// so is a value handed to a receiver that is longer than a BGAPI array can carry.
//
// Input: packets until the input ends, each a choice byte (which message; the raw choice takes
// the whole header from the input) and a length byte with that many payload bytes.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/blebase/ble_device.h"
#include "transports/dongle/bgapi.h"
#include "transports/dongle/bled_scanner.h"

#include <QList>
#include <vector>

namespace {

class CheckingReceiver : public IBLEDeviceEvents {
public:
    void OnData(std::uint32_t, const std::uint8_t* data, int length) override
    {
        FUZZ_CHECK(length >= 0 && length <= 255);
        FUZZ_CHECK(length == 0 || data != nullptr);
    }
};

struct Message {
    bool event;
    quint8 messageClass;
    quint8 id;
};

const Message Messages[] = {
    {true, Bgapi::GapClass, Bgapi::Id::ScanResponse},
    {true, Bgapi::ConnectionClass, Bgapi::Id::ConnectionStatus},
    {true, Bgapi::ConnectionClass, Bgapi::Id::Disconnected},
    {true, Bgapi::AttclientClass, Bgapi::Id::ProcedureCompleted},
    {true, Bgapi::AttclientClass, Bgapi::Id::GroupFound},
    {true, Bgapi::AttclientClass, Bgapi::Id::FindInformationFound},
    {true, Bgapi::AttclientClass, Bgapi::Id::AttributeValue},
    {true, Bgapi::SystemClass, Bgapi::Id::SystemBoot},
    {false, Bgapi::AttclientClass, Bgapi::Id::ReadByHandle},
    {false, Bgapi::AttclientClass, Bgapi::Id::AttributeWrite},
    {false, Bgapi::GapClass, Bgapi::Id::ConnectDirect},
};

void Feed(BLEDScanner& scanner, const QByteArray& packet)
{
    std::vector<char> exact(packet.begin(), packet.end());
    scanner.ProcessPacket(QByteArray::fromRawData(exact.data(), int(exact.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    CheckingReceiver receiver;
    BLEDScanner scanner;
    while (!input.Empty()) {
        const std::uint8_t choice = input.Byte();
        const std::size_t count = sizeof Messages / sizeof Messages[0];
        QByteArray packet;
        if (choice < count) {
            const Message& message = Messages[choice];
            const QByteArray payload = input.ShortBytes();
            packet = Bgapi::Encode(message.event, message.messageClass, message.id, payload);
        } else {
            packet = input.Bytes(4);
            packet += input.ShortBytes();
        }
        Feed(scanner, packet);

        QList<DeviceDescription> list;
        scanner.UpdateDeviceList(list);
        for (const DeviceDescription& description : list)
            FUZZ_CHECK(!description.name.isEmpty());
        // Receivers on every device, so attribute values reach one.
        for (const DeviceDescription& description : list) {
            if (const BleDeviceRef device = scanner.FindDevice(description.name)) {
                device->SetEventHandler(&receiver);
                device->claimed = false;
            }
        }
    }
    return 0;
}
