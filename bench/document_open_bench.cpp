// Opening a document whose elements repeat: 5,000, 10,000 and 20,000 experiment-settings sets,
// 750, 1,500 and 3,000 notes on the Analyze Light graph, 2,500, 5,000 and 10,000 typed columns,
// each a copy of one element of a document the program saved (the columns each with a value
// file of its own), and 10,000 empty files that no part names, which cost only their unpacking.
// Each open runs in a process of its own, with the simulated spectrometer connected, started
// afresh; it reports the processor time of the open until the window has put the document's
// page back, the wall time of the same (wall_ms: the window's thread waiting, as on a progress
// bar's pauses, shows there alone), and the peak resident memory (VmHWM) of the process.
// The document of typed columns is also torn down, by File > New and by ending the program,
// each with its processor and wall time. Beside them: the saved document itself, and Qt's DOM
// reading the largest description alone, the cost a reader of every element pays before
// building anything from it.
#include "app/core/prompt_service.h"
#include "app/core/spectrometer_types.h"
#include "app/graphs/spec_smart_tool_owner.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/page_manager.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "backends/oo_interface.h"
#include "bench/bench_process.h"
#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "data/repository/data_repository.h"
#include "experiment/control/experiment_control.h"
#include "experiment/documents/app_document.h"
#include "foundation/settings.h"
#include "foundation/xml_text.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/folders.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "resources/resources.h"
#include "tests/support/program_doubles.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using Bench::PeakResidentKiB;
using Bench::ProcessorSeconds;
using Bench::RunUntil;

// How long the window may take to reach a state it waits for.
constexpr int kPatienceMs = 60000;

const char* const kChildSwitch = "--document-open-child";
// The source type of a column the user types into.
constexpr qint32 kTypedColumn = 1001;
const QString kBase = QStringLiteral("base.lmx");

SpectrometerLineGraph* LightGraph(SpectrometerAppCore& core)
{
    auto* page = qobject_cast<SpectrometerPage*>(
        core.GetMainWindow()->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
    return page && page->View() ? page->View()->MainGraph() : nullptr;
}

int NoteCount(SpectrometerAppCore& core)
{
    SpectrometerLineGraph* graph = LightGraph(core);
    int notes = 0;
    for (ZGraphTool* tool : graph ? graph->ToolList() : QList<ZGraphTool*>())
        notes += qobject_cast<SpecTextAnnotationTool*>(tool) ? 1 : 0;
    return notes;
}

// The program as it starts, its folders in `folder`.
std::unique_ptr<SpectrometerAppCore> StartProgram(const QString& folder)
{
    return StartBenchProgram(folder, kPatienceMs);
}

// Processor and wall time of one step, in milliseconds.
struct StepTime {
    long long cpuMs = 0;
    long long wallMs = 0;
};

StepTime Measure(const std::function<void()>& step)
{
    const double before = ProcessorSeconds();
    QElapsedTimer wall;
    wall.start();
    step();
    return {static_cast<long long>((ProcessorSeconds() - before) * 1000.0), wall.elapsed()};
}

// After the open: File > New over the document, the document opened again, then the program
// ended as Quit ends it. Prints "<found> <new cpu ms> <new wall ms> <quit cpu ms> <quit wall ms>".
int MeasureTeardown(std::unique_ptr<SpectrometerAppCore>& core, const QString& path, int found)
{
    const StepTime made = Measure([&] {
        core->GetMainWindow()->SlotNewExperiment();
        RunUntil([&] { return !core->GetMainWindow()->IsPageRestorePending(); }, kPatienceMs);
    });
    if (ZDataRepository::Instance()->CountVisibleSources(kTypedColumn) >= found)
        return 1;
    if (!core->OpenDocument(path) ||
        !RunUntil([&] { return !core->GetMainWindow()->IsPageRestorePending(); }, kPatienceMs))
        return 1;
    const StepTime ended = Measure([&] { core.reset(); });
    std::printf("%d %lld %lld %lld %lld\n", found, made.cpuMs, made.wallMs, ended.cpuMs,
                ended.wallMs);
    std::fflush(stdout);
    std::_Exit(0);
}

// In the child: saves the base document (one note on the Analyze Light graph), or opens one
// and prints "<peak KiB> <open ms of processor time> <elements found> <open ms of wall time>".
int RunChild(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString what = QString::fromLocal8Bit(argv[3]);
    if (what == QLatin1String("dom")) {
        QFile file(QString::fromLocal8Bit(argv[4]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        const double before = ProcessorSeconds();
        QDomDocument dom;
        QElapsedTimer wall;
        wall.start();
        const bool read = dom.setContent(bytes);
        std::printf("%lld %lld %d %lld\n", static_cast<long long>(PeakResidentKiB()),
                    static_cast<long long>((ProcessorSeconds() - before) * 1000.0), read ? 1 : 0,
                    static_cast<long long>(wall.elapsed()));
        return 0;
    }
    std::unique_ptr<SpectrometerAppCore> core = StartProgram(folder + QStringLiteral("/program"));
    if (!core)
        return 1;
    if (what == QLatin1String("make")) {
        core->GetMainWindow()->PageManager()->ShowPage(SpectrometerTypes::AnalyzeLightPage,
                                                       SpectrometerTypes::NoTab);
        SpectrometerLineGraph* graph = LightGraph(*core);
        if (!graph || !graph->CreateToolOnPlotArea(SpecSmartToolOwner::TextAnnotationCode))
            return 1;
        return core->GetDocumentManager()->SaveDocument(folder + QLatin1Char('/') + kBase) ? 0 : 1;
    }
    const QString path = folder + QLatin1Char('/') + what;
    const double before = ProcessorSeconds();
    QElapsedTimer wall;
    wall.start();
    if (!core->OpenDocument(path))
        return 1;
    if (!RunUntil([&] { return !core->GetMainWindow()->IsPageRestorePending(); }, kPatienceMs))
        return 1;
    const double spent = ProcessorSeconds() - before;
    const qint64 wallMs = wall.elapsed();
    int found = 1;
    if (what.startsWith(QLatin1String("settings"))) {
        // The last copy: built when asked for.
        found = ExperimentControls::ZExperimentControl::Instance().GetSettings(
                    quint32(QString::fromLocal8Bit(argv[4]).toUInt())) != nullptr;
    } else if (what.startsWith(QLatin1String("notes"))) {
        found = NoteCount(*core);
    } else if (what.startsWith(QLatin1String("columns"))) {
        found = ZDataRepository::Instance()->CountVisibleSources(kTypedColumn);
    }
    if (argc >= 5 && qstrcmp(argv[4], "teardown") == 0)
        return MeasureTeardown(core, path, found);
    std::printf("%lld %lld %d %lld\n", static_cast<long long>(PeakResidentKiB()),
                static_cast<long long>(spent * 1000.0), found, static_cast<long long>(wallMs));
    std::fflush(stdout);
    // The figures are out: nothing of the shut-down is measured.
    std::_Exit(0);
}

// The base document unpacked, an edit of its main.xml, extra files, packed again.
class Documents {
public:
    Documents()
    {
        // Kept for a profiler run of one open: the child takes the folder and the file's name.
        if (qEnvironmentVariableIsSet("LUMETRA_BENCH_KEEP")) {
            m_folder.setAutoRemove(false);
            std::fprintf(stderr, "documents kept in %s\n", qPrintable(m_folder.path()));
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildSwitch), m_folder.path(), QStringLiteral("make")});
        m_ready = child.waitForFinished(-1) && child.exitCode() == 0 && Unpack();
    }

    bool Ready() const { return m_ready; }
    QString Folder() const { return m_folder.path(); }
    QString Path(const QString& name) const { return m_folder.filePath(name); }

    // The document `name` made once: `edit` changes the description and may add files to the
    // folder it is given; `emptyEntries` empty files that no part names come beside them.
    bool Make(const QString& name,
              const std::function<bool(QDomDocument&, const QString& folder)>& edit,
              int emptyEntries = 0)
    {
        if (QFile::exists(Path(name)))
            return true;
        QDomDocument dom = m_description.cloneNode(true).toDocument();
        const QString folder = Path(name + QStringLiteral(".files"));
        QDir().mkpath(folder + QStringLiteral("/data"));
        if (!edit(dom, folder))
            return false;
        QFile description(folder + QStringLiteral("/main.xml"));
        if (!description.open(QIODevice::WriteOnly) || description.write(XmlText(dom, 1)) < 0)
            return false;
        description.close();
        Platform::ZipWriter writer;
        if (!writer.Create(Path(name)) ||
            !writer.AddFile(folder + QStringLiteral("/main.xml"), QStringLiteral("main.xml"), 1))
            return false;
        for (const QString& file : m_files)
            if (!writer.AddFile(Path(QStringLiteral("unpacked/") + file), file, 1))
                return false;
        const QDir added(folder + QStringLiteral("/data"));
        for (const QString& file : added.entryList(QDir::Files))
            if (!writer.AddFile(added.filePath(file), QStringLiteral("data/") + file, 1))
                return false;
        if (emptyEntries > 0) {
            const QString empty = Path(QStringLiteral("empty.tmp"));
            QFile file(empty);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.close();
            for (int index = 0; index < emptyEntries; ++index)
                if (!writer.AddFile(empty, QStringLiteral("data/extra_%1.tmp").arg(index), 1))
                    return false;
        }
        return writer.Commit();
    }

    const QDomDocument& Description() const { return m_description; }

private:
    bool Unpack()
    {
        Platform::ZipReader reader;
        if (!reader.Open(Path(kBase)))
            return false;
        for (int index = 0; index < reader.EntryCount(); ++index) {
            Platform::ZipEntryInfo info;
            if (!reader.Entry(index, info) ||
                !reader.ExtractTo(index, Path(QStringLiteral("unpacked")), info.name))
                return false;
            if (info.name != QLatin1String("main.xml"))
                m_files << info.name;
        }
        QFile description(Path(QStringLiteral("unpacked/main.xml")));
        return description.open(QIODevice::ReadOnly) && m_description.setContent(&description);
    }

    QTemporaryDir m_folder;
    QDomDocument m_description;
    QStringList m_files;
    bool m_ready = false;
};

Documents& Shared()
{
    static Documents documents;
    return documents;
}

QDomElement Child(const QDomElement& element, const char* name)
{
    return element.firstChildElement(QLatin1String(name));
}

// Copies of the first settings set, under ids from 1000 on.
bool AddSettingsSets(QDomDocument& dom, int count)
{
    QDomElement collection =
        Child(Child(dom.documentElement(), "ExperimentControl"), "ExperimentSettingsCollection");
    const QDomElement first = Child(collection, "ExperimentSettings");
    if (first.isNull())
        return false;
    for (int index = collection.elementsByTagName(QStringLiteral("ExperimentSettings")).size();
         index < count; ++index) {
        QDomElement copy = first.cloneNode(true).toElement();
        copy.setAttribute(QStringLiteral("SettingsId"), QString::number(1000 + index));
        collection.appendChild(copy);
    }
    return true;
}

// Copies of the base document's note beside it.
bool AddNotes(QDomDocument& dom, int count)
{
    const QDomNodeList notes = dom.elementsByTagName(QStringLiteral("TextAnnotation"));
    if (notes.size() != 1)
        return false;
    // The note's element is the tool; its owner lists the tools of the plot area.
    const QDomElement note = notes.at(0).toElement();
    QDomNode tool = note;
    while (!tool.parentNode().isNull() &&
           tool.parentNode().toElement().tagName() != QLatin1String("PlotArea"))
        tool = tool.parentNode();
    if (tool.parentNode().isNull())
        return false;
    for (int index = 1; index < count; ++index)
        tool.parentNode().appendChild(tool.cloneNode(true));
    return true;
}

// Copies of the typed concentration column, each with new ids and a value file of its own.
bool AddColumns(QDomDocument& dom, int count, const QString& folder)
{
    QDomElement repository = Child(dom.documentElement(), "DataRepository");
    QDomElement typed;
    for (QDomElement source = Child(repository, "DataSource"); !source.isNull();
         source = source.nextSiblingElement(QStringLiteral("DataSource"))) {
        if (source.attribute(QStringLiteral("DataMeasSourceType")).toInt() == kTypedColumn) {
            typed = source;
            break;
        }
    }
    if (typed.isNull())
        return false;
    for (int index = 0; index < count; ++index) {
        QDomElement copy = typed.cloneNode(true).toElement();
        copy.setAttribute(QStringLiteral("EUID"), QUuid::createUuid().toString());
        copy.setAttribute(QStringLiteral("LongName"), QStringLiteral("Column %1").arg(index));
        copy.setAttribute(QStringLiteral("Visible"), QStringLiteral("TRUE"));
        const QDomNodeList sets = copy.elementsByTagName(QStringLiteral("DataSet"));
        for (int set = 0; set < sets.size(); ++set)
            sets.at(set).toElement().setAttribute(QStringLiteral("DataSetID"),
                                                  QUuid::createUuid().toString());
        // A value file of its own, empty: the column is made with its values typed later.
        const QDomNodeList stores =
            copy.elementsByTagName(QStringLiteral("DependentStorageElement"));
        for (int store = 0; store < stores.size(); ++store) {
            QDomElement element = stores.at(store).toElement();
            const QString name = QStringLiteral("data/Col_%1_%2.tmp").arg(index).arg(store);
            element.setAttribute(QStringLiteral("FileName"), name);
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        repository.appendChild(copy);
    }
    return true;
}

struct Figures {
    double peakMiB = 0.0;
    double seconds = 0.0;
    int found = 0;
    double wallSeconds = 0.0;
};

bool MeasureChild(const QStringList& arguments, Figures& figures)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kChildSwitch), Shared().Folder()} + arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return false;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 4)
        return false;
    figures.peakMiB = parts[0].toDouble() / 1024.0;
    figures.seconds = parts[1].toDouble() / 1000.0;
    figures.found = parts[2].toInt();
    figures.wallSeconds = parts[3].toDouble() / 1000.0;
    return true;
}

void Report(benchmark::State& state, const Figures& figures, int count)
{
    state.SetIterationTime(figures.seconds);
    state.counters["peak_MiB"] = figures.peakMiB;
    state.counters["wall_ms"] = figures.wallSeconds * 1000.0;
    if (count > 0) {
        state.counters["us_per_element"] = figures.seconds * 1e6 / count;
        state.counters["KiB_per_element"] = figures.peakMiB * 1024.0 / count;
    }
}

void Open(benchmark::State& state, const QString& name,
          const std::function<bool(QDomDocument&, const QString&)>& edit, int count, int expected,
          const QString& extra = QString(), int emptyEntries = 0)
{
    if (!Shared().Ready()) {
        state.SkipWithError("the base document was not made");
        return;
    }
    if (!Shared().Make(name, edit, emptyEntries)) {
        state.SkipWithError("the document was not made");
        return;
    }
    for (auto _ : state) {
        Figures figures;
        QStringList arguments{name};
        if (!extra.isEmpty())
            arguments << extra;
        if (!MeasureChild(arguments, figures)) {
            state.SkipWithError("the opening process failed");
            return;
        }
        if (figures.found != expected) {
            state.SkipWithError("the document opened without its elements");
            return;
        }
        Report(state, figures, count);
    }
}

void BM_OpenSavedDocument(benchmark::State& state)
{
    Open(
        state, QStringLiteral("saved.lmx"), [](QDomDocument&, const QString&) { return true; }, 0,
        1);
}

void BM_OpenSettingsSets(benchmark::State& state)
{
    const int count = int(state.range(0));
    Open(
        state, QStringLiteral("settings%1.lmx").arg(count),
        [count](QDomDocument& dom, const QString&) { return AddSettingsSets(dom, count); }, count,
        1, QString::number(1000 + count - 1));
}

void BM_OpenNotes(benchmark::State& state)
{
    const int count = int(state.range(0));
    Open(
        state, QStringLiteral("notes%1.lmx").arg(count),
        [count](QDomDocument& dom, const QString&) { return AddNotes(dom, count); }, count, count);
}

void BM_OpenColumns(benchmark::State& state)
{
    const int count = int(state.range(0));
    int typed = 0;
    for (QDomElement source =
             Child(Child(Shared().Description().documentElement(), "DataRepository"), "DataSource");
         !source.isNull(); source = source.nextSiblingElement(QStringLiteral("DataSource")))
        typed += source.attribute(QStringLiteral("DataMeasSourceType")).toInt() == kTypedColumn &&
                 source.attribute(QStringLiteral("Visible")) == QLatin1String("TRUE");
    Open(
        state, QStringLiteral("columns%1.lmx").arg(count),
        [count](QDomDocument& dom, const QString& folder) {
            return AddColumns(dom, count, folder);
        },
        count, typed + count);
}

// The document of typed columns torn down: File > New over it, and the program ended with it
// open. The iteration's time is the processor time of both; each also has its wall time.
void BM_CloseColumns(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString name = QStringLiteral("columns%1.lmx").arg(count);
    if (!Shared().Ready() || !Shared().Make(name, [count](QDomDocument& dom, const QString& folder) {
            return AddColumns(dom, count, folder);
        })) {
        state.SkipWithError("the document was not made");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildSwitch), Shared().Folder(), name,
                     QStringLiteral("teardown")});
        const bool ended = child.waitForFinished(-1) &&
                           child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (!ended || parts.size() != 5 || parts[0].toInt() < count) {
            state.SkipWithError("the teardown process failed");
            return;
        }
        const double newCpuMs = parts[1].toDouble();
        const double quitCpuMs = parts[3].toDouble();
        state.SetIterationTime((newCpuMs + quitCpuMs) / 1000.0);
        state.counters["new_ms"] = newCpuMs;
        state.counters["new_wall_ms"] = parts[2].toDouble();
        state.counters["quit_ms"] = quitCpuMs;
        state.counters["quit_wall_ms"] = parts[4].toDouble();
        state.counters["us_per_column"] = (newCpuMs + quitCpuMs) * 1000.0 / count;
    }
}

void BM_OpenEmptyEntries(benchmark::State& state)
{
    const int count = int(state.range(0));
    Open(
        state, QStringLiteral("entries%1.lmx").arg(count),
        [](QDomDocument&, const QString&) { return true; }, count, 1, QString(), count);
}

// The reference: Qt's DOM reading the description of 20,000 settings sets, nothing built.
void BM_DomOfSettingsDescription(benchmark::State& state)
{
    const int count = 20000;
    const QString name = QStringLiteral("settings%1.lmx").arg(count);
    if (!Shared().Ready() || !Shared().Make(name, [](QDomDocument& dom, const QString&) {
            return AddSettingsSets(dom, count);
        })) {
        state.SkipWithError("the document was not made");
        return;
    }
    for (auto _ : state) {
        Figures figures;
        if (!MeasureChild({QStringLiteral("dom"), Shared().Path(name + ".files/main.xml")},
                          figures) ||
            figures.found != 1) {
            state.SkipWithError("the reading process failed");
            return;
        }
        Report(state, figures, count);
    }
}

BENCHMARK(BM_OpenSavedDocument)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSettingsSets)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomOfSettingsDescription)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNotes)
    ->Arg(750)
    ->Arg(1500)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenColumns)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseColumns)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEmptyEntries)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], kChildSwitch) == 0)
        return RunChild(argc, argv);
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
