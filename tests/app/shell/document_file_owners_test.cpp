// Every file of a document has one owner. A hand-edited or damaged document may name one file
// for two parts of the experiment (a typed column's values and the spectrometer's calibration, a
// journal entry and either of them): whatever the user then types, saves and opens again, each
// part keeps what it holds, and the save goes through.
#include "tests/app/shell/analysis_bench_fixture.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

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

    // Writes the entries again, main.xml first, with the description as it now stands.
    bool WriteTo(const QString& path) const
    {
        QVector<TestSupport::TestZipEntry> entries{
            {QStringLiteral("main.xml"), description.toByteArray(1)}};
        for (int i = 0; i < zip.names.size(); ++i) {
            if (zip.names[i] != QLatin1String("main.xml"))
                entries.append({zip.names[i], zip.data[i]});
        }
        return TestSupport::WriteTestZip(path, entries);
    }
};

class DocumentFileOwners : public AnalysisBenchFixture {
protected:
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
// not there: the first two are other parts' files, which the entries leave to them and show no
// picture of, and the third has none. The files stay their owners', and the document is saved
// and opened again with its entries.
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
    EXPECT_TRUE(ZSnapshotManager::Instance()->SnapshotAt(1)->FileName().isEmpty());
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
    ASSERT_TRUE(OpenAfresh(path));
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_DOUBLE_EQ(CellNumber(Known(), 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(CellNumber(Known(), 1, 0), 0.5);
    EXPECT_TRUE(Controller()->IsCalibrated(true));
    EXPECT_EQ(ZSnapshotManager::Instance()->Count(), 3);
}

} // namespace
} // namespace ShellTest
