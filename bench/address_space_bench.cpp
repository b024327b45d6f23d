// The address space the program holds beside the memory it uses. At rest: the program started
// afresh with the simulated spectrometer connected, in a process of its own, with the address
// space of the process (VmSize, VmPeak) beside its resident memory and beside what the value
// files hold and map. Per value file: 1,000 and 5,000 value files of a thousand values (as a
// document of many runs or typed columns brings), the address space each holds beside the bytes
// it maps, and the process's address space and resident memory that they add; and the open
// descriptors they add, just written and, once saved and loaded again, at rest.
#include "app/core/prompt_service.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "backends/oo_interface.h"
#include "bench/bench_process.h"
#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "data/repository/data_cache.h"
#include "data/repository/storage_factory.h"
#include "experiment/documents/app_document.h"
#include "foundation/settings.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/allocation_failure.h"
#include "platform/file_mapping.h"
#include "platform/folders.h"
#include "resources/resources.h"
#include "tests/support/program_doubles.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Bench::RunUntil;

constexpr int kPatienceMs = 60000;
const char* const kChildSwitch = "--address-space-child";
constexpr double kMiB = 1024.0 * 1024.0;

// A line of /proc/self/status in bytes; -1 when the system does not say.
qint64 StatusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The process's open descriptors.
int OpenDescriptors()
{
    // Less the one that lists the folder.
    return QDir(QStringLiteral("/proc/self/fd"))
               .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
               .size() -
           1;
}

// In the child: starts the program as it starts for a user and prints "<VmSize> <VmPeak>
// <VmRSS> <held by value files> <mapped by value files> <value files> <open descriptors>", in
// bytes where they are sizes.
int RunChild(int argc, char** argv)
{
    Platform::LimitHeapArenas();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const std::unique_ptr<SpectrometerAppCore> core = StartBenchProgram(folder, kPatienceMs);
    if (!core)
        return 1;
    // Whatever the connection set going has settled.
    RunUntil([] { return false; }, 1000);
    const Platform::FileMappingFigures files = Platform::GetFileMappingFigures();
    std::printf("%lld %lld %lld %lld %lld %lld %d\n",
                static_cast<long long>(StatusBytes("VmSize:")),
                static_cast<long long>(StatusBytes("VmPeak:")),
                static_cast<long long>(StatusBytes("VmRSS:")),
                static_cast<long long>(files.heldBytes), static_cast<long long>(files.mappedBytes),
                static_cast<long long>(files.mappings), OpenDescriptors());
    std::fflush(stdout);
    // The figures are out: nothing of the shut-down is measured.
    std::_Exit(0);
}

void BM_AtRest(benchmark::State& state)
{
    QTemporaryDir folder;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildSwitch), folder.path()});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            state.SkipWithError("the program did not start");
            return;
        }
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 7) {
            state.SkipWithError("the program gave no figures");
            return;
        }
        state.counters["address_space_MiB"] = parts[0].toDouble() / kMiB;
        state.counters["peak_address_space_MiB"] = parts[1].toDouble() / kMiB;
        state.counters["resident_MiB"] = parts[2].toDouble() / kMiB;
        state.counters["value_files_held_MiB"] = parts[3].toDouble() / kMiB;
        state.counters["value_files_mapped_MiB"] = parts[4].toDouble() / kMiB;
        state.counters["value_files"] = parts[5].toDouble();
        state.counters["open_descriptors"] = parts[6].toDouble();
    }
}
BENCHMARK(BM_AtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

// Value files of a thousand values each, as many as the argument says.
void BM_ValueFiles(benchmark::State& state)
{
    Bench::UseTemporaryWorkingFolder();
    const int count = int(state.range(0));
    for (auto _ : state) {
        const Platform::FileMappingFigures before = Platform::GetFileMappingFigures();
        const qint64 spaceBefore = StatusBytes("VmSize:");
        const qint64 residentBefore = StatusBytes("VmRSS:");
        const int descriptorsBefore = OpenDescriptors();
        std::vector<std::unique_ptr<IDataStorage>> storages;
        storages.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            storages.push_back(ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 1000,
                                                                 1e-9, false, true));
            for (int value = 0; value < 1000; ++value)
                storages.back()->AppendValue(ZDataValue(value * 0.5));
        }
        const Platform::FileMappingFigures after = Platform::GetFileMappingFigures();
        state.counters["held_KiB_per_file"] =
            double(after.heldBytes - before.heldBytes) / count / 1024.0;
        state.counters["mapped_KiB_per_file"] =
            double(after.mappedBytes - before.mappedBytes) / count / 1024.0;
        state.counters["address_space_KiB_per_file"] =
            double(StatusBytes("VmSize:") - spaceBefore) / count / 1024.0;
        state.counters["resident_KiB_per_file"] =
            double(StatusBytes("VmRSS:") - residentBefore) / count / 1024.0;
        state.counters["descriptors_per_written_file"] =
            double(OpenDescriptors() - descriptorsBefore) / count;
        state.PauseTiming(); // saving, loading and removing the files is not making them
        QDomDocument document;
        std::vector<QDomElement> elements;
        for (const auto& storage : storages) {
            elements.push_back(document.createElement(QStringLiteral("Storage")));
            storage->Save(elements.back());
            auto& base = static_cast<ZStorageCacheBase&>(*storage);
            base.SetOwnsFile(false);
            base.SetDeleteOnDestroy(false);
        }
        storages.clear();
        for (const QDomElement& element : elements) {
            storages.push_back(std::make_unique<ZDataCache>());
            storages.back()->Load(element);
        }
        state.counters["descriptors_per_file_at_rest"] =
            double(OpenDescriptors() - descriptorsBefore) / count;
        storages.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ValueFiles)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], kChildSwitch) == 0)
        return RunChild(argc, argv);
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
