// The scrollable editor: its scroll bar appears with the document's overflow as range and the
// visible height as page step, goes (back at 0) once the text fits, and follows the wheel; in
// following mode the editor takes the document's size instead.
#include "graph/tools/text_edit_graphics_item.h"
#include "graph/tools/text_item_widget.h"
#include "tests/support/qt_print.h"

#include <QApplication>
#include <QGraphicsLinearLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Puts a 200 x 60 text editor in a scene without a view, feeds it synthetic keys, wheel events or
// plain text, and compares its scroll bar, its layout and the inner text item. The layout holds
// one item while the text fits and two once the bar has joined it. Layout work is lazy, so the
// scrolling tests settle the editor after a change and before they read sizes. The last test
// builds its own editors, to compare a bar asked for before the text arrives with one made on
// overflow.
class ScrollingEditor : public ::testing::Test {
protected:
    ScrollingEditor()
    {
        // The scene takes ownership of the editor, so the fixture does not delete it.
        scene.addItem(editor);
        editor->setGeometry(0, 0, 200, 60);
        Settle();
    }
    void Settle()
    {
        // The events delivered in between may show or hide the bar and so invalidate the layout.
        // The second activation applies that change.
        editor->Layout()->activate();
        QApplication::processEvents();
        editor->Layout()->activate();
    }
    static QString Lines(int count)
    {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("line %1").arg(i);
        return lines.join(QLatin1Char('\n'));
    }

    QGraphicsScene scene;
    ZTextEditGraphicsItem* editor = new ZTextEditGraphicsItem(nullptr, false);
};

TEST_F(ScrollingEditor, ShowsItsScrollBarWhileTheTextOverflowsAndScrollsWithTheWheel)
{
    EXPECT_FALSE(editor->ScrollBarProxy()->isVisible());
    EXPECT_EQ(editor->Layout()->count(), 1);
    // With a minimum hint of zero the bar doesn't force a height of its own on a low editor.
    EXPECT_EQ(ZScrollBar(Qt::Vertical).minimumSizeHint(), QSize(0, 0));

    // Typed line by line until the text no longer fits.
    ZTextItemWidget* text = editor->TextItem();
    text->setFocus();
    // Twelve rounds of a letter and a Return make 24 characters and 13 lines, the last one empty.
    for (int i = 0; i < 12; ++i) {
        for (int key : {int(Qt::Key_A), int(Qt::Key_Return)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                            key == Qt::Key_A ? QStringLiteral("a") : QStringLiteral("\r"));
            scene.sendEvent(text, &press);
        }
        Settle();
    }
    ASSERT_TRUE(editor->ScrollBarProxy()->isVisible());
    EXPECT_EQ(editor->Layout()->count(), 2);
    EXPECT_EQ(editor->Layout()->itemAt(1), editor->ScrollBarProxy());
    // The range is the part of the document that doesn't fit: a document 200 high with 60 visible
    // gives a maximum of 140 and a page step of 60.
    const double visible = text->geometry().height();
    EXPECT_EQ(editor->ScrollBar()->maximum(), int(text->document()->size().height() - visible));
    EXPECT_GT(editor->ScrollBar()->maximum(), 0);
    EXPECT_EQ(editor->ScrollBar()->pageStep(), int(visible));

    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setPos(QPointF(20, 20));
    // One wheel notch is 120, and a negative delta scrolls down towards the end of the text.
    wheel.setDelta(-120);
    wheel.setOrientation(Qt::Vertical);
    // The wheel goes to the editor, not to the text item, so the editor itself has to pass the
    // scrolling on.
    scene.sendEvent(editor, &wheel);
    EXPECT_GT(editor->ScrollBar()->value(), 0);
    // Three values have to move together: the bar, the text's offset and the top of its bounding
    // rectangle.
    EXPECT_EQ(text->VerticalOffset(), editor->ScrollBar()->value());
    EXPECT_EQ(text->boundingRect().top(), editor->ScrollBar()->value());

    // Deleted back until it fits.
    for (int i = 0; i < 22; ++i) {
        // Of the 24 characters typed, 22 go. A letter and a line break remain, low enough for the
        // editor.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        scene.sendEvent(text, &press);
        Settle();
    }
    EXPECT_FALSE(editor->ScrollBarProxy()->isVisible());
    EXPECT_EQ(editor->Layout()->count(), 1);
    // If the offset stayed above 0, the top of the text would be out of sight with no bar to bring
    // it back.
    EXPECT_EQ(editor->ScrollBar()->value(), 0);
    EXPECT_EQ(text->VerticalOffset(), 0);
}

TEST_F(ScrollingEditor, FollowingTheDocumentItGrowsInsteadOfScrolling)
{
    editor->heightFollowsDocument = true;
    editor->widthFollowsDocument = true;
    editor->SetContentsMargins(3, 4, 5, 6);
    // Without wrapping the document's width comes from its longest line, not from the editor's
    // present width.
    editor->SetWordWrapMode(QTextOption::NoWrap);
    QList<QSizeF> sizes;
    QObject::connect(editor, &ZTextEditGraphicsItem::DocumentSizeChanged,
                     [&](const QSizeF& size) { sizes << size; });
    editor->SetPlainText(Lines(12));
    ASSERT_FALSE(sizes.isEmpty());
    const QSizeF document = editor->TextItem()->document()->size();
    // The margins are added to the document's size: 3 + 5 = 8 in width and 4 + 6 = 10 in height.
    const QSizeF expected(document.width() + 8, document.height() + 10);
    // Several sizes may be reported on the way, so the last one counts. The editor has it already,
    // with no settling in between.
    EXPECT_EQ(sizes.last(), expected);
    EXPECT_EQ(editor->geometry().size(), expected);
    EXPECT_FALSE(editor->ScrollBarProxy()->isVisible());
}

TEST_F(ScrollingEditor, RelaysTheInnerItemAndForwardsToIt)
{
    int enter = 0;
    int changed = 0;
    QObject::connect(editor, &ZTextEditGraphicsItem::EnterPressed, [&] { ++enter; });
    QObject::connect(editor, &ZTextEditGraphicsItem::TextChanged, [&] { ++changed; });
    editor->TextItem()->SetEditingEnabled(true);
    // Emitted on the inner item directly, so this checks the relay and not the key handling.
    emit editor->TextItem()->EnterPressed();
    EXPECT_EQ(enter, 1);
    editor->SetPlainText(QStringLiteral("abc"));
    // One change of text may be signalled more than once, so this is a lower bound.
    EXPECT_GE(changed, 1);
    editor->SetReadOnly(true);
    EXPECT_TRUE(editor->IsReadOnly());
    editor->SetReadOnly(false);
    editor->SetAlignment(Qt::AlignRight);
    EXPECT_EQ(editor->Alignment(), Qt::Alignment(Qt::AlignRight));
    // Focus given to the editor goes to the text item, which handles the typing.
    EXPECT_EQ(editor->focusProxy(), editor->TextItem());
}

// A bar first made when the text outgrows the editor takes the range and page step of the
// overflow, as one made with the editor does; an editor whose text was found to fit scrolls
// nowhere on the wheel, however late its bar is made.
TEST(LateScrollBar, MadeWhenTheTextOverflowsItScrollsAsOneMadeWithTheEditor)
{
    const auto lines = [](int count) {
        QStringList text;
        for (int i = 0; i < count; ++i)
            text << QStringLiteral("line %1").arg(i);
        return text.join(QLatin1Char('\n'));
    };
    const auto settle = [](ZTextEditGraphicsItem* editor) {
        editor->Layout()->activate();
        QApplication::processEvents();
        editor->Layout()->activate();
    };
    const auto wheel = [](QGraphicsScene& scene, ZTextEditGraphicsItem* editor) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setPos(QPointF(20, 20));
        event.setDelta(-120);
        event.setOrientation(Qt::Vertical);
        scene.sendEvent(editor, &event);
    };
    // The figures are copied out because the editor dies with its scene when the lambda returns.
    struct Made {
        int maximum;
        int pageStep;
        int offset;
    };
    // Asked for its bar first (as the bar made with the editor was), or not.
    const auto overflow = [&](bool barFirst) {
        QGraphicsScene scene;
        auto* editor = new ZTextEditGraphicsItem(nullptr, false);
        scene.addItem(editor);
        editor->setGeometry(0, 0, 200, 60);
        settle(editor);
        if (barFirst)
            editor->ScrollBar();
        // Twelve lines overflow the height of 60. In the run without the earlier request, this is
        // the point from which the bar is needed.
        editor->SetPlainText(lines(12));
        settle(editor);
        const bool shown = editor->ScrollBarProxy()->isVisible();
        EXPECT_TRUE(shown) << barFirst;
        EXPECT_EQ(editor->Layout()->count(), 2) << barFirst;
        // The wheel turns before the result is built, so the offset returned is the scrolled one.
        wheel(scene, editor);
        return Made{editor->ScrollBar()->maximum(), editor->ScrollBar()->pageStep(),
                    editor->TextItem()->VerticalOffset()};
    };
    const Made early = overflow(true);
    const Made late = overflow(false);
    // Two zeros would also be equal, so the comparison means something only once the range is
    // known to be above 0. The offset below gets the same check.
    EXPECT_GT(late.maximum, 0);
    EXPECT_EQ(late.maximum, early.maximum);
    EXPECT_EQ(late.pageStep, early.pageStep);
    EXPECT_GT(late.offset, 0);
    EXPECT_EQ(late.offset, early.offset);

    QGraphicsScene scene;
    auto* fitting = new ZTextEditGraphicsItem(nullptr, false);
    scene.addItem(fitting);
    fitting->setGeometry(0, 0, 200, 60);
    fitting->SetPlainText(QStringLiteral("one line"));
    settle(fitting);
    // Nothing has asked for this editor's bar yet. It is requested after the wheel, and even then
    // its range is 0 and it stays hidden.
    wheel(scene, fitting);
    EXPECT_EQ(fitting->TextItem()->VerticalOffset(), 0);
    EXPECT_EQ(fitting->ScrollBar()->maximum(), 0);
    EXPECT_FALSE(fitting->ScrollBarProxy()->isVisible());
}

} // namespace
