// What a sensor's boot loader, the fan accessory and the CO2 module's YMODEM receiver answer,
// as the sensor and accessory writers read it: sensor-command replies of any length and
// refused transfers on the sensor bus; accessory frames and accessory-port reads of any
// content through the wireless sensor's driver. Promises: no crash, bounded time, a writer that
// reports success has error 0, and a failed sensor write ends with one of its codes.
//
// Input: a byte choosing the writer (0 sensor bus, 1 fan accessory, 2 CO2 module). Sensor bus:
// per OUT request a byte (a multiple of 8 refuses it), per IN request a refusal byte, a length
// byte and the bytes. Driver: per command an error choice byte (2 of 3 values answer without
// error), a length byte and the response data.
#include "backends/pelmor_device.h"
#include "firmware/sensor_accessory_writer.h"
#include "fuzz/fuzz_ble_device.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/usb_driver.h"

#include <cstring>

namespace {

using FuzzSupport::ScriptedBleScanner;

class ScriptedSensorBus : public UsbDriver {
public:
    explicit ScriptedSensorBus(FuzzInput& input) : m_input(input) {}
    bool VendorRequestIn(quint8, quint16, quint16, void* buffer, int length, int* actual) override
    {
        if (m_input.Byte() % 8 == 0)
            return false;
        const QByteArray reply = m_input.ShortBytes().left(length);
        std::memcpy(buffer, reply.constData(), size_t(reply.size()));
        if (actual)
            *actual = reply.size();
        return true;
    }
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override
    {
        return m_input.Byte() % 8 != 0;
    }

private:
    FuzzInput& m_input;
};

// A sensor application for a boot loader whose application starts at word 0x40.
QByteArray FuzzSensorImage()
{
    QByteArray image(2 * 600, '\0');
    for (int i = 0; i < 600; ++i) {
        const quint16 word = i == 0x42 ? 0x0123 : i == 0x43 ? 0x0ABC : quint16(i & 0x3FFF);
        image[2 * i] = char(word & 0xFF);
        image[2 * i + 1] = char(word >> 8);
    }
    return image;
}

void SensorBus(FuzzInput& input)
{
    ScriptedSensorBus bus(input);
    PelmorDevice device;
    device.SetDriver(&bus);
    SensorAccessoryWriter writer;
    writer.SetSleep([](int) {});
    writer.SetDevice(&device);
    writer.SetImageData(FuzzSensorImage());
    const bool written = writer.WriteFirmwareToSpiSensor(1);
    const int code = writer.LastError();
    FUZZ_CHECK(written ? code == 0 : (code == 5 || code == 6 || code == 16));
}

void Accessory(FuzzInput& input, bool fan)
{
    ScriptedBleScanner scanner;
    auto* device = new FuzzSupport::CommandReplyingDevice(input);
    scanner.AddDevice(device);
    BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    {
        VarnicBLEDriver driver;
        if (driver.Connect(QStringLiteral("Fuzz 000-000"))) {
            SensorAccessoryWriter writer;
            writer.SetSleep([](int) {});
            writer.SetBleDriver(&driver);
            writer.SetPirrowProgramKey(QByteArray("\x01\x02\x03\x04", 4));
            QByteArray image(fan ? SensorAccessoryWriter::PirrowImageBytes : 1500, '\0');
            for (int i = 0; i < image.size(); ++i)
                image[i] = char(i * 13);
            writer.SetImageData(image);
            const bool written = fan ? writer.WriteFirmwareToPirrow() : writer.WriteFirmwareToCo2Sensor();
            if (written)
                FUZZ_CHECK(writer.LastError() == 0);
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
        SensorBus(input);
        break;
    case 1:
        Accessory(input, true);
        break;
    default:
        Accessory(input, false);
        break;
    }
    return 0;
}
