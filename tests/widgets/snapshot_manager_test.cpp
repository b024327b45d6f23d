// The journal: picture files named and numbered in the working folder's "images" folder, the
// order of entries, scaled pictures, and the journal's part of the document, including names
// that a damaged document may give and picture files that cannot be written.
#include "foundation/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"
#include "tests/support/working_folder.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

using TestSupport::LogCapture;

// A picture whose pixels tell it apart from the others.
QPixmap Picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::black);
    return QPixmap::fromImage(image);
}

QImage Pixels(const QPixmap& picture)
{
    return picture.toImage().convertToFormat(QImage::Format_RGB32);
}

const QDateTime kTaken = QDateTime::fromSecsSinceEpoch(1700000000);

class SnapshotManagerTest : public TestSupport::WorkingFolderTest {
protected:
    SnapshotManagerTest() { Journal().Clear(); }
    ~SnapshotManagerTest() override { Journal().Clear(); }

    static ZSnapshotManager& Journal() { return *ZSnapshotManager::Instance(); }

    static QStringList Titles()
    {
        QStringList titles;
        for (int index = 0; index < Journal().Count(); ++index)
            titles.append(Journal().SnapshotAt(index)->Title());
        return titles;
    }

    void TakeThree()
    {
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int index = 0; index < 3; ++index)
            ASSERT_TRUE(Journal().TakeSnapshot(Picture(40, 30, colours[index]),
                                               QString::number(index), kTaken.addSecs(index),
                                               QStringLiteral("note %1").arg(index)));
    }

    static QDomElement Saved(QDomDocument& document)
    {
        QDomElement element = document.createElement(QStringLiteral("SnapshotManager"));
        document.appendChild(element);
        Journal().Save(element);
        return element;
    }

    static QDomElement Parsed(QDomDocument& document, const QString& xml)
    {
        EXPECT_TRUE(document.setContent(xml));
        return document.documentElement();
    }
};

TEST_F(SnapshotManagerTest, TakenPicturesAreNumberedFilesListedInTheDocument)
{
    TakeThree();
    for (int index = 0; index < 3; ++index) {
        const QString name = QStringLiteral("images/JournalSnapshot%1.png").arg(index);
        ASSERT_TRUE(Exists(name)) << index;
        EXPECT_EQ(Journal().SnapshotAt(index)->FileName(), AbsolutePath(name));
        EXPECT_EQ(Pixels(QPixmap(AbsolutePath(name))),
                  Pixels(Journal().SnapshotAt(index)->Image()));
    }
    QDomDocument document;
    const QDomElement saved = Saved(document);
    EXPECT_EQ(saved.attribute(QStringLiteral("NextSnapshotIndex")), QStringLiteral("3"));
    const QDomElement second = saved.firstChildElement().nextSiblingElement();
    EXPECT_EQ(second.tagName(), QStringLiteral("Snapshot"));
    EXPECT_EQ(second.attribute(QStringLiteral("SnapshotTitle")), QStringLiteral("1"));
    EXPECT_EQ(second.attribute(QStringLiteral("SnapshotDateTime")), QStringLiteral("1700000001"));
    EXPECT_EQ(second.attribute(QStringLiteral("SnapshotAnnotation")), QStringLiteral("note 1"));
    const QDomElement image = second.firstChildElement();
    EXPECT_EQ(image.tagName(), QStringLiteral("SnapshotImage"));
    EXPECT_EQ(image.attribute(QStringLiteral("FileName")),
              QStringLiteral("images") + QDir::separator() +
                  QStringLiteral("JournalSnapshot1.png"));
    EXPECT_TRUE(image.nextSibling().isNull());
}

TEST_F(SnapshotManagerTest, ANameAlreadyTakenInTheImagesFolderIsSkipped)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/images/JournalSnapshot0.png"), "older"));
    ASSERT_TRUE(Journal().AddSnapshot(Picture(10, 10, Qt::red), QStringLiteral("a"), kTaken));
    EXPECT_EQ(Journal().SnapshotAt(0)->FileName(),
              AbsolutePath(QStringLiteral("images/JournalSnapshot1.png")));
    EXPECT_EQ(Journal().NextSnapshotIndex(), 2u);
    EXPECT_EQ(ReadFile(QStringLiteral("images/JournalSnapshot0.png")), QByteArray("older"));
}

TEST_F(SnapshotManagerTest, APictureThatCannotBeWrittenIsReportedAndNotListed)
{
    // Whoever runs the test (root writes into read-only folders), no file can be made below a
    // plain file.
    ASSERT_TRUE(QDir(m_work).rmdir(QStringLiteral("images")));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("work/images"), "not a folder"));
    LogCapture log;
    EXPECT_FALSE(Journal().TakeSnapshot(Picture(10, 10, Qt::red), QStringLiteral("lost"), kTaken,
                                        QString()));
    EXPECT_FALSE(Journal().AddSnapshot(Picture(10, 10, Qt::red), QStringLiteral("lost"), kTaken));
    ZSnapshot record(Picture(10, 10, Qt::red), QStringLiteral("kept by the caller"), kTaken);
    EXPECT_FALSE(Journal().AddSnapshot(&record));
    EXPECT_EQ(Journal().Count(), 0);
    EXPECT_EQ(log.Texts(QtWarningMsg).size(), 3);
    EXPECT_TRUE(log.HasFragment(QStringLiteral("could not be written")));

    // Without a working folder nothing is written anywhere.
    SetExperimentStagingPath(QDir());
    EXPECT_FALSE(Journal().AddSnapshot(Picture(10, 10, Qt::red), QStringLiteral("x"), kTaken));
    EXPECT_EQ(Journal().Count(), 0);
}

TEST_F(SnapshotManagerTest, EntriesMoveOnlyBetweenTwoDifferentPlacesInsideTheJournal)
{
    struct Case {
        int from;
        int to;
        bool moved;
        QStringList order;
    };
    const Case cases[] = {
        {0, 2, true, {"1", "2", "0"}},  {2, 0, true, {"2", "0", "1"}},
        {1, 1, false, {"0", "1", "2"}}, {-1, 1, false, {"0", "1", "2"}},
        {0, 3, false, {"0", "1", "2"}}, {3, 0, false, {"0", "1", "2"}},
    };
    TakeThree();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        Journal().Clear();
        TakeThree();
        EXPECT_EQ(Journal().MoveSnapshot(c.from, c.to), c.moved);
        EXPECT_EQ(Titles(), c.order);
    }
}

TEST_F(SnapshotManagerTest, EntriesAreEditedInsertedAndRemovedByIndexOrByRecord)
{
    TakeThree();
    EXPECT_TRUE(Journal().SetSnapshotTitle(1, QStringLiteral("middle")));
    EXPECT_FALSE(Journal().SetSnapshotTitle(3, QStringLiteral("none")));
    EXPECT_TRUE(Journal().SetSnapshotAnnotation(2, QStringLiteral("changed")));
    EXPECT_FALSE(Journal().SetSnapshotAnnotation(-1, QStringLiteral("none")));
    QString annotation;
    EXPECT_TRUE(Journal().GetSnapshotAnnotation(2, annotation));
    EXPECT_EQ(annotation, QStringLiteral("changed"));
    EXPECT_FALSE(Journal().GetSnapshotAnnotation(3, annotation));

    EXPECT_TRUE(
        Journal().InsertSnapshot(Picture(5, 5, Qt::red), QStringLiteral("first"), kTaken, 0));
    EXPECT_TRUE(
        Journal().InsertSnapshot(Picture(5, 5, Qt::red), QStringLiteral("last"), kTaken, 9));
    EXPECT_FALSE(Journal().InsertSnapshot(nullptr, 0));
    EXPECT_EQ(Titles(), (QStringList{"first", "0", "middle", "2", "last"}));
    EXPECT_TRUE(Journal().SnapshotAt(0)->FileName().isEmpty());
    EXPECT_EQ(Journal().NextSnapshotIndex(), 3u);

    // The same picture and title; a copy of the picture's pixels is another picture.
    const ZSnapshot same(Journal().SnapshotAt(2)->Image(), QStringLiteral("middle"), QDateTime());
    const ZSnapshot copied(QPixmap::fromImage(Journal().SnapshotAt(2)->Image().toImage().copy()),
                           QStringLiteral("middle"), QDateTime());
    EXPECT_FALSE(Journal().RemoveSnapshot(copied));
    EXPECT_TRUE(Journal().RemoveSnapshot(same));
    EXPECT_TRUE(Journal().RemoveSnapshot(0));
    EXPECT_FALSE(Journal().RemoveSnapshot(3));
    EXPECT_EQ(Titles(), (QStringList{"0", "2", "last"}));
    EXPECT_TRUE(Exists(QStringLiteral("images/JournalSnapshot1.png")));

    Journal().Clear();
    EXPECT_EQ(Journal().Count(), 0);
    EXPECT_EQ(Journal().NextSnapshotIndex(), 0u);
}

TEST_F(SnapshotManagerTest, PicturesAreHandedOutAsStoredOrFittedIntoASize)
{
    ASSERT_TRUE(Journal().AddSnapshot(Picture(400, 200, Qt::red), QStringLiteral("wide"), kTaken));
    QPixmap picture;
    ASSERT_TRUE(Journal().GetSnapshot(0, QSize(), picture));
    EXPECT_EQ(picture.size(), QSize(400, 200));
    ASSERT_TRUE(Journal().GetSnapshot(0, QSize(100, 100), picture));
    EXPECT_EQ(picture.size(), QSize(100, 50));
    EXPECT_FALSE(Journal().GetSnapshot(1, QSize(), picture));
    EXPECT_EQ(Journal().SnapshotAt(0)->FileNameOnly(), QStringLiteral("JournalSnapshot0.png"));
}

TEST_F(SnapshotManagerTest, ASavedJournalLoadsWithTheSamePicturesAfterTheOldOne)
{
    TakeThree();
    QDomDocument document;
    const QDomElement saved = Saved(document);
    QList<QImage> pictures;
    for (int index = 0; index < 3; ++index)
        pictures.append(Pixels(Journal().SnapshotAt(index)->Image()));

    Journal().Clear();
    Journal().Load(saved);
    ASSERT_EQ(Journal().Count(), 3);
    EXPECT_EQ(Journal().NextSnapshotIndex(), 3u);
    for (int index = 0; index < 3; ++index) {
        const ZSnapshot& record = *Journal().SnapshotAt(index);
        EXPECT_EQ(Pixels(record.Image()), pictures[index]) << index;
        EXPECT_EQ(record.Title(), QString::number(index));
        EXPECT_EQ(record.Annotation(), QStringLiteral("note %1").arg(index));
        EXPECT_EQ(record.DateTime(), kTaken.addSecs(index));
    }
    // A load appends to what is held.
    Journal().Load(saved);
    EXPECT_EQ(Journal().Count(), 6);
}

TEST_F(SnapshotManagerTest, OnlyPictureFilesInsideTheWorkingFolderAreRead)
{
    const QPixmap picture = Picture(8, 6, Qt::green);
    ASSERT_TRUE(picture.save(AbsolutePath(QStringLiteral("images/pic.png")), "PNG"));
    // A picture beside the working folder that a damaged document might point at.
    ASSERT_TRUE(picture.save(m_temp.FilePath(QStringLiteral("outside.png")), "PNG"));
    struct Case {
        QString fileName;
        bool loads;
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("images/pic.png"), true, false},
        {QStringLiteral("images\\pic.png"), true, false},
        {QStringLiteral("images/missing.png"), false, false},
        {QStringLiteral("images/../../outside.png"), false, true},
        {QStringLiteral("..\\outside.png"), false, true},
        {m_temp.FilePath(QStringLiteral("outside.png")), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        LogCapture log;
        QDomDocument document;
        const QDomElement element = Parsed(
            document, QStringLiteral("<Snapshot SnapshotTitle=\"t\"><SnapshotImage/></Snapshot>"));
        element.firstChildElement().toElement().setAttribute(QStringLiteral("FileName"),
                                                             c.fileName);
        ZSnapshot record;
        record.Load(element);
        EXPECT_EQ(record.Image().isNull(), !c.loads);
        if (c.loads) {
            EXPECT_EQ(Pixels(record.Image()), Pixels(picture));
            EXPECT_EQ(record.FileName(), AbsolutePath(QStringLiteral("images/pic.png")));
        }
        EXPECT_EQ(log.HasFragment(QStringLiteral("refused")), c.refused);
        if (c.refused) {
            EXPECT_TRUE(record.FileName().isEmpty());
        }
    }
}

// A journal that a document brings costs nothing as it loads, whatever its length: each
// picture is read from its file when it is asked for, and not kept.
TEST_F(SnapshotManagerTest, ADocumentsPicturesAreReadWhenAskedForNotWhenTheJournalLoads)
{
    ASSERT_TRUE(Picture(40, 30, Qt::green).save(AbsolutePath(QStringLiteral("images/pic.png"))));
    QString entries;
    for (int index = 0; index < 50; ++index)
        entries += QStringLiteral("<Snapshot SnapshotTitle=\"%1\"><SnapshotImage "
                                  "FileName=\"images/pic.png\"/></Snapshot>")
                       .arg(index);
    QDomDocument document;
    Journal().Load(Parsed(document, QStringLiteral("<SnapshotManager>%1</SnapshotManager>")
                                        .arg(entries)));
    ASSERT_EQ(Journal().Count(), 50);

    // Changed on disk after the load: what is handed out is what the file holds now.
    const QPixmap changed = Picture(40, 30, Qt::red);
    ASSERT_TRUE(changed.save(AbsolutePath(QStringLiteral("images/pic.png"))));
    for (int index : {0, 49}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Pixels(Journal().SnapshotAt(index)->Image()), Pixels(changed));
        QPixmap picture;
        ASSERT_TRUE(Journal().GetSnapshot(index, QSize(20, 20), picture));
        EXPECT_EQ(picture.size(), QSize(20, 15));
        EXPECT_EQ(Journal().SnapshotAt(index)->Problem(), ZSnapshot::PictureProblem::None);
    }
    // An entry loaded again from the same file is the same picture; another file, even with the
    // same pixels, is another picture; a title tells entries apart.
    ASSERT_TRUE(changed.save(AbsolutePath(QStringLiteral("images/copy.png"))));
    const struct {
        const char* title;
        const char* file;
        bool equal;
    } loadedAgain[] = {
        {"3", "images/pic.png", true},
        {"3", "images/copy.png", false},
        {"4", "images/pic.png", false},
    };
    for (const auto& c : loadedAgain) {
        SCOPED_TRACE(testing::Message() << c.title << " " << c.file);
        QDomDocument entry;
        ZSnapshot loaded;
        loaded.Load(Parsed(entry, QStringLiteral("<Snapshot SnapshotTitle=\"%1\"><SnapshotImage "
                                                 "FileName=\"%2\"/></Snapshot>")
                                      .arg(QString::fromLatin1(c.title),
                                           QString::fromLatin1(c.file))));
        EXPECT_EQ(Journal().SnapshotAt(3)->Equals(loaded), c.equal);
        EXPECT_EQ(loaded.Equals(*Journal().SnapshotAt(3)), c.equal);
    }
}

// A file stating more pixels than one picture may have is never decoded; its entry keeps its
// place, its file and its part of the document, which saves and loads again as it came.
TEST_F(SnapshotManagerTest, APictureBeyondTheBoundIsNeverReadAndKeptAsItCame)
{
    const struct {
        QSize size;
        ZSnapshot::PictureProblem problem;
    } cases[] = {
        {QSize(16384, 1), ZSnapshot::PictureProblem::None},
        {QSize(16385, 1), ZSnapshot::PictureProblem::TooLarge},
        {QSize(1, 16385), ZSnapshot::PictureProblem::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        Journal().Clear();
        QImage strip(c.size, QImage::Format_RGB32);
        strip.fill(Qt::gray);
        ASSERT_TRUE(strip.save(AbsolutePath(QStringLiteral("images/strip.png"))));
        const QByteArray bytes = ReadFile(QStringLiteral("images/strip.png"));
        const QString xml = QStringLiteral(
            "<SnapshotManager NextSnapshotIndex=\"4\"><Snapshot SnapshotTitle=\"t\" "
            "SnapshotDateTime=\"1700000000\" SnapshotAnnotation=\"a\"><SnapshotImage "
            "FileName=\"images/strip.png\"/></Snapshot></SnapshotManager>");
        QDomDocument document;
        LogCapture log;
        Journal().Load(Parsed(document, xml));
        ASSERT_EQ(Journal().Count(), 1);
        const ZSnapshot& record = *Journal().SnapshotAt(0);
        EXPECT_EQ(record.Problem(), c.problem);
        EXPECT_EQ(record.Image().isNull(), c.problem != ZSnapshot::PictureProblem::None);
        EXPECT_EQ(log.HasFragment(QStringLiteral("too large")),
                  c.problem == ZSnapshot::PictureProblem::TooLarge);

        QDomDocument first;
        const QString once = [&] {
            Saved(first);
            return first.toString();
        }();
        // The entry saves as the document gave it, not only as this code saved it before.
        const QDomElement entry =
            first.documentElement().firstChildElement(QStringLiteral("Snapshot"));
        EXPECT_EQ(entry.attribute(QStringLiteral("SnapshotTitle")), QStringLiteral("t"));
        EXPECT_EQ(entry.attribute(QStringLiteral("SnapshotDateTime")),
                  QStringLiteral("1700000000"));
        EXPECT_EQ(entry.attribute(QStringLiteral("SnapshotAnnotation")), QStringLiteral("a"));
        EXPECT_EQ(entry.firstChildElement(QStringLiteral("SnapshotImage"))
                      .attribute(QStringLiteral("FileName")),
                  QStringLiteral("images/strip.png"));
        Journal().Clear();
        Journal().Load(first.documentElement());
        QDomDocument second;
        Saved(second);
        EXPECT_EQ(second.toString(), once);
        EXPECT_EQ(ReadFile(QStringLiteral("images/strip.png")), bytes);
    }
    // A picture whose file holds no picture at all, or that is gone.
    for (const char* name : {"images/text.png", "images/missing.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_temp.Write(QStringLiteral("work/images/text.png"), "no picture"));
        QDomDocument document;
        ZSnapshot record;
        record.Load(Parsed(document, QStringLiteral("<Snapshot><SnapshotImage FileName=\"%1\"/>"
                                                    "</Snapshot>")
                                         .arg(QString::fromLatin1(name))));
        EXPECT_EQ(record.Problem(), ZSnapshot::PictureProblem::Unreadable);
        EXPECT_TRUE(record.Image().isNull());
    }
}

TEST_F(SnapshotManagerTest, MissingPartsOfARecordLoadAsEmpty)
{
    QDomDocument document;
    ZSnapshot record;
    record.Load(Parsed(document, QStringLiteral("<Snapshot SnapshotDateTime=\"soon\"/>")));
    EXPECT_TRUE(record.Image().isNull());
    EXPECT_TRUE(record.FileName().isEmpty());
    EXPECT_TRUE(record.Title().isEmpty());
    EXPECT_TRUE(record.Annotation().isEmpty());
    EXPECT_EQ(record.DateTime().toSecsSinceEpoch(), 0);
    EXPECT_EQ(record.DateTimeText(),
              record.DateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")));

    QDomDocument journal;
    Journal().Load(
        Parsed(journal, QStringLiteral("<SnapshotManager><Snapshot/><Other/></SnapshotManager>")));
    EXPECT_EQ(Journal().Count(), 1);
    EXPECT_EQ(Journal().NextSnapshotIndex(), 0u);
}

// The journal's part of the document names each entry's file where the working folder holds it,
// so that the save, which carries exactly the files its description names, finds it; an entry
// whose file is gone, or that has none, names none, and the save goes through without a picture
// that was not there.
TEST_F(SnapshotManagerTest, EntriesNameTheirFilesWhereTheyAreAndNoFileThatIsGone)
{
    ASSERT_TRUE(Picture(8, 6, Qt::green).save(AbsolutePath(QStringLiteral("images/pic.png"))));
    ASSERT_TRUE(Picture(8, 6, Qt::blue).save(AbsolutePath(QStringLiteral("data/elsewhere.png"))));
    QDomDocument document;
    Journal().Load(Parsed(
        document,
        QStringLiteral("<SnapshotManager NextSnapshotIndex=\"1\">"
                       "<Snapshot SnapshotTitle=\"a\"><SnapshotImage FileName=\"images/pic.png\"/>"
                       "</Snapshot><Snapshot SnapshotTitle=\"b\"><SnapshotImage "
                       "FileName=\"data/elsewhere.png\"/></Snapshot><Snapshot SnapshotTitle=\"c\">"
                       "<SnapshotImage FileName=\"images/gone.png\"/></Snapshot><Snapshot "
                       "SnapshotTitle=\"d\"><SnapshotImage FileName=\"../outside.png\"/>"
                       "</Snapshot></SnapshotManager>")));
    ASSERT_EQ(Journal().Count(), 4);
    QDomDocument saved;
    const QDomElement element = Saved(saved);
    QStringList named;
    QStringList titles;
    for (QDomElement entry = element.firstChildElement(QStringLiteral("Snapshot"));
         !entry.isNull(); entry = entry.nextSiblingElement(QStringLiteral("Snapshot"))) {
        titles << entry.attribute(QStringLiteral("SnapshotTitle"));
        const QDomElement image = entry.firstChildElement(QStringLiteral("SnapshotImage"));
        named << (image.isNull() ? QStringLiteral("-")
                                 : QDir::fromNativeSeparators(
                                       image.attribute(QStringLiteral("FileName"))));
    }
    EXPECT_EQ(titles, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(named, (QStringList{"images/pic.png", "data/elsewhere.png", "-", "-"}));

    // Loaded again, each entry shows the picture it showed.
    Journal().Clear();
    Journal().Load(element);
    ASSERT_EQ(Journal().Count(), 4);
    EXPECT_EQ(Pixels(Journal().SnapshotAt(1)->Image()), Pixels(Picture(8, 6, Qt::blue)));
    EXPECT_TRUE(Journal().SnapshotAt(2)->Image().isNull());
}

} // namespace
