// The universal interface's block decoder on the GUI thread: what a Dalen converting ten slotCount
// at 1 MS/s delivers in 50 ms (5000 rows of type-4 blocks, and the same as averaged type-9
// blocks) decoded through the interpolation of later pairs, scaling and each sensor's
// ProcessRawData, beside a plain copy of the same bytes. Goal: under 25 ms per 50 ms of stream.
#include "backends/dalen_interface.h"
#include "bench/bench_support.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/settings.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/varnic_hardware.h"
#include "transports/usb_driver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Builds one poll's worth of synthetic sample blocks in memory and times how fast the interface
// object decodes them, with no device attached. A single lazily built rig writes a small catalogue
// to a temporary folder, loads it, registers the hardware services and configures ten sensors; the
// benchmarks share that rig. Blocks are made before the timed loop, sized by the slot count of the
// rig's sequence, so only decoding or copying is measured. The rig needs the Qt application
// object, which is why main creates it before running the benchmarks.
constexpr int kRowsPerPoll = 5000;
// Must divide kRowsPerPoll, since Blocks steps by it and fills each block completely: 5000 / 1000
// gives five blocks a poll.
constexpr int kRowsPerBlock = 1000;

// Takes every request, so that a run can be configured.
class AcceptingUsb : public UsbDriver {
public:
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return true; }
};

QByteArray BenchCatalogue()
{
    QByteArray channels;
    // Channel IDs 0 to 14 are written in order; the rig puts its sensors on 4 to 13, which all
    // fall in the second type.
    for (int id = 0; id <= 14; ++id)
        channels += "<Channel ID=\"" + QByteArray::number(id) + "\" Type=\"" +
                    (id < 4 ? "Pelmor" : "QJAnalog") + "\" NameTag=\"C\" ChannelIDTag=\"C" +
                    QByteArray::number(id) + "\" PlugDetect=\"1\"/>";
    // Sensor 230 is the one the rig attaches, so its ID must agree with the constructor. Its
    // maximum rate of 1 MHz leaves room for the 10 µs period, which is 100 kHz.
    return "<?xml version=\"1.0\"?><Datasheets><Units><UnitGroup ID=\"0\" Tag=\"Unitless\" "
           "Default=\"Unitless\"><Unit ID=\"0\" Tag=\"Unitless\" Scale=\"1\" Offset=\"0\"/>"
           "</UnitGroup></Units><SensorGroups><Group ID=\"6\" SensorIDs=\"201-299\"/>"
           "</SensorGroups><Sensors><Sensor ID=\"230\" Tag=\"Voltage\" NumInputs=\"1\" "
           "Class=\"1\" DefaultRate=\"1000Hz\" MaxRate=\"1000000Hz\" MinRate=\"3600s\">"
           "<Measurement ID=\"0\" NameTag=\"U\" Type=\"RawDigital\" DataSize=\"8\" "
           "Visible=\"1\"/></Sensor></Sensors><Interfaces><Interface ID=\"13\" "
           "NameTag=\"Dalen\">" +
           channels + "</Interface></Interfaces></Datasheets>";
}

// A Dalen with sensors on every conversion channel but 14 (which comes with 11), at 10 µs.
struct DecodeRig {
    DecodeRig()
    {
        // QFile does not create missing directories, so the path has to exist before the catalogue
        // is opened for writing.
        QDir(folder.path()).mkpath(QStringLiteral("res/Sensors"));
        QFile catalogueFile(folder.filePath(QStringLiteral("res/Sensors/datasheets.xml")));
        catalogueFile.open(QIODevice::WriteOnly);
        catalogueFile.write(BenchCatalogue());
        // Closing flushes the text to disk, so that Load further down reads a complete file.
        catalogueFile.close();
        QFile stringsFile(folder.filePath(QStringLiteral("strings.txt")));
        stringsFile.open(QIODevice::WriteOnly);
        stringsFile.write("[SensorStrings]\n");
        stringsFile.close();
        SetCommonResourcePath(folder.filePath(QStringLiteral("res")));
        strings =
            std::make_unique<ZDatasheetStrings>(folder.filePath(QStringLiteral("strings.txt")));
        catalog = std::make_unique<ZDatasheetCatalog>(strings.get());
        // The two objects refer to each other: the catalogue takes the strings when constructed,
        // so the link back can only be set afterwards.
        strings->SetCatalog(catalog.get());
        catalog->Load();
        // The services hold plain pointers to objects the rig owns, and are registered before the
        // hardware instance and the interface are created.
        ZHardwareServices services;
        services.catalog = catalog.get();
        services.strings = strings.get();
        SetHardwareServices(services);
        VarnicHardware::CreateInstance(true);
        dalen = std::make_unique<DalenInterface>(DalenInterface::DalenKind);
        dalen->SetCalibrateOnAttach(false);
        dalen->SetDriver(&usb);
        for (int channel = 4; channel <= 13; ++channel) {
            VarnicSensor* sensor = dalen->AddSensorToChannel(dalen->Channels()[channel], 230, true);
            if (sensor)
                sensor->SetPeriod(0.00001);
        }
        // Comes after all sensors and periods are set; Blocks and DecodePoll then take their slot
        // count from the sequence.
        dalen->PrepareSampling();
    }
    ~DecodeRig()
    {
        // The interface goes before the hardware instance it was created under; left to the member
        // destructors, it would outlive that instance.
        dalen.reset();
        VarnicHardware::DestroyInstance();
    }

    // One poll's blocks of the type: rows of one word (type 4) or of a 32-bit sum of four
    // readings after the divisor (type 9) per slot.
    std::vector<std::vector<quint8>> Blocks(int type) const
    {
        const int slotCount = dalen->Sequence().size();
        std::vector<std::vector<quint8>> blocks;
        for (int first = 0; first < kRowsPerPoll; first += kRowsPerBlock) {
            const int wordSize = type == 4 ? 2 : 4;
            // The length covers the payload without the four header bytes. Ten slots give 20000
            // for type 4 and 40004 for type 9, whose extra four bytes hold the divisor. It must
            // fit the 16-bit field, which limits type 9 to 16 slots at 1000 rows.
            const int length = (type == 9 ? 4 : 0) + kRowsPerBlock * slotCount * wordSize;
            // The payload is rounded up to whole 32-bit words. With 1000 rows it already is a
            // multiple of four, so no padding appears unless the row count changes.
            std::vector<quint8> block(size_t(4 + ((length + 3) & ~3)), 0);
            block[0] = 0xC3;
            block[1] = quint8(type);
            qToLittleEndian<quint16>(quint16(length), block.data() + 2);
            quint8* out = block.data() + 4;
            if (type == 9) {
                qToLittleEndian<qint32>(4, out);
                out += 4;
            }
            for (int row = 0; row < kRowsPerBlock; ++row) {
                for (int slot = 0; slot < slotCount; ++slot) {
                    // A ramp over the whole poll, offset per slot; adding first keeps it
                    // continuous from block to block. Row 400 of the block starting at 2000, slot
                    // 3, gives 16800 + 3000 = 19800, which wraps to 3416 below. Type 9 stores four
                    // times that, 13664, so dividing by the divisor returns 3416.
                    const int reading = (first + row) * 7 + slot * 1000 % 16384;
                    if (type == 4)
                        qToLittleEndian<quint16>(quint16(reading % 16384), out);
                    else
                        qToLittleEndian<qint32>(4 * (reading % 16384), out);
                    out += wordSize;
                }
            }
            blocks.push_back(std::move(block));
        }
        return blocks;
    }

    QTemporaryDir folder;
    std::unique_ptr<ZDatasheetStrings> strings;
    std::unique_ptr<ZDatasheetCatalog> catalog;
    AcceptingUsb usb;
    std::unique_ptr<DalenInterface> dalen;
};

DecodeRig& Rig()
{
    // Built on the first call and kept until the program exits, so the setup cost is paid once and
    // decoder state carries over between benchmarks.
    static DecodeRig rig;
    return rig;
}

void DecodePoll(benchmark::State& state, int type)
{
    DecodeRig& rig = Rig();
    const std::vector<std::vector<quint8>> blocks = rig.Blocks(type);
    // Values decoded in one pass over the blocks: 5000 rows of ten slots make 50000. For type 9 an
    // averaged value counts once, not as four readings.
    const quint64 samples = quint64(kRowsPerPoll) * quint64(rig.dalen->Sequence().size());
    for (auto _ : state) {
        for (const std::vector<quint8>& block : blocks)
            benchmark::DoNotOptimize(rig.dalen->DecodeBlock(block.data(), int(block.size())));
    }
    Bench::PerItem(state, samples, "per_sample");
}

void BM_DecodeAnalogRows(benchmark::State& state)
{
    DecodePoll(state, 4);
}

void BM_DecodeAveragedRows(benchmark::State& state)
{
    // The same number of values as the type-4 run, but in words twice as wide.
    DecodePoll(state, 9);
}

void BM_PlainCopyOfTheSameBytes(benchmark::State& state)
{
    DecodeRig& rig = Rig();
    const std::vector<std::vector<quint8>> blocks = rig.Blocks(4);
    // Has to hold the largest type-4 block, since memcpy checks nothing: ten slots need 20004
    // bytes, and up to 32 slots would fit.
    std::vector<quint8> target(65536);
    const quint64 samples = quint64(kRowsPerPoll) * quint64(rig.dalen->Sequence().size());
    for (auto _ : state) {
        for (const std::vector<quint8>& block : blocks) {
            std::memcpy(target.data(), block.data(), block.size());
            benchmark::DoNotOptimize(target.data());
        }
    }
    Bench::PerItem(state, samples, "per_sample");
}

BENCHMARK(BM_DecodeAnalogRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAveragedRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyOfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
