// The journal's HTML export of a document whose 60 entries show three large pictures in turn
// (8000 x 8000 grey, 16000 x 3000 stripes, 4000 x 4000 gradient; 200 MB of pixels, a few hundred
// KB of PNG), each written once into the page's folder of pictures, beside writing a file of the
// page's size from memory, and beside decoding and encoding again the smallest of the pictures
// once, which is what every entry cost when the export wrote each picture from its pixels.
#include "app/shell/journal/journal_html.h"
#include "bench/bench_png.h"
#include "bench/bench_support.h"
#include "foundation/settings.h"
#include "widgets/snapshot_manager.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>
#include <functional>

namespace {

constexpr int kEntries = 60;

// A working folder holding the three pictures, and the journal of 60 entries naming them.
struct Journal {
    QTemporaryDir folder;
    QByteArray smallest;

    Journal()
    {
        SetExperimentStagingPath(QDir(folder.path()));
        CreateExperimentFolders();
        const QByteArray pictures[] = {
            Bench::Png(
                8000, 8000,
                [](int, QByteArray& row) { std::memset(row.data() + 1, 0x80, row.size() - 1); }),
            Bench::Png(16000, 3000,
                       [](int y, QByteArray& row) {
                           const char light[] = {'\x20', '\x60', '\xc0'};
                           const char dark[] = {'\xc0', '\x60', '\x20'};
                           const char* pixel = (y / 50) % 2 ? light : dark;
                           for (int x = 0; x < 16000; ++x)
                               std::memcpy(row.data() + 1 + 3 * x, pixel, 3);
                       }),
            Bench::Png(4000, 4000,
                       [](int y, QByteArray& row) {
                           for (int x = 0; x < 4000; ++x) {
                               row[1 + 3 * x] = char(y % 256);
                               row[2 + 3 * x] = char((y / 16) % 256);
                               row[3 + 3 * x] = char(128);
                           }
                       }),
        };
        QString entries;
        for (int i = 0; i < 3; ++i) {
            QFile file(folder.filePath(QStringLiteral("images/JournalSnapshot%1.png").arg(i)));
            if (file.open(QIODevice::WriteOnly))
                file.write(pictures[i]);
        }
        smallest = pictures[2];
        for (int i = 0; i < kEntries; ++i)
            entries += QStringLiteral("<Snapshot SnapshotTitle=\"entry %1\" SnapshotDateTime=\"0\" "
                                      "SnapshotAnnotation=\"note %1\"><SnapshotImage "
                                      "FileName=\"images/JournalSnapshot%2.png\"/></Snapshot>")
                           .arg(i)
                           .arg(i % 3);
        QDomDocument dom;
        dom.setContent(QStringLiteral("<SnapshotManager NextSnapshotIndex=\"3\">%1"
                                      "</SnapshotManager>")
                           .arg(entries));
        ZSnapshotManager::Instance()->Clear();
        ZSnapshotManager::Instance()->Load(dom.documentElement());
    }

    QString Page() const { return folder.filePath(QStringLiteral("journal.html")); }
};

Journal& Shared()
{
    static Journal journal;
    return journal;
}

void BM_JournalExport60Entries(benchmark::State& state)
{
    Journal& journal = Shared();
    const SnapshotJournal::HtmlJournal taken = SnapshotJournal::TakeJournal(false);
    for (auto _ : state) {
        QString error;
        if (SnapshotJournal::WriteHtml(journal.Page(), taken, error) !=
            SnapshotJournal::HtmlOutcome::Written) {
            state.SkipWithError("the page was not written");
            return;
        }
    }
    state.counters["page_MiB"] = double(QFileInfo(journal.Page()).size()) / (1024.0 * 1024.0);
    // Each picture once, beside the page.
    qint64 pictures = 0;
    const QDir folder(SnapshotJournal::PictureFolderPath(journal.Page()));
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files))
        pictures += file.size();
    state.counters["pictures_MiB"] = double(pictures) / (1024.0 * 1024.0);
}

// The reference: a file of the page's size written from memory.
void BM_WriteFileOfThePagesSize(benchmark::State& state)
{
    Journal& journal = Shared();
    QString error;
    SnapshotJournal::WriteHtml(journal.Page(), SnapshotJournal::TakeJournal(false), error);
    const QByteArray bytes(int(QFileInfo(journal.Page()).size()), 'x');
    const QString copy = journal.folder.filePath(QStringLiteral("copy.bin"));
    for (auto _ : state) {
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("the copy was not written");
            return;
        }
    }
}

// The reference: the 4000 x 4000 picture decoded and encoded as PNG once, the cost of one
// entry when the export wrote the pictures from their pixels.
void BM_SmallestPictureDecodedAndEncodedOnce(benchmark::State& state)
{
    const QByteArray png = Shared().smallest;
    for (auto _ : state) {
        QImage image = QImage::fromData(png, "PNG");
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        benchmark::DoNotOptimize(encoded.data());
    }
}

BENCHMARK(BM_JournalExport60Entries)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteFileOfThePagesSize)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SmallestPictureDecodedAndEncodedOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
