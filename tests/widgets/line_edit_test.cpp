// The tool panels' text field: special keys, Enter and Escape, undo and redo reported to the
// owner, inserted characters and its context menu through the workspace.
#include "tests/support/widgets/recording_view.h"
#include "widgets/line_edit.h"
#include "widgets/widget_workspace.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalMapper>

#include <gtest/gtest.h>

#include <vector>

namespace {

void Press(QWidget* widget, int key, const QString& text = QString(),
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &event);
}

void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        Press(widget, c.toUpper().unicode(), QString(c));
}

class FakeWorkspace : public IWidgetWorkspace {
public:
    FakeWorkspace() { SetWidgetWorkspace(this); }
    ~FakeWorkspace() override { SetWidgetWorkspace(nullptr); }

    void PrepareEditContextMenu(QWidget* edit, QMenu* menu, QSignalMapper* mapper) override
    {
        preparedFor = edit;
        preparedMenu = menu;
        preparedMapper = mapper;
    }
    void ShowBusyOverlay() override {}
    void HideBusyOverlay() override {}

    QWidget* preparedFor = nullptr;
    QMenu* preparedMenu = nullptr;
    QSignalMapper* preparedMapper = nullptr;
};

TEST(LineEdit, ASpecialKeyGoesToTheOwnerAndNeverReachesTheEdit)
{
    ZLineEdit edit;
    edit.AddSpecialKey(Qt::Key_A);
    edit.AddSpecialKey(Qt::Key_A);
    std::vector<Qt::Key> reported;
    QObject::connect(&edit, &ZLineEdit::specialKeyPressed,
                     [&](Qt::Key key) { reported.push_back(key); });
    Type(&edit, QStringLiteral("bab"));
    EXPECT_EQ(edit.text(), QStringLiteral("bb"));
    EXPECT_EQ(reported, std::vector<Qt::Key>{Qt::Key_A});
}

TEST(LineEdit, EscapeRestoresTheTextOfTheLastEnterBeforeItIsReported)
{
    ZLineEdit edit;
    int enters = 0;
    QStringList textAtEscape;
    QObject::connect(&edit, &ZLineEdit::EnterPressed, [&] { ++enters; });
    QObject::connect(&edit, &ZLineEdit::EscapePressed, [&] { textAtEscape.append(edit.text()); });
    Type(&edit, QStringLiteral("12"));
    Press(&edit, Qt::Key_Return);
    Type(&edit, QStringLiteral("345"));
    EXPECT_EQ(edit.text(), QStringLiteral("12345"));
    Press(&edit, Qt::Key_Escape);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(textAtEscape, QStringList{QStringLiteral("12")});
    EXPECT_EQ(edit.text(), QStringLiteral("12"));

    // Without restoring, Escape leaves the text as typed.
    edit.SetRestoreOnEscape(false);
    Type(&edit, QStringLiteral("6"));
    Press(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("126"));
}

TEST(LineEdit, UndoAndRedoAreReportedInsteadOfHandledWhenTheOwnerAsks)
{
    ZLineEdit edit;
    std::vector<bool> reported;
    QObject::connect(&edit, &ZLineEdit::invokedUndoRedo,
                     [&](bool undo) { reported.push_back(undo); });
    Type(&edit, QStringLiteral("ab"));
    edit.SetReportUndoRedo(true);
    Press(&edit, Qt::Key_Z, QString(), Qt::ControlModifier);
    Press(&edit, Qt::Key_Z, QString(), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));

    edit.SetReportUndoRedo(false);
    Press(&edit, Qt::Key_Z, QString(), Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(reported.size(), 2u);
}

TEST(LineEdit, TheCharacterMapperInsertsTheLow16BitsAtTheCursor)
{
    ZLineEdit edit;
    edit.setText(QStringLiteral("ab"));
    edit.setCursorPosition(1);
    auto* action = new QAction(edit.ContextMenu());
    edit.CharacterMapper()->setMapping(action, 0x103B1);
    QObject::connect(action, &QAction::triggered, edit.CharacterMapper(),
                     qOverload<>(&QSignalMapper::map));
    action->trigger();
    EXPECT_EQ(edit.text(), QString::fromUtf8("a\u03B1b"));
}

TEST(LineEdit, TheContextMenuIsPreparedByTheWorkspaceAndTheOwnerAndOpenedInTheScene)
{
    FakeWorkspace workspace;
    TestSupport::RecordingView view;
    ZLineEdit edit;
    QObject::connect(&edit, &ZLineEdit::AboutToShowContextMenu,
                     [](QMenu* menu) { menu->addAction(QStringLiteral("Insert degree sign")); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 6), QPoint(105, 106));
    QCoreApplication::sendEvent(&edit, &event);
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(workspace.preparedFor, &edit);
    EXPECT_EQ(workspace.preparedMenu, edit.ContextMenu());
    EXPECT_EQ(workspace.preparedMapper, edit.CharacterMapper());
    ASSERT_EQ(view.menus.size(), 1);
    EXPECT_EQ(view.menus[0].Texts(), QStringList{QStringLiteral("Insert degree sign")});
    EXPECT_EQ(view.menus[0].widget, &edit);
    EXPECT_EQ(view.menus[0].position, QPointF(5, 6));
}

TEST(LineEdit, WithoutAWorkspaceTheStandardMenuOpensAndTheOwnerIsNotAsked)
{
    ZLineEdit edit;
    bool asked = false;
    QObject::connect(&edit, &ZLineEdit::AboutToShowContextMenu, [&] { asked = true; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 6), QPoint(105, 106));
    QCoreApplication::sendEvent(&edit, &event);
    EXPECT_FALSE(asked);
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, edit.ContextMenu());
    EXPECT_FALSE(shown->actions().isEmpty());
    shown->close();
}

} // namespace
