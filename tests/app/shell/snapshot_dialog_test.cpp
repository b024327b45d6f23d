// The journal dialog in a started program, driven through its QML: the empty journal, moving
// between snapshots, deleting with the confirmation, and save, print, copy and export of the
// snapshot shown.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/dialogs/desktop_services.h"
#include "app/shell/dialogs/snapshot_dialog.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "app/shell/journal/journal_html.h"
#include "app/shell/journal/snapshot_journal.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QQuickItem>
#include <QStandardPaths>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace ShellTest;
using namespace TestSupport;

namespace {

// Accepts every print dialog with the printer writing a PDF file.
class PdfPrintDialogs : public IPrintDialogService {
public:
    // Construction registers this object as the print dialog service and destruction sets the
    // service back to null. A test therefore has to keep the object alive for as long as the
    // journal may print, which is why the tests declare it before RunJournal.
    explicit PdfPrintDialogs(const QString& file) : m_file(file) { SetPrintDialogService(this); }
    ~PdfPrintDialogs() override { SetPrintDialogService(nullptr); }
    // Stands in for showing the dialog. It points the printer at the PDF file and returns true as
    // if the user had accepted, so the caller goes on to print. Whether the file can be written is
    // not checked here, and a bad path shows up after acceptance.
    bool Exec(QPrinter& printer, QWidget*) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_file);
        ++calls;
        return true;
    }
    int calls = 0;

private:
    QString m_file;
};

// Picture i is filled with entry i % 3, so a colour identifies the snapshot. With two snapshots
// the newest is entry 1, the green one.
const QRgb kColours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200)};

// Runs a started program with an empty journal for each test. Tests fill the journal with
// AddSnapshots, open it with RunJournal, record what they see inside the steps, and compare the
// records once the dialog has closed.
class SnapshotDialogTest : public ShellFixture {
protected:
    SnapshotDialogTest()
    {
        // The answer is set before Start so that a connection warning raised during the start
        // already finds it.
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        EXPECT_EQ(core.Start(), 0);
        ZSnapshotManager::Instance()->Clear();
    }
    ~SnapshotDialogTest() override
    {
        // The snapshot manager is a singleton that outlives the fixture, so it is emptied here as
        // well as in the constructor. Otherwise one test's snapshots would shift the indexes the
        // next one relies on.
        ZSnapshotManager::Instance()->Clear();
        core.Shutdown();
        // The closed dialogs' scenes release their pictures through deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SpectrometerMainTools& Tools() { return *core.GetMainWindow()->MainTools(); }

    // Takes the given number of plain 64 x 48 pictures and records their file names in files,
    // oldest first. The journal must be empty beforehand, because the loop reads the new snapshot
    // back at index i. A count of 0 adds nothing and just refreshes the badge.
    void AddSnapshots(int count)
    {
        for (int i = 0; i < count; ++i) {
            QPixmap picture(64, 48);
            picture.fill(QColor(kColours[i % 3]));
            ASSERT_TRUE(ZSnapshotManager::Instance()->TakeSnapshot(
                picture, QString(), QDateTime::currentDateTime(), QString()));
            files.append(ZSnapshotManager::Instance()->SnapshotAt(i)->FileName());
        }
        // The pictures went straight to the manager instead of through the toolbar, so the toolbar
        // is told to recount.
        Tools().SlotUpdateSnapshotCount();
    }

    // Reads the names from the manager rather than from the dialog, so comparing the result with
    // files shows what really happened to the journal and in which order.
    QStringList JournalFiles() const
    {
        QStringList names;
        for (int i = 0; i < ZSnapshotManager::Instance()->Count(); ++i)
            names.append(ZSnapshotManager::Instance()->SnapshotAt(i)->FileName());
        return names;
    }

    // An item that cannot be found counts as disabled. A true result therefore also shows that the
    // item exists, while a false one does not.
    static bool Enabled(ZAppDialog* dialog, const char* name)
    {
        QQuickItem* item = FindItem(dialog, QString::fromLatin1(name));
        return item && item->isEnabled();
    }

    // Returns -2 when the list itself is missing, which no test waits for. The ready checks can
    // thus poll this while the dialog is still loading, until the index reaches the newest
    // snapshot, count - 1.
    static int CurrentIndex(ZAppDialog* dialog)
    {
        QQuickItem* list = FindItem(dialog, QStringLiteral("snapshotList"));
        return list ? list->property("currentIndex").toInt() : -2;
    }

    // Opens the journal and runs the steps on it; the last step must close it.
    void RunJournal(std::function<void(ZAppDialog*)> steps,
                    std::function<bool(ZAppDialog*)> ready = {})
    {
        // The driver has to exist before the click, because the steps run while the click is being
        // handled. The tests read the recorded values as soon as this method returns, so the click
        // must not return before the steps have closed the dialog.
        std::unique_ptr<QObject> driver(WhenDialogOpen(std::move(steps), std::move(ready)));
        Tools().JournalButton()->click();
        // Gives up ownership without deleting the driver. The unique_ptr would destroy it only if
        // the click left by an exception.
        driver.release();
    }

    SpectrometerAppCore core;
    ScriptedFileChoosers choosers;
    // The names of the snapshots in the order taken. Since the newest comes last, files.mid(0, n -
    // 1) is what must remain after the newest of n has been deleted.
    QStringList files;
};

// The buttons that need a snapshot to act on. The close button is left out because it has to work
// in an empty journal too.
const char* const kBarButtons[] = {"previousButton", "nextButton",   "saveButton",  "printButton",
                                   "copyButton",     "deleteButton", "exportButton"};

TEST_F(SnapshotDialogTest, AnEmptyJournalSaysSoWithEveryButtonDisabled)
{
    // A failed ASSERT inside the steps leaves the lambda, not the test. This flag is set after the
    // checks, so testing it afterwards shows that the steps ran that far.
    bool checked = false;
    RunJournal(
        [&](ZAppDialog* dialog) {
            QQuickItem* empty = FindItem(dialog, QStringLiteral("emptyJournalText"));
            ASSERT_NE(empty, nullptr);
            EXPECT_EQ(empty->property("text").toString(),
                      StringText(STR_SNAPSHOT_DIALOG_EMPTY_JOURNAL_MESSAGE));
            for (const char* name : kBarButtons)
                EXPECT_FALSE(Enabled(dialog, name)) << name;
            QQuickItem* frame = FindItem(dialog, QStringLiteral("zAppDialog"));
            EXPECT_EQ(frame->property("title").toString(), StringText(STR_SNAPSHOT_DIALOG_TITLE));
            checked = true;
            ClickItem(dialog, FindItem(dialog, QStringLiteral("closeButton")));
        },
        [](ZAppDialog* dialog) {
            QQuickItem* empty = FindItem(dialog, QStringLiteral("emptyJournalText"));
            // Being visible is not enough: the steps also wait until the text has reached its
            // place in the layout.
            return empty && empty->isVisible() && empty->y() == 5;
        });
    EXPECT_TRUE(checked);
    EXPECT_EQ(ShownDialog(), nullptr);
}

TEST_F(SnapshotDialogTest, ArrowsFollowTheSnapshotShown)
{
    AddSnapshots(3);
    QList<int> indexes;
    QList<QPair<bool, bool>> arrows;
    RunJournal(
        [&](ZAppDialog* dialog) {
            indexes.append(CurrentIndex(dialog));
            arrows.append({Enabled(dialog, "previousButton"), Enabled(dialog, "nextButton")});
            ClickItem(dialog, FindItem(dialog, QStringLiteral("previousButton")));
            indexes.append(CurrentIndex(dialog));
            arrows.append({Enabled(dialog, "previousButton"), Enabled(dialog, "nextButton")});
            ClickItem(dialog, FindItem(dialog, QStringLiteral("previousButton")));
            indexes.append(CurrentIndex(dialog));
            arrows.append({Enabled(dialog, "previousButton"), Enabled(dialog, "nextButton")});
            PressEscape(dialog);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 2; });
    // The newest snapshot is shown first.
    EXPECT_EQ(indexes, QList<int>({2, 1, 0}));
    // Three snapshots give indexes 2, 1 and 0. At 2 there is nothing newer, so next is off; at 1
    // both arrows work; at 0 there is nothing older, so previous is off.
    EXPECT_EQ(arrows, (QList<QPair<bool, bool>>{{true, false}, {true, true}, {false, true}}));
}

TEST_F(SnapshotDialogTest, ASingleSnapshotHasNoArrows)
{
    // Index 0 is here both the oldest and the newest, so both arrows are off, while deleting must
    // still be possible.
    AddSnapshots(1);
    bool checked = false;
    RunJournal(
        [&](ZAppDialog* dialog) {
            EXPECT_FALSE(Enabled(dialog, "previousButton"));
            EXPECT_FALSE(Enabled(dialog, "nextButton"));
            EXPECT_TRUE(Enabled(dialog, "deleteButton"));
            checked = true;
            PressEscape(dialog);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 0; });
    EXPECT_TRUE(checked);
}

// Deleting asks first, removes exactly the snapshot shown, and marks the experiment modified so
// that closing it asks to save the deletion.
TEST_F(SnapshotDialogTest, DeletingTheLastSnapshotRemovesExactlyIt)
{
    AddSnapshots(3);
    // Cleared after the snapshots are added, so that the modified mark checked at the end can come
    // only from what is done in the journal.
    core.GetController()->SetExperimentModified(false);
    ASSERT_EQ(Tools().SnapshotCount(), 3);
    QStringList afterCancel;
    QStringList afterDelete;
    int badge = -1;
    RunJournal(
        [&](ZAppDialog* dialog) {
            // One prompt item serves both rounds: it is shown and hidden again, not created anew,
            // so the pointer stays usable through cancel and confirm.
            QQuickItem* prompt = FindItem(dialog, QStringLiteral("confirmDeletePrompt"));
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->property("confirmText").toString(),
                      StringText(STR_SNAPSHOT_DIALOG_DELETE_TOOLTIP));
            EXPECT_EQ(prompt->property("cancelText").toString(), StringText(STR_CANCEL));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("deleteButton")));
            EXPECT_TRUE(prompt->isVisible());
            ClickItem(dialog, FindItem(dialog, QStringLiteral("cancelEntry")));
            EXPECT_FALSE(prompt->isVisible());
            afterCancel = JournalFiles();
            ClickItem(dialog, FindItem(dialog, QStringLiteral("deleteButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("confirmEntry")));
            EXPECT_FALSE(prompt->isVisible());
            afterDelete = JournalFiles();
            // Read while the journal is still open, so the badge has to follow the deletion itself
            // and not the closing of the dialog.
            badge = Tools().SnapshotCount();
            PressEscape(dialog);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 2; });
    EXPECT_EQ(afterCancel, files);
    // The journal opened on index 2, so the first two names must remain, in their old order.
    EXPECT_EQ(afterDelete, files.mid(0, 2));
    EXPECT_EQ(badge, 2);
    EXPECT_EQ(Tools().SnapshotCountLabel()->text(), QStringLiteral("2"));
    EXPECT_TRUE(core.GetController()->IsExperimentModified());
}

// From the keyboard: Tab reaches the delete button, marking each button it passes; Space asks,
// Escape takes the question back, giving the focus back to the button, and leaves the journal
// open; Return confirms; Escape closes.
TEST_F(SnapshotDialogTest, TheKeyboardDeletesASnapshotAndClosesTheJournal)
{
    AddSnapshots(2);
    QStringList passed;
    QStringList unmarked;
    bool openAfterEscape = false;
    QStringList afterDelete;
    RunJournal(
        [&](ZAppDialog* dialog) {
            // The limit of 20 presses makes an unreachable button end in a failed check instead of
            // an endless loop. The names are collected so that the failure message shows the way
            // the focus took.
            for (int press = 0; press < 20 && FocusedItemName(dialog) != "deleteButton"; ++press) {
                PressKey(dialog, Qt::Key_Tab);
                const QString name = FocusedItemName(dialog);
                passed << name;
                // Only items whose name ends in Button are held to the focus mark; anything else
                // Tab stops at is recorded in passed but not judged.
                if (name.endsWith(QLatin1String("Button")) && !ShowsFocusMark(dialog, name))
                    unmarked << name;
            }
            QQuickItem* prompt = FindItem(dialog, QStringLiteral("confirmDeletePrompt"));
            PressKey(dialog, Qt::Key_Space);
            EXPECT_TRUE(prompt->isVisible());
            // With the question open, Escape belongs to the prompt. The same key closes the
            // journal at the end of the steps, when no question is open.
            PressKey(dialog, Qt::Key_Escape);
            EXPECT_FALSE(prompt->isVisible());
            openAfterEscape = IsDialogOpen(dialog);
            EXPECT_EQ(JournalFiles(), files);
            // More than a nicety: the next Space goes to whatever has the focus, so it asks again
            // only if the focus is back on the delete button.
            EXPECT_EQ(FocusedItemName(dialog), QStringLiteral("deleteButton"));
            PressKey(dialog, Qt::Key_Space);
            EXPECT_TRUE(prompt->isVisible());
            PressKey(dialog, Qt::Key_Return);
            EXPECT_FALSE(prompt->isVisible());
            afterDelete = JournalFiles();
            PressKey(dialog, Qt::Key_Escape);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 1; });
    EXPECT_TRUE(passed.contains(QStringLiteral("deleteButton"))) << passed.join(' ').toStdString();
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(' ').toStdString();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(afterDelete, files.mid(0, 1));
    EXPECT_EQ(ShownDialog(), nullptr);
}

// The journal opens with the keyboard focus, marked, on its close button, full or empty, and
// Return closes it without touching a snapshot.
TEST_F(SnapshotDialogTest, TheJournalOpensMarkedOnCloseAndReturnClosesIt)
{
    for (int count : {2, 0}) {
        SCOPED_TRACE(count);
        // Both rounds share one fixture. The manager and the recorded names are emptied together,
        // because AddSnapshots counts from index 0 and appends to files.
        ZSnapshotManager::Instance()->Clear();
        files.clear();
        AddSnapshots(count);
        QString focused;
        bool marked = false;
        bool closed = false;
        int result = -1000;
        RunJournal(
            [&](ZAppDialog* dialog) {
                focused = FocusedItemName(dialog);
                marked = ShowsFocusMark(dialog, QStringLiteral("closeButton"));
                // The watch has to be in place before Return is pressed, so that it sees the
                // closing and the dialog's result.
                const ClosingWatch watch(dialog);
                PressKey(dialog, Qt::Key_Return);
                closed = watch.HasClosed();
                result = watch.Result();
                // Should Return fail to close the journal, Escape does, so RunJournal can come
                // back and the failure is reported instead of the test hanging.
                if (!closed)
                    PressKey(dialog, Qt::Key_Escape);
            },
            [count](ZAppDialog* dialog) {
                // The full journal is ready when its newest snapshot is current, index 1 for two.
                // The empty one has no such index to wait for, so its message is awaited instead.
                return count > 0 ? CurrentIndex(dialog) == count - 1
                                 : FindItem(dialog, QStringLiteral("emptyJournalText")) &&
                                       FindItem(dialog, QStringLiteral("emptyJournalText"))
                                           ->isVisible();
            });
        EXPECT_EQ(focused, QStringLiteral("closeButton"));
        EXPECT_TRUE(marked);
        EXPECT_TRUE(closed);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(ShownDialog(), nullptr);
        EXPECT_EQ(JournalFiles(), files);
    }
}

TEST_F(SnapshotDialogTest, DeletingTheOnlySnapshotEmptiesTheJournalAndTheBadge)
{
    AddSnapshots(1);
    bool emptyShown = false;
    RunJournal(
        [&](ZAppDialog* dialog) {
            ClickItem(dialog, FindItem(dialog, QStringLiteral("deleteButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("confirmEntry")));
            emptyShown = FindItem(dialog, QStringLiteral("emptyJournalText"))->isVisible();
            for (const char* name : kBarButtons)
                EXPECT_FALSE(Enabled(dialog, name)) << name;
            PressEscape(dialog);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 0; });
    EXPECT_TRUE(emptyShown);
    EXPECT_EQ(ZSnapshotManager::Instance()->Count(), 0);
    // At zero the badge is hidden instead of showing 0. isHidden asks about the label's own state,
    // so the answer does not depend on whether the window around it is visible.
    EXPECT_TRUE(Tools().SnapshotCountLabel()->isHidden());
}

TEST_F(SnapshotDialogTest, SaveCopyPrintAndExportTheSnapshotShown)
{
    AddSnapshots(2);
    ZSettings().setValue(QStringLiteral("ImageDocuments"), folder.FilePath(QStringLiteral("gone")));
    // The answers are used in the order queued, so the save has to be clicked before the export:
    // the first path is for the picture and the second for the page.
    choosers.Queue(folder.FilePath(QStringLiteral("saved.png")));
    choosers.Queue(folder.FilePath(QStringLiteral("journal.html")));
    PdfPrintDialogs printing(folder.FilePath(QStringLiteral("printed.pdf")));
    // Emptied first, so that an image found on the clipboard later must come from this test's
    // copy.
    QGuiApplication::clipboard()->clear();
    RunJournal(
        [&](ZAppDialog* dialog) {
            ClickItem(dialog, FindItem(dialog, QStringLiteral("saveButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("copyButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("printButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("exportButton")));
            // The window went on while the page was written, and the commands gave the main
            // window the focus as they do: the user comes back to the journal to close it.
            dialog->requestActivate();
            ASSERT_TRUE(WaitUntil([dialog] { return dialog->isActive(); }));
            PressEscape(dialog);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 1; });

    // An ASSERT and not an EXPECT, because the entries are indexed below.
    ASSERT_EQ(choosers.calls.size(), 2);
    // The remembered folder has gone: the chooser starts in the pictures folder, or the home
    // folder of an account without one.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    EXPECT_EQ(choosers.calls[0].folder,
              QDir(pictures).exists() ? pictures : QDir::homePath() + QDir::separator());
    EXPECT_EQ(choosers.calls[0].filter, QStringLiteral("PNG File (*.png)"));
    EXPECT_EQ(choosers.calls[0].title, StringText(STR_SNAPSHOT_SAVE_TO_FILE_DIALOG_TITLE));
    // A successful save replaces the remembered folder by the one the picture went into.
    EXPECT_EQ(ZSettings().value(QStringLiteral("ImageDocuments")).toString(), folder.Path());
    const QImage saved(folder.FilePath(QStringLiteral("saved.png")));
    EXPECT_EQ(saved.size(), QSize(64, 48));
    // The second of two snapshots is the one shown, so the saved file carries colour 1; the copied
    // image is checked against the same colour.
    EXPECT_EQ(saved.pixel(10, 10), kColours[1]);

    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(64, 48));
    EXPECT_EQ(copied.pixel(5, 5), kColours[1]);

    EXPECT_EQ(printing.calls, 1);
    QFile pdf(folder.FilePath(QStringLiteral("printed.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

    QFile html(folder.FilePath(QStringLiteral("journal.html")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    // Export differs from the other commands: it writes the whole journal, so both pictures appear
    // in the page and in the folder beside it, not just the one shown.
    EXPECT_EQ(html.readAll().count("<img src=\"journal_files/picture-"), 2);
    EXPECT_EQ(QDir(folder.FilePath(QStringLiteral("journal_files"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("picture-1.png"), QStringLiteral("picture-2.png")}));
}

// A picture that could not be written and a print that could not start are both said, in the
// system's words where the system refused; the chooser does not remember the folder that failed.
TEST_F(SnapshotDialogTest, ASaveOrPrintThatFailsSaysSo)
{
    AddSnapshots(1);
    // A plain file used as if it were a folder makes the system refuse plain/inside.png with
    // ENOTDIR, whatever rights the account running the test has.
    ASSERT_TRUE(folder.Write(QStringLiteral("plain"), "a file, not a folder"));
    const QString remembered = folder.FilePath(QStringLiteral("pictures"));
    ASSERT_TRUE(QDir().mkpath(remembered));
    ZSettings().setValue(QStringLiteral("ImageDocuments"), remembered);
    // The first path fails in the file system, so its message can be foretold exactly. The second
    // fails because no image format matches its ending, so its message is only required not to be
    // empty.
    const struct {
        const char* file;
        QString error; // empty: the image writer's own text
    } saves[] = {
        {"plain/inside.png", QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {"picture.unknown-format", QString()},
    };
    for (const auto& save : saves)
        choosers.Queue(folder.FilePath(QString::fromLatin1(save.file)));
    // One answer for each expected error prompt: two failed saves, then the failed print.
    prompts.Queue(1);
    prompts.Queue(1);
    prompts.Queue(1);
    // The printer writes into a folder that is not there, so the job cannot start.
    PdfPrintDialogs printing(folder.FilePath(QStringLiteral("missing/printed.pdf")));
    RunJournal(
        [&](ZAppDialog* dialog) {
            ClickItem(dialog, FindItem(dialog, QStringLiteral("saveButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("saveButton")));
            ClickItem(dialog, FindItem(dialog, QStringLiteral("printButton")));
            PressEscape(dialog);
        },
        [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 0; });

    ASSERT_EQ(prompts.shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prompts.shown[i].title, StringText(STR_ERROR_DIALOG_TITLE));
        EXPECT_FALSE(prompts.shown[i].message.isEmpty());
    }
    EXPECT_EQ(prompts.shown[0].message, saves[0].error);
    EXPECT_EQ(prompts.shown[2].message, StringText(STR_SNAPSHOT_PRINT_FAILED_MESSAGE));
    for (const auto& save : saves)
        EXPECT_FALSE(QFileInfo::exists(folder.FilePath(QString::fromLatin1(save.file))))
            << save.file;
    // The print dialog was accepted once, so the third error comes from starting the job and not
    // from a dialog that was refused.
    EXPECT_EQ(printing.calls, 1);
    EXPECT_EQ(ZSettings().value(QStringLiteral("ImageDocuments")).toString(), remembered);
}

// The save chooser starts in a folder that is there: the remembered one, else the pictures
// folder, else, for an account without one, the home folder, never a folder that is not there
// (whose name the chooser would offer as the file's).
TEST_F(SnapshotDialogTest, TheSaveChooserStartsInAFolderThatIsThere)
{
    const QByteArray previousHome = qgetenv("HOME");
    const QString home = folder.FilePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // Qt derives the standard folders from HOME on Unix, so a home inside the test's folder gives
    // an account without a pictures folder. The check below makes sure the change took effect
    // before anything is created there.
    qputenv("HOME", home.toLocal8Bit());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_TRUE(pictures.startsWith(home)) << pictures.toStdString();
    ZSettings().setValue(QStringLiteral("ImageDocuments"), folder.FilePath(QStringLiteral("gone")));
    SpectrometerSnapshotDialogData data;
    // The order matters: the home folder is expected while the pictures folder is missing, and the
    // pictures folder once the second round has created it.
    const QStringList expected = {home + QDir::separator(), pictures};
    for (const QString& start : expected) {
        if (start == pictures) {
            ASSERT_TRUE(QDir().mkpath(pictures));
        }
        // No answer is queued and no snapshot has been added, since only the folder the chooser
        // was asked to start in is of interest.
        data.SaveSnapshot(0);
        ASSERT_FALSE(choosers.calls.isEmpty());
        EXPECT_EQ(choosers.calls.last().folder, start);
        EXPECT_TRUE(QDir(choosers.calls.last().folder).exists());
    }
    qputenv("HOME", previousHome);
}

// A picture a document brought that the journal cannot show (its file states more pixels than
// one picture may have, or there is no picture in it) is named in words where it would be, in
// the dialog and in the exported page, instead of an empty frame.
TEST_F(SnapshotDialogTest, APictureThatCannotBeShownIsNamedInWords)
{
    const QString images = GetExperimentStagingPath() + QStringLiteral("/images/");
    QImage readable(64, 48, QImage::Format_RGB32);
    readable.fill(kColours[2]);
    ASSERT_TRUE(readable.save(images + QStringLiteral("readable.png")));
    // A narrow strip too long for any window: a few bytes of file.
    QImage strip(20000, 1, QImage::Format_RGB32);
    strip.fill(Qt::gray);
    ASSERT_TRUE(strip.save(images + QStringLiteral("strip.png")));
    QFile text(images + QStringLiteral("text.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here");
    text.close();
    // The last file is deliberately never written. It must get the same words as a file without a
    // picture in it.
    const struct {
        const char* file;
        int note; // 0: the picture is shown
    } cases[] = {
        {"readable.png", 0},
        {"strip.png", STR_SNAPSHOT_PICTURE_TOO_LARGE_MESSAGE},
        {"text.png", STR_SNAPSHOT_PICTURE_UNREADABLE_MESSAGE},
        {"missing.png", STR_SNAPSHOT_PICTURE_UNREADABLE_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString expected = c.note == 0 ? QString() : StringText(c.note);
        // Leaves the loaded snapshot alone in the journal, so it is index 0 in the dialog and
        // picture-1 in the exported page.
        ZSnapshotManager::Instance()->Clear();
        QDomDocument document;
        ASSERT_TRUE(document.setContent(
            QStringLiteral("<SnapshotManager NextSnapshotIndex=\"1\"><Snapshot SnapshotTitle=\"\">"
                           "<SnapshotImage FileName=\"images/%1\"/></Snapshot></SnapshotManager>")
                .arg(QString::fromLatin1(c.file))));
        ZSnapshotManager::Instance()->Load(document.documentElement());
        Tools().SlotUpdateSnapshotCount();

        QString shownNote;
        bool imageShown = false;
        RunJournal(
            [&](ZAppDialog* dialog) {
                QQuickItem* note = FindItem(dialog, QStringLiteral("snapshotNote"));
                QQuickItem* image = FindItem(dialog, QStringLiteral("snapshotImage"));
                ASSERT_NE(note, nullptr);
                ASSERT_NE(image, nullptr);
                // A hidden note is recorded as an empty string, which is also the expected text of
                // the readable picture, so one comparison covers both outcomes.
                shownNote = note->isVisible() ? note->property("text").toString() : QString();
                imageShown = image->isVisible() && !image->property("source").toUrl().isEmpty();
                PressEscape(dialog);
            },
            [](ZAppDialog* dialog) { return CurrentIndex(dialog) == 0; });
        EXPECT_EQ(shownNote, expected);
        EXPECT_EQ(imageShown, c.note == 0);

        const QString page = folder.FilePath(QStringLiteral("journal.html"));
        QString error;
        // Each round writes to the same path, so the page must be replaced entirely for the count
        // below to be right.
        ASSERT_TRUE(SnapshotJournal::WriteHtml(page, false, error));
        QFile html(page);
        ASSERT_TRUE(html.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(html.readAll());
        EXPECT_EQ(written.count(QStringLiteral("<img src=\"journal_files/picture-1.png\">")),
                  c.note == 0 ? 1 : 0);
        if (c.note != 0) {
            // The page holds the message as HTML text, so the expected words are escaped before
            // the search.
            EXPECT_TRUE(written.contains(expected.toHtmlEscaped()));
        }
    }
}

// The picture fills the page's width or height, whichever it reaches first, and keeps its shape.
TEST(SnapshotPrintTest, PictureKeepsItsAspectRatioOnThePage)
{
    // The page is twice as wide as the picture and six times as high, so the width limits the
    // scale to 2. The result is 400 x 100 at the top left: row 98 is still red, while row 102 and
    // the bottom corner stay white.
    QPixmap picture(200, 50);
    picture.fill(Qt::red);
    QImage page(400, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the page's pixels are read.
        QPainter painter(&page);
        SpectrometerSnapshotDialogData::PaintPicture(painter, QRect(0, 0, 400, 300), picture);
    }
    EXPECT_EQ(page.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(398, 98), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(200, 102), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(398, 298), qRgb(255, 255, 255));
}

// A computer without a printer prints to a PDF file: Qt's dialog lists its file writer last,
// the range is the page shown, and the picture goes into the named file. The dialog is shown
// without its own event loop and accepted as its Print button would.
TEST(SnapshotPrintTest, TheDialogOffersAPdfFileAndThePictureIsPrintedIntoIt)
{
    TestSupport::TempFolder folder;
    SpectrometerSnapshotDialogData data;
    QPrinter& printer = *data.Printer();
    const std::unique_ptr<QPrintDialog> dialog = NewPrintDialog(printer, nullptr);
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
    EXPECT_EQ(dialog->printRange(), QAbstractPrintDialog::CurrentPage);

    dialog->show();
    // These are widgets inside Qt's own dialog, found by their object names. The ASSERTs stop the
    // test if the dialog in use is built differently.
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(printers, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_GE(printers->count(), 1);
    // Qt's own translation is looked up, so the comparison holds in whatever language the dialog
    // is shown.
    const QString pdfWriter =
        QCoreApplication::translate("QPrintDialog", "Print to File (PDF)");
    EXPECT_EQ(printers->itemText(printers->count() - 1), pdfWriter);
    printers->setCurrentIndex(printers->count() - 1);
    const QString path = folder.FilePath(QStringLiteral("snapshot.pdf"));
    file->setText(path);
    // Accepting carries the chosen entry and file name over to the printer, which is why the
    // format and the name are checked on the printer and not on the dialog.
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), path);

    QPixmap picture(64, 48);
    picture.fill(Qt::red);
    // Uses the very printer the dialog has just set up, so the picture has to arrive in the file
    // named there.
    EXPECT_TRUE(SpectrometerSnapshotDialogData::PrintPicture(printer, picture));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    // The signature alone would pass for a file cut off after its first bytes; the size asks for a
    // document with content.
    EXPECT_GT(pdf.size(), 1000);
}

} // namespace
