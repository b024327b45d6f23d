// Saving and opening an experiment document of 50 MB of value files (12-byte records of noisy
// spectra), in MB/s, beside `zip -1` and `unzip` of the same files in the same run, and the
// same save at the default deflate level. Times are wall-clock: the tools run as processes.
#include "experiment/documents/app_document.h"
#include "experiment/documents/document_container.h"
#include "foundation/settings.h"
#include "platform/zip/zip_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Measures packing and unpacking one set of value files, which TheExperiment builds on first use
// and all the benchmarks share. Its constructor writes the files and main.xml into a working
// folder; the save benchmarks pack them by three routes, and the open benchmarks first write
// saved.lmx and then unpack it into an emptied folder. The staging path is shared state: the
// constructor points it at the working folder, and OpenDocumentFile moves it in each iteration and
// must put it back for later saves.
constexpr int kFileCount = 10;
constexpr int kPixels = 2048;
// Integer division rounds down to whole 12-byte records: 5,000,000 / 12 is 416,666, and times 12
// that is 4,999,992 bytes. Ten such files give 49,999,920.
constexpr qint64 kBytesPerFile = 5 * 1000 * 1000 / 12 * 12;

class BenchDocument : public ZAppDocument {
public:
    using ZAppDocument::ZAppDocument;
    // Experiment builds the DOM and passes it in, so these hooks only report success.
    bool SaveDocumentDom(QDomDocument&) override { return true; }
    bool LoadDocumentDom(QDomDocument&) override { return true; }
    void WriteHeader(QDomElement&) override {}
    void ReadHeader(QDomElement&) override {}
};

// Spectra as a spectrometer records them: a few emission lines on a dark level, with shot
// noise, one 12-byte value record (header word, double) per pixel.
QByteArray NoisySpectra(qint64 bytes, unsigned seed)
{
    // A fixed seed per file gives the same bytes on every run with the same standard library, so
    // sizes and ratios can be compared.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray data(static_cast<int>(bytes), '\0');
    const quint32 header = 1;
    // bytes must be a multiple of 12. With 20, the second record would start at 12 and be written
    // up to 24, past the end of the data.
    for (qint64 record = 0; record * 12 < bytes; ++record) {
        const double pixel = static_cast<double>(record % kPixels);
        double counts = 120.0;
        // Each line is a bell curve with a standard deviation of 3 pixels: on pixel 546 it adds
        // 3000 to the dark level of 120, and three pixels away about 1820.
        for (const double line : {436.0, 546.0, 1013.0, 1530.0})
            counts += 3000.0 * std::exp(-(pixel - line) * (pixel - line) / 18.0);
        // The noise grows with the square root of the signal: a spread of about 11 at 120 counts
        // and about 56 at 3120.
        const double value = counts + std::sqrt(counts) * noise(random);
        std::memcpy(data.data() + record * 12, &header, 4);
        // Copied as bytes because the double follows a 4-byte header and need not be aligned:
        // record 0 has it at byte 4, record 1 at byte 16.
        std::memcpy(data.data() + record * 12 + 4, &value, 8);
    }
    return data;
}

// The document root with one working folder of value files, and its description.
struct Experiment {
    // Declared first, so it is destroyed last and the folder is removed after the document is
    // gone.
    QTemporaryDir temp;
    QString work;
    QDomDocument dom;
    std::unique_ptr<BenchDocument> document;
    qint64 bytes = 0;

    Experiment()
    {
        SetSettingsApplicationName(QStringLiteral("Lumetra"));
        DocumentLocations locations;
        locations.dataLocation = temp.filePath(QStringLiteral("data"));
        locations.tempLocation = temp.filePath(QStringLiteral("tmp"));
        SetDocumentLocations(locations);
        document = std::make_unique<BenchDocument>(QStringLiteral("Bench"));
        work = WorkingFolderPath(QStringLiteral("Bench"));
        QDir().mkpath(work);
        SetExperimentStagingPath(QDir(work));
        // Has to come before the files are opened: QFile does not create a missing data folder
        // itself.
        CreateExperimentFolders();
        QDomElement root = dom.createElement(QStringLiteral("SpectrometerExperiment"));
        dom.appendChild(root);
        for (int i = 0; i < kFileCount; ++i) {
            const QString name = QStringLiteral("data/Z_%1.tmp").arg(i);
            QFile file(work + QLatin1Char('/') + name);
            file.open(QIODevice::WriteOnly);
            // Adds up what was written, without main.xml; the throughput figures and ratios are
            // based on this sum.
            bytes += file.write(NoisySpectra(kBytesPerFile, static_cast<unsigned>(i)));
            QDomElement element = dom.createElement(QStringLiteral("Values"));
            element.setAttribute(QStringLiteral("FileName"), name);
            root.appendChild(element);
        }
        WriteMainXml(dom);
    }

    QString Path(const QString& name) const { return temp.filePath(name); }
    QString Saved() const { return Path(QStringLiteral("saved.lmx")); }
    // Names relative to the working folder, used both as names in the archive and as arguments for
    // zip, which runs in that folder.
    QStringList Entries() const
    {
        QStringList entries{QStringLiteral("main.xml")};
        for (int i = 0; i < kFileCount; ++i)
            entries.append(QStringLiteral("data/Z_%1.tmp").arg(i));
        return entries;
    }
};

Experiment& TheExperiment()
{
    static Experiment experiment;
    return experiment;
}

bool RunTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // -1 waits without a time limit. A tool that did not start, crashed or returned a non-zero
    // code counts as failed.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void SaveDocumentFile(benchmark::State& state)
{
    Experiment& experiment = TheExperiment();
    for (auto _ : state)
        SaveToContainer(experiment.document.get(), experiment.dom, experiment.Saved());
    state.SetBytesProcessed(state.iterations() * experiment.bytes);
    state.counters["ratio"] = double(QFile(experiment.Saved()).size()) / double(experiment.bytes);
}
BENCHMARK(SaveDocumentFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same files through the ZIP layer at the kit's default deflate level.
void SaveAtDefaultLevel(benchmark::State& state)
{
    Experiment& experiment = TheExperiment();
    const QString target = experiment.Path(QStringLiteral("default.zip"));
    for (auto _ : state) {
        Platform::ZipWriter writer;
        writer.Create(target);
        for (const QString& entry : experiment.Entries())
            writer.AddFile(experiment.work + QLatin1Char('/') + entry, entry, 0);
        if (!writer.Commit())
            state.SkipWithError("the archive was not written");
    }
    state.SetBytesProcessed(state.iterations() * experiment.bytes);
    state.counters["ratio"] = double(QFile(target).size()) / double(experiment.bytes);
}
BENCHMARK(SaveAtDefaultLevel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ReferenceZipFast(benchmark::State& state)
{
    Experiment& experiment = TheExperiment();
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty()) {
        state.SkipWithError("skipped: zip is not installed");
        return;
    }
    const QString target = experiment.Path(QStringLiteral("reference.zip"));
    for (auto _ : state) {
        state.PauseTiming();
        // zip updates an archive that already exists, so without this the second iteration would
        // not create one from scratch.
        QFile::remove(target);
        state.ResumeTiming();
        if (!RunTool(zip,
                     QStringList{QStringLiteral("-1"), QStringLiteral("-q"), target} +
                         experiment.Entries(),
                     experiment.work))
            state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(state.iterations() * experiment.bytes);
    state.counters["ratio"] = double(QFile(target).size()) / double(experiment.bytes);
}
BENCHMARK(ReferenceZipFast)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void OpenDocumentFile(benchmark::State& state)
{
    Experiment& experiment = TheExperiment();
    // Written here, so the benchmark also works when a filter leaves out SaveDocumentFile.
    SaveToContainer(experiment.document.get(), experiment.dom, experiment.Saved());
    const QString folder = experiment.Path(QStringLiteral("opened"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        SetExperimentStagingPath(QDir(folder));
        state.ResumeTiming();
        ExtractContainer(experiment.Saved(), QStringLiteral(".lmx"));
    }
    SetExperimentStagingPath(QDir(experiment.work));
    // Counts unpacked bytes, as the save benchmarks do, so the two directions can be compared.
    state.SetBytesProcessed(state.iterations() * experiment.bytes);
}
BENCHMARK(OpenDocumentFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ReferenceUnzip(benchmark::State& state)
{
    Experiment& experiment = TheExperiment();
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) {
        state.SkipWithError("skipped: unzip is not installed");
        return;
    }
    SaveToContainer(experiment.document.get(), experiment.dom, experiment.Saved());
    const QString folder = experiment.Path(QStringLiteral("unzipped"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        // -o overwrites without asking; a question could block, since RunTool waits with no time
        // limit.
        if (!RunTool(unzip,
                     {QStringLiteral("-q"), QStringLiteral("-o"), experiment.Saved(),
                      QStringLiteral("-d"), folder},
                     folder))
            state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(state.iterations() * experiment.bytes);
}
BENCHMARK(ReferenceUnzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks run, since TheExperiment and the processes are first used
    // inside them.
    QCoreApplication app(argc, argv);
    // The working-folder changes between runs are logged; they are not the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
