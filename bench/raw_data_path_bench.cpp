// The raw-data path every sample of every sensor takes: a block of raw records through the
// sensor's macros into points raised as new data, beside a plain decode loop of the same bytes.
#include "bench/bench_support.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDomDocument>

#include <cstring>
#include <vector>

namespace {

constexpr int kRecords = 1000;
// A 16-bit count, a 16-bit analog field and a 32-bit count per record.
constexpr int kRecordLength = 8;

const char* const kDatasheet = R"(<Sensor ID="500" DefaultRate="100Hz">
  <Measurement ID="1" Type="RawDigital" DataSize="2"/>
  <Measurement ID="2" Type="RawAnalog" DataSize="2"/>
  <Measurement ID="3" Type="RawDigital" DataSize="4"/>
</Sensor>)";

std::vector<quint8> RawBlock()
{
    std::vector<quint8> bytes(std::size_t(kRecords * kRecordLength));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(i * 37 + 11);
    return bytes;
}

// What the data layer does with new data: copies the values it keeps.
class Consumer : public ZEventHandlerHost {
public:
    void OnNewData(Kestrom::IDataStreamProvider&, Kestrom::ZNewDataEventArgs& args)
    {
        for (int i = 0; i < args.count; ++i)
            sum += args.points[i].y;
        received += args.count;
    }
    double sum = 0.0;
    long received = 0;
};

void ProcessRawDataThroughMacros(benchmark::State& state)
{
    QDomDocument document;
    document.setContent(QString::fromLatin1(kDatasheet));
    VarnicSensor sensor;
    sensor.LoadDatasheet(document.documentElement());
    Consumer consumer;
    for (VarnicMeasurement* measurement : sensor.Measurements()) {
        measurement->GetMacro()->ConfigureOutput(16384, true);
        measurement->newData.AddDelegate(&consumer, &Consumer::OnNewData);
    }
    sensor.PrepareSampling();
    const std::vector<quint8> block = RawBlock();
    for (auto _ : state) {
        sensor.ProcessRawData(block.data(), int(block.size()), false);
        benchmark::DoNotOptimize(consumer.sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["points"] = double(consumer.received) / double(state.iterations());
}

// The reference: decode the same fields into arrays of doubles, nothing else.
void PlainDecodeLoop(benchmark::State& state)
{
    const std::vector<quint8> block = RawBlock();
    std::vector<double> counts(kRecords);
    std::vector<double> volts(kRecords);
    std::vector<double> totals(kRecords);
    for (auto _ : state) {
        const quint8* record = block.data();
        for (int i = 0; i < kRecords; ++i, record += kRecordLength) {
            quint16 count;
            quint16 analog;
            qint32 total;
            std::memcpy(&count, record, 2);
            std::memcpy(&analog, record + 2, 2);
            std::memcpy(&total, record + 4, 4);
            counts[std::size_t(i)] = count;
            volts[std::size_t(i)] = analog / 3276.8;
            totals[std::size_t(i)] = total;
        }
        benchmark::DoNotOptimize(counts.data());
        benchmark::DoNotOptimize(volts.data());
        benchmark::DoNotOptimize(totals.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(ProcessRawDataThroughMacros);
BENCHMARK(PlainDecodeLoop);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
