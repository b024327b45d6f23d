// Saving under a name the user types in the program's own chooser: a name typed without its
// extension is asked about when a file of that name with the extension is there, as one typed
// with it is; the journal's page gets its extension too; and a Save As that failed leaves the
// window titled with the experiment that is open.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "app/shell/toolbars/main_tools.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "widgets/snapshot_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace ShellTest;

namespace {

class SaveAsChoosers : public ShellFixture {
protected:
    SaveAsChoosers()
    {
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        EXPECT_EQ(core.Start(), 0);
        EXPECT_TRUE(QDir().mkpath(Folder()));
        ZSettings().setValue(QStringLiteral("SaveToFolder"), Folder());
    }
    ~SaveAsChoosers() override
    {
        ZSnapshotManager::Instance()->Clear();
        core.Shutdown();
    }

    QString Folder() const { return folder.FilePath(QStringLiteral("docs")); }
    // A file of the chooser's folder, as the temporary folder names it, and its whole path.
    static QString Docs(const QString& name) { return QStringLiteral("docs/") + name; }
    QString In(const QString& name) const { return folder.FilePath(Docs(name)); }

    // What the user did in the chooser the command opened: the name typed and accepted, and
    // the answer to a question whether to replace a file, if one was asked.
    struct Chosen {
        bool shown = false;
        QString question;
    };
    // Runs the command while a user types the name into its chooser and accepts it, answering
    // a question with `replace`; a chooser still open after the answer is cancelled.
    Chosen Type(const std::function<void()>& command, const QString& name, bool replace)
    {
        Chosen chosen;
        QTimer::singleShot(0, [&] {
            QPointer<QFileDialog> chooser =
                qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            chosen.shown = true;
            TypeAndEnter(chooser, name, replace, chosen);
            // Whatever happened, the chooser does not stay open.
            if (chooser && chooser->isVisible())
                chooser->reject();
        });
        command();
        return chosen;
    }
    // Types the name into the name field, which has the keyboard as the user types, and takes
    // it with Return; a question asked is answered while the chooser waits for it.
    static void TypeAndEnter(QFileDialog* chooser, const QString& name, bool replace,
                             Chosen& chosen)
    {
        auto* edit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return chooser->isActiveWindow(); }));
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        edit->clear();
        for (const QChar c : name) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &key);
        }
        ASSERT_EQ(edit->text(), name);
        QTimer::singleShot(0, [&chosen, replace] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            chosen.question = box->text();
            // A note that has only its OK (a file not found) is closed with it.
            QAbstractButton* answer = box->button(replace ? QMessageBox::Yes : QMessageBox::No);
            (answer ? answer : box->buttons().value(0))->click();
        });
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
    }

    SpectrometerAppCore core;
};

// The same question for a name typed with or without the extension; No keeps the file, Yes
// replaces it, and a new name is written without a question.
TEST_F(SaveAsChoosers, ANameTypedWithoutItsExtensionIsAskedAboutBeforeAFileIsReplaced)
{
    const QString other = Docs(QStringLiteral("other.lmx"));
    const struct {
        const char* typed;
        bool replace;
        bool asked;
        const char* written;
    } cases[] = {
        {"other", false, true, nullptr},
        {"other.lmx", false, true, nullptr},
        {"other", true, true, "other.lmx"},
        {"fresh", false, false, "fresh.lmx"},
        {"fresh.LMX", false, false, "fresh.LMX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(folder.Write(other, "an earlier experiment"));
        const Chosen chosen = Type([this] { core.GetMainWindow()->SlotSaveAsExperiment(); },
                                   QString::fromLatin1(c.typed), c.replace);
        ASSERT_TRUE(chosen.shown);
        EXPECT_EQ(!chosen.question.isEmpty(), c.asked) << chosen.question.toStdString();
        EXPECT_TRUE(chosen.question.isEmpty() || chosen.question.contains(QStringLiteral("other.lmx")))
            << chosen.question.toStdString();
        const bool replaced = folder.Read(other) != "an earlier experiment";
        EXPECT_EQ(replaced, c.written && QString::fromLatin1(c.written) == "other.lmx");
        if (c.written) {
            const QString written = In(QString::fromLatin1(c.written));
            EXPECT_TRUE(QFileInfo::exists(written));
            EXPECT_EQ(core.GetDocumentManager()->CurrentFilePath(), written);
        }
        EXPECT_FALSE(QFileInfo::exists(In(QStringLiteral("other.lmx.lmx"))));
    }
}

// The journal's page: "journal" typed is journal.html, a name with another extension of a web
// page is kept as typed, any other extension gets ".html" after it; asked about when it is there.
TEST_F(SaveAsChoosers, TheJournalsPageGetsItsExtensionAndIsAskedAboutToo)
{
    QPixmap picture(40, 30);
    picture.fill(Qt::white);
    ASSERT_TRUE(ZSnapshotManager::Instance()->TakeSnapshot(picture, QString(),
                                                           QDateTime::currentDateTime(), QString()));
    const QString page = Docs(QStringLiteral("journal.html"));
    const auto exportJournal = [this] { core.GetMainWindow()->MainTools()->SlotExportSnapshots(); };

    const struct {
        const char* typed;
        const char* written;
    } names[] = {
        {"journal", "journal.html"},
        {"journal2.htm", "journal2.htm"},
        {"journal3.HTM", "journal3.HTM"},
        {"journal4.HTML", "journal4.HTML"},
        {"notes.txt", "notes.txt.html"},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.typed);
        const Chosen chosen = Type(exportJournal, QString::fromLatin1(name.typed), false);
        ASSERT_TRUE(chosen.shown);
        EXPECT_TRUE(chosen.question.isEmpty());
        EXPECT_TRUE(folder.Read(Docs(QString::fromLatin1(name.written))).contains("<html>"));
        if (qstrcmp(name.typed, name.written) != 0) {
            EXPECT_FALSE(QFileInfo::exists(In(QString::fromLatin1(name.typed))));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(In(QStringLiteral("journal2.htm.html"))));

    ASSERT_TRUE(folder.Write(page, "an earlier page"));
    const Chosen chosen = Type(exportJournal, QStringLiteral("journal"), false);
    EXPECT_TRUE(chosen.question.contains(QStringLiteral("journal.html")))
        << chosen.question.toStdString();
    EXPECT_EQ(folder.Read(page), QByteArray("an earlier page"));
}

// Opening: a name typed without its extension opens the file that has it, as the list shows
// it; a file whose name is the one typed is opened as typed.
TEST_F(SaveAsChoosers, AnOpenTakesANameTypedWithoutItsExtension)
{
    ASSERT_TRUE(folder.Write(Docs(QStringLiteral("saved.lmx")), "an experiment"));
    ASSERT_TRUE(folder.Write(Docs(QStringLiteral("plain")), "a file without an extension"));
    ASSERT_TRUE(folder.Write(Docs(QStringLiteral("plain.lmx")), "another experiment"));
    const struct {
        const char* typed;
        const char* opened;
    } cases[] = {
        {"saved", "saved.lmx"},
        {"saved.lmx", "saved.lmx"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QString opened;
        const Chosen chosen = Type(
            [&] {
                opened = FileChoosers().GetOpenFileName(nullptr, QStringLiteral("Open"), Folder(),
                                                        QStringLiteral("Lumetra Files (*.lmx)"));
            },
            QString::fromLatin1(c.typed), false);
        ASSERT_TRUE(chosen.shown);
        EXPECT_TRUE(chosen.question.isEmpty()) << chosen.question.toStdString();
        EXPECT_EQ(QFileInfo(opened).absoluteFilePath(),
                  QFileInfo(In(QString::fromLatin1(c.opened))).absoluteFilePath());
    }
}

// A Save As that could not write its file leaves the title with the file that is open.
TEST_F(SaveAsChoosers, AFailedSaveAsLeavesTheTitleOfTheExperimentOpen)
{
    ScriptedFileChoosers choosers;
    MainWindow* window = core.GetMainWindow();
    const QString untitled = window->windowFilePath();
    const struct {
        const char* saved; // the experiment's file before, if any
    } cases[] = {{nullptr}, {"kept"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "never saved");
        QString title = untitled;
        if (c.saved) {
            choosers.Queue(In(QString::fromLatin1(c.saved)));
            ASSERT_TRUE(window->SlotSaveAsExperiment());
            title = In(QString::fromLatin1(c.saved) + QStringLiteral(".lmx"));
            ASSERT_EQ(window->windowFilePath(), title);
        }
        choosers.Queue(folder.FilePath(QStringLiteral("missing/folder/elsewhere")));
        prompts.Queue(1);
        // Also while the error is shown.
        QString titleWhileShown;
        prompts.whileShown = [&](const PromptRequest&) { titleWhileShown = window->windowFilePath(); };
        EXPECT_FALSE(window->SlotSaveAsExperiment());
        prompts.whileShown = nullptr;
        EXPECT_EQ(titleWhileShown, title);
        EXPECT_EQ(window->windowFilePath(), title);
        ASSERT_FALSE(prompts.shown.isEmpty());
        EXPECT_EQ(prompts.shown.last().title, StringText(STR_ERROR_DIALOG_TITLE));
    }
}

} // namespace
