// The document file: its layout, what opens, what is refused, and a save that never costs the
// previous document.
#include "tests/experiment/documents/document_fixture.h"

#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/settings.h"

#include "tests/support/hidden_nesting.h"
#include "tests/support/zip/test_zip.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace DocumentTests {
namespace {

class ContainerTest : public DocumentTest {
protected:
    ContainerTest() : m_document(QStringLiteral("Doc"), &m_script)
    {
        m_work = Root() + QStringLiteral("/Doc");
        QDir().mkpath(m_work);
        SetExperimentStagingPath(QDir(m_work));
        CreateExperimentFolders();
    }

    // Writes main.xml naming the files and packs the working folder into target.
    void Save(const QStringList& fileNames, const QString& target)
    {
        m_script.fileNames = fileNames;
        QDomDocument dom;
        m_document.SaveDocumentDom(dom);
        SaveToContainer(&m_document, dom, target);
    }

    // The code of the FileException that f throws, or 0.
    template <typename F>
    static int CodeOf(F&& f)
    {
        try {
            f();
        } catch (const FileException& error) {
            return error.Code();
        }
        return 0;
    }

    // An archive of main.xml and the given entries, made by another writer.
    QString ForeignDocument(const QString& file, const QVector<TestSupport::TestZipEntry>& entries)
    {
        QVector<TestSupport::TestZipEntry> all = {
            {QStringLiteral("main.xml"), "<SpectrometerExperiment/>", 8}};
        all += entries;
        const QString path = Path(file);
        EXPECT_TRUE(TestSupport::WriteTestZip(path, all));
        return path;
    }

    TestDocument m_document;
    QString m_work;
};

TEST_F(ContainerTest, FileNamesAreCollectedInDocumentOrder)
{
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(
        QStringLiteral("<R FileName='root-is-skipped'>"
                       "<A FileName='a'><B FileName='b'><!-- c --><C FileName=''/></B></A>"
                       "<D><E FileName='e'/></D>text<F FileName='a'/></R>")));
    QStringList names{QStringLiteral("kept")};
    CollectFileNames(dom.documentElement(), names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("b"),
                                  QStringLiteral("e"), QStringLiteral("a")}));
}

TEST_F(ContainerTest, MainXmlComesFirstThenEachNamedFileOnceAllDeflated)
{
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/data/Z_2.tmp"), NoisyValues(5000, 2)));
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/data/Z_1.tmp"), NoisyValues(3000, 1)));
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/images/p.png"), "png"));
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/videos/unnamed.avi"), "not named, not packed"));
    const QString target = Path(QStringLiteral("saved/doc.lmx"));
    QDir().mkpath(Path(QStringLiteral("saved")));
    Save({QStringLiteral("data/Z_2.tmp"), QStringLiteral("images/p.png"),
          QStringLiteral("data/Z_1.tmp"), QStringLiteral("data/Z_2.tmp"),
          QStringLiteral("data\\Z_1.tmp"), QStringLiteral("main.xml")},
         target);

    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(target);
    ASSERT_TRUE(contents.ok) << contents.error.toStdString();
    EXPECT_EQ(contents.names,
              (QStringList{QStringLiteral("main.xml"), QStringLiteral("data/Z_2.tmp"),
                           QStringLiteral("images/p.png"), QStringLiteral("data/Z_1.tmp")}));
    EXPECT_EQ(contents.methods, (QVector<int>{8, 8, 8, 8}));
    EXPECT_EQ(contents.data.value(0), ReadFile(m_work + QStringLiteral("/main.xml")));
    EXPECT_EQ(contents.data.value(1), NoisyValues(5000, 2));
    EXPECT_EQ(Tree(Path(QStringLiteral("saved"))), QStringList{QStringLiteral("doc.lmx")});

    int toolsRun = 0;
    const QStringList failures = TestSupport::CheckWithZipTools(target, &toolsRun);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    std::printf("checked by %d outside tools besides libzip\n", toolsRun);
}

TEST_F(ContainerTest, ADescriptionWithoutFilesGivesMainXmlAlone)
{
    QDir().mkpath(Path(QStringLiteral("saved")));
    const QString target = Path(QStringLiteral("saved/doc"));
    Save({}, target);
    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(target);
    ASSERT_TRUE(contents.ok);
    EXPECT_EQ(contents.names, QStringList{QStringLiteral("main.xml")});
    EXPECT_EQ(Tree(Path(QStringLiteral("saved"))), QStringList{QStringLiteral("doc")})
        << "a target without suffix leaves no temporary file either";
}

TEST_F(ContainerTest, UnpackingRestoresTheFilesBelowTheWorkingFolder)
{
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/data/Z_1.tmp"), NoisyValues(4000, 3)));
    const QString target = Path(QStringLiteral("Doc.LMX"));
    Save({QStringLiteral("data/Z_1.tmp"), QStringLiteral("data/Z_1.tmp")}, target);
    const QByteArray mainXml = ReadFile(m_work + QStringLiteral("/main.xml"));
    ASSERT_TRUE(EmptyFolder(m_work));

    ExtractContainer(target, QStringLiteral(".lmx"));
    EXPECT_EQ(Tree(m_work), (QStringList{QStringLiteral("data/"), QStringLiteral("data/Z_1.tmp"),
                                         QStringLiteral("main.xml")}));
    EXPECT_EQ(ReadFile(m_work + QStringLiteral("/data/Z_1.tmp")), NoisyValues(4000, 3));
    EXPECT_EQ(ReadFile(m_work + QStringLiteral("/main.xml")), mainXml);
}

TEST_F(ContainerTest, AnyOtherEndingIsRefusedBeforeTheFileIsTouched)
{
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/main.xml"), "current"));
    const QString document = ForeignDocument(QStringLiteral("doc.zip"), {});
    for (const QString& path :
         {document, Path(QStringLiteral("missing.lmx.bak")), Path(QStringLiteral("doclmx"))}) {
        EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
                  FileException::kWrongExtension);
        EXPECT_EQ(CodeOf([&] { CheckContainer(path, QStringLiteral(".lmx")); }),
                  FileException::kWrongExtension);
    }
    EXPECT_EQ(ReadFile(m_work + QStringLiteral("/main.xml")), QByteArray("current"));
}

TEST_F(ContainerTest, StoredAndBzip2EntriesOfOtherWritersUnpack)
{
    QVector<TestSupport::TestZipEntry> entries = {
        {QStringLiteral("data/stored.tmp"), NoisyValues(100, 4), 0},
        {QStringLiteral("images/"), QByteArray(), 0},
        {QStringLiteral("notes/new/"), QByteArray(), 0},
    };
    if (TestSupport::TestZipMethodSupported(12))
        entries.append({QStringLiteral("data/bzip2.tmp"), NoisyValues(100, 5), 12});
    const QString path = ForeignDocument(QStringLiteral("other.lmx"), entries);
    ExtractContainer(path, QStringLiteral(".lmx"));
    EXPECT_EQ(ReadFile(m_work + QStringLiteral("/data/stored.tmp")), NoisyValues(100, 4));
    EXPECT_TRUE(QFileInfo(m_work + QStringLiteral("/notes/new")).isDir());
    if (TestSupport::TestZipMethodSupported(12)) {
        EXPECT_EQ(ReadFile(m_work + QStringLiteral("/data/bzip2.tmp")), NoisyValues(100, 5));
    }
}

TEST_F(ContainerTest, NamesThatLeaveTheWorkingFolderAreRefusedAndNothingIsWritten)
{
    const char* hostile[] = {"../x",         "/abs", "a/../../x", "C:\\x",      "..\\x",
                             "data/../../x", "C:x",  "..",        "data/../..", "./../x"};
    const QStringList before = Tree(Path(QString()));
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        const QString path = ForeignDocument(
            QStringLiteral("hostile.lmx"),
            {{QStringLiteral("data/first.tmp"), "first", 8}, {QString::fromUtf8(name), "evil", 8}});
        EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
                  FileException::kUnsafeName);
        EXPECT_EQ(CodeOf([&] { CheckContainer(path, QStringLiteral(".lmx")); }),
                  FileException::kUnsafeName);
        QFile::remove(path);
        EXPECT_EQ(Tree(Path(QString())), before);
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs")));
    }
}

TEST_F(ContainerTest, ALinkPlantedInTheWorkingFolderLeadsNowhere)
{
    ASSERT_TRUE(QDir(m_work).rmdir(QStringLiteral("data")));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("outside"))));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), m_work + QStringLiteral("/data")));
    const QString path =
        ForeignDocument(QStringLiteral("doc.lmx"), {{QStringLiteral("data/Z_1.tmp"), "values", 8}});
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
              FileException::kUnsafeName);
    EXPECT_EQ(Tree(Path(QStringLiteral("outside"))), QStringList());
}

TEST_F(ContainerTest, ALinkPlantedInAFilesPlaceIsNeitherFollowedNorReplaced)
{
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("outside.tmp")), "kept"));
    ASSERT_TRUE(
        QFile::link(Path(QStringLiteral("outside.tmp")), m_work + QStringLiteral("/data/Z_2.tmp")));
    const QString path = ForeignDocument(
        QStringLiteral("doc.lmx"),
        {{QStringLiteral("data/Z_1.tmp"), "values", 8}, {QStringLiteral("data/Z_2.tmp"), "other", 8}});
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
              FileException::kUnsafeName);
    QFile outside(Path(QStringLiteral("outside.tmp")));
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo(m_work + QStringLiteral("/data/Z_2.tmp")).isSymLink());
}

TEST_F(ContainerTest, FilesThatAreNoDocumentsAreToldApart)
{
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("text.lmx")), QByteArray(3000, 't')));
    EXPECT_EQ(
        CodeOf([&] { CheckContainer(Path(QStringLiteral("text.lmx")), QStringLiteral(".lmx")); }),
        FileException::kNotADocument);
    EXPECT_EQ(
        CodeOf([&] { CheckContainer(Path(QStringLiteral("gone.lmx")), QStringLiteral(".lmx")); }),
        ENOENT);

    ASSERT_TRUE(TestSupport::WriteTestZip(Path(QStringLiteral("bare.lmx")),
                                          {{QStringLiteral("data/Z_1.tmp"), "v", 8}}));
    EXPECT_EQ(
        CodeOf([&] { CheckContainer(Path(QStringLiteral("bare.lmx")), QStringLiteral(".lmx")); }),
        FileException::kMissingMainXml);

    const QString clash =
        ForeignDocument(QStringLiteral("clash.lmx"), {{QStringLiteral("data"), "a file", 8},
                                                      {QStringLiteral("data/Z_1.tmp"), "v", 8}});
    EXPECT_EQ(CodeOf([&] { CheckContainer(clash, QStringLiteral(".lmx")); }),
              FileException::kNotADocument);
    // The working folder's own sub-folders are made again before a document is unpacked.
    for (const char* folder : {"data", "images", "videos"}) {
        const QString file = ForeignDocument(QStringLiteral("folder.lmx"),
                                             {{QString::fromUtf8(folder), "a file", 8}});
        EXPECT_EQ(CodeOf([&] { ExtractContainer(file, QStringLiteral(".lmx")); }),
                  FileException::kNotADocument)
            << folder;
        QFile::remove(file);
    }

    const QVector<ContainerEntry> entries = CheckContainer(
        ForeignDocument(QStringLiteral("good.lmx"), {{QStringLiteral("data\\Z_1.tmp"), "v", 8}}),
        QStringLiteral(".lmx"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].path, QStringLiteral("data/Z_1.tmp"));
    EXPECT_EQ(entries[1].index, 1);
}

// Writes the entries, the last of them under `name` though the ZIP library writes no two of
// one name: it goes in under a stand-in of the same length, renamed in the archive's bytes.
bool WriteTestZipNamingLastAs(const QString& path, QVector<TestSupport::TestZipEntry> entries,
                              const QByteArray& name)
{
    const QByteArray standIn = name.left(name.size() - 1) + '#';
    entries.last().name = QString::fromUtf8(standIn);
    if (!TestSupport::WriteTestZip(path, entries))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.count(standIn) != 2)
        return false;
    bytes.replace(standIn, name);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// Spellings of one path unpack to one file: the later entry would replace the earlier unseen,
// and the description judged before the open would not be the one loaded. The same name twice
// is refused alike, in the program's words rather than the system's ("File exists").
TEST_F(ContainerTest, TwoEntriesForOneFileAreRefusedBeforeAnythingIsUnpacked)
{
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {{"main.xml", "./main.xml"},        {"data/Z_1.tmp", "data\\Z_1.tmp"},
                 {"data/Z_1.tmp", "data//Z_1.tmp"}, {"data/Z_1.tmp", "data/x/../Z_1.tmp"},
                 {"main.xml", "main.xml"},          {"data/Z_1.tmp", "data/Z_1.tmp"}};
    const QStringList before = Tree(m_work);
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.second);
        const QString path = Path(QStringLiteral("twice.lmx"));
        QVector<TestSupport::TestZipEntry> entries = {
            {QString::fromUtf8(pair.first), "<first/>", 8},
            {QString::fromUtf8(pair.second), "<second/>", 8}};
        if (entries[0].name != QLatin1String("main.xml"))
            entries.prepend({QStringLiteral("main.xml"), "<SpectrometerExperiment/>", 8});
        if (qstrcmp(pair.first, pair.second) == 0)
            ASSERT_TRUE(WriteTestZipNamingLastAs(path, entries, pair.second));
        else
            ASSERT_TRUE(TestSupport::WriteTestZip(path, entries));
        EXPECT_EQ(CodeOf([&] { CheckContainer(path, QStringLiteral(".lmx")); }),
                  FileException::kNotADocument);
        EXPECT_EQ(CodeOf([&] { ReadContainerDescription(path, QStringLiteral(".lmx")); }),
                  FileException::kNotADocument);
        EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
                  FileException::kNotADocument);
        EXPECT_EQ(Tree(m_work), before);
    }

    // One folder named twice makes no file twice.
    EXPECT_EQ(CheckContainer(ForeignDocument(QStringLiteral("folders.lmx"),
                                             {{QStringLiteral("data/"), QByteArray(), 0},
                                              {QStringLiteral("data/./"), QByteArray(), 0},
                                              {QStringLiteral("data/Z_1.tmp"), "v", 8}}),
                             QStringLiteral(".lmx"))
                  .size(),
              4);
}

// A name the file system cannot hold is refused by the checks, before an open resets anything,
// instead of failing halfway through unpacking; the document is no document of the program's,
// and the user reads so rather than the system's "File name too long".
TEST_F(ContainerTest, NamesTooLongToUnpackAreRefusedBeforeAnythingIsUnpacked)
{
    const QString longest(255, QLatin1Char('n'));
    const QString deep = QString(QString(200, QLatin1Char('d')) + QLatin1Char('/')).repeated(21);
    const struct {
        QString name;
        int code;
    } cases[] = {
        {QStringLiteral("data/") + longest, 0},
        {QStringLiteral("data/") + longest + QLatin1Char('n'), FileException::kNotADocument},
        {longest + QStringLiteral("n/x"), FileException::kNotADocument},
        {deep + QStringLiteral("x"), FileException::kNotADocument}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.left(40).toStdString());
        ASSERT_TRUE(EmptyFolder(m_work));
        const QString path = ForeignDocument(QStringLiteral("long.lmx"), {{c.name, "v", 8}});
        EXPECT_EQ(CodeOf([&] { CheckContainer(path, QStringLiteral(".lmx")); }), c.code);
        EXPECT_EQ(CodeOf([&] { ReadContainerDescription(path, QStringLiteral(".lmx")); }), c.code);
        EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }), c.code);
        EXPECT_EQ(Tree(m_work).isEmpty(), c.code != 0);
        QFile::remove(path);
    }
}

TEST_F(ContainerTest, DataThatFailsItsCheckIsReported)
{
    const QString path = Path(QStringLiteral("damaged.lmx"));
    ASSERT_TRUE(TestSupport::WriteDamagedTestZip(path));
    EXPECT_EQ(CheckContainer(path, QStringLiteral(".lmx")).size(), 2)
        << "the check of the structure does not read the data";
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
              FileException::kDamagedDocument);
}

TEST_F(ContainerTest, AFileNameOutsideTheWorkingFolderFailsTheSave)
{
    ASSERT_TRUE(WriteFile(Root() + QStringLiteral("/Other/secret.tmp"), "another document's"));
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("secret.tmp")), "secret"));
    ASSERT_TRUE(
        QFile::link(Path(QStringLiteral("secret.tmp")), m_work + QStringLiteral("/data/link.tmp")));
    const QString target = Path(QStringLiteral("doc.lmx"));
    for (const char* name : {"../Other/secret.tmp", "/etc/hostname", "data/../../../secret.tmp",
                             "C:\\secret.tmp", "data/link.tmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodeOf([&] { Save({QString::fromUtf8(name)}, target); }),
                  FileException::kUnsafeName);
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST_F(ContainerTest, AFailedOrCancelledSaveLeavesThePreviousDocumentAsItWas)
{
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/data/Z_1.tmp"), NoisyValues(20000, 1)));
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/data/Z_2.tmp"), NoisyValues(20000, 2)));
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/data/Z_3.tmp"), NoisyValues(20000, 3)));
    const QStringList names{QStringLiteral("data/Z_1.tmp"), QStringLiteral("data/Z_2.tmp"),
                            QStringLiteral("data/Z_3.tmp")};
    const QString target = Path(QStringLiteral("saved/doc.lmx"));
    QDir().mkpath(Path(QStringLiteral("saved")));
    Save({QStringLiteral("data/Z_1.tmp")}, target);
    const QByteArray previous = ReadFile(target);

    EXPECT_EQ(
        CodeOf([&] { Save(names + QStringList{QStringLiteral("data/missing.tmp")}, target); }),
        ENOENT);
    EXPECT_EQ(ReadFile(target), previous);

    // Steps 1 to 3 come while the files are packed, step 4 once the new file is in place.
    TestWorkspace workspace(&m_script);
    UseWorkspace(workspace);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        workspace.steps = 0;
        workspace.cancelAtStep = step;
        EXPECT_THROW(Save(names, target), ProgressCancelException);
        EXPECT_EQ(ReadFile(target), previous);
        EXPECT_EQ(Tree(Path(QStringLiteral("saved"))), QStringList{QStringLiteral("doc.lmx")});
    }
    workspace.steps = 0;
    workspace.cancelAtStep = 4;
    EXPECT_NO_THROW(Save(names, target));
    EXPECT_EQ(workspace.steps, 4);
    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(target);
    ASSERT_TRUE(contents.ok);
    EXPECT_EQ(contents.names.size(), 4);
}

// Lowers the container's limits for one test and puts them back after it.
class LimitedContainerTest : public ContainerTest {
protected:
    LimitedContainerTest() : m_saved(GetContainerLimits()) {}
    ~LimitedContainerTest() override { SetContainerLimits(m_saved); }

    // Limits with this much room on every disk (besides a reserve of 100 bytes), answered by
    // the free space seam, each question counted.
    void LimitRoom(std::function<std::int64_t()> free)
    {
        ContainerLimits limits = m_saved;
        limits.reserveBytes = 100;
        limits.freeSpace = [this, free](const QString&) {
            ++m_questions;
            return free();
        };
        SetContainerLimits(limits);
    }

    int m_questions = 0;

private:
    ContainerLimits m_saved;
};

QByteArray Nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

TEST_F(LimitedContainerTest, DescriptionsNestedPastTheLimitAreRefusedByAStreamingReader)
{
    ContainerLimits limits = GetContainerLimits();
    limits.descriptionDepth = 40;
    SetContainerLimits(limits);
    EXPECT_NO_THROW(CheckDescriptionNesting(Nested(40)));
    EXPECT_EQ(CodeOf([] { CheckDescriptionNesting(Nested(41)); }),
              FileException::kDescriptionTooDeep);
    // Siblings do not add up; only nesting counts.
    EXPECT_NO_THROW(CheckDescriptionNesting("<r>" + Nested(39).repeated(50) + "</r>"));
    // Far past any stack: a hundred thousand levels in a few hundred kilobytes, refused at once
    // and without recursion, whether read from the archive's description or from the disk.
    limits.descriptionDepth = 256;
    SetContainerLimits(limits);
    const QByteArray deep = Nested(100000);
    EXPECT_EQ(CodeOf([&] { CheckDescriptionNesting(deep); }), FileException::kDescriptionTooDeep);
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/main.xml"), deep));
    EXPECT_EQ(CodeOf([&] { ReadDescriptionFile(m_work + QStringLiteral("/main.xml")); }),
              FileException::kDescriptionTooDeep);
    // Malformed text is for the parse to report.
    EXPECT_NO_THROW(CheckDescriptionNesting("<a><b></a>"));
    QDomDocument dom;
    ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/main.xml"), "<a><b></a>"));
    EXPECT_EQ(CodeOf([&] { ReadDescriptionXml(m_work + QStringLiteral("/main.xml"), dom); }),
              FileException::kInvalidDescription);

    // Whatever stops a streaming reader before the nesting (a byte that is no UTF-8 stops it
    // before the first element) hides none of it from the check or the read.
    for (const TestSupport::NestedText& text : TestSupport::TextsNestedPast(30000)) {
        SCOPED_TRACE(text.what);
        const int code = FileException::kDescriptionTooDeep;
        EXPECT_EQ(CodeOf([&] { CheckDescriptionNesting(text.bytes); }), code);
        ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/main.xml"), text.bytes));
        EXPECT_EQ(CodeOf([&] { ReadDescriptionFile(m_work + QStringLiteral("/main.xml")); }), code);
        EXPECT_EQ(CodeOf([&] { ReadDescriptionXml(m_work + QStringLiteral("/main.xml"), dom); }),
                  code);
        EXPECT_TRUE(dom.documentElement().isNull());
    }
}

// Every reader refuses such a description alike: checked, read ahead or unpacked, it never
// lands in the working folder.
TEST_F(LimitedContainerTest, DescriptionsLargerThanTheLimitAreRefusedBeforeTheyAreRead)
{
    ContainerLimits limits = GetContainerLimits();
    limits.descriptionBytes = 1000;
    SetContainerLimits(limits);
    const struct {
        int size;
        int code;
    } cases[] = {{1000, 0}, {1001, FileException::kTooLarge}, {1 << 20, FileException::kTooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Spaces inside the root element: a valid description of the size.
        const QByteArray xml = "<a>" + QByteArray(c.size - 7, ' ') + "</a>";
        ASSERT_EQ(xml.size(), c.size);
        const QString path = Path(QStringLiteral("big.lmx"));
        ASSERT_TRUE(TestSupport::WriteTestZip(path, {{QStringLiteral("main.xml"), xml, 8}}));
        QByteArray read;
        EXPECT_EQ(CodeOf([&] { read = ReadContainerDescription(path, QStringLiteral(".lmx")); }),
                  c.code);
        EXPECT_EQ(read, c.code == 0 ? xml : QByteArray());
        EXPECT_EQ(CodeOf([&] { CheckContainer(path, QStringLiteral(".lmx")); }), c.code);
        const QString unpacked = Path(QStringLiteral("unpacked"));
        QDir(unpacked).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(unpacked));
        EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx"), unpacked); }),
                  c.code);
        EXPECT_EQ(QFileInfo::exists(unpacked + QStringLiteral("/main.xml")), c.code == 0);
        ASSERT_TRUE(WriteFile(m_work + QStringLiteral("/main.xml"), xml));
        EXPECT_EQ(CodeOf([&] { ReadDescriptionFile(m_work + QStringLiteral("/main.xml")); }),
                  c.code);
    }
    // A description that states less than it holds is read no further than it states.
    const QString path = Path(QStringLiteral("lying.lmx"));
    ASSERT_TRUE(TestSupport::WriteMisstatedTestZip(
        path, {{QStringLiteral("main.xml"), "<a>" + QByteArray(1 << 22, ' ') + "</a>", 8}},
        QStringLiteral("main.xml"), 900));
    EXPECT_EQ(CodeOf([&] { ReadContainerDescription(path, QStringLiteral(".lmx")); }),
              FileException::kDamagedDocument);
}

TEST_F(LimitedContainerTest, EntriesAreUnpackedOnlyWithRoomForThemBeforeAndWhileUnpacking)
{
    const QByteArray values = QByteArray(300000, '\0');
    const QString path =
        ForeignDocument(QStringLiteral("doc.lmx"), {{QStringLiteral("data/Z_1.tmp"), values, 8},
                                                    {QStringLiteral("data/Z_2.tmp"), values, 8}});
    const std::int64_t needed = 2 * values.size() + int(strlen("<SpectrometerExperiment/>"));
    const QStringList before = Tree(m_work);

    // One byte short of both entries and the reserve: refused before anything is written.
    LimitRoom([&] { return needed + 100 - 1; });
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }), ENOSPC);
    EXPECT_EQ(Tree(m_work), before);
    EXPECT_EQ(m_questions, 1);

    // The disk fills while the first entry is written: refused at the next piece, and the
    // piece that found no room is not on the disk.
    int asked = 0;
    LimitRoom([&] { return ++asked <= 3 ? needed + 100 : 50; });
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }), ENOSPC);
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("/data/Z_1.tmp")));
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("/data/Z_2.tmp")));

    // Exactly enough.
    ASSERT_TRUE(EmptyFolder(m_work));
    LimitRoom([&] { return needed + 100; });
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }), 0);
    EXPECT_EQ(ReadFile(m_work + QStringLiteral("/data/Z_2.tmp")), values);
    EXPECT_GT(m_questions, 3) << "asked again while unpacking";
}

TEST_F(LimitedContainerTest, AnEntryInflatingPastItsStatedSizeIsDamagedAndLeavesNothing)
{
    const QString path = Path(QStringLiteral("bomb.lmx"));
    ASSERT_TRUE(TestSupport::WriteMisstatedTestZip(
        path,
        {{QStringLiteral("main.xml"), "<SpectrometerExperiment/>", 8},
         {QStringLiteral("data/Z_1.tmp"), QByteArray(8 << 20, '\0'), 8}},
        QStringLiteral("data/Z_1.tmp"), 4096));
    // Room for what the entries state, far from what the bomb holds.
    LimitRoom([] { return 10000; });
    EXPECT_EQ(CodeOf([&] { ExtractContainer(path, QStringLiteral(".lmx")); }),
              FileException::kDamagedDocument);
    EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("/data/Z_1.tmp")));
}

} // namespace
} // namespace DocumentTests
