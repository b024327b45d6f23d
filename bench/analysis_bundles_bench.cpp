// The histogram and FFT bundles beside numpy on the same data, timed inside Python in the same
// run: a full rebin of 1,000,000 values beside numpy.histogram with the same edges, and a live
// block of 50 values; the spectrum of the newest N samples of a 1,000,000-point signal at N = 512
// and 8192 beside numpy.abs(numpy.fft.rfft(...)), and a live block in update mode 3. The numpy
// figures are skipped with a note when python3 or numpy is missing.
#include "bench/bench_support.h"
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle_fft.h"
#include "data/bundles/data_bundle_histogram.h"
#include "data/bundles/data_input.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/message_queue.h"
#include "tests/support/data/plain_measurement.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr quint32 kPoints = 1000000;
constexpr quint32 kBlock = 10000;
constexpr int kLiveBlock = 50;

// A deterministic spread of values: a sum of two incommensurate sines and a slow ramp.
double Value(quint32 i)
{
    return 50.0 * std::sin(i * 0.0137) + 20.0 * std::sin(i * 0.00071) + double(i % 1000) * 0.01;
}

double SampleTime(quint32 i)
{
    return double(i) * 0.001;
}

ZDataSet* AddSet(TestSupport::PlainMeasurement& measurement, double (*dependent)(quint32))
{
    auto set = std::make_unique<ZDataSet>(
        QUuid::createUuid(), 1, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9), &measurement);
    ZDataSet* added = set.get();
    QVector<ZDataValue> xs(static_cast<int>(kBlock));
    QVector<ZDataValue> ys(static_cast<int>(kBlock));
    for (quint32 first = 0; first < kPoints; first += kBlock) {
        for (quint32 k = 0; k < kBlock; ++k) {
            xs[int(k)] = ZDataValue(SampleTime(first + k));
            ys[int(k)] = ZDataValue(dependent(first + k));
        }
        added->AppendValues(xs, ys);
    }
    measurement.AddDataSet(std::move(set));
    return added;
}

// Seconds per call of the Python statement over the doubles of the file, or a negative number
// with the reason when Python or numpy cannot run it.
double NumpySeconds(const QString& file, const QString& setup, const QString& statement,
                    QString& reason)
{
    const QString script = QStringLiteral("import sys, timeit\n"
                                          "import numpy\n"
                                          "v = numpy.fromfile(sys.argv[1], dtype=numpy.float64)\n"
                                          "%1\n"
                                          "n = 20\n"
                                          "t = timeit.timeit(lambda: %2, number=n)\n"
                                          "print(t / n)\n")
                               .arg(setup, statement);
    // The first interpreter on the path may be one without numpy (a version manager's).
    for (const QString& program : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QProcess python;
        python.start(program, {QStringLiteral("-c"), script, file});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            reason =
                QStringLiteral("numpy not available: ") +
                QString::fromLocal8Bit(python.readAllStandardError()).trimmed().section('\n', -1);
            continue;
        }
        bool ok = false;
        const double seconds =
            QString::fromLatin1(python.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (ok)
            return seconds;
        reason = QStringLiteral("numpy printed no time");
    }
    return -1.0;
}

void ReportNumpy(benchmark::State& state, double seconds, const QString& reason)
{
    if (seconds < 0) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
}

struct Analysis {
    Analysis()
    {
        Bench::UseTemporaryWorkingFolder();
        queue.Attach(QThread::currentThread());
        RegisterDataBundleClasses();
        ZDataRepository::Initialize();
        ZDataRepository* repository = ZDataRepository::Instance();
        values = AddSet(valueMeasurement, Value);
        times = AddSet(timeMeasurement, SampleTime);

        histogram =
            dynamic_cast<ZDataBundleHistogram*>(repository->CreateDataBundleHistogram(nullptr));
        histogram->SetBinWidth(0.25);
        auto* column = dynamic_cast<ZDataBundle*>(histogram->GetInnerBundle());
        column->BindInput(column->GetInputAt(0), &valueMeasurement, values->GetDataSetID(), true,
                          false);
        column->FlushChanges();
        histogram->Rebin();

        fft = dynamic_cast<ZDataBundleFFT*>(repository->CreateDataBundleFFT(nullptr));
        auto* signal = dynamic_cast<ZDataBundle*>(fft->GetInnerBundle());
        signal->BindInput(signal->GetInputAt(0), &timeMeasurement, times->GetDataSetID(), true,
                          false);
        signal->BindInput(signal->GetInputAt(1), &valueMeasurement, values->GetDataSetID(), true,
                          false);
        signal->FlushChanges();
        if (histogram->GetCount() == 0 || fft->GetCount() == 0)
            qFatal("analysis_bundles_bench: the bundles hold no result");

        QFile out(folder.filePath(QStringLiteral("values.f64")));
        out.open(QIODevice::WriteOnly);
        for (quint32 i = 0; i < kPoints; ++i) {
            const double v = Value(i);
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }

    // The bundles go with the repository, before the columns they read.
    ~Analysis()
    {
        ZDataRepository::Shutdown();
        UnregisterDataBundleClasses();
    }

    QString File() const { return folder.filePath(QStringLiteral("values.f64")); }

    _ThreadWithMessageQueueQT queue;
    QTemporaryDir folder;
    TestSupport::PlainMeasurement valueMeasurement;
    TestSupport::PlainMeasurement timeMeasurement;
    ZDataSet* values = nullptr;
    ZDataSet* times = nullptr;
    ZDataBundleHistogram* histogram = nullptr;
    ZDataBundleFFT* fft = nullptr;
    quint32 appended = kPoints;
};

std::unique_ptr<Analysis>& SharedSlot()
{
    static std::unique_ptr<Analysis> analysis;
    return analysis;
}

Analysis& Shared()
{
    if (!SharedSlot())
        SharedSlot() = std::make_unique<Analysis>();
    return *SharedSlot();
}

void HistogramRebin(benchmark::State& state)
{
    Analysis& a = Shared();
    for (auto _ : state)
        a.histogram->Rebin();
    Bench::PerItem(state, kPoints, "ns_per_value");
}

void NumpyHistogram(benchmark::State& state)
{
    Analysis& a = Shared();
    const double first = a.histogram->GetMinimumBinValue();
    const QString setup = QStringLiteral("edges = %1 + numpy.arange(%2) * %3")
                              .arg(first, 0, 'g', 17)
                              .arg(a.histogram->GetBinCount() + 1)
                              .arg(a.histogram->GetBinWidth(), 0, 'g', 17);
    QString reason;
    const double seconds =
        NumpySeconds(a.File(), setup, QStringLiteral("numpy.histogram(v, bins=edges)"), reason);
    ReportNumpy(state, seconds, reason);
}

// Values inside the present range, appended as collection appends them.
void HistogramLiveBlock(benchmark::State& state)
{
    Analysis& a = Shared();
    auto* column = dynamic_cast<ZDataBundle*>(a.histogram->GetInnerBundle());
    QVector<ZDataValue> xs(kLiveBlock);
    QVector<ZDataValue> ys(kLiveBlock);
    const int before = a.histogram->GetFullRebinCount();
    for (auto _ : state) {
        for (int k = 0; k < kLiveBlock; ++k) {
            xs[k] = ZDataValue(SampleTime(a.appended));
            ys[k] = ZDataValue(Value(quint32(k) * 7919u % kPoints));
            ++a.appended;
        }
        a.values->AppendValues(xs, ys);
        column->FlushChanges();
    }
    state.counters["full_rebins"] = a.histogram->GetFullRebinCount() - before;
}

void FftRecalculate(benchmark::State& state)
{
    Analysis& a = Shared();
    a.fft->SetIdealSampleRequired(int(state.range(0)));
    for (auto _ : state)
        a.fft->Recalculate();
}

void NumpyRfft(benchmark::State& state)
{
    Analysis& a = Shared();
    QString reason;
    const double seconds =
        NumpySeconds(a.File(), QStringLiteral("w = v[-%1:].copy()").arg(state.range(0)),
                     QStringLiteral("numpy.abs(numpy.fft.rfft(w))"), reason);
    ReportNumpy(state, seconds, reason);
}

// A live block in update mode 3: the bundle's processing and the newest N samples transformed.
void FftLiveBlock(benchmark::State& state)
{
    Analysis& a = Shared();
    a.fft->SetIdealSampleRequired(int(state.range(0)));
    auto* signal = dynamic_cast<ZDataBundle*>(a.fft->GetInnerBundle());
    QVector<ZDataValue> xs(kLiveBlock);
    QVector<ZDataValue> ts(kLiveBlock);
    QVector<ZDataValue> ys(kLiveBlock);
    for (auto _ : state) {
        for (int k = 0; k < kLiveBlock; ++k) {
            xs[k] = ZDataValue(SampleTime(a.appended));
            ts[k] = xs[k];
            ys[k] = ZDataValue(Value(a.appended));
            ++a.appended;
        }
        a.times->AppendValues(xs, ts);
        a.values->AppendValues(xs, ys);
        signal->FlushChanges();
    }
}

BENCHMARK(HistogramRebin)->Unit(benchmark::kMillisecond);
BENCHMARK(NumpyHistogram)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HistogramLiveBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftRecalculate)->Arg(512)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(NumpyRfft)->Arg(512)->Arg(8192)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(FftLiveBlock)->Arg(8192)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int result = Bench::RunAll(argc, argv);
    SharedSlot().reset();
    return result;
}
