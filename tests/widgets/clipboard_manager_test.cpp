// The clipboard manager: which of Cut, Copy and Paste are enabled for the focused editor, where
// their triggers go, and what happens when actions or the target go away.
#include "widgets/clipboard_manager.h"
#include "widgets/line_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct ActionStates {
    bool cut;
    bool copy;
    bool paste;
    bool operator==(const ActionStates& other) const
    {
        return cut == other.cut && copy == other.copy && paste == other.paste;
    }
};

std::ostream& operator<<(std::ostream& out, const ActionStates& states)
{
    return out << "cut " << states.cut << ", copy " << states.copy << ", paste " << states.paste;
}

class ClipboardManagerTest : public ::testing::Test {
protected:
    ClipboardManagerTest()
    {
        for (QAction* action : {cut, copy, paste})
            action->setEnabled(false);
        QApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    }

    ~ClipboardManagerTest() override
    {
        ZClipboardManager::Destroy();
        delete cut;
        delete copy;
        delete paste;
        QApplication::clipboard()->clear();
    }

    ZClipboardManager* Manager() { return ZClipboardManager::Instance(); }
    void HandActions() { Manager()->SetActions(cut, copy, paste); }

    ActionStates States() const
    {
        return {cut->isEnabled(), copy->isEnabled(), paste->isEnabled()};
    }

    static void FocusIn(QWidget* widget)
    {
        QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(widget, &event);
    }

    static void FocusOut(QWidget* widget, Qt::FocusReason reason)
    {
        QFocusEvent event(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(widget, &event);
    }

    QAction* cut = new QAction(QStringLiteral("Cut"));
    QAction* copy = new QAction(QStringLiteral("Copy"));
    QAction* paste = new QAction(QStringLiteral("Paste"));
};

TEST_F(ClipboardManagerTest, ARegistrationBeforeTheActionsAreHandedOverIsIgnored)
{
    ZLineEdit edit;
    FocusIn(&edit);
    EXPECT_EQ(Manager()->Target(), nullptr);
    EXPECT_EQ(States(), (ActionStates{false, false, false}));

    HandActions();
    FocusIn(&edit);
    EXPECT_EQ(Manager()->Target(), &edit);
    EXPECT_EQ(States(), (ActionStates{false, false, true}));
}

TEST_F(ClipboardManagerTest, ALineEditsActionsFollowItsSelectionAndWhetherItMayBeChanged)
{
    struct Case {
        bool readOnly;
        ActionStates focused;
        ActionStates selected;
    };
    const Case cases[] = {
        {false, {false, false, true}, {true, true, true}},
        {true, {false, false, false}, {false, true, false}},
    };
    HandActions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly);
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        ZLineEdit edit;
        edit.setText(QStringLiteral("typed"));
        edit.setReadOnly(c.readOnly);
        FocusIn(&edit);
        EXPECT_EQ(States(), c.focused);
        edit.selectAll();
        EXPECT_EQ(States(), c.selected);
        EXPECT_EQ(Manager()->IsCutEnabled(), c.selected.cut);
        EXPECT_EQ(Manager()->IsCopyEnabled(), c.selected.copy);
        EXPECT_EQ(Manager()->IsPasteEnabled(), c.selected.paste);

        // The triggers reach the edit's own slots, and only those it registered.
        copy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("typed"));
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        edit.selectAll();
        paste->trigger();
        EXPECT_EQ(edit.text(), c.readOnly ? QStringLiteral("typed") : QStringLiteral("pasted"));

        // A popup taking the focus (the context menu) keeps the target; any other focus loss
        // clears it.
        FocusOut(&edit, Qt::PopupFocusReason);
        EXPECT_EQ(Manager()->Target(), &edit);
        FocusOut(&edit, Qt::MouseFocusReason);
        EXPECT_EQ(Manager()->Target(), nullptr);
        EXPECT_EQ(States(), (ActionStates{false, false, false}));
        copy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("pasted"));
    }
}

TEST_F(ClipboardManagerTest, TextCopiedElsewhereEnablesPasteForAWritableTarget)
{
    HandActions();
    QApplication::clipboard()->clear();
    ZLineEdit edit;
    FocusIn(&edit);
    EXPECT_FALSE(paste->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("copied in another program"));
    EXPECT_TRUE(paste->isEnabled());
    // Only the global clipboard counts.
    Manager()->SetPasteEnabled(false);
    Manager()->SlotClipboardChanged(QClipboard::Selection);
    EXPECT_FALSE(paste->isEnabled());
    Manager()->SlotClipboardChanged(QClipboard::Clipboard);
    EXPECT_TRUE(paste->isEnabled());
    QApplication::clipboard()->clear();
    EXPECT_FALSE(paste->isEnabled());
}

TEST_F(ClipboardManagerTest, ATargetWithItsOwnCutSignalDecidesCutApartFromCopy)
{
    HandActions();
    QTextEdit editor;
    editor.setPlainText(QStringLiteral("rich"));
    // The editor's undo-available signal serves as its cut-available signal here.
    Manager()->SetTarget(&editor, {QStringLiteral("text/plain")}, SIGNAL(copyAvailable(bool)),
                         SLOT(cut()), SLOT(copy()), SLOT(paste()), nullptr,
                         SIGNAL(undoAvailable(bool)));
    editor.selectAll();
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText(QStringLiteral("!"));
    EXPECT_TRUE(cut->isEnabled());
}

TEST_F(ClipboardManagerTest, ADeletedActionIsForgottenAndRegistrationsWaitForNewActions)
{
    HandActions();
    delete paste;
    paste = nullptr;
    ZLineEdit edit;
    FocusIn(&edit);
    EXPECT_EQ(Manager()->Target(), nullptr);
    EXPECT_FALSE(Manager()->IsPasteEnabled());
    QApplication::clipboard()->setText(QStringLiteral("still followed"));

    paste = new QAction(QStringLiteral("Paste"));
    HandActions();
    FocusIn(&edit);
    EXPECT_EQ(Manager()->Target(), &edit);
    EXPECT_TRUE(paste->isEnabled());
}

// An action goes first, then the target: the manager forgets the target all the same, so that
// later registrations never reach the deleted one.
TEST_F(ClipboardManagerTest, ATargetDeletedAfterAnActionIsForgottenToo)
{
    HandActions();
    auto edit = std::make_unique<ZLineEdit>();
    FocusIn(edit.get());
    ASSERT_EQ(Manager()->Target(), edit.get());
    delete copy;
    copy = nullptr;
    edit.reset();
    EXPECT_EQ(Manager()->Target(), nullptr);

    copy = new QAction(QStringLiteral("Copy"));
    HandActions();
    ZLineEdit next;
    next.setText(QStringLiteral("next"));
    FocusIn(&next);
    EXPECT_EQ(Manager()->Target(), &next);
    next.selectAll();
    EXPECT_TRUE(copy->isEnabled());
    Manager()->ClearTarget();
    EXPECT_EQ(Manager()->Target(), nullptr);
    EXPECT_EQ(States(), (ActionStates{false, false, false}));
}

TEST_F(ClipboardManagerTest, ADestroyedTargetIsClearedAndEveryActionDisabled)
{
    HandActions();
    auto edit = std::make_unique<ZLineEdit>();
    edit->setText(QStringLiteral("gone soon"));
    FocusIn(edit.get());
    edit->selectAll();
    EXPECT_EQ(States(), (ActionStates{true, true, true}));
    edit.reset();
    EXPECT_EQ(Manager()->Target(), nullptr);
    EXPECT_EQ(States(), (ActionStates{false, false, false}));
    paste->trigger();
}

TEST_F(ClipboardManagerTest, TheSignaturesAreCopiedNotBorrowedFromTheCaller)
{
    HandActions();
    ZLineEdit edit;
    edit.setText(QStringLiteral("kept"));
    auto signal = std::make_unique<std::string>(SIGNAL(copyAvailable(bool)));
    auto copySlot = std::make_unique<std::string>(SLOT(copy()));
    Manager()->SetTarget(&edit, {QStringLiteral("text/plain")}, signal->c_str(), nullptr,
                         copySlot->c_str(), nullptr);
    signal.reset();
    copySlot.reset();
    Manager()->ReconnectTarget();
    edit.selectAll();
    EXPECT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

} // namespace
