// Every file of a document has one owner. A hand-edited or damaged document may name one file
// for two parts of the experiment (a typed column's values and the spectrometer's calibration, a
// journal entry and either of them): whatever the user then types, saves and opens again, each
// part keeps what it holds, and the save goes through. The owner is the part the file is for, a
// calibration or the journal, whether it loads before the value sets (the calibration) or after
// them (the journal); a value set naming its file reads a copy of its own.
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ShellTest {
namespace {

// A saved document's entries, main.xml's description parsed.
struct SavedDocument {
    TestSupport::TestZipContents zip;
    QDomDocument description;

    explicit SavedDocument(const QString& path) : zip(TestSupport::ReadTestZip(path))
    {
        description.setContent(Entry(QStringLiteral("main.xml")));
    }

    QByteArray Entry(const QString& name) const
    {
        const int index = zip.names.indexOf(QString(name).replace(QLatin1Char('\\'), '/'));
        return index < 0 ? QByteArray() : zip.data[index];
    }

    QString CalibrationFile() const
    {
        return description.elementsByTagName(QStringLiteral("SpectrometerCal"))
            .at(0)
            .toElement()
            .attribute(QStringLiteral("FileName"));
    }

    // The value storage whose file holds the text, as a typed-in column writes it.
    QDomElement StorageHolding(const QString& text) const
    {
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        const QDomNodeList storages =
            description.elementsByTagName(QStringLiteral("DependentStorageElement"));
        for (int i = 0; i < storages.size(); ++i) {
            const QDomElement storage = storages.at(i).toElement();
            if (Entry(storage.attribute(QStringLiteral("FileName"))).contains(utf16))
                return storage;
        }
        return QDomElement();
    }

    // The first value storage of the kind whose file holds values and is none of `other`.
    QDomElement StorageOf(const QString& kind, const QList<QDomElement>& other = {}) const
    {
        const QDomNodeList storages = description.elementsByTagName(kind);
        for (int i = 0; i < storages.size(); ++i) {
            const QDomElement storage = storages.at(i).toElement();
            const QString name = storage.attribute(QStringLiteral("FileName"));
            const bool taken = std::any_of(other.begin(), other.end(), [&](const QDomElement& e) {
                return e.attribute(QStringLiteral("FileName")) == name;
            });
            if (!taken && !Entry(name).isEmpty())
                return storage;
        }
        return QDomElement();
    }

    // The journal's entries, in order, by the file each names ("" for none).
    QStringList JournalFiles() const
    {
        QStringList files;
        const QDomNodeList entries = description.elementsByTagName(QStringLiteral("Snapshot"));
        for (int i = 0; i < entries.size(); ++i)
            files << entries.at(i)
                         .firstChildElement(QStringLiteral("SnapshotImage"))
                         .attribute(QStringLiteral("FileName"));
        return files;
    }

    // Appends journal entries naming the files, the files' bytes added to the document.
    void AddJournal(const QStringList& names)
    {
        QDomElement journal =
            description.elementsByTagName(QStringLiteral("SnapshotManager")).at(0).toElement();
        for (const QString& name : names) {
            QDomElement entry = description.createElement(QStringLiteral("Snapshot"));
            entry.setAttribute(QStringLiteral("SnapshotTitle"), name);
            entry.setAttribute(QStringLiteral("SnapshotDateTime"), QStringLiteral("0"));
            entry.setAttribute(QStringLiteral("SnapshotAnnotation"), name);
            QDomElement image = description.createElement(QStringLiteral("SnapshotImage"));
            image.setAttribute(QStringLiteral("FileName"), name);
            entry.appendChild(image);
            journal.appendChild(entry);
        }
    }

    // Writes the entries again, main.xml first, with the description as it now stands, and
    // the added files.
    bool WriteTo(const QString& path, const QMap<QString, QByteArray>& added = {}) const
    {
        QVector<TestSupport::TestZipEntry> entries{
            {QStringLiteral("main.xml"), description.toByteArray(1)}};
        for (int i = 0; i < zip.names.size(); ++i) {
            if (zip.names[i] != QLatin1String("main.xml"))
                entries.append({zip.names[i], zip.data[i]});
        }
        for (auto file = added.begin(); file != added.end(); ++file)
            entries.append({file.key(), file.value()});
        return TestSupport::WriteTestZip(path, entries);
    }
};

class DocumentFileOwners : public AnalysisBenchFixture {
protected:
    // The journal lives as long as the process: each test starts with none.
    DocumentFileOwners() { ZSnapshotManager::Instance()->Clear(); }
    ~DocumentFileOwners() override { ZSnapshotManager::Instance()->Clear(); }

    SpectrometerTable* Known() const { return ConcentrationView()->KnownTable(); }

    // A calibrated experiment whose first standard's concentration was typed, saved; the
    // document, its calibration file's name and bytes.
    void SaveTypedAndCalibrated(const QString& path)
    {
        PrepareSolution();
        ASSERT_FALSE(HasFailure());
        TypeIntoCell(Known(), 0, 0, QStringLiteral("0.25"));
        ASSERT_DOUBLE_EQ(CellNumber(Known(), 0, 0), 0.25);
        ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));
        const SavedDocument saved(path);
        ASSERT_TRUE(saved.zip.ok) << saved.zip.error.toStdString();
        calibrationFile = saved.CalibrationFile();
        ASSERT_FALSE(calibrationFile.isEmpty());
        calibration = saved.Entry(calibrationFile);
        ASSERT_FALSE(calibration.isEmpty());
        ASSERT_FALSE(saved.StorageHolding(QStringLiteral("0.25")).isNull());
    }

    QByteArray WorkingFile(const QString& name) const
    {
        QFile file(GetAbsoluteFilePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString calibrationFile;
    QByteArray calibration;
};

// The typed column of the first standards names the calibration file. A value typed into it is
// kept, the calibration stays as it was while the experiment is open and in the saved document,
// and both come back when the document is opened again.
TEST_F(DocumentFileOwners, ATypedColumnNamingTheCalibrationFileKeepsItsValueAndTheCalibration)
{
    const QString base = folder.FilePath(QStringLiteral("base.lmx"));
    SaveTypedAndCalibrated(base);
    ASSERT_FALSE(HasFailure());
    SavedDocument edited(base);
    edited.StorageHolding(QStringLiteral("0.25"))
        .setAttribute(QStringLiteral("FileName"), calibrationFile);
    const QString path = folder.FilePath(QStringLiteral("typed-names-calibration.lmx"));
    ASSERT_TRUE(edited.WriteTo(path));

    ASSERT_TRUE(OpenAfresh(path));
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    const QString typed = QStringLiteral("0.1234567890123");
    TypeIntoCell(Known(), 0, 0, typed);
    // The table shows three decimals; the file holds the text as typed (below).
    EXPECT_NEAR(CellNumber(Known(), 0, 0), typed.toDouble(), 5e-4);
    EXPECT_EQ(WorkingFile(calibrationFile), calibration)
        << "the typed value went into the calibration file";
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    const SavedDocument saved(path);
    ASSERT_TRUE(saved.zip.ok) << saved.zip.error.toStdString();
    EXPECT_EQ(saved.Entry(saved.CalibrationFile()), calibration);
    const QDomElement column = saved.StorageHolding(typed);
    ASSERT_FALSE(column.isNull()) << "the typed value is in no file of the document";
    EXPECT_NE(column.attribute(QStringLiteral("FileName")), saved.CalibrationFile());

    ASSERT_TRUE(OpenAfresh(path));
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_NEAR(CellNumber(Known(), 0, 0), typed.toDouble(), 5e-4);
    EXPECT_TRUE(Controller()->IsCalibrated(false));
    EXPECT_TRUE(Controller()->IsCalibrated(true));
}

// Journal entries naming the calibration file, a typed column's value file and a picture that is
// not there. The calibration's file is the calibration's: the entry leaves it and shows no
// picture. The value file is the journal's, as anything an entry names but a calibration or a
// video: the column reads a copy of its own, and the entry keeps the file it names (no picture
// to show). The third has none. Nothing is lost, and the document is saved and opened again with
// its entries and values.
TEST_F(DocumentFileOwners, JournalEntriesNamingOtherPartsFilesLeaveThemToTheirOwners)
{
    const QString base = folder.FilePath(QStringLiteral("base.lmx"));
    SaveTypedAndCalibrated(base);
    ASSERT_FALSE(HasFailure());
    SavedDocument edited(base);
    const QString values = edited.StorageHolding(QStringLiteral("0.25"))
                               .attribute(QStringLiteral("FileName"));
    QDomElement journal =
        edited.description.elementsByTagName(QStringLiteral("SnapshotManager")).at(0).toElement();
    ASSERT_FALSE(journal.isNull());
    for (const QString& name : {calibrationFile, values, QStringLiteral("images/gone.png")}) {
        QDomElement entry = edited.description.createElement(QStringLiteral("Snapshot"));
        entry.setAttribute(QStringLiteral("SnapshotTitle"), name);
        entry.setAttribute(QStringLiteral("SnapshotDateTime"), QStringLiteral("0"));
        entry.setAttribute(QStringLiteral("SnapshotAnnotation"), name);
        QDomElement image = edited.description.createElement(QStringLiteral("SnapshotImage"));
        image.setAttribute(QStringLiteral("FileName"), name);
        entry.appendChild(image);
        journal.appendChild(entry);
    }
    const QString path = folder.FilePath(QStringLiteral("journal-names-others.lmx"));
    ASSERT_TRUE(edited.WriteTo(path));

    ASSERT_TRUE(OpenAfresh(path));
    ASSERT_EQ(ZSnapshotManager::Instance()->Count(), 3);
    EXPECT_TRUE(ZSnapshotManager::Instance()->SnapshotAt(0)->FileName().isEmpty());
    EXPECT_EQ(ZSnapshotManager::Instance()->SnapshotAt(1)->FileName(),
              QDir::cleanPath(GetAbsoluteFilePath(values)));
    EXPECT_TRUE(ZSnapshotManager::Instance()->SnapshotAt(1)->Image().isNull());
    EXPECT_TRUE(ZSnapshotManager::Instance()->SnapshotAt(2)->Image().isNull());
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    TypeIntoCell(Known(), 1, 0, QStringLiteral("0.5"));
    prompts.shown.clear();
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path)) << "the save failed";
    EXPECT_TRUE(prompts.shown.isEmpty());

    const SavedDocument saved(path);
    ASSERT_TRUE(saved.zip.ok) << saved.zip.error.toStdString();
    EXPECT_EQ(saved.Entry(saved.CalibrationFile()), calibration);
    EXPECT_EQ(saved.description.elementsByTagName(QStringLiteral("Snapshot")).size(), 3);
    EXPECT_NE(saved.StorageHolding(QStringLiteral("0.5")).attribute(QStringLiteral("FileName")),
              values)
        << "the column wrote into the file the journal keeps";
    ASSERT_TRUE(OpenAfresh(path));
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_DOUBLE_EQ(CellNumber(Known(), 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(CellNumber(Known(), 1, 0), 0.5);
    EXPECT_TRUE(Controller()->IsCalibrated(true));
    EXPECT_EQ(ZSnapshotManager::Instance()->Count(), 3);
}

// A picture of a given colour, as PNG.
QByteArray PictureBytes(QRgb colour)
{
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Journal pictures kept in the data folder, each also named as the value file of a set of
// another kind: the typed column of the first standards (typed into after the open), a recorded
// spectrum's values and a recorded run's x values (left alone). The journal loads after the value
// sets, and still keeps its pictures: each entry shows its picture, whose bytes stay as the
// document brought them through typing, saving and opening again, and each set reads a copy of
// its own, in which the typed value is kept.
TEST_F(DocumentFileOwners, ValueSetsNamingJournalPicturesLeaveThemToTheJournal)
{
    const QString base = folder.FilePath(QStringLiteral("base.lmx"));
    SaveTypedAndCalibrated(base);
    ASSERT_FALSE(HasFailure());
    SavedDocument edited(base);
    QDomElement typed = edited.StorageHolding(QStringLiteral("0.25"));
    QDomElement spectrum = edited.StorageOf(QStringLiteral("DependentStorageElement"), {typed});
    QDomElement independent = edited.StorageOf(QStringLiteral("IndependentStorageElement"));
    const struct {
        const char* what;
        QDomElement set;
        QString picture;
        QByteArray bytes;
    } rows[] = {
        {"the typed standards", typed, "data/JournalPic.png", PictureBytes(qRgb(200, 30, 30))},
        {"a spectrum's values", spectrum, "data/SpectrumPic.png", PictureBytes(qRgb(30, 200, 30))},
        {"a run's x values", independent, "data/TimePic.png", PictureBytes(qRgb(30, 30, 200))},
    };
    QMap<QString, QByteArray> added;
    QStringList entries;
    for (const auto& row : rows) {
        ASSERT_FALSE(row.set.isNull()) << row.what;
        QDomElement set = row.set;
        set.setAttribute(QStringLiteral("FileName"), row.picture);
        added.insert(row.picture, row.bytes);
        entries << row.picture;
    }
    // Two entries show the first picture.
    entries << rows[0].picture;
    edited.AddJournal(entries);
    const QString path = folder.FilePath(QStringLiteral("sets-name-pictures.lmx"));
    ASSERT_TRUE(edited.WriteTo(path, added));

    const auto checkJournal = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(ZSnapshotManager::Instance()->Count(), 4);
        for (int i = 0; i < 4; ++i) {
            const auto& row = rows[i % 3];
            SCOPED_TRACE(row.what);
            const ZSnapshot& entry = *ZSnapshotManager::Instance()->SnapshotAt(i);
            EXPECT_EQ(entry.FileName(), QDir::cleanPath(GetAbsoluteFilePath(row.picture)));
            EXPECT_EQ(entry.Image().toImage().convertToFormat(QImage::Format_RGB32),
                      QImage::fromData(row.bytes, "PNG").convertToFormat(QImage::Format_RGB32));
            EXPECT_EQ(WorkingFile(row.picture), row.bytes);
        }
    };
    ASSERT_TRUE(OpenAfresh(path));
    checkJournal("opened");
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    const QString value = QStringLiteral("0.1234567890123");
    TypeIntoCell(Known(), 0, 0, value);
    checkJournal("typed into the first standard");
    ASSERT_TRUE(core.GetDocumentManager()->SaveDocument(path));

    const SavedDocument saved(path);
    ASSERT_TRUE(saved.zip.ok) << saved.zip.error.toStdString();
    EXPECT_EQ(saved.JournalFiles(), entries);
    for (const auto& row : rows)
        EXPECT_EQ(saved.Entry(row.picture), row.bytes) << row.what;
    const QDomElement column = saved.StorageHolding(value);
    ASSERT_FALSE(column.isNull()) << "the typed value is in no file of the document";
    QStringList setFiles;
    for (const char* kind : {"DependentStorageElement", "IndependentStorageElement"}) {
        const QDomNodeList storages = saved.description.elementsByTagName(kind);
        for (int i = 0; i < storages.size(); ++i)
            setFiles << storages.at(i).toElement().attribute(QStringLiteral("FileName"));
    }
    for (const auto& row : rows)
        EXPECT_FALSE(setFiles.contains(row.picture)) << row.what << " kept the picture's name";

    ASSERT_TRUE(OpenAfresh(path));
    checkJournal("opened again");
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_NEAR(CellNumber(Known(), 0, 0), value.toDouble(), 5e-4);
}

} // namespace
} // namespace ShellTest
