// Digital adapters' timing records as a host interface streams them: blocks and records of each
// adapter in reads of any split, with any ports counting. Promises beyond the sanitizers: edges
// name a port the adapter has, with a kind of 1 or 2, and count samples go to counting ports.
#include "backends/digital_timing.h"
#include "fuzz/fuzz_input.h"

#include <cstdlib>
#include <vector>

namespace {

class CheckingSink : public DigitalTiming::Sink {
public:
    explicit CheckingSink(const DigitalTiming::Adapter& adapter) : m_adapter(adapter) {}
    void Edge(double, quint32, int port, int kind) override
    {
        if (port < 0 || port >= int(m_adapter.ports.size()) || (kind != 1 && kind != 2))
            std::abort();
    }
    void Count(int port, const quint8*) override
    {
        if (port < 0 || port >= int(m_adapter.ports.size()) || !m_adapter.ports[size_t(port)].counting)
            std::abort();
    }
    void RawTime(const quint8*, bool) override
    {
        if (!m_adapter.rawTimeToPort0)
            std::abort();
    }
    void Overflow() override {}

private:
    const DigitalTiming::Adapter& m_adapter;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    static const int ids[] = {266, 2055, 1128, 1129, 77};
    DigitalTiming::Adapter adapter;
    adapter.id = ids[input.Below(5)];
    adapter.ports.resize(adapter.id == 266 || adapter.id == 2055 ? 4 : 2);
    const int portBits = input.Byte();
    int counting = 0;
    for (size_t p = 0; p < adapter.ports.size(); ++p) {
        adapter.ports[p].counting = portBits & (1 << p);
        adapter.ports[p].hasSensor = portBits & (0x10 << p);
        adapter.ports[p].ratio = input.Below(4);
        counting += adapter.ports[p].counting ? 1 : 0;
    }
    adapter.rawTimeToPort0 = input.Flag();
    if (adapter.id == 266) {
        adapter.recordsPerBlock = 5;
        adapter.blockSize = DigitalTiming::PhotogateBlockSize(counting);
    }
    CheckingSink sink(adapter);
    while (!input.Empty()) {
        // Each read in an allocation of exactly its size.
        const QByteArray read = input.ShortBytes();
        std::vector<quint8> bytes(read.begin(), read.end());
        DigitalTiming::Decode(adapter, bytes.data(), int(bytes.size()), false, sink);
    }
    return 0;
}
