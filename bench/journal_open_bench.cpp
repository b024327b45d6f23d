// The peak memory of opening a document's journal whose entries all name one 8192 x 8192
// picture (212 KB of PNG, 256 MB decoded): 8 and 100 entries beside no entry at all and beside
// decoding that one picture once, which is what every entry cost when the journal decoded its
// pictures as the document opened. Each figure comes from a process of its own (this program
// started again), which reports its peak resident size (VmHWM) and the time of the open.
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

// One PNG chunk: length, type, data, CRC of type and data.
void AppendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const quint32 length = qToBigEndian(quint32(data.size()));
    const quint32 crc = qToBigEndian(quint32(
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    png.append(reinterpret_cast<const char*>(&length), 4);
    png.append(typed);
    png.append(reinterpret_cast<const char*>(&crc), 4);
}

// A grey 8-bit RGB picture, deflated row by row so that it is never held whole.
QByteArray GreyPng(int side)
{
    QByteArray header(13, '\0');
    const quint32 width = qToBigEndian(quint32(side));
    std::memcpy(header.data(), &width, 4);
    std::memcpy(header.data() + 4, &width, 4);
    header[8] = 8;
    header[9] = 2;
    QByteArray row(1 + 3 * side, '\x80');
    row[0] = 0;
    QByteArray deflated;
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray chunk(1 << 16, '\0');
    for (int y = 0; y < side; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            deflated.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", deflated);
    AppendChunk(png, "IEND", QByteArray());
    return png;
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

qint64 PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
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
    std::printf("%lld %lld %d\n", static_cast<long long>(PeakResidentKiB()),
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
