// What accessories and a logging sensor answer, as the sensor protocol driver reads it: the CO2
// module's version reply, the ODO probe's replies, accessory port reads of any maximum, the log
// status with its new-data record, and sync events. Replies are handed over in allocations of
// exactly their size, so a read past one is a sanitizer report; a reply too short for its
// fields leaves the outputs as they were, and no read hands out more than was asked for.
//
// Input: a byte choosing the reader, then its bytes. The replies of the driver's commands come
// from the input: per command an error choice byte (2 of 3 values answer without error), a
// length byte and the data; sync events are a
// sequence byte, a length byte and the bytes after the event code.
#include "fuzz/fuzz_ble_device.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/accessory_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QString>
#include <cmath>
#include <vector>

namespace {

using FuzzSupport::ScriptedBleScanner;

void ParseReplies(FuzzInput& input)
{
    const QByteArray reply = input.Rest();
    std::vector<std::uint8_t> exact(reply.begin(), reply.end());
    const std::uint8_t* bytes = exact.empty() ? nullptr : exact.data();
    const int length = int(exact.size());
    std::uint32_t version = 7;
    if (!AccessoryProtocol::ParseCo2Version(bytes, length, version))
        FUZZ_CHECK(version == 7);
    int first = -1;
    int second = -1;
    if (AccessoryProtocol::ParseOdoVersions(bytes, length, first, second))
        FUZZ_CHECK(first >= 0 && first <= 0xFFFF && second >= 0 && second <= 0xFFFF);
    else
        FUZZ_CHECK(first == -1 && second == -1);
    QString serial = QStringLiteral("kept");
    if (AccessoryProtocol::ParseOdoSerial(bytes, length, serial))
        FUZZ_CHECK(serial.size() <= 12);
    else
        FUZZ_CHECK(serial == QStringLiteral("kept"));
    double a = 1.5;
    double b = 2.5;
    if (!AccessoryProtocol::ParseOdoFloatPair(bytes, length, a, b))
        FUZZ_CHECK(a == 1.5 && b == 2.5);
}

void DriverReplies(FuzzInput& input, bool syncEvents)
{
    ScriptedBleScanner scanner;
    auto* device = new FuzzSupport::CommandReplyingDevice(input);
    scanner.AddDevice(device);
    BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    {
        VarnicBLEDriver driver;
        if (driver.Connect(QStringLiteral("Fuzz 000-000"))) {
            if (syncEvents) {
                driver.StartSyncEvents(4, 0, 0);
                while (!input.Empty()) {
                    const std::uint8_t sequence = input.Byte();
                    QByteArray event(1, char(129));
                    event.append(char(sequence));
                    event.append(input.ShortBytes());
                    device->Deliver(event);
                    if (driver.SyncOffset() != -1)
                        FUZZ_CHECK(driver.SyncOffset() >= 0 && driver.SyncOffset() < 2048);
                }
            } else {
                bool active = true;
                bool newData = true;
                int amount = -5;
                int capacity = -5;
                if (driver.GetLogStatus(active, newData, amount, capacity))
                    FUZZ_CHECK(amount >= 0 && amount < (1 << 24) && capacity >= 0 &&
                               capacity <= 0xFFFF * 1024);
                else
                    FUZZ_CHECK(amount == -5 && capacity == -5 && active);
                const int maximum = input.Byte() % 80;
                std::vector<std::uint8_t> buffer(std::size_t(maximum) + 1, 0);
                int count = -1;
                if (driver.ReadAccessoryReply(buffer.data(), maximum, count))
                    FUZZ_CHECK(count >= 0 && count <= maximum);
                std::uint8_t spi[16];
                const std::uint8_t write[2] = {1, 2};
                driver.XferPelmorSpiData(0, write, 2, spi, 1 + input.Byte() % 16);
            }
        }
    }
    BleScannerList::Remove(&scanner);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    switch (input.Byte() % 3) {
    case 0:
        ParseReplies(input);
        break;
    case 1:
        DriverReplies(input, false);
        break;
    default:
        DriverReplies(input, true);
        break;
    }
    return 0;
}
