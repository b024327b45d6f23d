// Journal snapshots: the annotation of each page type, and the journal exported as an HTML page
// with a folder of its pictures beside it, each picture there once, holding the snapshots'
// pixels.
#include "app/core/prompt_service.h"
#include "app/pages/run_info_table.h"
#include "app/shell/toolbars/main_tools.h"
#include "app/shell/journal/journal_html.h"
#include "app/shell/journal/snapshot_journal.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "widgets/snapshot_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ShellTest;

namespace {

struct RunRecord {
    QString name;
    int measType = 0;
    int runType = 0;
    double wavelength = -1;
    bool hasSettings = false;
    int integrationMs = -1;
    int scans = -1;
    int smoothing = -1;
    int span = -1;
    double period = 0;
    double bandwidth = 0;
    bool hasFit = false;
    double slope = 0;
    double intercept = 0;
    int source = -1;
};

// The controller's run parameters as a table of runs.
class FakeRunLookups : public IRunInfoLookups {
public:
    QMap<int, RunRecord> runs;

    bool GetRunName(ZData::ZRunNumber run, int measType, int runType, QString& name) override
    {
        const auto found = runs.constFind(run);
        if (found == runs.constEnd() || found->measType != measType || found->runType != runType)
            return false;
        name = found->name;
        return true;
    }
    bool GetWavelength(ZData::ZRunNumber run, double& nm) override
    {
        if (!runs.contains(run) || runs[run].wavelength < 0)
            return false;
        nm = runs[run].wavelength;
        return true;
    }
    bool GetRunSettings(ZData::ZRunNumber run, double& wavelength, int& integrationTimeMs,
                        int& scans, int& smoothing, int& span) override
    {
        if (!runs.contains(run) || !runs[run].hasSettings)
            return false;
        const RunRecord& record = runs[run];
        wavelength = record.wavelength;
        integrationTimeMs = record.integrationMs;
        scans = record.scans;
        smoothing = record.smoothing;
        span = record.span;
        return true;
    }
    bool GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period, double& nm) override
    {
        if (!runs.contains(run))
            return false;
        period = runs[run].period;
        nm = runs[run].bandwidth;
        return true;
    }
    bool GetSlopeAndIntercept(ZData::ZRunNumber run, double& slope, double& intercept,
                              int& source) override
    {
        if (!runs.contains(run) || !runs[run].hasFit)
            return false;
        slope = runs[run].slope;
        intercept = runs[run].intercept;
        source = runs[run].source;
        return true;
    }
    // An annotation names runs by their parameters, never by their data sets.
    bool FindDataSet(const QUuid&, const QUuid&, QString&, ZData::ZRunNumber&) override
    {
        return false;
    }
};

QString Unit(int code)
{
    return ZDatasheetStrings::Instance().UnitName(code);
}

class SnapshotJournalTest : public ShellFixture {
protected:
    SnapshotJournalTest()
    {
        languages.Select(QStringLiteral("enu"));
        QDir().mkpath(folder.FilePath(QStringLiteral("work/images")));
        SetExperimentStagingPath(QDir(folder.FilePath(QStringLiteral("work"))));
        ZSnapshotManager::Instance()->Clear();

        RunRecord lamp;
        lamp.name = QStringLiteral("Lamp");
        lamp.measType = 0;
        lamp.runType = SpectrometerTypes::LightSourceRunType;
        lamp.hasSettings = true;
        lamp.integrationMs = 100;
        lamp.scans = 5;
        lamp.smoothing = 2;
        lamp.span = 7;
        lookups.runs.insert(3, lamp);

        RunRecord dye;
        dye.name = QStringLiteral("Blue dye");
        dye.measType = 1;
        dye.runType = SpectrometerTypes::SolutionRunType;
        dye.wavelength = 450;
        dye.hasSettings = true;
        dye.integrationMs = 20;
        dye.scans = 3;
        dye.smoothing = 1;
        dye.span = 29;
        dye.hasFit = true;
        dye.slope = 1.2330171;
        dye.intercept = 0.0531054;
        dye.source = 1;
        lookups.runs.insert(7, dye);

        RunRecord kinetics;
        kinetics.name = QStringLiteral("Kinetics");
        kinetics.measType = 6;
        kinetics.runType = SpectrometerTypes::TimeRunType;
        kinetics.period = 2;
        kinetics.bandwidth = 5;
        lookups.runs.insert(8, kinetics);
    }
    ~SnapshotJournalTest() override
    {
        ZSnapshotManager::Instance()->Clear();
        SetExperimentStagingPath(QDir());
    }

    FakeRunLookups lookups;
};

TEST_F(SnapshotJournalTest, AnnotationOfEachPageType)
{
    const QString nm = Unit(1288);
    const QString ms = Unit(257);
    // The smoothing noted is the one the page draws the run with, else the one the run stores;
    // never the device's boxcar width.
    const QString acquisition20 =
        QStringLiteral("Integration Time = 20 %1<br>Number of Scans to Average = 3<br>"
                       "Smoothing = 29")
            .arg(ms);
    const QString dyeHead =
        QStringLiteral("Blue dye<br>Analysis Wavelength = 450.000 %1<br>").arg(nm);
    struct Case {
        const char* what;
        SnapshotPageState page;
        QString expected;
    };
    const Case cases[] = {
        {"light run",
         {0, 3, true, 3, false, 0},
         QStringLiteral("Lamp<br>Integration Time = 100 %1<br>Number of Scans to Average = 5<br>"
                        "Smoothing = 7")
             .arg(ms)},
        {"light run drawn unsmoothed",
         {0, 3, true, 3, false, 0, 0},
         QStringLiteral("Lamp<br>Integration Time = 100 %1<br>Number of Scans to Average = 5<br>"
                        "Smoothing = 0")
             .arg(ms)},
        {"light page without run", {0, 3, false, 0, false, 0}, QString()},
        {"solution run", {1, 0, true, 7, false, 0}, dyeHead + acquisition20},
        {"solution run drawn smoothed",
         {1, 0, true, 7, false, 0, 77},
         dyeHead + QString(acquisition20).replace(QStringLiteral("= 29"), QStringLiteral("= 77"))},
        {"solution page without run", {1, 0, false, 0, false, 0}, QString()},
        // An entered slope is not a fit: the Concentration page leaves both values empty.
        {"concentration, entered slope",
         {2, 0, true, 7, false, 0},
         dyeHead + QStringLiteral("Absorbance vs. Concentration:<br>slope (m) = <br>"
                                  "y-intercept (b) = ")},
        {"concentration without run", {2, 0, false, 0, true, 7}, QString()},
        {"time with current run",
         {3, 0, true, 7, true, 8},
         QStringLiteral("Blue dye<br>Kinetics<br>Analysis Wavelength = 450.000 %1<br>"
                        "Sample Rate = 2 %2<br>Bandwidth = 5.000 %1<br>"
                        "Absorbance vs. Concentration:<br>slope (m) = 1.233017<br>"
                        "y-intercept (b) = 0.053105")
             .arg(nm, Unit(256))},
        // The name is asked with the tab's measurement type: run 7 is no fluorescence run.
        {"wrong tab",
         {2, 1, true, 7, false, 0},
         QStringLiteral("<br>Analysis Wavelength = 450.000 %1<br>"
                        "Fluorescence @ 405 nm vs. Concentration:<br>slope (m) = <br>"
                        "y-intercept (b) = ")
             .arg(nm)},
        {"other page type", {5, 0, true, 7, true, 8}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapshotJournal::BuildAnnotation(c.page, lookups), c.expected) << c.what;
}

TEST_F(SnapshotJournalTest, RunNamesAreEscapedInTheAnnotation)
{
    lookups.runs[3].name = QStringLiteral("<img src=x onerror=alert(1)> & \"Co\"");
    const QString annotation = SnapshotJournal::BuildAnnotation({0, 3, true, 3, false, 0}, lookups);
    EXPECT_TRUE(annotation.startsWith(
        QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp; &quot;Co&quot;<br>")))
        << annotation.toStdString();
    EXPECT_FALSE(annotation.contains(QStringLiteral("<img")));
}

TEST_F(SnapshotJournalTest, ParameterLinesInARightToLeftLayout)
{
    const QString format = QStringLiteral("%1 = %2 %3");
    EXPECT_EQ(SnapshotJournal::FormatIntegerParameter(20, format, QStringLiteral("T"),
                                                      QStringLiteral("ms")),
              QStringLiteral("T = 20 ms"));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const QString latin = SnapshotJournal::FormatRealParameter(2.5, format, QStringLiteral("B"),
                                                               QStringLiteral("nm"));
    const QString arabicUnit = SnapshotJournal::FormatRealParameter(
        2.5, format, QStringLiteral("B"), QString(QChar(0x0646)));
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(latin, QStringLiteral("nm 2.500 = B"));
    EXPECT_EQ(arabicUnit, QStringLiteral("B = 2.500 ") + QChar(0x0646));
}

// A picture of the given size with a pattern that makes its PNG length vary with the seed.
QPixmap Pattern(int seed)
{
    QImage image(40 + seed % 7, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y,
                qRgb((x * 37 + seed * 11) % 256, (y * 53 + seed) % 256, (x * y + seed * 3) % 256));
    return QPixmap::fromImage(image);
}

int PngLength(const QPixmap& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.size();
}

class JournalHtmlTest : public SnapshotJournalTest {
protected:
    // Two snapshots whose PNG lengths leave remainders 1 and 2 when divided by 3.
    void TakeTwoSnapshots()
    {
        for (int remainder : {1, 2}) {
            for (int seed = 0; seed < 300; ++seed) {
                const QPixmap picture = Pattern(seed);
                if (PngLength(picture) % 3 != remainder)
                    continue;
                ASSERT_TRUE(ZSnapshotManager::Instance()->TakeSnapshot(
                    picture, QString(), QDateTime::currentDateTime(),
                    remainder == 1 ? QStringLiteral("Lamp<br>Smoothing = 2")
                                   : QStringLiteral("&lt;b&gt;")));
                pictures.append(picture.toImage().convertToFormat(QImage::Format_RGB32));
                break;
            }
        }
        ASSERT_EQ(pictures.size(), 2);
    }

    QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file a browser showing the page finds at the picture address `source`.
    static QString Resolved(const QString& page, const QString& source)
    {
        return QUrl::fromLocalFile(page).resolved(QUrl(source, QUrl::StrictMode)).toLocalFile();
    }

    QList<QImage> pictures;
};

TEST_F(JournalHtmlTest, PageHoldsEverySnapshotInOrderAndRendersAsHtml)
{
    TakeTwoSnapshots();
    const QString path = folder.FilePath(QStringLiteral("journal.html"));
    QString error;
    ASSERT_TRUE(SnapshotJournal::WriteHtml(path, false, error)) << error.toStdString();

    const QByteArray bytes = Read(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    const QRegularExpression page(QStringLiteral(
        "^<html>\\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\\n"
        " <body>\\n"
        "<TABLE border=1>\\n<tr><td colspan=\"1\"><img src=\"journal_files/picture-1.png\">"
        "</td></tr>\\n<tr><td align=\"left\">Lamp<br>Smoothing = 2</td></tr>\\n</TABLE>\\n<P>\\n"
        "<TABLE border=1>\\n<tr><td colspan=\"1\"><img src=\"journal_files/picture-2.png\">"
        "</td></tr>\\n<tr><td align=\"left\">&lt;b&gt;</td></tr>\\n</TABLE>\\n<P>\\n"
        " </body>\\n</html>\\n$"));
    ASSERT_TRUE(page.match(text).hasMatch()) << text.left(400).toStdString();

    // The pictures lie in the folder named after the page, and nothing else does.
    const QDir pictureFolder(folder.FilePath(QStringLiteral("journal_files")));
    EXPECT_EQ(SnapshotJournal::PictureFolderPath(path), pictureFolder.path());
    EXPECT_EQ(pictureFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("picture-1.png"), QStringLiteral("picture-2.png")}));
    for (int i = 0; i < 2; ++i) {
        const QImage decoded =
            QImage(Resolved(path, QStringLiteral("journal_files/picture-%1.png").arg(i + 1)), "PNG")
                .convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(decoded, pictures[i]) << "snapshot " << i;
    }
    EXPECT_EQ(text.count(QStringLiteral("src=")), 2);
    EXPECT_FALSE(text.contains(QStringLiteral("href"), Qt::CaseInsensitive));

    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--html"), QStringLiteral("--noout"), path});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0);
    EXPECT_EQ(lint.readAllStandardOutput() + lint.readAllStandardError(), QByteArray());

    // The export leaves the journal as it was.
    EXPECT_EQ(ZSnapshotManager::Instance()->Count(), 2);
}

TEST_F(JournalHtmlTest, RightToLeftRowsAlignRight)
{
    TakeTwoSnapshots();
    const QString path = folder.FilePath(QStringLiteral("rtl.html"));
    QString error;
    ASSERT_TRUE(SnapshotJournal::WriteHtml(path, true, error));
    const QString text = QString::fromUtf8(Read(path));
    EXPECT_EQ(text.count(QStringLiteral("<tr><td align=\"right\">")), 2);
    EXPECT_FALSE(text.contains(QStringLiteral("align=\"left\"")));
}

// A journal read from a shared document carries whatever its annotations hold: the page shows
// it as text, and only the line breaks stay markup.
TEST_F(JournalHtmlTest, MarkupInAnnotationsFromADocumentIsWrittenAsText)
{
    TakeTwoSnapshots();
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("SnapshotManager"));
    document.appendChild(saved);
    ZSnapshotManager::Instance()->Save(saved);
    const QString hostile[] = {
        QStringLiteral("<script>alert(1)</script>Lamp<br>x"),
        QStringLiteral("<img src=x onerror=alert(2)><BR/>&amp;&#60;&bogus <b onclick=\"y\">z"),
    };
    QDomElement record = saved.firstChildElement();
    for (const QString& text : hostile) {
        ASSERT_FALSE(record.isNull());
        record.setAttribute(QStringLiteral("SnapshotAnnotation"), text);
        record = record.nextSiblingElement();
    }
    ZSnapshotManager::Instance()->Clear();
    ZSnapshotManager::Instance()->Load(saved);
    ASSERT_EQ(ZSnapshotManager::Instance()->Count(), 2);

    const QString path = folder.FilePath(QStringLiteral("shared.html"));
    QString error;
    ASSERT_TRUE(SnapshotJournal::WriteHtml(path, false, error)) << error.toStdString();
    const QString text = QString::fromUtf8(Read(path));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<td align=\"left\">&lt;script&gt;alert(1)&lt;/script&gt;Lamp<br>x</td>")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<td align=\"left\">&lt;img src=x onerror=alert(2)&gt;<br>&amp;&#60;&amp;bogus "
        "&lt;b onclick=\"y\"&gt;z</td>")));

    // What a browser makes of it: elements, attributes and the text of the cells.
    const char* script = R"(
import sys
from html.parser import HTMLParser
class Page(HTMLParser):
    def handle_starttag(self, tag, attrs):
        print("tag", tag, " ".join(name for name, _ in attrs))
    def handle_data(self, data):
        if data.strip():
            print("text", data.strip())
page = Page(convert_charrefs=True)
page.feed(open(sys.argv[1], encoding="utf-8-sig").read())
page.close()
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!python.waitForStarted())
        GTEST_SKIP() << "Python 3 is not installed: the page was checked as text only";
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QStringList tags;
    QStringList texts;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("tag ")))
            tags.append(line.mid(4));
        else
            texts.append(line.mid(5));
    }
    EXPECT_EQ(tags.filter(QRegularExpression(QStringLiteral("^script"))), QStringList());
    EXPECT_EQ(tags.filter(QRegularExpression(QStringLiteral("(^| )on"))), QStringList());
    EXPECT_EQ(tags.filter(QRegularExpression(QStringLiteral("^img"))).size(), 2)
        << "only the two pictures";
    EXPECT_EQ(texts, (QStringList{QStringLiteral("<script>alert(1)</script>Lamp"),
                                  QStringLiteral("x"),
                                  QStringLiteral("<img src=x onerror=alert(2)>"),
                                  QStringLiteral("&<&bogus <b onclick=\"y\">z")}));
}

// A write that fails half way leaves the previous page and its pictures whole and says why;
// a folder the export made for the page goes again. A folder name that something else holds is
// said as the failure, and what holds it stays.
TEST_F(JournalHtmlTest, FailedWriteKeepsThePreviousFile)
{
    TakeTwoSnapshots();
    for (const bool earlierPage : {false, true}) {
        SCOPED_TRACE(earlierPage ? "over an earlier page" : "a new page");
        const QString path = folder.FilePath(QStringLiteral("kept.html"));
        const QString pictureFolder = folder.FilePath(QStringLiteral("kept_files"));
        ASSERT_TRUE(folder.Write(QStringLiteral("kept.html"), "previous"));
        if (earlierPage) {
            ASSERT_TRUE(folder.Write(QStringLiteral("kept_files/picture-1.png"), "earlier"));
        }

        struct rlimit previous {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = previous;
        // Less than either picture or the page.
        small.rlim_cur = 256;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool written = SnapshotJournal::WriteHtml(path, false, error);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Read(path), QByteArray("previous"));
        if (earlierPage) {
            EXPECT_EQ(QDir(pictureFolder)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("picture-1.png")});
            EXPECT_EQ(Read(pictureFolder + QStringLiteral("/picture-1.png")), "earlier");
        } else {
            EXPECT_FALSE(QFileInfo::exists(pictureFolder)) << "the folder made for it was left";
        }
        QDir(pictureFolder).removeRecursively();
    }

    // The pictures are written whole, but one cannot take its name (a folder holds it) as the
    // page is about to be put in place: the earlier page stays, and so do its pictures, the one
    // already replaced put back. Nothing of the failed export is left in the folder.
    {
        const QString path = folder.FilePath(QStringLiteral("placed.html"));
        const QString pictureFolder = folder.FilePath(QStringLiteral("placed_files"));
        ASSERT_TRUE(folder.Write(QStringLiteral("placed.html"), "previous"));
        ASSERT_TRUE(folder.Write(QStringLiteral("placed_files/picture-1.png"), "earlier"));
        ASSERT_TRUE(QDir().mkpath(pictureFolder + QStringLiteral("/picture-2.png")));
        QString error;
        EXPECT_FALSE(SnapshotJournal::WriteHtml(path, false, error));
        EXPECT_TRUE(error.contains(QStringLiteral("picture-2.png"))) << error.toStdString();
        EXPECT_EQ(Read(path), QByteArray("previous"));
        EXPECT_EQ(Read(pictureFolder + QStringLiteral("/picture-1.png")), "earlier");
        EXPECT_TRUE(QFileInfo(pictureFolder + QStringLiteral("/picture-2.png")).isDir());
        EXPECT_EQ(QDir(pictureFolder)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"picture-1.png", "picture-2.png"}));
        QDir(pictureFolder).removeRecursively();
    }

    const QString path = folder.FilePath(QStringLiteral("taken.html"));
    ASSERT_TRUE(folder.Write(QStringLiteral("taken_files"), "a file of the user's"));
    QString error;
    EXPECT_FALSE(SnapshotJournal::WriteHtml(path, false, error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(folder.FilePath("taken_files"))))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(Read(folder.FilePath(QStringLiteral("taken_files"))), "a file of the user's");
}

TEST_F(JournalHtmlTest, ExportAsksForAFileAndShowsAFailure)
{
    SpectrometerMainTools tools(nullptr);
    ScriptedFileChoosers choosers;
    prompts.Queue(1);
    tools.ExportSnapshotsToHtml();
    EXPECT_TRUE(choosers.calls.isEmpty()) << "an empty journal asks for no file";
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_EXPORT_NOTHING_TO_WRITE_MESSAGE))
        << "an empty journal says there is nothing to export";

    TakeTwoSnapshots();
    ZSettings().setValue(QStringLiteral("SaveToFolder"), folder.Path());
    choosers.Queue(folder.FilePath(QStringLiteral("missing/journal.html")));
    prompts.Queue(1);
    // The failure is told once the export has ended: its progress is not shown over the box,
    // nor set to show while the user reads it.
    int progressOverTheBox = 0;
    int progressDueToShow = 0;
    prompts.whileShown = [&](const PromptRequest&) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!qobject_cast<QProgressDialog*>(widget))
                continue;
            progressOverTheBox += widget->isVisible();
            for (const QTimer* timer : widget->findChildren<QTimer*>())
                progressDueToShow += timer->isActive();
        }
    };
    tools.ExportSnapshotsToHtml();
    prompts.whileShown = nullptr;
    EXPECT_EQ(progressOverTheBox, 0);
    EXPECT_EQ(progressDueToShow, 0);
    ASSERT_EQ(choosers.calls.size(), 1);
    EXPECT_TRUE(choosers.calls[0].save);
    EXPECT_EQ(choosers.calls[0].title, StringText(STR_EXPORT_TO_FILE_DIALOG_TITLE));
    EXPECT_EQ(choosers.calls[0].folder, folder.Path());
    EXPECT_EQ(choosers.calls[0].filter, QStringLiteral("Html (*.html)"));
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].title, StringText(STR_ERROR_DIALOG_TITLE));
    EXPECT_FALSE(prompts.shown[1].message.isEmpty());

    choosers.Queue(folder.FilePath(QStringLiteral("journal.html")));
    tools.ExportSnapshotsToHtml();
    EXPECT_EQ(prompts.shown.size(), 2);
    EXPECT_TRUE(QFile::exists(folder.FilePath(QStringLiteral("journal.html"))));
}


// A journal that a document brought, its entries naming the files given.
void LoadJournal(const QStringList& files)
{
    QString entries;
    for (int i = 0; i < files.size(); ++i)
        entries += QStringLiteral("<Snapshot SnapshotTitle=\"\" SnapshotDateTime=\"0\" "
                                  "SnapshotAnnotation=\"note %1\"><SnapshotImage "
                                  "FileName=\"images/%2\"/></Snapshot>")
                       .arg(i)
                       .arg(files[i]);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<SnapshotManager NextSnapshotIndex=\"9\">%1</SnapshotManager>")
            .arg(entries)));
    ZSnapshotManager::Instance()->Clear();
    ZSnapshotManager::Instance()->Load(document.documentElement());
}

// What the page shows in each entry's picture cell: the address of its picture, the media type
// its name says and the bytes a browser finds there, or the text said in its place.
struct PictureCell {
    QString source;
    QString mediaType;
    QByteArray bytes;
    QString text;
};

QList<PictureCell> PictureCells(const QString& pagePath)
{
    static const QRegularExpression cell(
        QStringLiteral("<TABLE border=1>\\n<tr><td colspan=\"1\">(.*?)</td></tr>\\n"));
    static const QRegularExpression image(QStringLiteral("^<img src=\"([^\"<>&]+)\">$"));
    QFile file(pagePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString page = QString::fromUtf8(file.readAll());
    QList<PictureCell> cells;
    for (auto found = cell.globalMatch(page); found.hasNext();) {
        const QString content = found.next().captured(1);
        const QRegularExpressionMatch picture = image.match(content);
        PictureCell entry;
        if (picture.hasMatch()) {
            entry.source = picture.captured(1);
            entry.mediaType = entry.source.endsWith(QLatin1String(".png"))   ? "image/png"
                              : entry.source.endsWith(QLatin1String(".jpg")) ? "image/jpeg"
                                                                             : "?";
            QFile stored(QUrl::fromLocalFile(pagePath)
                             .resolved(QUrl(entry.source, QUrl::StrictMode))
                             .toLocalFile());
            if (stored.open(QIODevice::ReadOnly))
                entry.bytes = stored.readAll();
        } else {
            entry.text = content;
        }
        cells.append(entry);
    }
    return cells;
}

QByteArray Encoded(const QImage& picture, const char* format, const QString& comment = QString())
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!comment.isEmpty())
        writer.setText(QStringLiteral("Comment"), comment);
    writer.write(picture);
    return bytes;
}

// Each picture goes into the page's folder as its file stores it, whatever wrote it and whatever
// else it carries, once however many entries show it; a format that not every browser shows
// becomes PNG of the same pixels; a picture the journal cannot show is said in words, as the
// journal says it.
TEST_F(JournalHtmlTest, PicturesGoIntoThePageAsTheirFilesStoreThem)
{
    const QString images = folder.FilePath(QStringLiteral("work/images/"));
    const QImage pattern = Pattern(5).toImage().convertToFormat(QImage::Format_RGB32);
    const QByteArray png = Encoded(pattern, "png", QStringLiteral("stored as it was"));
    const QByteArray jpeg = Encoded(pattern, "jpeg");
    const QByteArray bmp = Encoded(pattern, "bmp");
    QImage strip(20000, 1, QImage::Format_RGB32);
    strip.fill(Qt::gray);
    ASSERT_TRUE(folder.Write(QStringLiteral("work/images/a.png"), png));
    ASSERT_TRUE(folder.Write(QStringLiteral("work/images/b.jpg"), jpeg));
    ASSERT_TRUE(folder.Write(QStringLiteral("work/images/c.bmp"), bmp));
    ASSERT_TRUE(folder.Write(QStringLiteral("work/images/strip.png"), Encoded(strip, "png")));
    ASSERT_TRUE(folder.Write(QStringLiteral("work/images/text.png"), "no picture here"));
    ASSERT_TRUE(QFileInfo::exists(images + QStringLiteral("text.png")));
    LoadJournal({"a.png", "b.jpg", "a.png", "c.bmp", "strip.png", "text.png", "gone.png",
                 "b.jpg"});

    const QString path = folder.FilePath(QStringLiteral("formats.html"));
    QString error;
    ASSERT_TRUE(SnapshotJournal::WriteHtml(path, false, error)) << error.toStdString();
    const QList<PictureCell> cells = PictureCells(path);
    ASSERT_EQ(cells.size(), 8);
    const QString tooLarge = StringText(STR_SNAPSHOT_PICTURE_TOO_LARGE_MESSAGE);
    const QString unreadable = StringText(STR_SNAPSHOT_PICTURE_UNREADABLE_MESSAGE);
    const struct {
        const char* source;
        QByteArray bytes; // empty: PNG of the pattern's pixels, or a note
        QString text;
    } expected[] = {
        {"formats_files/picture-1.png", png, {}},
        {"formats_files/picture-2.jpg", jpeg, {}},
        {"formats_files/picture-1.png", png, {}},
        {"formats_files/picture-3.png", {}, {}},
        {"", {}, tooLarge.toHtmlEscaped()},
        {"", {}, unreadable},
        {"", {}, unreadable},
        {"formats_files/picture-2.jpg", jpeg, {}},
    };
    for (int i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].source, QLatin1String(expected[i].source));
        EXPECT_EQ(cells[i].text, expected[i].text);
        if (!expected[i].bytes.isEmpty()) {
            EXPECT_EQ(cells[i].bytes, expected[i].bytes) << "the picture was encoded again";
        }
    }
    EXPECT_EQ(cells[1].mediaType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(QImage::fromData(cells[3].bytes, "PNG").convertToFormat(QImage::Format_RGB32),
              pattern);
    EXPECT_EQ(QDir(SnapshotJournal::PictureFolderPath(path))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              3)
        << "each picture once";
    // The annotations follow their pictures, in journal order.
    const QString page = QString::fromUtf8(Read(path));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(page.count(QStringLiteral("<td align=\"left\">note %1</td>").arg(i)), 1);
}

// The journal of the report that no browser could open: eighty entries over five pictures. The
// page weighs what its entries' words do, whatever the pictures weigh, and each picture lies in
// the folder once, as its file stores it. The page's and folder's names may hold any character a
// file's name may; the addresses in the page still lead a browser to the pictures. A page
// written again over an earlier one replaces its pictures, removes those it no longer shows and
// leaves the folder's other files alone.
TEST_F(JournalHtmlTest, EachPictureIsWrittenOnceBesideThePageWhateverItsEntries)
{
    QStringList names;
    QList<QByteArray> stored;
    for (int i = 0; i < 5; ++i) {
        // Noise does not compress: each picture weighs some 200 KB.
        QImage noise(256, 256, QImage::Format_RGB32);
        quint32 state = 2654435761u * quint32(i + 1);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                noise.setPixel(x, y, state >> 8);
            }
        names << QStringLiteral("p%1.%2").arg(i).arg(i % 2 ? "jpg" : "png");
        stored << Encoded(noise, i % 2 ? "jpeg" : "png");
        ASSERT_TRUE(folder.Write(QStringLiteral("work/images/") + names.last(), stored.last()));
    }
    QStringList entries;
    for (int i = 0; i < 80; ++i)
        entries << names[(i * 7) % 5];
    LoadJournal(entries);
    qint64 picturesWeigh = 0;
    for (const QByteArray& bytes : stored)
        picturesWeigh += bytes.size();

    const struct {
        const char* page;
        const char* pictureFolder;
    } pages[] = {
        {"journal.html", "journal_files"},
        {"Blue dye #2 (100%) ä?.html", "Blue dye #2 (100%) ä?_files"},
        {"lab.notes", "lab_files"},
    };
    for (const auto& row : pages) {
        SCOPED_TRACE(row.page);
        const QString path = folder.FilePath(QString::fromUtf8(row.page));
        const QString pictureFolder = folder.FilePath(QString::fromUtf8(row.pictureFolder));
        EXPECT_EQ(SnapshotJournal::PictureFolderPath(path), pictureFolder);
        // What an earlier page left: a picture this one does not show, and a file of the user's.
        ASSERT_TRUE(folder.Write(QString::fromUtf8(row.pictureFolder) + "/picture-9.png", "old"));
        ASSERT_TRUE(folder.Write(QString::fromUtf8(row.pictureFolder) + "/notes.txt", "mine"));
        QString error;
        ASSERT_TRUE(SnapshotJournal::WriteHtml(path, false, error)) << error.toStdString();

        EXPECT_LT(QFileInfo(path).size(), 80 * 200) << "the page carries the pictures";
        EXPECT_LT(QFileInfo(path).size() * 20, picturesWeigh);
        const QList<PictureCell> cells = PictureCells(path);
        ASSERT_EQ(cells.size(), 80);
        QSet<QString> sources;
        for (int i = 0; i < 80; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cells[i].bytes, stored[(i * 7) % 5]);
            // Relative, and no character a page or an address could take for something else.
            EXPECT_TRUE(QUrl(cells[i].source, QUrl::StrictMode).isRelative());
            EXPECT_FALSE(cells[i].source.startsWith(QLatin1Char('/')));
            EXPECT_FALSE(
                cells[i].source.contains(QRegularExpression(QStringLiteral("[ #?\"<>&]"))));
            sources.insert(cells[i].source);
        }
        EXPECT_EQ(sources.size(), 5);
        QStringList inFolder =
            QDir(pictureFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Numbered as the entries first show them: p0, p2, p4, p1, p3.
        EXPECT_EQ(inFolder, (QStringList{"notes.txt", "picture-1.png", "picture-2.png",
                                         "picture-3.png", "picture-4.jpg", "picture-5.jpg"}));
        EXPECT_EQ(Read(pictureFolder + QStringLiteral("/notes.txt")), "mine");

        // Exported again: the pictures replace those of the same names, and nothing else stays.
        const QByteArray page = Read(path);
        ASSERT_TRUE(SnapshotJournal::WriteHtml(path, false, error)) << error.toStdString();
        EXPECT_EQ(Read(path), page);
        EXPECT_EQ(QDir(pictureFolder)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  inFolder);
        EXPECT_EQ(Read(pictureFolder + QStringLiteral("/picture-4.jpg")), stored[1]);
    }
}

// A picture file that answers only when the test lets it: a named pipe, served by a thread of
// the test that counts how often the file is read.
class PictureOnRequest {
public:
    PictureOnRequest(const QString& path, const QByteArray& bytes)
        : m_path(QFile::encodeName(path)), m_bytes(bytes)
    {
        m_made = mkfifo(m_path.constData(), 0600) == 0;
        if (!m_made)
            return;
        // A reader that stops reading (a cancelled export) is no reason to end the tests.
        m_previousPipeHandler = std::signal(SIGPIPE, SIG_IGN);
        m_server = std::thread([this] {
            for (;;) {
                // Blocks until a reader opens the pipe.
                const int fd = ::open(m_path.constData(), O_WRONLY);
                if (fd < 0 || m_stop) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                // The first reader waits for the test's word; a program that does not turn its
                // events while the page is written never gives it, and is let go after a while
                // so that the test fails rather than hangs.
                if (m_served == 0)
                    m_go.get_future().wait_for(std::chrono::seconds(30));
                for (qint64 at = 0; at < m_bytes.size();) {
                    const ssize_t written = ::write(fd, m_bytes.constData() + at,
                                                    size_t(m_bytes.size() - at));
                    if (written <= 0)
                        break;
                    at += written;
                }
                ::close(fd);
                ++m_served;
                // The reader sees the end of the picture only while no writer has the pipe
                // open: the next one is served once this reader has closed it.
                while (!m_stop) {
                    const int probe = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                    if (probe < 0)
                        break;
                    ::close(probe);
                    std::this_thread::yield();
                }
            }
        });
    }
    ~PictureOnRequest()
    {
        if (!m_made)
            return;
        Release();
        m_stop = true;
        // A reader of our own lets the server's last open return.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        m_server.join();
        if (fd >= 0)
            ::close(fd);
        ::unlink(m_path.constData());
        std::signal(SIGPIPE, m_previousPipeHandler);
    }

    bool Made() const { return m_made; }
    void Release()
    {
        if (!m_released.exchange(true))
            m_go.set_value();
    }
    int TimesRead() const { return m_served; }

private:
    QByteArray m_path;
    QByteArray m_bytes;
    bool m_made = false;
    std::thread m_server;
    std::promise<void> m_go;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_served{0};
    void (*m_previousPipeHandler)(int) = SIG_DFL;
};

// The export runs beside the window: while a picture is still being read the window's events
// go on, the progress shows with a Cancel that ends the export without a page, and an export
// let to its end reads the picture once for all the entries that show it.
TEST_F(JournalHtmlTest, TheWindowGoesOnWhileThePageIsWrittenAndCancelLeavesNoPage)
{
    const QByteArray png = Encoded(Pattern(3).toImage(), "png", QStringLiteral("once"));
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "written");
        const QString picture = folder.FilePath(QStringLiteral("work/images/pipe.png"));
        PictureOnRequest served(picture, png);
        ASSERT_TRUE(served.Made());
        LoadJournal({"pipe.png", "pipe.png", "pipe.png"});
        const QString path = folder.FilePath(QStringLiteral("journal.html"));
        ASSERT_TRUE(folder.Write(QStringLiteral("journal.html"), "previous"));
        ASSERT_TRUE(folder.Write(QStringLiteral("journal_files/picture-1.png"), "previous"));

        SpectrometerMainTools tools(nullptr);
        ScriptedFileChoosers choosers;
        choosers.Queue(path);
        bool exportReturned = false;
        bool turnedWhileWriting = false;
        bool progressShown = false;
        int progressMaximum = -1;
        QTimer::singleShot(0, &tools, [&] {
            turnedWhileWriting = !exportReturned;
            auto* progress = tools.findChild<QProgressDialog*>();
            if (progress) {
                progressMaximum = progress->maximum();
                progressShown =
                    TestSupport::WaitUntil([progress] { return progress->isVisible(); });
                if (cancel) {
                    for (auto* button : progress->findChildren<QAbstractButton*>())
                        button->click();
                }
            }
            served.Release();
        });
        tools.ExportSnapshotsToHtml();
        exportReturned = true;
        served.Release();

        EXPECT_TRUE(turnedWhileWriting) << "the window waited for the page";
        EXPECT_TRUE(progressShown);
        EXPECT_EQ(progressMaximum, 3);
        EXPECT_TRUE(prompts.shown.isEmpty());
        const QDir pictureFolder(folder.FilePath(QStringLiteral("journal_files")));
        if (cancel) {
            EXPECT_EQ(Read(path), QByteArray("previous"));
            EXPECT_EQ(QDir(folder.Path()).entryList({QStringLiteral("*journal*")}, QDir::Files),
                      QStringList{QStringLiteral("journal.html")})
                << "a part of the page was left";
            EXPECT_EQ(
                pictureFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{QStringLiteral("picture-1.png")})
                << "a part of a picture was left";
            EXPECT_EQ(Read(pictureFolder.filePath(QStringLiteral("picture-1.png"))), "previous");
        } else {
            const QList<PictureCell> cells = PictureCells(path);
            ASSERT_EQ(cells.size(), 3) << Read(path).left(300).toStdString();
            for (const PictureCell& cell : cells) {
                EXPECT_EQ(cell.source, QStringLiteral("journal_files/picture-1.png"));
                EXPECT_EQ(cell.bytes, png);
            }
            EXPECT_EQ(served.TimesRead(), 1) << "the picture was read for every entry";
        }
        ZSnapshotManager::Instance()->Clear();
    }
}

} // namespace
