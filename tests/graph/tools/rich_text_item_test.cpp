// The rich-text item's undo steps on the edit and main stacks, its focus rules, font steps and
// word selection, and what it exchanges with the clipboard: plain text with UTF-8 HTML, formulas
// as MathML (pasted and copied back unchanged), the order of preference of pasted formats, point
// sizes made pixels, and damaged pastes that change nothing.
#include "foundation/undo/undo_stack.h"
#include "graph/tools/text_item_widget.h"
#include "platform/mml/mml_document.h"
#include "tests/support/qt_print.h"
#include "tests/support/widgets/fake_appearance.h"
#include "widgets/clipboard_manager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalMapper>
#include <QTextLayout>
#include <QMimeData>
#include <QRegExpValidator>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

#include <memory>

namespace {

// QMimeData names its formats with QString, so the widget's Latin-1 names are converted here once
// for all tests.
const QString kMathML = QString::fromLatin1(ZTextItemWidget::MathMLFormat);
const QString kPresentation = QString::fromLatin1(ZTextItemWidget::MathMLPresentationFormat);

// The fixture holds the item under test, with the text "12", and a plain rectangle the focus can
// be moved to. The undo stack and the clipboard manager are shared by the whole process, so they
// are set up for each test and taken down after it.
class RichTextItem : public ::testing::Test {
protected:
    RichTextItem()
    {
        // The member initializers run before this body, so item already exists here: the widget
        // has to be constructible without an undo stack.
        ZUndoStack::Initialize(true);
        ZClipboardManager::Instance()->SetActions(&cutAction, &copyAction, &pasteAction);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
        scene.addItem(item);
        scene.addItem(other);
        // A plain rectangle item refuses the focus unless this flag is set, and then setFocus() on
        // it would not take the focus from the text item.
        other->setFlag(QGraphicsItem::ItemIsFocusable);
        item->SetEditingEnabled(true);
        item->setPlainText(QStringLiteral("12"));
        QObject::connect(item, &ZTextItemWidget::EditingFinished, [this] { finished++; });
    }
    ~RichTextItem() override
    {
        // The manager was given the addresses of this fixture's actions, so it goes before they
        // do. The scene deletes item later still, when both singletons are gone, so the widget's
        // destructor has to manage without them.
        ZClipboardManager::Destroy();
        ZUndoStack::Shutdown();
    }

    // Sends to whichever item has the focus, so a test must set the focus first. text is what the
    // key types; keys that type nothing leave it empty.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        scene.sendEvent(scene.focusItem(), &event);
    }
    static QString UndoText()
    {
        // Made without a parent, so the caller owns the action. Its text names the step that the
        // active stack would undo next.
        std::unique_ptr<QAction> action(ZUndoStack::Instance()->CreateUndoAction(nullptr));
        return action->text();
    }
    // The formula objects and other characters of the item's text.
    static int FormulaCount(const QTextDocument* document)
    {
        int count = 0;
        // Neighbouring characters with equal formats share one fragment, so the fragment's length
        // is added rather than one: each formula is a single object character.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().hasProperty(ZTextItemWidget::FormulaProperty))
                    count += it.fragment().length();
        return count;
    }
    // Selects the one formula from right to left, as the item copies it.
    static void SelectFormulaBackwards(ZTextItemWidget* target, int position)
    {
        QTextCursor cursor = target->textCursor();
        // The anchor goes behind the formula and the cursor in front of it. For position 0 the
        // anchor is at 1 and the cursor at 0, so the cursor's own position is the start of the
        // selection.
        cursor.setPosition(position + 1);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        target->setTextCursor(cursor);
    }

    QGraphicsScene scene;
    QAction cutAction;
    QAction copyAction;
    QAction pasteAction;
    // The second argument is true here and false for the widgets the tests make themselves; this
    // one brings up the edit stack when it takes the focus. The scene owns it once it is added.
    ZTextItemWidget* item = new ZTextItemWidget(nullptr, true);
    QGraphicsRectItem* other = new QGraphicsRectItem(0, 0, 10, 10);
    int finished = 0;
};

TEST_F(RichTextItem, CtrlZUndoesTheEditOnTheEditStackOnlyWhileFocused)
{
    item->setFocus();
    ASSERT_TRUE(ZUndoStack::Instance()->IsEditStackActive());
    item->textCursor();
    // Puts the cursor behind "12", so that the typed x is appended.
    Key(Qt::Key_End);
    Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(item->toPlainText(), QStringLiteral("12x"));
    EXPECT_EQ(UndoText(), QStringLiteral("Undo !Text Edit!"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(item->toPlainText(), QStringLiteral("12"));
    // Redo is the same key with Shift, and brings back the step just undone.
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(item->toPlainText(), QStringLiteral("12x"));

    // The focus moves on: the main stack is active and the typing history is gone.
    other->setFocus();
    EXPECT_FALSE(ZUndoStack::Instance()->IsEditStackActive());
    EXPECT_EQ(finished, 1);
    // Undo now speaks to the main stack, which holds nothing of the typing, so the text stays
    // "12x" though the x was undoable a moment ago.
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(item->toPlainText(), QStringLiteral("12x"));
}

TEST_F(RichTextItem, APopupTakingTheFocusKeepsSelectionStackAndClipboard)
{
    item->setFocus();
    item->selectAll();
    // This is the reason Qt gives when a context menu opens. The menu's entries act on the
    // selection through the clipboard target, so neither may be dropped, and the edit is not over.
    scene.setFocusItem(nullptr, Qt::PopupFocusReason);
    EXPECT_FALSE(item->hasFocus());
    EXPECT_EQ(item->textCursor().selectedText(), QStringLiteral("12"));
    EXPECT_TRUE(ZUndoStack::Instance()->IsEditStackActive());
    EXPECT_EQ(ZClipboardManager::Instance()->Target(), item);
    EXPECT_EQ(finished, 0);

    // A window that goes inactive keeps the selection but ends the edit.
    item->setFocus();
    scene.setFocusItem(nullptr, Qt::ActiveWindowFocusReason);
    EXPECT_EQ(item->textCursor().selectedText(), QStringLiteral("12"));
    // The count is one and not two: the loss of focus to the popup above did not end the edit.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ZClipboardManager::Instance()->Target(), nullptr);
}

TEST_F(RichTextItem, UndoAndRedoRestoreTheDocumentExactly)
{
    ZTextItemWidget main(nullptr, false);
    scene.addItem(&main);
    main.SetEditingEnabled(true);
    // Mixed formats, so that a step restoring the characters alone would fail the comparison of
    // the HTML.
    main.setHtml(QStringLiteral("<p><b>bold</b> and <i>italic</i></p>"));
    // Drops whatever steps setting up the text may have left, so that one Undo takes back the
    // typing and nothing else.
    ZUndoStack::Instance()->Clear();
    // Taken from the document rather than from the string above, since Qt writes HTML in its own
    // form and the two would never be equal.
    const QString before = main.document()->toHtml();
    main.setFocus();
    Key(Qt::Key_End);
    Key(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    const QString after = main.document()->toHtml();
    ASSERT_NE(after, before);
    int occurred = 0;
    QObject::connect(&main, &ZTextItemWidget::UndoRedoOccurred, [&] { ++occurred; });
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(main.document()->toHtml(), before);
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(main.document()->toHtml(), after);
    // Once for the undo and once for the redo.
    EXPECT_EQ(occurred, 2);
    // A scene deletes the items it still holds, and main is a local, so it is taken back before
    // the function ends.
    scene.removeItem(&main);
}

TEST_F(RichTextItem, AStepOfADeletedItemDoesNothing)
{
    // On the heap so that it can be deleted while its step is still on the stack.
    auto* doomed = new ZTextItemWidget(nullptr, false);
    scene.addItem(doomed);
    doomed->SetEditingEnabled(true);
    doomed->setFocus();
    Key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    ASSERT_TRUE(ZUndoStack::Instance()->CanUndo());
    delete doomed;
    // The step outlives its item and has to notice that the item is gone instead of using it.
    ZUndoStack::Instance()->Undo();
    ZUndoStack::Instance()->Redo();
    // The step is not thrown away: undone and redone without effect, it is back in its place as
    // the next to undo.
    EXPECT_TRUE(ZUndoStack::Instance()->CanUndo());
}

TEST_F(RichTextItem, FontStepsStopAtOnePixel)
{
    QFont font = item->font();
    font.setPixelSize(12);
    item->setFont(font);
    item->ChangeFontSize(2);
    EXPECT_EQ(item->font().pixelSize(), 14);
    font.setPixelSize(1);
    item->setFont(font);
    // 1 - 1 would give a size of zero, which is no valid pixel size for a font, so the size stays
    // at 1.
    item->ChangeFontSize(-1);
    EXPECT_EQ(item->font().pixelSize(), 1);
}

TEST_F(RichTextItem, ADoubleClickSelectsAWordThatCtrlCCopies)
{
    item->setPlainText(QStringLiteral("alpha beta gamma"));
    item->setFocus();
    const QPointF inBeta = item->document()->documentLayout()->blockBoundingRect(
                               item->document()->begin()).topLeft();
    QTextCursor probe(item->document());
    // In "alpha beta gamma" the word beta covers the characters 6 to 9, so position 8 lies between
    // its e and t, well inside the word.
    probe.setPosition(8);
    const QTextLine line = probe.block().layout()->lineAt(0);
    const QPointF at(line.cursorToX(8), inBeta.y() + line.height() / 2);
    // The order in which Qt reports a double click: the second press arrives as the double-click
    // event itself, with no press event before it.
    for (QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease,
                              QEvent::GraphicsSceneMouseDoubleClick,
                              QEvent::GraphicsSceneMouseRelease}) {
        QGraphicsSceneMouseEvent event(type);
        event.setPos(at);
        event.setScenePos(item->mapToScene(at));
        event.setButton(Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton
                                                                   : Qt::LeftButton);
        scene.sendEvent(item, &event);
    }
    EXPECT_EQ(item->textCursor().selectedText(), QStringLiteral("beta"));
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta"));
}

TEST_F(RichTextItem, PlainSelectionsCopyAsTextAndUtf8Html)
{
    // The micro and degree signs lie outside ASCII, so a wrong or undeclared encoding would show
    // in the bytes below.
    item->setPlainText(QString::fromUtf8("25 µ°C"));
    item->selectAll();
    std::unique_ptr<QMimeData> data(item->CreateMimeDataFromSelection());
    EXPECT_EQ(data->text(), QString::fromUtf8("25 µ°C"));
    const QByteArray html = data->data(QStringLiteral("text/html"));
    EXPECT_TRUE(html.contains("utf-8"));
    // The signs must stand in the HTML as raw UTF-8 bytes, matching the encoding it declares.
    EXPECT_TRUE(html.contains(QString::fromUtf8("25 µ°C").toUtf8()));
    // A selection without a formula offers no MathML, so a receiver that prefers that format is
    // not handed something empty.
    EXPECT_FALSE(data->hasFormat(kMathML));
}

TEST_F(RichTextItem, AFormulaPastedAndCopiedBackIsTheSameMathML)
{
    // Starts with an XML declaration and uses a namespace prefix. The declaration is not expected
    // back; the prefix and the attribute are.
    const QByteArray pasted =
        "<?xml version=\"1.0\"?><mml:math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\">"
        "<mml:mi mathvariant=\"bold\">x</mml:mi><mml:mo>+</mml:mo><mml:mn>1</mml:mn>"
        "</mml:math>";
    QMimeData source;
    source.setData(kMathML, pasted);
    // Clears the fixture's "12", so that the pasted formula is the whole text and sits at position
    // 0.
    item->setPlainText(QString());
    item->InsertFromMimeData(&source);
    EXPECT_EQ(item->toPlainText(), QString(QChar::ObjectReplacementCharacter));
    EXPECT_EQ(FormulaCount(item->document()), 1);

    SelectFormulaBackwards(item, 0);
    std::unique_ptr<QMimeData> copied(item->CreateMimeDataFromSelection());
    const QByteArray mathML = copied->data(kMathML);
    // Compared without the closing bracket, which leaves room for further attributes on the root
    // element.
    EXPECT_TRUE(mathML.startsWith("<mml:math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\""));
    EXPECT_TRUE(mathML.contains("<mml:mi mathvariant=\"bold\">x</mml:mi><mml:mo>+</mml:mo>"
                                "<mml:mn>1</mml:mn></mml:math>"));
    // The other formats carry the same bytes, so a program that reads plain text or HTML alone
    // still gets the MathML source.
    for (const QString& format : {kPresentation, QStringLiteral("text/plain"),
                                  QStringLiteral("text/html")})
        EXPECT_EQ(copied->data(format), mathML) << format.toStdString();

    // Written as UTF-8, read back as UTF-8: the same formula again.
    ZTextItemWidget second(nullptr, false);
    second.SetEditingEnabled(true);
    second.InsertFromMimeData(copied.get());
    SelectFormulaBackwards(&second, 0);
    std::unique_ptr<QMimeData> again(second.CreateMimeDataFromSelection());
    // One round may normalize the markup; from then on a copy must give the same bytes.
    EXPECT_EQ(again->data(kMathML), mathML);
}

TEST_F(RichTextItem, MathMLInUtf16IsReadWhenItsBytesSaySo)
{
    const QString formula = QStringLiteral("<math><mi>y</mi></math>");
    QByteArray little;
    QByteArray big;
    // Splits each UTF-16 unit into two bytes. The y, 0x0079, becomes 79 00 in little and 00 79 in
    // big.
    for (QChar c : formula) {
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // Both byte orders, each with and without a byte order mark, then UTF-8. Without a mark the
    // zero bytes between the ASCII characters are what gives the order away.
    const QByteArray cases[] = {little, QByteArray("\xFF\xFE", 2) + little,
                                QByteArray("\xFE\xFF", 2) + big, big, formula.toUtf8()};
    for (const QByteArray& bytes : cases) {
        ZTextItemWidget target(nullptr, false);
        target.SetEditingEnabled(true);
        QMimeData source;
        source.setData(kPresentation, bytes);
        target.InsertFromMimeData(&source);
        SelectFormulaBackwards(&target, 0);
        std::unique_ptr<QMimeData> copied(target.CreateMimeDataFromSelection());
        // The formula went in without a prefix and under the presentation format; it comes out
        // under the other format with the mml prefix.
        EXPECT_TRUE(copied->data(kMathML).contains("<mml:mi>y</mml:mi>")) << bytes.toHex().data();
    }
}

TEST_F(RichTextItem, PastesPreferMathMLThenPresentationThenHtmlThenText)
{
    struct Case {
        const char* name;
        bool mathML;
        bool presentation;
        bool html;
        bool text;
        QString expected;
        int formulas;
    };
    const QString object(QChar::ObjectReplacementCharacter);
    // Each row drops the format the row above was decided by, so the next in rank has to win. A
    // formula shows as one object character, the rest as their words.
    const Case cases[] = {
        {"all", true, true, true, true, object, 1},
        {"presentation and html", false, true, true, true, object, 1},
        {"html and text", false, false, true, true, QStringLiteral("rich"), 0},
        {"text", false, false, false, true, QStringLiteral("plain"), 0},
    };
    for (const Case& c : cases) {
        // A new widget for each row, so that its text is the paste and nothing left from the row
        // before.
        ZTextItemWidget target(nullptr, false);
        target.SetEditingEnabled(true);
        QMimeData source;
        if (c.mathML)
            source.setData(kMathML, "<math><mi>a</mi></math>");
        if (c.presentation)
            source.setData(kPresentation, "<math><mi>b</mi></math>");
        if (c.html)
            source.setHtml(QStringLiteral("<b>rich</b>"));
        if (c.text)
            source.setText(QStringLiteral("plain"));
        target.InsertFromMimeData(&source);
        EXPECT_EQ(target.toPlainText(), c.expected) << c.name;
        EXPECT_EQ(FormulaCount(target.document()), c.formulas) << c.name;
    }
    // The first flavour wins over the second.
    ZTextItemWidget target(nullptr, false);
    target.SetEditingEnabled(true);
    QMimeData both;
    both.setData(kMathML, "<math><mi>a</mi></math>");
    both.setData(kPresentation, "<math><mi>b</mi></math>");
    target.InsertFromMimeData(&both);
    // The table cannot tell the two MathML formats apart, since either gives one formula object.
    // Copying the formula back shows which was read: a, not b.
    SelectFormulaBackwards(&target, 0);
    std::unique_ptr<QMimeData> copied(target.CreateMimeDataFromSelection());
    EXPECT_TRUE(copied->data(kMathML).contains("<mml:mi>a</mml:mi>"));
}

TEST_F(RichTextItem, MathMLAloneOrRefusedTextCannotBePasted)
{
    QMimeData formulaOnly;
    formulaOnly.setData(kMathML, "<math><mi>a</mi></math>");
    // InsertFromMimeData takes such data in the tests above; the refusal lies in this check, which
    // paste() goes by too.
    EXPECT_FALSE(item->CanInsertFromMimeData(&formulaOnly));
    // Allocated without an owner because the clipboard takes over the data it is given.
    auto* clipboardData = new QMimeData;
    clipboardData->setData(kMathML, "<math><mi>a</mi></math>");
    QApplication::clipboard()->setMimeData(clipboardData);
    EXPECT_FALSE(item->CanPaste());
    item->paste();
    EXPECT_EQ(item->toPlainText(), QStringLiteral("12"));
    EXPECT_FALSE(item->CanInsertFromMimeData(nullptr));

    item->SetValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]*"))));
    QMimeData letters;
    letters.setText(QStringLiteral("abc"));
    // The HTML alone would satisfy the digits validator. The plain text does not, and that is what
    // decides.
    letters.setHtml(QStringLiteral("<b>123</b>"));
    EXPECT_FALSE(item->CanInsertFromMimeData(&letters));
    QMimeData digits;
    digits.setText(QStringLiteral("42"));
    EXPECT_TRUE(item->CanInsertFromMimeData(&digits));
}

TEST_F(RichTextItem, PastedPointSizesBecomePixelsUnlessLegacyFontsAreUsed)
{
    TestSupport::FakeAppearance appearance;
    // Set for the whole process and pointing at a local, so it has to be reset before the function
    // ends; the checks in the loop are EXPECTs, which do not return early.
    SetGUIAppearance(&appearance);
    struct Case {
        bool legacy;
        int expectedPixels;
    };
    const int dpi = int(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    // At 96 dots per inch, 12 points are 12 / 72 * 96 = 16 pixels. With legacy fonts the size
    // stays in points, for which QFont gives a pixel size of -1.
    for (const Case& c : {Case{false, int(12.0 / 72 * dpi)}, Case{true, -1}}) {
        appearance.legacyFonts = c.legacy;
        ZTextItemWidget target(nullptr, false);
        target.SetEditingEnabled(true);
        QMimeData source;
        source.setHtml(QStringLiteral("<span style=\"font-size:12pt;\">big</span>"));
        target.InsertFromMimeData(&source);
        QTextCursor cursor(target.document());
        // A cursor's format is that of the character before it, so position 1 reads the first
        // letter.
        cursor.setPosition(1);
        EXPECT_EQ(cursor.charFormat().font().pixelSize(), c.expectedPixels) << c.legacy;
    }
    SetGUIAppearance(nullptr);
}

TEST_F(RichTextItem, DamagedPastesChangeNothingHeld)
{
    item->setPlainText(QStringLiteral("kept"));
    QString deep;
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<span>");
    QMimeData nested;
    // No plain text goes with it. Where there is some, a refused paste falls back to it; here
    // nothing is left to insert, and the x must not appear either.
    nested.setHtml(deep + QStringLiteral("x"));
    item->InsertFromMimeData(&nested);
    EXPECT_EQ(item->toPlainText(), QStringLiteral("kept"));

    // A formula with entity declarations becomes an empty formula object, nothing more.
    QMimeData entities;
    // Entities that refer to entities grow with each level: a is ten characters and b is three
    // times a, so thirty. Nested deeper, such declarations could fill the memory.
    entities.setData(kMathML, "<!DOCTYPE math [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                              "<math><mi>&b;</mi></math>");
    // At the end of "kept" the formula object gets position 4, the one selected below.
    QTextCursor end = item->textCursor();
    end.movePosition(QTextCursor::End);
    item->setTextCursor(end);
    item->InsertFromMimeData(&entities);
    EXPECT_EQ(item->toPlainText(), QStringLiteral("kept") + QChar(QChar::ObjectReplacementCharacter));
    SelectFormulaBackwards(item, 4);
    std::unique_ptr<QMimeData> copied(item->CreateMimeDataFromSelection());
    EXPECT_EQ(copied->data(kMathML), QByteArray());
}

TEST_F(RichTextItem, TheLineEditorScrollsToKeepItsCursorInView)
{
    ZTextItemWidget line(nullptr, false);
    scene.addItem(&line);
    line.SetEditable(true);
    EXPECT_TRUE(line.IsEditingEnabled());
    line.setGeometry(QRectF(0, 0, 60, 20));
    const double margin = line.document()->documentMargin();
    // The layout belongs to the document's block, which stays the same one while typing adds no
    // paragraph.
    const QTextLayout* layout = line.document()->begin().layout();
    // Asking for the size makes the document lay itself out; before that the block's layout may
    // have no lines to measure.
    line.document()->size();
    ASSERT_GT(layout->lineCount(), 0);
    // One line of text with the margin above and below it. No minimum width, because the editor
    // scrolls what does not fit.
    EXPECT_EQ(line.effectiveSizeHint(Qt::MinimumSize),
              QSizeF(0, layout->lineAt(0).height() + 2 * margin));
    // The largest size Qt gives a widget, so the editor takes all the width its surroundings
    // offer.
    EXPECT_EQ(line.effectiveSizeHint(Qt::PreferredSize).width(), 16777215.0);

    line.setFocus();
    for (int i = 0; i < 30; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
        scene.sendEvent(&line, &press);
    }
    // Fetched anew because the typing has laid the text out again, and a line taken earlier would
    // describe the old layout.
    const QTextLine first = line.document()->begin().layout()->lineAt(0);
    const double x = first.cursorToX(line.textCursor().position());
    // Makes sure that thirty letters really pass the right edge, or the offset below would be
    // tested on text that fits.
    ASSERT_GT(x + margin, 60 - margin);
    // Scrolled just far enough to bring the cursor to the inner right edge. With a margin of 4 and
    // the cursor at x = 300 that is 304 - 56 = 248.
    EXPECT_DOUBLE_EQ(line.HorizontalOffset(), (x + margin) - (60 - margin));
    EXPECT_EQ(line.transform().dx(), -line.HorizontalOffset());

    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    scene.sendEvent(&line, &home);
    // With the cursor back at the start the view returns all the way, not just until the cursor is
    // visible.
    EXPECT_EQ(line.HorizontalOffset(), 0.0);
    scene.removeItem(&line);
}

TEST_F(RichTextItem, TheDefaultMenuOffersWhatTheItemCanDo)
{
    // Turns a menu into comparable strings: a dash for a separator, the text up to the tab that
    // precedes the shortcut, and a mark for entries that are disabled.
    auto texts = [](const QMenu* menu) {
        QStringList entries;
        for (const QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-")
                                              : action->text().section(QLatin1Char('\t'), 0, 0) +
                                                    (action->isEnabled() ? "" : " (off)"));
        return entries;
    };
    ZTextItemWidget readOnly(nullptr, false);
    readOnly.setPlainText(QStringLiteral("text"));
    readOnly.PopulateDefaultContextMenu();
    // Without editing, and with nothing selected, the editing entries are left out rather than
    // disabled, while the separators around them stay.
    EXPECT_EQ(texts(readOnly.ContextMenu()),
              (QStringList{"-", "Select All", "-"}));

    // Paste is enabled by text on the clipboard, and Cut and Copy by the selection made next, so
    // both are arranged before the menu is filled.
    QApplication::clipboard()->setText(QStringLiteral("paste me"));
    item->selectAll();
    item->PopulateDefaultContextMenu();
    EXPECT_EQ(texts(item->ContextMenu()),
              (QStringList{"&Undo (off)", "&Redo (off)", "-", "Cu&t", "&Copy", "&Paste", "-",
                           "Select All", "-"}));
    // The entries show their keys' texts.
    EXPECT_TRUE(item->ContextMenu()->actions().value(4)->text().endsWith(
        QKeySequence(QKeySequence::Copy).toString(QKeySequence::PortableText)));
}

// The character entries a workspace adds to the menu insert their characters through the item's
// mapper, which is made with the menu when a menu is first shown.
TEST_F(RichTextItem, ACharacterEntryOfTheMenuInsertsItsCharacter)
{
    item->setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = item->textCursor();
    cursor.setPosition(1);
    item->setTextCursor(cursor);
    // Asking for the menu here comes first on purpose: it creates the mapper used in the next
    // line.
    auto* entry = new QAction(QStringLiteral("\u00b5"), item->ContextMenu());
    // The mapping's number is the character's code, so one mapper serves entries for different
    // characters.
    item->CharacterMapper()->setMapping(entry, 0x00B5);
    QObject::connect(entry, &QAction::triggered, item->CharacterMapper(),
                     QOverload<>::of(&QSignalMapper::map));
    entry->trigger();
    // Inserted at the cursor between the two letters, not appended.
    EXPECT_EQ(item->toPlainText(), QStringLiteral("a\u00b5b"));
}

} // namespace
