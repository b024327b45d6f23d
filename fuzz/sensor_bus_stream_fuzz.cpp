// The sensor-bus sample stream and command tunnel against hostile device bytes: the packet
// parser over reads of any split into bounded channel buffers, and tunnelled requests whose
// reply headers and data come from the input. Nothing may be written past a buffer, and the
// bytes a channel holds never exceed what its packets carried.
#include "backends/pelmor_device.h"
#include "backends/pelmor_stream.h"
#include "fuzz/fuzz_input.h"
#include "transports/usb_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class BoundedSink : public PelmorWire::StreamSink {
public:
    explicit BoundedSink(int channels) : held(channels, 0) {}
    bool HasChannel(int channel) const override { return channel < int(held.size()); }
    bool Append(int channel, const quint8*, int count) override
    {
        if (count < 0)
            std::abort();
        const int fits = std::min(count, 4096 - held[channel]);
        held[channel] += fits;
        return fits == count;
    }
    std::vector<int> held;
};

// Answers every tunnel read from the input and accepts every write.
class InputDriver : public UsbDriver {
public:
    explicit InputDriver(FuzzInput& input) : m_input(input) {}
    bool BulkWrite(quint8, const void*, int length, int* actual) override
    {
        if (actual)
            *actual = length;
        return true;
    }
    bool BulkRead(quint8, void* buffer, int length, int* actual) override
    {
        const QByteArray bytes = m_input.Bytes(m_input.Below(std::uint32_t(length) + 1));
        std::memcpy(buffer, bytes.constData(), bytes.size());
        if (actual)
            *actual = bytes.size();
        return !m_input.Flag();
    }
    bool VendorRequestIn(quint8, quint16, quint16, void* buffer, int length, int* actual) override
    {
        // The pipe query: IN pipe 0x81, OUT pipe 0x01.
        if (length >= 2) {
            static_cast<quint8*>(buffer)[0] = 0x81;
            static_cast<quint8*>(buffer)[1] = 0x01;
        }
        if (actual)
            *actual = std::min(length, 2);
        return true;
    }

private:
    FuzzInput& m_input;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    if (input.Flag()) {
        PelmorWire::StreamParser parser;
        BoundedSink sink(1 + input.Below(8));
        while (!input.Empty()) {
            const QByteArray read = input.ShortBytes();
            if (parser.Parse(reinterpret_cast<const quint8*>(read.constData()), read.size(),
                             sink)
                != PelmorWire::StreamOk)
                break;
        }
        return 0;
    }
    InputDriver driver(input);
    PelmorDevice device;
    device.SetDriver(&driver);
    device.SetSleep([](int) {});
    device.QueryCommandPipes();
    while (!input.Empty()) {
        switch (input.Below(5)) {
        case 0: {
            quint8 major = 0;
            quint8 minor = 0;
            QByteArray text;
            device.ReadStatus(major, minor, &text);
            break;
        }
        case 1:
            device.ReadSensorId(int(input.Below(4)));
            break;
        case 2: {
            quint8 info[16];
            device.ReadChannelInfo(0, info);
            break;
        }
        case 3: {
            quint16 words[8];
            int count = 0;
            if (device.ReadLogDirectory(words, 8, &count) && (count < 0 || count > 8))
                std::abort();
            break;
        }
        default:
            device.SetupSampling(0, 100, 2, false, true);
            break;
        }
    }
    return 0;
}
