// The legacy interfaces' byte streams: Brevo and Corvi records (samples of any entry layout,
// digital edges, motion readings, overflow, unknown bytes) in reads split anywhere, single-read
// replies, and the identify replies of both drivers. Promises beyond the sanitizers: the Brevo
// entry tables stay within five analog and four digital entries, and an accepted Brevo identify
// reply carries revision U or D.
//
// Input: a byte choosing the family and a byte choosing the sensors, then per read a length
// byte and that many bytes. Family 2 and 3 feed the Brevo and Corvi identify replies instead.
#include "backends/brevo_driver.h"
#include "backends/brevo_interface.h"
#include "backends/corvi_driver.h"
#include "backends/corvi_interface.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/legacy_fuzz_catalogue.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "transports/serial/serial_port.h"

#include <QList>

#include <algorithm>

namespace {

// A port whose peer answers each write with the next read of the input.
class FuzzLegacyPort : public ISerialPort {
public:
    explicit FuzzLegacyPort(FuzzInput& input) : m_input(input) {}
    bool SetParams(int, int, int, int) override { return true; }
    void PurgeRx() override { m_rx.clear(); }
    bool ReadData(char* buffer, int size, int* actual, int) override
    {
        if (m_rx.isEmpty() && !m_input.Empty())
            m_rx = m_input.ShortBytes();
        const int n = std::min(size, int(m_rx.size()));
        std::copy(m_rx.constData(), m_rx.constData() + n, buffer);
        m_rx.remove(0, n);
        if (actual)
            *actual = n;
        return true;
    }
    bool WriteData(const char*, int) override { return true; }

private:
    FuzzInput& m_input;
    QByteArray m_rx;
};

// The sensor layouts: (channel, sensor id) pairs.
const QList<QList<QPair<int, int>>>& BrevoLayouts()
{
    static const QList<QList<QPair<int, int>>> layouts = {
        {{0, 230}},
        {{1, 230}, {2, 230}, {3, 20302}},
        {{0, 20129}, {1, 20129}, {4, 230}},
        {{0, 230}, {5, 1131}, {7, 21130}},
        {{3, 20302}, {5, 1128}, {6, 1128}, {7, 1128}, {8, 1128}},
    };
    return layouts;
}

const QList<QList<QPair<int, int>>>& CorviLayouts()
{
    static const QList<QList<QPair<int, int>>> layouts = {
        {{0, 230}},
        {{0, 230}, {1, 230}, {2, 230}, {3, 1131}},
        {{1, 230}, {3, 21130}},
        {{2, 230}, {3, 1128}, {4, 1128}},
    };
    return layouts;
}

void Plug(VarnicInterface& interface, const QList<QPair<int, int>>& layout)
{
    for (const auto& entry : layout) {
        if (entry.first < interface.Channels().size())
            interface.AddSensorToChannel(interface.Channels()[entry.first], entry.second, true);
    }
}

void RunBrevo(FuzzInput& input)
{
    FuzzLegacyPort port(input);
    BrevoInterface brevo;
    const auto& layouts = BrevoLayouts();
    Plug(brevo, layouts[int(input.Below(uint32_t(layouts.size())))]);
    auto driver = std::make_unique<BrevoSerialDriver>(&port);
    driver->SetSleep([](int) {});
    brevo.SetBrevoDriver(std::move(driver));
    quint8 block[BrevoInterface::ConfigurationSize];
    brevo.BuildConfiguration(block);
    FUZZ_CHECK(brevo.AnalogEntryCount() <= BrevoInterface::MaxAnalogEntries);
    FUZZ_CHECK(brevo.DigitalEntryCount() <= BrevoInterface::MaxDigitalEntries);
    brevo.Driver()->SendCommand(reinterpret_cast<const unsigned char*>("\x02\0\0\0\0\0"), true,
                                nullptr, 0, nullptr, 0);
    while (!input.Empty())
        brevo.PollForData();
    for (VarnicInterfaceChannel* channel : brevo.Channels()) {
        if (VarnicSensor* sensor = channel->GetSensor())
            brevo.ReadSingleValue(sensor->Measurements().first());
    }
}

void RunCorvi(FuzzInput& input)
{
    FuzzLegacyPort port(input);
    CorviInterface corvi;
    const auto& layouts = CorviLayouts();
    Plug(corvi, layouts[int(input.Below(uint32_t(layouts.size())))]);
    corvi.SetSerialPort(&port);
    corvi.Configure();
    while (!input.Empty())
        corvi.PollForData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(LegacyFuzz::InstallCatalogueAndRoot);
    CorviInterface::SetDefaultSleep([](int) {});
    FuzzInput input(data, size);
    switch (input.Below(4)) {
    case 0:
        RunBrevo(input);
        break;
    case 1:
        RunCorvi(input);
        break;
    case 2: {
        FuzzLegacyPort port(input);
        BrevoSerialDriver driver(&port);
        driver.SetSleep([](int) {});
        QString vendor, product, revision;
        if (driver.Identify(&vendor, &product, &revision))
            FUZZ_CHECK(revision.startsWith(QLatin1Char('U')) ||
                       revision.startsWith(QLatin1Char('D')));
        break;
    }
    default: {
        FuzzLegacyPort port(input);
        CorviDriver driver(&port);
        driver.SetSleep([](int) {});
        bool inRam = false;
        driver.Detect(&inRam);
        break;
    }
    }
    return 0;
}
