// The in-scene text editor: keys that become heard while editing is enabled, typed text
// checked by the validator, cursor notices, selections and the end of editing on focus loss.
#include "graph/tools/text_item_widget.h"
#include "tests/support/qt_print.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QRegExpValidator>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// The fixture puts an editor holding "12" into a scene and sends it key and focus events directly,
// so no view, window or real focus is needed. Each connected signal appends a word to one shared
// list, which lets a test check which signals came, how often and in what order. Moving the cursor
// or changing the text can emit signals too, so tests clear the list just before the step they
// check.
class TextItem : public ::testing::Test {
protected:
    TextItem()
    {
        // The scene takes ownership of the item, so the fixture never deletes it. The text is set
        // before the connections are made, which keeps its notices out of the list.
        scene.addItem(item);
        item->setPlainText(QStringLiteral("12"));
        QObject::connect(item, &ZTextItemWidget::EnterPressed, [this] { heard << "enter"; });
        QObject::connect(item, &ZTextItemWidget::EscapePressed, [this] { heard << "escape"; });
        QObject::connect(item, &ZTextItemWidget::TabPressed, [this] { heard << "tab"; });
        QObject::connect(item, &ZTextItemWidget::DownArrowPressed, [this] { heard << "down"; });
        QObject::connect(item, &ZTextItemWidget::EditingFinished, [this] { heard << "finished"; });
        QObject::connect(item, &ZTextItemWidget::CursorPositionChanged,
                         [this] { heard << "cursor"; });
        // The bool is formatted as a number, so "copy 0" means that nothing is selected any more.
        QObject::connect(item, &ZTextItemWidget::copyAvailable,
                         [this](bool on) { heard << QStringLiteral("copy %1").arg(on); });
    }

    void Key(int key, const QString& text = QString())
    {
        // The editor inserts the event's text, not its key code, so a key that should type
        // something needs both.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        scene.sendEvent(item, &event);
    }

    QGraphicsScene scene;
    ZTextItemWidget* item = new ZTextItemWidget(nullptr, false);
    QStringList heard;
};

TEST_F(TextItem, WhileEditingEnterEscapeTabAndDownBecomeSignals)
{
    item->SetEditingEnabled(true);
    EXPECT_EQ(item->textInteractionFlags(), Qt::TextEditorInteraction);
    item->MoveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    const struct {
        int key;
        const char* signal;
    } keys[] = {{Qt::Key_Return, "enter"}, {Qt::Key_Enter, "enter"}, {Qt::Key_Escape, "escape"},
                {Qt::Key_Down, "down"},    {Qt::Key_Tab, "tab"},     {Qt::Key_Backtab, "tab"}};
    for (const auto& k : keys) {
        heard.clear();
        Key(k.key);
        // The whole list is compared, so a cursor or copy notice beside the expected signal would
        // fail as well.
        EXPECT_EQ(heard, QStringList({k.signal})) << k.signal;
        EXPECT_EQ(item->toPlainText(), QStringLiteral("12")) << k.signal;
    }

    // Without editing the keys reach the text.
    item->SetEditingEnabled(false);
    // The flag is set by hand so that the text still accepts keys while the item's own editing is
    // off.
    item->setTextInteractionFlags(Qt::TextEditable);
    heard.clear();
    Key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(heard.contains("enter"));
    // Return splits the single paragraph into two blocks instead of becoming a signal.
    EXPECT_EQ(item->document()->blockCount(), 2);
}

TEST_F(TextItem, TheValidatorDropsRefusedKeysWithoutASignal)
{
    item->SetEditingEnabled(true);
    // The pattern matches exactly one digit, yet a 5 typed after "12" is accepted below. So the
    // validator judges the typed text alone, not the resulting "125".
    item->SetValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]"))));
    // Passing null doesn't remove the validator; the one set before stays in force.
    item->SetValidator(nullptr);
    ASSERT_NE(item->Validator(), nullptr);
    // The item becomes the validator's parent and so deletes it with itself.
    EXPECT_EQ(item->Validator()->parent(), item);
    item->MoveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    heard.clear();
    Key(Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(item->toPlainText(), QStringLiteral("12"));
    EXPECT_TRUE(heard.isEmpty());
    Key(Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(item->toPlainText(), QStringLiteral("125"));
    EXPECT_EQ(heard, QStringList({"cursor", "copy 0"}));
    // Backspace carries no text here and isn't held back by the validator: two of them turn "125"
    // into "1".
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(item->toPlainText(), QStringLiteral("1"));
}

TEST_F(TextItem, FocusLossEndsTheEditUnlessAPopupTookIt)
{
    QGraphicsScene active;
    item->SetEditingEnabled(true);
    item->MoveCursor(QTextCursor::Start, QTextCursor::MoveAnchor);
    item->MoveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
    struct Case {
        Qt::FocusReason reason;
        bool finishes;
        bool keepsSelection;
    };
    // A popup leaves the edit and the selection alone, a change of the active window ends the edit
    // but keeps the selection, and a mouse click elsewhere ends both.
    const Case cases[] = {{Qt::PopupFocusReason, false, true},
                          {Qt::ActiveWindowFocusReason, true, true},
                          {Qt::MouseFocusReason, true, false}};
    for (const Case& c : cases) {
        // Everything is selected afresh for each case, because an earlier one may have dropped the
        // selection.
        item->MoveCursor(QTextCursor::Start, QTextCursor::MoveAnchor);
        item->MoveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
        heard.clear();
        QFocusEvent out(QEvent::FocusOut, c.reason);
        scene.sendEvent(item, &out);
        EXPECT_EQ(heard.contains("finished"), c.finishes) << c.reason;
        EXPECT_EQ(item->textCursor().hasSelection(), c.keepsSelection) << c.reason;
    }

    // Clearing a selection announces it; without one nothing is said.
    item->MoveCursor(QTextCursor::Start, QTextCursor::KeepAnchor);
    heard.clear();
    item->ClearSelection();
    item->ClearSelection();
    // Two calls give one notice, and clearing adds no cursor notice to it.
    EXPECT_EQ(heard, QStringList({"copy 0"}));
    EXPECT_FALSE(item->textCursor().hasSelection());
}

TEST_F(TextItem, ALayoutPlacesItAndItsPreferredHeightIsItsLines)
{
    item->setGeometry(QRectF(10, 20, 80, 30));
    EXPECT_EQ(item->pos(), QPointF(10, 20));
    EXPECT_EQ(item->boundingRect(), QRectF(0, 0, 80, 30));
    // The width from the layout becomes the document's text width, so lines wrap at 80.
    EXPECT_EQ(item->document()->textWidth(), 80.0);
    const QSizeF preferred = item->effectiveSizeHint(Qt::PreferredSize);
    const QFontMetricsF metrics(item->font());
    // "12" fills a single line, so one line height is expected; the tolerance absorbs rounding in
    // the text layout.
    EXPECT_NEAR(preferred.height(), metrics.height(), 1.5);
    EXPECT_EQ(item->effectiveSizeHint(Qt::MinimumSize), QSizeF(0, 0));
}

} // namespace
