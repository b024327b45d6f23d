// Video sources, reference spectra and snapshots travel in experiment documents: saved, dropped
// by a new experiment and opened again through the program's document manager, the recorded
// video file byte for byte.
#include "app/shell/document/spectrometer_document_manager.h"
#include "app/shell/spectrometer_app_core.h"
#include "data/measurements/configurable_measurement.h"
#include "data/measurements/snapshot_measurement.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/file_set.h"
#include "foundation/settings.h"
#include "tests/app/shell/shell_fixture.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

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

    SpectrometerAppCore core;
};

TEST_F(MediaDocumentTest, VideosReferenceSpectraAndSnapshotsComeBackFromTheDocument)
{
    // A video source whose run 1 was recorded into "videos".
    auto* video = dynamic_cast<ZVideoDataSource*>(
        Repository().CreateVideoDataSource(QStringLiteral("Camera")));
    ASSERT_NE(video, nullptr);
    const QUuid videoId = video->GetEUID();
    const QUuid runId = QUuid::createUuid();
    video->CreateFileSet(runId, 1);
    ZFileSet* fileSet = video->FindFileSet(runId);
    ASSERT_NE(fileSet, nullptr);
    const QString clip = GetExperimentSubfolder(kExperimentVideos).filePath("run1.avi");
    fileSet->SetFilePath(clip);
    ASSERT_EQ(fileSet->GetFilePath(), clip);
    fileSet->SetSyncOffset(0.5);
    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(kVideoBytes), kVideoBytes.size());
    }
    ASSERT_TRUE(Repository().AddDataSource(video));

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

    video = Find<ZVideoDataSource>(videoId);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetLongName(), QStringLiteral("Camera"));
    fileSet = video->FindFileSet(runId);
    ASSERT_NE(fileSet, nullptr);
    EXPECT_EQ(fileSet->GetDataGroupNumber(), 1);
    EXPECT_EQ(fileSet->GetSyncOffset(), 0.5);
    EXPECT_EQ(fileSet->GetFilePath(),
              GetExperimentSubfolder(kExperimentVideos).filePath("run1.avi"));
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
