// The peak memory of opening a document's journal whose entries all name one 8192 x 8192
// picture (212 KB of PNG, 256 MB decoded): 8 and 100 entries beside no entry at all and beside
// decoding that one picture once, which is what every entry cost when the journal decoded its
// pictures as the document opened. Each figure comes from a process of its own (this program
// started again), which reports its peak resident size (VmHWM) and the time of the open.
#include "bench/bench_png.h"
#include "bench/bench_process.h"
#include "bench/bench_support.h"
#include "foundation/settings.h"
#include "widgets/snapshot_manager.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kChildSwitch = "--journal-open-child";
constexpr int kSide = 8192;

// A grey 8-bit RGB picture, deflated row by row so that it is never held whole.
QByteArray GreyPng(int side)
{
    return Bench::Png(
        side, side,
        [](int, QByteArray& row) {
            row.fill('\x80');
            row[0] = 0;
        },
        9);
}

// A working folder holding the picture, and main.xml files whose journals name it n times.
struct Documents {
    QTemporaryDir folder;

    Documents()
    {
        QDir(folder.path()).mkpath(QStringLiteral("images"));
        QFile picture(folder.filePath(QStringLiteral("images/JournalSnapshot0.png")));
        if (picture.open(QIODevice::WriteOnly))
            picture.write(GreyPng(kSide));
    }

    QString Description(int entries) const
    {
        const QString path = folder.filePath(QStringLiteral("main%1.xml").arg(entries));
        if (QFile::exists(path))
            return path;
        QString snapshots;
        for (int i = 0; i < entries; ++i)
            snapshots += QStringLiteral("<Snapshot SnapshotTitle=\"s%1\" SnapshotDateTime=\"0\" "
                                        "SnapshotAnnotation=\"\"><SnapshotImage "
                                        "FileName=\"images/JournalSnapshot0.png\"/></Snapshot>")
                             .arg(i);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("<SpectrometerExperiment><SnapshotManager "
                                      "NextSnapshotIndex=\"1\">%1</SnapshotManager>"
                                      "</SpectrometerExperiment>")
                           .arg(snapshots)
                           .toUtf8());
        return path;
    }
};

Documents& Shared()
{
    static Documents documents;
    return documents;
}

// In the child: opens the journal of main.xml (or, with "decode", reads the picture once) and
// prints "<peak KiB> <milliseconds>".
int RunChild(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString what = QString::fromLocal8Bit(argv[3]);
    SetExperimentStagingPath(QDir(folder));
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    if (what == QLatin1String("decode")) {
        const QPixmap picture = QPixmap::fromImage(
            QImageReader(folder + QStringLiteral("/images/JournalSnapshot0.png")).read());
        count = picture.isNull() ? 0 : 1;
    } else {
        QFile file(what);
        QDomDocument dom;
        if (!file.open(QIODevice::ReadOnly) || !dom.setContent(&file))
            return 1;
        ZSnapshotManager::Instance()->Load(
            dom.documentElement().firstChildElement(QStringLiteral("SnapshotManager")));
        count = ZSnapshotManager::Instance()->Count();
    }
    const qint64 elapsed = timer.elapsed();
    std::printf("%lld %lld %d\n", static_cast<long long>(Bench::PeakResidentKiB()),
                static_cast<long long>(elapsed), count);
    return 0;
}

// Runs the child and reports its figures, or an error when it failed.
void MeasureChild(benchmark::State& state, const QString& what, int expectedCount)
{
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildSwitch), Shared().folder.path(), what});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3 || figures[2].toInt() != expectedCount) {
            state.SkipWithError("the measuring process opened another journal");
            return;
        }
        state.SetIterationTime(figures[1].toDouble() / 1000.0);
        state.counters["peak_MiB"] = figures[0].toDouble() / 1024.0;
    }
}

void BM_JournalOpen(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    MeasureChild(state, Shared().Description(entries), entries);
}

// The reference: one picture decoded whole, the cost of every entry when the journal decoded
// its pictures at the open.
void BM_OnePictureDecoded(benchmark::State& state)
{
    MeasureChild(state, QStringLiteral("decode"), 1);
}

BENCHMARK(BM_JournalOpen)
    ->Arg(0)
    ->Arg(8)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePictureDecoded)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildSwitch) == 0)
        return RunChild(argc, argv);
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
