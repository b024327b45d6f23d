// Video sources, reference spectra and snapshots travel in experiment documents: saved, dropped
// by a new experiment and opened again through the program's document manager, the recorded
// video file byte for byte; a damaged document's repeated file set leaves the video alone, and
// its repeated data set leaves the value file to the set that is kept.
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "data/measurements/configurable_measurement.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/snapshot_measurement.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/file_set.h"
#include "foundation/settings.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <functional>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

constexpr std::array<qint32, 10> kReferenceSpectra = {0, 4094, 1, 1, 1, 1, 0, 0, 0, 1};
const QByteArray kVideoBytes("RIFF\x10\0\0\0AVI LIST recorded frames\xff\x00\x7f", 33);

class MediaDocumentTest : public ShellFixture {
protected:
    MediaDocumentTest()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.4"));
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        EXPECT_EQ(core.Start(), 0);
    }
    ~MediaDocumentTest() override { core.Shutdown(); }

    SpectrometerDocumentManager& Manager() { return *core.GetDocumentManager(); }
    static ZDataRepository& Repository() { return *ZDataRepository::Instance(); }
    template <class T>
    static T* Find(const QUuid& id)
    {
        return dynamic_cast<T*>(Repository().FindDataSource(id));
    }

    static QString Clip()
    {
        return GetExperimentSubfolder(kExperimentVideos).filePath(QStringLiteral("run1.avi"));
    }
    // A video source in the repository whose run 1 was recorded into "videos/run1.avi", with a
    // sync offset of 0.5 s; its id and the run's.
    static void AddRecordedVideo(QUuid& videoId, QUuid& runId)
    {
        auto* video = dynamic_cast<ZVideoDataSource*>(
            Repository().CreateVideoDataSource(QStringLiteral("Camera")));
        ASSERT_NE(video, nullptr);
        videoId = video->GetEUID();
        runId = QUuid::createUuid();
        video->CreateFileSet(runId, 1);
        ZFileSet* fileSet = video->FindFileSet(runId);
        ASSERT_NE(fileSet, nullptr);
        fileSet->SetFilePath(Clip());
        ASSERT_EQ(fileSet->GetFilePath(), Clip());
        fileSet->SetSyncOffset(0.5);
        {
            QFile file(Clip());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(kVideoBytes), kVideoBytes.size());
        }
        ASSERT_TRUE(Repository().AddDataSource(video));
    }

    // Writes the saved document again under another name with its main.xml as `damage` leaves
    // it, every other entry unchanged; false when `damage` found nothing to damage.
    static bool RewriteMainXml(const QString& saved, const QString& damaged,
                               const std::function<bool(QDomDocument&)>& damage)
    {
        const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(saved);
        if (!contents.ok)
            return false;
        QVector<TestSupport::TestZipEntry> entries;
        bool damagedMain = false;
        for (int k = 0; k < contents.names.size(); ++k) {
            if (contents.names[k].endsWith(QLatin1Char('/')))
                continue;
            QByteArray data = contents.data[k];
            if (contents.names[k] == QLatin1String("main.xml")) {
                QDomDocument main;
                if (!main.setContent(data) || !damage(main))
                    return false;
                data = main.toByteArray();
                damagedMain = true;
            }
            entries.append({contents.names[k], data});
        }
        return damagedMain && TestSupport::WriteTestZip(damaged, entries);
    }

    SpectrometerAppCore core;
};

TEST_F(MediaDocumentTest, VideosReferenceSpectraAndSnapshotsComeBackFromTheDocument)
{
    QUuid videoId;
    QUuid runId;
    AddRecordedVideo(videoId, runId);
    ASSERT_FALSE(HasFatalFailure());

    // The reference spectra as the controller keeps them.
    ZDataToken spectraToken;
    Repository().CreateConfigurableMeasurement(spectraToken, QStringLiteral("RefSpectra"),
                                               kReferenceSpectra);
    auto* spectra = Find<ZConfigurableMeasurement>(spectraToken.EUID());
    ASSERT_NE(spectra, nullptr);
    QList<QUuid> lineSets;
    for (const char* element : {"H", "He", "Ar"}) {
        QUuid id;
        spectra->CreateConfiguredDataSet(id, QString::fromLatin1(element), lineSets.size() + 1);
        ASSERT_EQ(spectra->GetDataSetEdit(id)->AppendValues(
                      {ZDataValue(486.1), ZDataValue(656.3)},
                      {ZDataValue(0.25 * (lineSets.size() + 1)), ZDataValue(1.0)}),
                  0u);
        lineSets.append(id);
    }

    // An FFT snapshot pair of the spectra.
    ZDataToken xToken, yToken;
    Repository().CreateSnapshotMeasurement(xToken, 3, QStringLiteral("!Freq!"), spectraToken.EUID(),
                                           2);
    Repository().CreateSnapshotMeasurement(yToken, 3, QStringLiteral("!FFT!"), spectraToken.EUID(),
                                           2);
    auto* x = Find<ZSnapshotMeasurement>(xToken.EUID());
    auto* y = Find<ZSnapshotMeasurement>(yToken.EUID());
    ASSERT_TRUE(x && y);
    y->SetNaturalIndependentSource(x->GetEUID());
    QUuid snapshotId;
    x->CreateSnapshotDataSet(QStringLiteral("FFT 1"), snapshotId, 1);
    y->CreateSnapshotDataSet(QStringLiteral("FFT 1"), snapshotId, 1);
    ASSERT_EQ(y->GetDataSetEdit(snapshotId)->AppendValue(ZDataValue(0.0), ZDataValue(7.5)), 0u);

    const QString path = folder.FilePath(QStringLiteral("media.lmx"));
    ASSERT_TRUE(Manager().SaveDocument(path));
    Manager().NewDocument();
    EXPECT_EQ(Repository().FindDataSource(videoId), nullptr);
    EXPECT_EQ(Repository().FindDataSource(spectraToken.EUID()), nullptr);
    ASSERT_TRUE(core.OpenDocument(path));

    auto* video = Find<ZVideoDataSource>(videoId);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetLongName(), QStringLiteral("Camera"));
    ZFileSet* fileSet = video->FindFileSet(runId);
    ASSERT_NE(fileSet, nullptr);
    EXPECT_EQ(fileSet->GetDataGroupNumber(), 1);
    EXPECT_EQ(fileSet->GetSyncOffset(), 0.5);
    EXPECT_EQ(fileSet->GetFilePath(), Clip());
    QFile reopened(fileSet->GetFilePath());
    ASSERT_TRUE(reopened.open(QIODevice::ReadOnly));
    EXPECT_EQ(reopened.readAll(), kVideoBytes);

    spectra = Find<ZConfigurableMeasurement>(spectraToken.EUID());
    ASSERT_NE(spectra, nullptr);
    EXPECT_EQ(spectra->GetLongName(), QStringLiteral("RefSpectra"));
    EXPECT_EQ(spectra->GetStorageType(), 1);
    EXPECT_FALSE(spectra->IsSingleDataSet());
    EXPECT_EQ(spectra->GetDataGroupKind(), 4094);
    ASSERT_EQ(spectra->CountDataSets(13), 3);
    for (int i = 0; i < lineSets.size(); ++i) {
        ZDataSet* set = spectra->GetDataSet(lineSets[i]);
        ASSERT_NE(set, nullptr);
        ZDataValue value;
        ASSERT_EQ(set->GetValue(0, value), 0u);
        EXPECT_EQ(value.ToDouble(), 0.25 * (i + 1));
    }
    EXPECT_EQ(spectra->GetDataSet(lineSets[1])->GetName(), QStringLiteral("He"));

    x = Find<ZSnapshotMeasurement>(xToken.EUID());
    y = Find<ZSnapshotMeasurement>(yToken.EUID());
    ASSERT_TRUE(x && y);
    EXPECT_EQ(y->GetSnapshotType(), 2);
    EXPECT_EQ(y->GetBaseSourceId(), spectraToken.EUID());
    QUuid natural;
    EXPECT_EQ(y->GetNaturalIndVarType(natural), 5);
    EXPECT_EQ(natural, x->GetEUID());
    ASSERT_NE(x->GetDataSet(snapshotId), nullptr);
    ASSERT_NE(y->GetDataSet(snapshotId), nullptr);
    ZDataValue count;
    ASSERT_EQ(y->GetDataSet(snapshotId)->GetValue(0, count), 0u);
    EXPECT_EQ(count.ToDouble(), 7.5);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// A document whose video source lists its run's file set twice under one id, the first naming no
// file (hand-edited or damaged): the set that is kept names nothing, and the one left out must not
// take the recorded video with it.
TEST_F(MediaDocumentTest, ARepeatedFileSetLeftOutAtTheOpenLeavesTheVideoOnDisk)
{
    QUuid videoId;
    QUuid runId;
    AddRecordedVideo(videoId, runId);
    ASSERT_FALSE(HasFatalFailure());
    const QString saved = folder.FilePath(QStringLiteral("saved.lmx"));
    ASSERT_TRUE(Manager().SaveDocument(saved));
    Manager().NewDocument();

    const QString damaged = folder.FilePath(QStringLiteral("damaged.lmx"));
    ASSERT_TRUE(RewriteMainXml(saved, damaged, [](QDomDocument& main) {
        QDomElement fileSet = main.elementsByTagName(QStringLiteral("FileSet")).at(0).toElement();
        if (fileSet.isNull())
            return false;
        QDomElement nameless = fileSet.cloneNode(true).toElement();
        nameless.removeAttribute(QStringLiteral("FileName"));
        fileSet.parentNode().insertBefore(nameless, fileSet);
        return true;
    }));

    ASSERT_TRUE(core.OpenDocument(damaged));
    QFile reopened(Clip());
    ASSERT_TRUE(reopened.open(QIODevice::ReadOnly)) << "the open deleted the run's video";
    EXPECT_EQ(reopened.readAll(), kVideoBytes);
    auto* video = Find<ZVideoDataSource>(videoId);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->GetFileSetCount(), 1);
    EXPECT_TRUE(video->FindFileSet(runId)->GetFilePath().isEmpty()) << "the first set is kept";
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// A document whose typed-in column lists its data set twice without an identifier, both naming
// one value file (hand-edited or damaged): the open keeps the later set with its values, the one
// left out must not take the file along, and the next save must keep the values, so that the
// document it writes opens with them again.
TEST_F(MediaDocumentTest, ARepeatedDataSetLeftOutAtTheOpenLeavesTheValuesToTheNextSave)
{
    ZDataToken token;
    Repository().CreateUserEnteredDataMeasurement(token, QStringLiteral("Notes"), 1, 0);
    auto* column =
        dynamic_cast<ZData::IUserEnteredDataMeasurement*>(Repository().FindDataSource(token.EUID()));
    ASSERT_NE(column, nullptr);
    QUuid setId;
    column->CreateNextDataSet(setId, QStringLiteral("Set %1"));
    ZData::IDataEdit* edit = column->GetDataSetEdit(setId);
    ASSERT_NE(edit, nullptr);
    const QVector<double> values = {1.5, 2.5, 4.0};
    for (int k = 0; k < values.size(); ++k)
        ASSERT_EQ(edit->AppendValue(ZDataValue(double(k)), ZDataValue(values[k])), 0u);
    const QString saved = folder.FilePath(QStringLiteral("typed.lmx"));
    ASSERT_TRUE(Manager().SaveDocument(saved));
    Manager().NewDocument();

    const QString damaged = folder.FilePath(QStringLiteral("damaged.lmx"));
    ASSERT_TRUE(RewriteMainXml(saved, damaged, [&](QDomDocument& main) {
        const QDomNodeList sets = main.elementsByTagName(QStringLiteral("DataSet"));
        for (int k = 0; k < sets.size(); ++k) {
            QDomElement set = sets.at(k).toElement();
            if (QUuid(set.attribute(QStringLiteral("DataSetID"))) != setId)
                continue;
            set.removeAttribute(QStringLiteral("DataSetID"));
            set.parentNode().insertBefore(set.cloneNode(true), set);
            return true;
        }
        return false;
    }));

    const auto shownValues = [&]() {
        QVector<double> shown;
        auto* reopened = dynamic_cast<ZDataMeasurement*>(
            ZDataRepository::ToDataSource(Repository().FindDataSource(token.EUID())));
        const ZDataSet* set = reopened ? reopened->GetFirstDataSet() : nullptr;
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZDataValue value;
            set->GetValue(i, value);
            shown.append(value.ToDouble());
        }
        return shown;
    };
    ASSERT_TRUE(core.OpenDocument(damaged));
    EXPECT_EQ(shownValues(), values);
    const QString resaved = folder.FilePath(QStringLiteral("resaved.lmx"));
    ASSERT_TRUE(Manager().SaveDocument(resaved));
    Manager().NewDocument();
    ASSERT_TRUE(core.OpenDocument(resaved));
    EXPECT_EQ(shownValues(), values) << "the save after the open lost the column's values";
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(MediaDocumentTest, JournalPicturesComeBackFromTheDocument)
{
    ZSnapshotManager& journal = *ZSnapshotManager::Instance();
    QList<QImage> pictures;
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        picture.setPixel(3, 4, qRgb(1, 2, 3));
        pictures.append(picture);
        ASSERT_TRUE(journal.TakeSnapshot(QPixmap::fromImage(picture), colour.name(),
                                         QDateTime::fromSecsSinceEpoch(1700000000),
                                         QStringLiteral("seen")));
    }

    const QString path = folder.FilePath(QStringLiteral("journal.lmx"));
    ASSERT_TRUE(Manager().SaveDocument(path));
    Manager().NewDocument();
    EXPECT_EQ(journal.Count(), 0);
    ASSERT_TRUE(core.OpenDocument(path));

    ASSERT_EQ(journal.Count(), 2);
    EXPECT_EQ(journal.NextSnapshotIndex(), 2u);
    for (int index = 0; index < 2; ++index) {
        const ZSnapshot& record = *journal.SnapshotAt(index);
        EXPECT_EQ(record.Image().toImage().convertToFormat(QImage::Format_RGB32), pictures[index]);
        EXPECT_EQ(record.Annotation(), QStringLiteral("seen"));
    }
    EXPECT_EQ(journal.SnapshotAt(1)->Title(), QColor(Qt::blue).name());
    journal.Clear();
}

} // namespace
