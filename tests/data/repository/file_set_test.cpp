// File sets: the name of the recorded file, its saved form, and the promise that a file set
// names and deletes nothing but a plain file directly inside the working folder's "videos".
#include "data/repository/file_set.h"

#include "data/measurements/measurement_classes.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "foundation/document_files.h"
#include "foundation/kept_elements.h"
#include "tests/data/repository/repository_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/kestrom/fake_video.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

using RepositoryTest::RepositoryFixture;

class FileSetTest : public RepositoryFixture {
protected:
    FileSetTest()
    {
        RegisterMeasurementClasses();
        outside = m_temp.FilePath(QStringLiteral("outside.txt"));
        WriteFile(outside, "keep me");
    }
    ~FileSetTest() override { UnregisterMeasurementClasses(); }

    static void WriteFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray OutsideContent() const
    {
        QFile file(outside);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QDomElement FileSetElement(QDomDocument& document, const QString& fileName)
    {
        QDomElement element = document.createElement(QStringLiteral("FileSet"));
        document.appendChild(element);
        element.setAttribute(QStringLiteral("FileSetID"), QUuid::createUuid().toString());
        element.setAttribute(QStringLiteral("FileSetDataGroupNumber"), QStringLiteral("1"));
        element.setAttribute(QStringLiteral("FileName"), fileName);
        return element;
    }

    ZVideoDataSource source{QUuid::createUuid()};
    QString outside;
};

TEST_F(FileSetTest, FileNamesComeFromTheRecorderOrAreTemporary)
{
    ZFileSet temporary(QUuid::createUuid(), 1, 1, false, &source);
    EXPECT_EQ(temporary.GetFileName(),
              QStringLiteral("videos") + QDir::separator() + QStringLiteral("TempFname"));
    EXPECT_EQ(temporary.GetFilePath(), AbsolutePath(QStringLiteral("videos/TempFname")));

    TestSupport::FakeVideoMeasurement camera;
    camera.recorder.name = QStringLiteral("../../Cam:1");
    ASSERT_TRUE(source.AttachHardwareSource(&camera));
    const QUuid id = QUuid::createUuid();
    ZFileSet named(id, 1, 1, false, &source);
    named.AppendFileSuffix(QStringLiteral("/../x.avi"));
    // Separators and characters no file name holds are replaced: the file stays in "videos".
    EXPECT_EQ(named.GetFilePath(),
              AbsolutePath(QStringLiteral("videos/.._.._Cam_1_mID_") + camera.id.toString() +
                           QStringLiteral("_rID_") + id.toString() + QStringLiteral("_.._x.avi")));
}

TEST_F(FileSetTest, SavedFileSetsLoadUnderVideosAndDropSuspiciousOffsets)
{
    ZFileSet fileSet(QUuid::createUuid(), 3, 1, true, &source);
    fileSet.SetFilePath(AbsolutePath(QStringLiteral("videos/clip.avi")));
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("FileSet"));
    fileSet.Save(saved);
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("FileSetSyncOffset")));
    EXPECT_EQ(saved.attribute(QStringLiteral("FileSetReadOnly")), QStringLiteral("TRUE"));

    TestSupport::LogCapture log;
    fileSet.SetSyncOffset(2e12);
    QDomElement suspicious = document.createElement(QStringLiteral("FileSet"));
    fileSet.Save(suspicious);
    EXPECT_TRUE(log.Has(QStringLiteral("Suspicious Sync offset in ZFileSet::Save!!!")));
    // Written with Windows separators.
    suspicious.setAttribute(QStringLiteral("FileName"), QStringLiteral("videos\\clip.avi"));

    ZFileSet loaded(QUuid(), 0, 1, false, &source);
    loaded.Load(suspicious);
    EXPECT_EQ(loaded.GetSyncOffset(), 0.0);
    EXPECT_EQ(loaded.GetDataSetID(), fileSet.GetDataSetID());
    EXPECT_EQ(loaded.GetDataGroupNumber(), 3);
    EXPECT_TRUE(loaded.IsReadOnly());
    EXPECT_EQ(loaded.GetFilePath(), AbsolutePath(QStringLiteral("videos/clip.avi")));
}

TEST_F(FileSetTest, PathsOutsideVideosAreNeverHeldNorDeleted)
{
    QDir videos(AbsolutePath(QStringLiteral("videos")));
    ASSERT_TRUE(QFile::link(outside, videos.filePath(QStringLiteral("link.avi"))));
    QDir().mkpath(AbsolutePath(QStringLiteral("videos/sub")));
    const QString names[] = {QStringLiteral("videos/../../outside.txt"),
                             outside,
                             QStringLiteral("..\\..\\outside.txt"),
                             QStringLiteral("videos/link.avi"),
                             QStringLiteral("videos/sub"),
                             QStringLiteral("data/x.avi")};
    for (const QString& name : names) {
        QDomDocument document;
        {
            ZFileSet fileSet(QUuid(), 0, 1, false, &source);
            fileSet.Load(FileSetElement(document, name));
            EXPECT_TRUE(fileSet.GetFilePath().isEmpty()) << name.toStdString();
            EXPECT_TRUE(fileSet.GetFileName().isEmpty()) << name.toStdString();
        }
        // Through the source: loaded, deleted for good, and destroyed with it.
        auto owner = std::make_unique<ZVideoDataSource>(QUuid::createUuid());
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        element.appendChild(FileSetElement(document, name));
        owner->Load(element);
        ASSERT_EQ(owner->GetFileSetCount(), 1);
        QUuid latest;
        owner->GetLatestFileSetId(latest);
        owner->DeleteFileSet(latest, false);
        owner->Load(element);
        owner.reset();
        EXPECT_EQ(OutsideContent(), QByteArray("keep me")) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(videos.filePath(QStringLiteral("link.avi"))).isSymLink());
    EXPECT_TRUE(QFileInfo(AbsolutePath(QStringLiteral("videos/sub"))).isDir());

    TestSupport::LogCapture log;
    ZFileSet fileSet(QUuid::createUuid(), 1, 1, false, &source);
    fileSet.SetFilePath(outside);
    EXPECT_TRUE(log.Has(
        QStringLiteral("Error: Attempt to set ZFileSet File Name outside of Experiment Staging "
                       "Area!")));
    EXPECT_EQ(fileSet.GetFilePath(), AbsolutePath(QStringLiteral("videos/TempFname")));
}

TEST_F(FileSetTest, AFileSetTakesItsFileWithItButOnlyFromVideos)
{
    const QString clip = AbsolutePath(QStringLiteral("videos/run1.avi"));
    WriteFile(clip, "frames");
    {
        ZFileSet fileSet(QUuid::createUuid(), 1, 1, false, &source);
        fileSet.SetFilePath(clip);
        EXPECT_EQ(fileSet.GetFilePath(), clip);
    }
    EXPECT_FALSE(QFile::exists(clip));
}

TEST_F(FileSetTest, RunFileSetsAreNamedByTheirRunAndSymbolsAnnounceOnlyChanges)
{
    ZDataParameterManager& parameters = *ZDataParameterManager::Instance();
    const QUuid runId = QUuid::createUuid();
    parameters.AddRun(runId);
    parameters.SetParameterValue(runId, RunParameterIds::Number, 4u, true);
    parameters.SetParameterValue(runId, RunParameterIds::Name, QStringLiteral("Run 4"), true);
    ZFileSet run(runId, 4, 1, false, &source);
    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSetNameChangedEventArgs&> renamed(
        run.DataSetNameChanged);
    EXPECT_EQ(run.GetName(), QStringLiteral("Run 4"));
    run.SetName(QStringLiteral("Drop"));
    EXPECT_EQ(run.GetName(), QStringLiteral("Drop"));
    ASSERT_GE(renamed.Count(), 1);
    EXPECT_EQ(renamed.Last().args.newName, QStringLiteral("Drop"));

    // Other kinds keep their own name.
    ZFileSet own(QUuid::createUuid(), 4, 4095, false, &source);
    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSetNameChangedEventArgs&> ownNamed(
        own.DataSetNameChanged);
    own.SetName(QStringLiteral("Clip"));
    own.SetName(QStringLiteral("Clip"));
    EXPECT_EQ(own.GetName(), QStringLiteral("Clip"));
    EXPECT_EQ(ownNamed.Count(), 1);
    EXPECT_EQ(parameters.GetRunId(4), runId);

    TestSupport::EventRecorder<ZData::IDataInfo*, ZData::ZDataSymbolChangedEventArgs&> symbols(
        own.DataSymbolChanged);
    ZDataSymbol symbol = *own.GetDataSymbol();
    symbol.SetColor(qRgb(10, 20, 30));
    own.SetDataSymbol(symbol);
    own.SetDataSymbol(symbol);
    EXPECT_EQ(symbols.Count(), 1);
    EXPECT_EQ(own.GetColor(), qRgb(10, 20, 30));
    EXPECT_EQ(own.GetDataToken().DataSetID(), own.GetDataSetID());
    EXPECT_TRUE(own.MatchesToken(own.GetDataToken()));
}

} // namespace

// Before the document's parts load, the video sources of the repository's element claim their
// files for the video, whether a source stands in the tree or was kept apart as its text: a
// journal entry or a value set is then refused the clip even when it comes first. Names outside
// "videos", and the file sets of sources of other kinds, claim nothing.
TEST_F(FileSetTest, VideoSourcesClaimTheirClipsBeforeAnyPartLoads)
{
    const QByteArray description =
        "<DataRepository>"
        "<DataSource DataMeasSourceType=\"200\"><FileSet FileName=\"videos\\in-tree.avi\"/>"
        "<FileSet FileName=\"videos/../data/values.tmp\"/></DataSource>"
        "<DataSource DataMeasSourceType=\"200\"><FileSet FileName=\"videos/kept.avi\"/>"
        "</DataSource>"
        "<DataSource DataMeasSourceType=\"1001\"><FileSet FileName=\"videos/typed.avi\"/>"
        "</DataSource>"
        "</DataRepository>";
    // The second and third sources kept apart, as a document's open reads them.
    KeepingRead read = ReadKeepingApart(
        description, QVector<KeptChildren>{{{QStringLiteral("DataRepository")},
                                            QStringLiteral("DataSource"), false, false, false}},
        64);
    ASSERT_EQ(read.status, KeepingRead::Read);
    ASSERT_EQ(read.kept.size(), 3);
    QDomElement repository = read.dom.documentElement();
    QDomDocument first;
    ASSERT_FALSE(ReadKeptElement(read.kept[0], first).isNull());
    repository.appendChild(read.dom.importNode(first.documentElement(), true));
    read.kept.removeFirst();

    const DocumentFiles::Claims claims;
    ZDataRepository::ClaimFiles(repository, read.kept);
    const struct {
        const char* name;
        bool claimed;
    } rows[] = {
        {"videos/in-tree.avi", true},
        {"videos/kept.avi", true},
        {"data/values.tmp", false},
        {"videos/typed.avi", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = AbsolutePath(QString::fromLatin1(row.name));
        EXPECT_EQ(DocumentFiles::TakeShared(path, DocumentFileKind::JournalPicture), !row.claimed);
        EXPECT_EQ(DocumentFiles::TakeShared(path, DocumentFileKind::Video), row.claimed);
        DocumentFiles::Release(path);
    }
}
