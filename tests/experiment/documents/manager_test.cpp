// The document manager in both modes: new, save, open, the resets, failures and the clean-up
// at exit.
#include "tests/experiment/documents/document_fixture.h"

#include "experiment/documents/app_document_model.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/settings.h"
#include "platform/leftovers.h"

#include "tests/support/ended_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/zip/test_zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace DocumentTests {
namespace {

using Calls = std::vector<std::string>;

// The calls a full reset logs, in the order the tests demand. They are compared as whole lists, so
// a step added, dropped or moved in the reset fails each test that joins this list to its own
// calls.
const Calls kReset = {"begin reset",  "namespaces", "experiment control", "repository",
                      "calculations", "hardware",   "end reset"};

// Strings the parts together in the order given, so an expected log can be written as the calls
// before the reset, kReset itself and the calls after it.
Calls Joined(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The tests' managers, documents and workspaces all write into the one m_script, whose calls list
// is the record of what happened and in what order. Tests clear it just before the step they
// judge, because calls from earlier steps would otherwise stand in the comparison.
class ManagerTest : public DocumentTest {
protected:
    // The folder name a run takes when nobody else holds it: process id 4321 gives Lumetra_4321.
    // Tests work it out from the id to foretell where the manager will work.
    QString OwnName() const
    {
        return QStringLiteral("Lumetra_") + QString::number(QCoreApplication::applicationPid());
    }
    QString Own() const { return Root() + QLatin1Char('/') + OwnName(); }
    // Reads through a new ZSettings each time, so a test asks for the value as it is now and keeps
    // no settings object open across a manager's work.
    static QVariant Setting(const char* key) { return ZSettings().value(QString::fromUtf8(key)); }
    // Runs the start and then drops the calls it logged, so a test sees just what follows. A test
    // about the start's own calls has to build its manager itself. The caller owns the manager,
    // and destroying it is how the tests play the program's exit.
    std::unique_ptr<TestManager> Started(bool storeMode)
    {
        auto manager = std::make_unique<TestManager>(storeMode, &m_script);
        manager->Initialize();
        m_script.calls.clear();
        return manager;
    }
    // An experiment with a value file and an image, named in its description.
    void FillExperiment()
    {
        // NoisyValues is called again with the same 30000 and 9 wherever the bytes are checked
        // later, so these arguments have to change together. An ASSERT that fails here leaves only
        // this helper, and the calling test goes on.
        ASSERT_TRUE(WriteFile(GetExperimentStagingPath() + QStringLiteral("/data/Z_1.tmp"),
                              NoisyValues(30000, 9)));
        // The length 17 is given because the picture is binary: 8 bytes of PNG signature, 8 of "
        // picture" and the literal's closing zero byte. Comparisons elsewhere use the same literal
        // and length.
        ASSERT_TRUE(WriteFile(GetExperimentStagingPath() + QStringLiteral("/images/shot.png"),
                              QByteArray("\x89PNG\r\n\x1a\n picture", 17)));
        // Writing the files is not enough for a save: these are the names the description gives,
        // relative to the working folder. A name listed here without its file makes the save fail,
        // which a later test uses.
        m_script.fileNames =
            QStringList{QStringLiteral("data/Z_1.tmp"), QStringLiteral("images/shot.png")};
    }
    // A started manager with the workspace registered and its experiment saved to path.
    std::unique_ptr<TestManager> SavedExperiment(TestWorkspace& workspace, const QString& path)
    {
        // The workspace comes from the caller, who declares it ahead of the manager. Locals go in
        // reverse order, so the workspace is still there while the manager is being destroyed.
        UseWorkspace(workspace);
        auto manager = Started(false);
        FillExperiment();
        // An EXPECT, since the ASSERT macros need a function that returns void and this one
        // returns the manager.
        EXPECT_TRUE(manager->SaveDocument(path));
        m_script.calls.clear();
        return manager;
    }
    // A working folder with nothing recorded still has its three subfolders. Tree marks folders
    // with a closing slash, so a plain file called data would not match.
    const QStringList kEmptyExperiment{QStringLiteral("data/"), QStringLiteral("images/"),
                                       QStringLiteral("videos/")};
};

// Turns the outcome of a call into a number: the code of the FileException it threw, or 0 if it
// threw none. What f returns is dropped, so 0 does not say that the call succeeded.
template <typename F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (const FileException& error) {
        return error.Code();
    }
    return 0;
}

TEST_F(ManagerTest, TheFirstStartMakesTheRunsWorkingFolderAndANewDocumentEmptiesIt)
{
    TestWorkspace workspace(&m_script);
    UseWorkspace(workspace);
    // Built here rather than with Started, which would clear the call that the start logs and that
    // is checked below.
    TestManager manager(false, &m_script);
    manager.Initialize();
    EXPECT_TRUE(manager.IsStarted());
    EXPECT_EQ(Tree(Root()),
              QStringList({OwnName() + QStringLiteral("/"), OwnName() + QStringLiteral("/data/"),
                           OwnName() + QStringLiteral("/images/"),
                           OwnName() + QStringLiteral("/videos/")}));
    EXPECT_EQ(GetExperimentStagingPath(), Own());
    EXPECT_EQ(Setting("CurrentDocument").toString(), OwnName());
    EXPECT_EQ(m_script.calls, Calls{"prepare new experiment"}) << "nothing to reset at start";

    FillExperiment();
    // Puts a description beside the recorded files, so the comparison with kEmptyExperiment below
    // also shows that a new document does away with main.xml.
    ASSERT_TRUE(WriteFile(Own() + QStringLiteral("/main.xml"), "x"));
    m_script.calls.clear();
    manager.NewDocument();
    EXPECT_EQ(m_script.calls, Joined({kReset, {"prepare new experiment"}}));
    EXPECT_EQ(Tree(Own()), kEmptyExperiment);
    // Outside store mode the list holds the one working document and no entry for creating. A new
    // document replaces it under the same name instead of adding a row.
    EXPECT_EQ(manager.Model()->rowCount(), 1);
    EXPECT_EQ(manager.CurrentDocument()->Name(), OwnName());
}

// A run that was killed leaves its working folder and any document it was unpacking; the next
// start removes them once their run has ended, and nothing else: not the folder of a running
// copy, nor one another run claims, nor a stored document of that name, nor a link.
TEST_F(ManagerTest, AStartRemovesTheFoldersOfEndedRunsAndNothingElse)
{
    // Gives the id of a process that has already ended, so that a folder named after it looks like
    // one left by a finished run. The check is an EXPECT because the lambda returns a value.
    const auto ended = [] {
        const qint64 pid = TestSupport::EndedProcessId();
        EXPECT_GT(pid, 0);
        return QString::number(pid);
    };
    const auto in = [this](const QString& name) { return Root() + QLatin1Char('/') + name; };
    const QString leftWorking = QStringLiteral("Lumetra_") + ended();
    const QString leftOpening = QStringLiteral(".opening_") + ended();
    const QString claimed = QStringLiteral("Lumetra_") + ended();
    const QString linked = QStringLiteral("Lumetra_") + ended();
    // Each name is spared for a different reason: on Unix systems process 1 is running, "Untitled
    // 1" does not have the form of a working folder, and the id in the last one has ended but its
    // folder is claimed.
    const QStringList kept = {QStringLiteral("Lumetra_1"), QStringLiteral("Untitled 1"), claimed};
    // Called before each of the two starts, because the first start removes some of what it lays
    // out. By the second call the link is already in place, so the result of making it is not
    // asserted.
    const auto plant = [&] {
        ASSERT_TRUE(WriteFile(in(leftWorking + QStringLiteral("/data/Z_1.tmp")), "values"));
        ASSERT_TRUE(WriteFile(in(leftOpening + QStringLiteral("/main.xml")), "unpacked"));
        for (const QString& folder : kept)
            ASSERT_TRUE(WriteFile(in(folder + QStringLiteral("/main.xml")), "kept"));
        ASSERT_TRUE(WriteFile(Path(QStringLiteral("outside/kept.txt")), "outside"));
        QFile::link(Path(QStringLiteral("outside")), in(linked));
    };
    const auto expectKept = [&] {
        for (const QString& folder : kept)
            EXPECT_EQ(ReadFile(in(folder + QStringLiteral("/main.xml"))), QByteArray("kept"))
                << folder.toStdString();
        // Both the link and the file behind it are looked at: a removal that followed the link
        // would leave the link standing and empty the folder it points to.
        EXPECT_TRUE(QFileInfo(in(linked)).isSymLink());
        EXPECT_EQ(ReadFile(Path(QStringLiteral("outside/kept.txt"))), QByteArray("outside"));
    };
    plant();
    // Another run holds its folder, though its process id means nothing here.
    Platform::FolderClaim otherRun;
    // The claim object lives to the end of the test, so the folder counts as held during both
    // starts. Its process id has ended, so the claim is the only thing that keeps it.
    ASSERT_EQ(otherRun.Take(in(claimed)), Platform::FolderClaim::Taken);
    // A run before this one that had its process id (every run of a sandbox may get the
    // same) left a working folder of this run's name.
    ASSERT_TRUE(WriteFile(Own() + QStringLiteral("/data/Z_9.tmp"), "stale"));
    {
        // The block destroys this manager before the store-mode one is made, so the second start
        // meets a root that no manager of this test is using.
        auto manager = Started(false);
        EXPECT_FALSE(QFileInfo::exists(in(leftWorking)));
        EXPECT_FALSE(QFileInfo::exists(in(leftOpening)));
        // Z_9.tmp is gone as well: a folder with this run's own name that nobody claims is taken
        // over and emptied, not opened as an experiment.
        EXPECT_EQ(Tree(Own()), kEmptyExperiment);
        expectKept();
        // This run's own folder is claimed for as long as the run has it.
        Platform::FolderClaim probe;
        EXPECT_EQ(probe.Take(Own()), Platform::FolderClaim::HeldByAnother);
    }

    // In store mode every folder of the root is a stored document, whatever its name; a
    // document that was being unpacked is not.
    plant();
    {
        auto manager = Started(true);
        EXPECT_EQ(ReadFile(in(leftWorking + QStringLiteral("/data/Z_1.tmp"))), QByteArray("values"));
        EXPECT_FALSE(QFileInfo::exists(in(leftOpening)));
        expectKept();
    }
}

// A copy of the program in another sandbox may run under this run's process id and hold the
// working folder of that name: this run works in a folder of its own, and leaves the other's
// experiment as it was, at its start, while it runs and at its end.
TEST_F(ManagerTest, ACopyWithThisRunsProcessIdKeepsItsWorkingFolder)
{
    ASSERT_TRUE(WriteFile(Own() + QStringLiteral("/main.xml"), "the other copy's"));
    Platform::FolderClaim otherCopy;
    // The claim is what tells this case from a stale folder. Without it the start would take the
    // folder over and empty it, as the test above shows.
    ASSERT_EQ(otherCopy.Take(Own()), Platform::FolderClaim::Taken);
    // With the plain name held, the run moves on to a numbered one: Lumetra_4321 becomes
    // Lumetra_4321_2. The staging path and the document's name both follow.
    const QString second = Own() + QStringLiteral("_2");
    {
        auto manager = Started(false);
        EXPECT_EQ(GetExperimentStagingPath(), second);
        EXPECT_EQ(manager->CurrentDocument()->Name(), OwnName() + QStringLiteral("_2"));
        FillExperiment();
        manager->NewDocument();
        EXPECT_EQ(Tree(second), kEmptyExperiment);
        EXPECT_EQ(ReadFile(Own() + QStringLiteral("/main.xml")), QByteArray("the other copy's"));
    }
    // At its end the run removes the folder it really worked in, not the one its process id alone
    // would name.
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(ReadFile(Own() + QStringLiteral("/main.xml")), QByteArray("the other copy's"));
}

TEST_F(ManagerTest, SavedExperimentsComeBackByteForByte)
{
    TestWorkspace workspace(&m_script);
    UseWorkspace(workspace);
    auto manager = Started(false);
    manager->NewDocument();
    FillExperiment();
    const QString path = Path(QStringLiteral("saved/Spectra.lmx"));
    QDir().mkpath(Path(QStringLiteral("saved")));
    m_script.calls.clear();
    ASSERT_TRUE(manager->SaveDocument(path));
    EXPECT_EQ(m_script.calls, (Calls{"begin progress saving", "end progress"}));
    // The save leaves main.xml in the working folder as well as in the file. This copy is what the
    // unpacked description is compared with after the experiment has been emptied and opened
    // again.
    const QByteArray mainXml = ReadFile(Own() + QStringLiteral("/main.xml"));

    manager->NewDocument();
    // An ASSERT, because the checks after the open prove something only if the folder was empty
    // before it: files found there later must have come from the saved document.
    ASSERT_EQ(Tree(Own()), kEmptyExperiment);
    m_script.calls.clear();
    ASSERT_TRUE(manager->OpenDocument(path));
    // The file is unpacked before the experiment is reset for it.
    EXPECT_EQ(m_script.calls, Joined({{"begin progress opening"},
                                      kReset,
                                      {"suspend detection", "end progress", "resume detection"}}));
    // Tree names entries relative to the folder it is given, so the inner list gets the working
    // folder's name in front: data/ becomes Lumetra_4321/data/. Comparing the whole root shows
    // that the folder used for unpacking is gone too.
    EXPECT_EQ(Tree(Root()), (QStringList{OwnName() + QStringLiteral("/")} +
                             [&] {
                                 QStringList own;
                                 for (const QString& entry : Tree(Own()))
                                     own << OwnName() + QStringLiteral("/") + entry;
                                 return own;
                             }()))
        << "nothing is left beside the working folder";
    EXPECT_EQ(Tree(Own()),
              (QStringList{QStringLiteral("data/"), QStringLiteral("data/Z_1.tmp"),
                           QStringLiteral("images/"), QStringLiteral("images/shot.png"),
                           QStringLiteral("main.xml"), QStringLiteral("videos/")}));
    EXPECT_EQ(ReadFile(Own() + QStringLiteral("/data/Z_1.tmp")), NoisyValues(30000, 9));
    EXPECT_EQ(ReadFile(Own() + QStringLiteral("/images/shot.png")),
              QByteArray("\x89PNG\r\n\x1a\n picture", 17));
    EXPECT_EQ(ReadFile(Own() + QStringLiteral("/main.xml")), mainXml);
    EXPECT_EQ(m_script.loads, 1);
    EXPECT_FALSE(manager->IsOpening());
    EXPECT_FALSE(Setting("isOpeningDocument").toBool());

    // The same through a URL.
    manager->NewDocument();
    ASSERT_TRUE(manager->OpenDocument(QUrl::fromLocalFile(path)));
    EXPECT_EQ(ReadFile(Own() + QStringLiteral("/data/Z_1.tmp")), NoisyValues(30000, 9));
    // A URL that is not a local file is turned down with false, whereas a local file that fails
    // its check throws.
    EXPECT_FALSE(manager->OpenDocument(QUrl(QStringLiteral("https://example.org/a.lmx"))));
}

TEST_F(ManagerTest, AFileThatFailsItsCheckLeavesTheExperimentAsItWas)
{
    auto manager = Started(false);
    FillExperiment();
    const QStringList experiment = Tree(Own());
    // The extension is right and only the content is wrong, so this file gets past the check of
    // the name and fails on what it holds.
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("text.lmx")), QByteArray(2000, 't')));
    // A readable archive with a description, refused for the name of its second entry, which would
    // lead out of the folder it is unpacked into.
    ASSERT_TRUE(TestSupport::WriteTestZip(
        Path(QStringLiteral("hostile.lmx")),
        {{QStringLiteral("main.xml"), "<x/>", 8}, {QStringLiteral("../../escape.tmp"), "x", 8}}));

    struct Case {
        const char* file;
        int code;
    };
    // No Spectra.zip is written in this test, yet the code is the one for a wrong extension and
    // not one for a missing file: the name is judged before the file is needed.
    for (const Case& c : {Case{"saved/Spectra.zip", FileException::kWrongExtension},
                          Case{"text.lmx", FileException::kNotADocument},
                          Case{"hostile.lmx", FileException::kUnsafeName}}) {
        SCOPED_TRACE(c.file);
        TestSupport::LogCapture log;
        m_script.calls.clear();
        EXPECT_EQ(CodeOf([&] { manager->OpenDocument(Path(QString::fromUtf8(c.file))); }), c.code);
        EXPECT_TRUE(log.Has(QStringLiteral("Open experiment file exception! System Error code = ") +
                            QString::number(c.code)));
        EXPECT_EQ(m_script.calls, Calls{}) << "no reset, no new experiment";
        EXPECT_EQ(Tree(Own()), experiment);
        EXPECT_FALSE(manager->IsOpening());
        EXPECT_FALSE(Setting("isOpeningDocument").toBool());
        // The URL form throws too; it does not turn the failure into the false it gives for a
        // remote address.
        EXPECT_THROW(manager->OpenDocument(QUrl::fromLocalFile(Path(QString::fromUtf8(c.file)))),
                     FileException);
        EXPECT_EQ(Tree(Own()), experiment);
    }
}

TEST_F(ManagerTest, DamageFoundWhileUnpackingLeavesTheExperimentAsItWas)
{
    TestWorkspace workspace(&m_script);
    UseWorkspace(workspace);
    auto manager = Started(false);
    const QString path = Path(QStringLiteral("damaged.lmx"));
    // The damage shows only while entries are being unpacked, so unlike the files in the test
    // above this one gets as far as the progress display.
    ASSERT_TRUE(TestSupport::WriteDamagedTestZip(path));
    FillExperiment();
    const QStringList experiment = Tree(Own());
    const QStringList root = Tree(Root());

    TestSupport::LogCapture log;
    m_script.calls.clear();
    EXPECT_EQ(CodeOf([&] { manager->OpenDocument(path); }), FileException::kDamagedDocument);
    EXPECT_TRUE(log.Has(QStringLiteral("Open experiment file exception! System Error code = %1")
                            .arg(FileException::kDamagedDocument)));
    // The progress is begun and ended although an exception passes through, and no reset stands
    // between the two. The reset waits until unpacking has succeeded, which is why the experiment
    // can survive.
    EXPECT_EQ(m_script.calls, (Calls{"begin progress opening", "end progress"}))
        << "no reset, no new experiment";
    EXPECT_EQ(Tree(Own()), experiment);
    EXPECT_EQ(ReadFile(Own() + QStringLiteral("/data/Z_1.tmp")), NoisyValues(30000, 9));
    EXPECT_EQ(Tree(Root()), root) << "nothing unpacked is left behind";
    EXPECT_EQ(GetExperimentStagingPath(), Own());
    EXPECT_FALSE(manager->IsOpening());
    EXPECT_FALSE(Setting("isOpeningDocument").toBool());
    // The description of a document that could not be fully unpacked is never loaded.
    EXPECT_EQ(m_script.loads, 0);

    // The same through a URL.
    m_script.calls.clear();
    EXPECT_EQ(CodeOf([&] { manager->OpenDocument(QUrl::fromLocalFile(path)); }),
              FileException::kDamagedDocument);
    EXPECT_EQ(m_script.calls, (Calls{"begin progress opening", "end progress"}));
    EXPECT_EQ(Tree(Own()), experiment);
    EXPECT_EQ(Tree(Root()), root);
}

TEST_F(ManagerTest, AnOpenCancelledWhileUnpackingIsLoggedAndLeavesTheExperimentAsItWas)
{
    TestWorkspace workspace(&m_script);
    const QString path = Path(QStringLiteral("doc.lmx"));
    auto manager = SavedExperiment(workspace, path);
    // This file is not in the saved document, so it would be missing if a cancelled open had put
    // the document's content in place of the experiment.
    ASSERT_TRUE(WriteFile(Own() + QStringLiteral("/data/Z_2.tmp"), "recorded after the save"));
    const QStringList experiment = Tree(Own());
    const QStringList root = Tree(Root());

    // Steps 3 to 5 unpack the three entries.
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        TestSupport::LogCapture log;
        m_script.calls.clear();
        // The count starts again for each round, so cancelAtStep means a step of this open. Left
        // alone, the steps of earlier rounds would be added to it.
        workspace.steps = 0;
        workspace.cancelAtStep = step;
        // A cancel comes out as its own exception type, so callers can tell it from a document
        // that could not be read.
        EXPECT_THROW(manager->OpenDocument(path), ProgressCancelException);
        EXPECT_TRUE(log.Has(QStringLiteral("Open experiment cancelled!")));
        // The list is the same for all six steps: none of them comes after the reset, so a cancel
        // at any of them finds the experiment whole.
        EXPECT_EQ(m_script.calls, (Calls{"begin progress opening", "end progress"}));
        EXPECT_EQ(Tree(Own()), experiment);
        EXPECT_EQ(Tree(Root()), root);
        EXPECT_FALSE(manager->IsOpening());
        EXPECT_FALSE(Setting("isOpeningDocument").toBool());
    }
}

TEST_F(ManagerTest, AFailedSaveEndsTheProgressAndKeepsThePreviousFile)
{
    TestWorkspace workspace(&m_script);
    const QString path = Path(QStringLiteral("doc.lmx"));
    auto manager = SavedExperiment(workspace, path);
    const QByteArray previous = ReadFile(path);
    const QStringList experiment = Tree(Own());

    // One failure comes from the files to be packed, the other from making the description. Both
    // have to reach the caller as a FileException carrying the system's error code.
    const struct {
        const char* what;
        QString missingFile;
        bool outOfMemory;
        int code;
    } cases[] = {
        {"a file the description names is missing", QStringLiteral("data/gone.tmp"), false, ENOENT},
        {"writing the description runs out of memory", QString(), true, ENOMEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is put back at the end of the round. If the missing name stayed in it, the
        // second case would not be a failure of memory alone, and the closing save could not
        // succeed.
        const QStringList names = m_script.fileNames;
        if (!c.missingFile.isEmpty())
            m_script.fileNames.append(c.missingFile);
        m_script.saveRunsOutOfMemory = c.outOfMemory;
        m_script.calls.clear();
        EXPECT_EQ(CodeOf([&] { manager->SaveDocument(path); }), c.code);
        EXPECT_EQ(m_script.calls, (Calls{"begin progress saving", "end progress"}));
        // A save that wrote straight into doc.lmx would fail here, since the failure would leave
        // it cut short. The earlier file has to stay until the new one is complete.
        EXPECT_EQ(ReadFile(path), previous);
        EXPECT_EQ(Tree(Own()), experiment);
        m_script.fileNames = names;
        m_script.saveRunsOutOfMemory = false;
    }
    EXPECT_TRUE(manager->SaveDocument(path)) << "the next save goes ahead";
}

TEST_F(ManagerTest, AnOpenThatRunsOutOfMemoryEndsInAFileErrorAndANewExperiment)
{
    TestWorkspace workspace(&m_script);
    const QString path = Path(QStringLiteral("doc.lmx"));
    auto manager = SavedExperiment(workspace, path);
    const QByteArray saved = ReadFile(path);

    TestSupport::LogCapture log;
    // Loading comes after the unpacking and the reset, so the former experiment can no longer be
    // kept. That is why this failure ends in a new experiment, while one during unpacking leaves
    // things as they were.
    m_script.loadRunsOutOfMemory = true;
    EXPECT_EQ(CodeOf([&] { manager->OpenDocument(path); }), ENOMEM);
    // Cleared at once, so that the last open of this test can load.
    m_script.loadRunsOutOfMemory = false;
    // Two entries are expected: one that gives the cause in words, and the general one for a
    // failed open with ENOMEM as its code.
    EXPECT_TRUE(log.Has(QStringLiteral("Not enough memory to open or save the experiment "
                                       "document")));
    EXPECT_TRUE(log.Has(
        QStringLiteral("Open experiment file exception! System Error code = %1").arg(ENOMEM)));
    ASSERT_FALSE(m_script.calls.empty());
    EXPECT_EQ(m_script.calls.back(), "prepare new experiment");
    // Searched for and not compared by position: the test asks that the progress is ended, and
    // fixes only the last call.
    EXPECT_NE(std::find(m_script.calls.begin(), m_script.calls.end(), "end progress"),
              m_script.calls.end());
    EXPECT_EQ(Tree(Own()), kEmptyExperiment) << "nothing half-read is kept";
    EXPECT_FALSE(manager->IsOpening());
    EXPECT_FALSE(Setting("isOpeningDocument").toBool());
    EXPECT_EQ(ReadFile(path), saved) << "the document itself is untouched";
    EXPECT_TRUE(manager->OpenDocument(path)) << "and opens once there is memory";
}

TEST_F(ManagerTest, WithoutACurrentDocumentNothingIsSavedOrOpened)
{
    // Initialize is left out on purpose, so there is no current document. The calls below answer
    // false instead of throwing, and the path is not written to.
    TestManager manager(false, &m_script);
    const QString path = Path(QStringLiteral("doc.lmx"));
    EXPECT_FALSE(manager.SaveDocument(path));
    EXPECT_FALSE(manager.SaveDocument());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(manager.OpenDocument(path));
    EXPECT_FALSE(Setting("isOpeningDocument").toBool());
}

TEST_F(ManagerTest, AtExitOnlyItsOwnWorkingFolderGoes)
{
    // Another run's folder keeps the root; a working-folder path that names something else is
    // never emptied.
    ASSERT_TRUE(WriteFile(Root() + QStringLiteral("/Lumetra_1/main.xml"), "another run"));
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("project/source.cpp")), "code"));
    {
        auto manager = Started(false);
        FillExperiment();
        // Points the staging path at a folder of source code just before the manager goes. The
        // clean-up must go by the folder the run claimed: its own is removed and this one stays
        // untouched.
        SetExperimentStagingPath(QDir(Path(QStringLiteral("project"))));
    }
    EXPECT_FALSE(QFileInfo::exists(Own()));
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("/Lumetra_1/main.xml")), QByteArray("another run"));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("project/source.cpp"))), QByteArray("code"));

    // With the other run's folder taken away by hand, this run's folder is the last thing in the
    // root, which the next block needs.
    ASSERT_TRUE(QFile::remove(Root() + QStringLiteral("/Lumetra_1/main.xml")));
    ASSERT_TRUE(QDir(Root()).rmdir(QStringLiteral("Lumetra_1")));
    {
        auto manager = Started(false);
        FillExperiment();
    }
    EXPECT_FALSE(QFileInfo::exists(Root())) << "the root goes when nothing else is left";
    // The clean-up goes no higher than the root itself.
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("data"))));

    // A manager that never started removes nothing.
    ASSERT_TRUE(WriteFile(Own() + QStringLiteral("/main.xml"), "x"));
    {
        // The folder has the very name this manager would use, but without Initialize it never
        // took the folder, so it has nothing to clear away.
        TestManager idle(false, &m_script);
    }
    EXPECT_TRUE(QFileInfo::exists(Own() + QStringLiteral("/main.xml")));
}

TEST_F(ManagerTest, StoredDocumentsAreNumberedAndCopiesOfOneFileNamedApart)
{
    ZDocumentNaming naming;
    // The extension is dropped and a number added, so Untitled.lmx gives "Untitled 1", then
    // "Untitled 2". The naming is set before the manager starts because the start already names a
    // document.
    naming.untitledName = QStringLiteral("Untitled.lmx");
    naming.createEntryLabel = QStringLiteral("Create Document");
    SetDocumentNaming(naming);
    TestWorkspace workspace(&m_script);
    UseWorkspace(workspace);
    auto manager = Started(true);
    EXPECT_EQ(manager->CurrentDocument()->Name(), QStringLiteral("Untitled 1"));
    EXPECT_EQ(manager->Model()->DocumentAt(0)->Name(), QStringLiteral("Create Document"));
    // A stored document has its folder and description from the moment it is made, without a save.
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/Untitled 1/main.xml")));
    manager->NewDocument();
    EXPECT_EQ(manager->CurrentDocument()->Name(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(m_script.calls, Joined({kReset, {"prepare new experiment"}}));

    FillExperiment();
    const QString path = Path(QStringLiteral("Spectra.lmx"));
    {
        // A file saved by single-document mode.
        DocumentScript script;
        // A script of its own keeps the calls made while packing out of m_script. The document
        // below bears the current document's name, whose folder FillExperiment has just filled.
        script.fileNames = m_script.fileNames;
        TestDocument document(QStringLiteral("Untitled 2"), &script);
        QDomDocument dom;
        document.SaveDocumentDom(dom);
        SaveToContainer(&document, dom, path);
    }
    ASSERT_TRUE(manager->OpenDocument(QUrl::fromLocalFile(path)));
    // The same file again: the first open stored it as "Spectra", after the file, so this one
    // finds the name taken and becomes "Spectra - Copy".
    ASSERT_TRUE(manager->OpenDocument(QUrl::fromLocalFile(path)));
    EXPECT_EQ(manager->CurrentDocument()->Name(), QStringLiteral("Spectra - Copy"));
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("/Spectra/data/Z_1.tmp")), NoisyValues(30000, 9));
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("/Spectra - Copy/data/Z_1.tmp")),
              NoisyValues(30000, 9));
    EXPECT_EQ(Setting("CurrentDocument").toString(), QStringLiteral("Spectra - Copy"));

    m_script.calls.clear();
    // In store mode the string is the name of a stored document, not the path of a file.
    EXPECT_TRUE(manager->OpenDocument(QStringLiteral("Spectra - Copy")));
    EXPECT_EQ(m_script.calls, Calls{}) << "the current document is open already";
    // A name that leads out of the store is refused, and the current document stays.
    EXPECT_FALSE(manager->OpenDocument(QStringLiteral("../elsewhere")));
    EXPECT_EQ(manager->CurrentDocument()->Name(), QStringLiteral("Spectra - Copy"));

    ASSERT_TRUE(manager->OpenDocument(QStringLiteral("Untitled 1")));
    EXPECT_EQ(GetExperimentStagingPath(), Root() + QStringLiteral("/Untitled 1"));
    // The list was cleared before the two calls above, so its first entry also shows that neither
    // of them logged anything.
    EXPECT_EQ(m_script.calls.front(), "begin reset");
}

TEST_F(ManagerTest, AStoreThatWasOpeningAtTheEndStartsANewDocument)
{
    ASSERT_TRUE(WriteFile(Root() + QStringLiteral("/Kept/main.xml"), "<x/>"));
    {
        // The block closes the settings before the manager starts and reads them. A name together
        // with a raised flag is what a run leaves if it ends in the middle of an open.
        ZSettings settings;
        settings.setValue(QStringLiteral("CurrentDocument"), QStringLiteral("Kept"));
        settings.setValue(QStringLiteral("isOpeningDocument"), true);
    }
    auto crashed = Started(true);
    // With the flag up, the start passes over Kept and makes a new document, so the one being
    // opened when the last run ended is not loaded again. It also lowers the flag.
    EXPECT_EQ(crashed->CurrentDocument()->Name(), QStringLiteral("Untitled 1"));
    EXPECT_FALSE(Setting("isOpeningDocument").toBool());
    crashed.reset();
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/Untitled 1"))) << "the store is kept";

    {
        ZSettings settings;
        // Only the name is written this time. The flag was lowered by the start above, so this
        // start goes back to Kept.
        settings.setValue(QStringLiteral("CurrentDocument"), QStringLiteral("Kept"));
    }
    m_script.loads = 0;
    auto clean = Started(true);
    EXPECT_EQ(clean->CurrentDocument()->Name(), QStringLiteral("Kept"));
    EXPECT_EQ(m_script.loads, 1);
    // The entry for creating, Kept, and the "Untitled 1" that the first start made.
    EXPECT_EQ(clean->Model()->rowCount(), 3);
}

} // namespace
} // namespace DocumentTests
