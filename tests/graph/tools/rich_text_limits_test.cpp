// Rich text from outside before Qt imports and lays it out: markup taken only where Qt builds
// the tree as written, the built document measured, and the two roads in (a paste and a saved
// note) with markup that would keep Qt's layout busy for minutes.
#include "graph/tools/rich_text_limits.h"

#include "graph/tools/text_edit_graphics_item.h"
#include "graph/tools/text_item_widget.h"
#include "tests/support/log_capture.h"

#include <QGraphicsScene>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The whole length is reserved first, since some callers repeat a piece a hundred thousand times
// or more. A count of zero gives an empty string.
QString Repeated(const QString& piece, int count)
{
    QString text;
    text.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// With closed false the same openings are left without their ends: two levels give two openings
// and then the x.
QString NestedTables(int levels, bool closed)
{
    QString html = Repeated(QStringLiteral("<table><tr><td>"), levels) + QStringLiteral("x");
    if (closed)
        html += Repeated(QStringLiteral("</td></tr></table>"), levels);
    return html;
}

// Markup that would keep Qt's importer or layout busy for seconds to minutes, with the words a
// reader sees of it.
struct Hostile {
    const char* what;
    QString html;
    QString text;
};

std::vector<Hostile> HostileMarkup()
{
    // One x for each of the 2000 cells, on lines of their own, with no line break after the last.
    const QString lines = Repeated(QStringLiteral("x\n"), 1999) + QStringLiteral("x");
    // Each row has its own way of being costly: depth, openings that are never closed, closings
    // that match nothing, or sheer number. text is compared with what a saved note shows once its
    // markup is refused.
    return {
        {"20 nested tables", NestedTables(20, true), QStringLiteral("x")},
        {"3000 nested tables left open", NestedTables(3000, false), QStringLiteral("x")},
        {"closing tags Qt cannot match",
         Repeated(QStringLiteral("<table><tr><td>x</x></x></x>"), 2000), lines},
        {"bold left open behind unmatched closing tags",
         Repeated(QStringLiteral("<b>x</x>"), 20000), QString(20000, QLatin1Char('x'))},
        {"100,000 nested divs", Repeated(QStringLiteral("<div>"), 100000) + QStringLiteral("x"),
         QStringLiteral("x")},
        {"short paragraphs, one more than the most elements",
         Repeated(QStringLiteral("<p>x</p>"), RichTextLimits::MostElements + 1),
         Repeated(QStringLiteral("x\n"), RichTextLimits::MostElements) + QStringLiteral("x")},
    };
}

// Style sheets of many rules that each walk every element's ancestors (a few hundred deep), over
// a few thousand elements: under the length and nesting limits, and minutes of Qt's matching.
QString CostlyStyleSheet()
{
    // No q element occurs in DeepSpans, so each rule climbs from a span to the top without finding
    // one. 900 rules, 2000 spans and 250 ancestors make some 450 million steps.
    return QStringLiteral("<style>") + Repeated(QStringLiteral("q span{color:red}"), 900) +
           QStringLiteral("</style>");
}

QString DeepSpans()
{
    // The spans are closed one by one and so stay siblings: the nesting is 251 deep, not 2250,
    // while each span still has all 250 divs above it.
    return Repeated(QStringLiteral("<div>"), 250) +
           Repeated(QStringLiteral("<span style=\"font-style:italic\">x</span>"), 2000) +
           Repeated(QStringLiteral("</div>"), 250);
}

TEST(RichTextLimits, MarkupQtBuildsAsWrittenIsTaken)
{
    // Beside plain cases these hold forms a strict reader would stumble over: unquoted and
    // valueless attributes, a bracket inside quotes, upper-case tags closed in lower case, tags
    // closed in themselves, and three tables inside one another.
    const char* taken[] = {
        "",
        "plain words",
        "<p>a <b>bold</b> and <i>slanted</i> word<br>and a line<br/>and <br /> another</p>",
        "<html><head><meta charset='utf-8'><style type=\"text/css\">p, li { white-space: "
        "pre-wrap; }</style></head><body><!--StartFragment--><p style=\"margin:0px; "
        "font-family:'Sans Serif'\">x &lt; y</p><!--EndFragment--></body></html>",
        "<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul><ol start=3><li>c</li></ol>",
        "<dl><dt>term</dt><dd>meaning</dd></dl>",
        "<table border=\"1\" cellpadding=\"2\"><thead><tr><th>h</th></tr></thead><tbody><tr><td "
        "colspan=2>a</td></tr></tbody><caption>c</caption></table>",
        "<table><tr><td><table><tr><td><table><tr><td>three</td></tr></table></td></tr></table>"
        "</td></tr></table>",
        "<input disabled checked type=checkbox></input><a href=http://example.org/a/b>link</a>",
        "<TABLE><TR><TD>upper case</td></tr></table>",
        "<!DOCTYPE html><div title=\"a > b\" data-x='\"'>quoted</div>",
        "<span/>empty<img src=\"picture.png\" width=10 height=10>",
    };
    for (const char* html : taken) {
        SCOPED_TRACE(html);
        EXPECT_EQ(RichTextLimits::MarkupFault(QString::fromUtf8(html)), QString());
        // Fault goes further than MarkupFault and also measures the document built from the
        // markup, so both have to agree that there is nothing wrong.
        EXPECT_EQ(RichTextLimits::Fault(QString::fromUtf8(html)), QString());
    }
}

TEST(RichTextLimits, MarkupQtWouldBuildOtherwiseOrTooDeepIsRefused)
{
    // Tags malformed in themselves, tags crossed or closed out of order, and table or list parts
    // outside the element they belong to. Some of it is common on the web; the check refuses it
    // rather than guess which tree Qt would make.
    const char* refused[] = {
        "< b>spaced</b>",
        "<\"table\">quoted name",
        "<b/x>slash",
        "<b>x</ b>",
        "<3 love",
        "<?xml version=\"1.0\"?><p>x</p>",
        "<o:p>office</o:p>",
        "<b>open <i>crossed</b></i>",
        "<td>cell without its row</td>",
        "<tr><td>row without its table</td></tr>",
        "<table><td>cell without its row</td></table>",
        "<table><tr><td><tr></tr></td></tr></table>",
        "<p><b><p>inner</p></b></p>",
        "<ul><li>a<li>b</li></li></ul>",
        "<dd>loose</dd>",
        "<a href=\"never ends>x</a>",
        "<a href=x\"y>x</a>",
        "<a b=>x</a>",
        "<b",
    };
    for (const char* html : refused) {
        SCOPED_TRACE(html);
        // A fault is a text and an empty one means accepted. Its wording is left open here.
        EXPECT_NE(RichTextLimits::MarkupFault(QString::fromUtf8(html)), QString());
    }
    for (const Hostile& hostile : HostileMarkup()) {
        SCOPED_TRACE(hostile.what);
        EXPECT_NE(RichTextLimits::MarkupFault(hostile.html), QString());
    }
    // The limits themselves.
    const QString deepest = Repeated(QStringLiteral("<div>"), RichTextLimits::DeepestNesting) +
                            Repeated(QStringLiteral("</div>"), RichTextLimits::DeepestNesting);
    EXPECT_EQ(RichTextLimits::MarkupFault(deepest), QString());
    // One level more on the outside. The depth is counted in open elements, so the equally many
    // closing tags do not matter.
    EXPECT_NE(RichTextLimits::MarkupFault(QStringLiteral("<div>") + deepest + "</div>"), QString());
    EXPECT_EQ(RichTextLimits::MarkupFault(NestedTables(RichTextLimits::DeepestTableNesting, true)),
              QString());
    EXPECT_NE(
        RichTextLimits::MarkupFault(NestedTables(RichTextLimits::DeepestTableNesting + 1, true)),
        QString());
    // Images have a limit of their own, apart from that on elements.
    const QString images = Repeated(QStringLiteral("<img>"), RichTextLimits::MostImages);
    EXPECT_EQ(RichTextLimits::MarkupFault(images), QString());
    EXPECT_NE(RichTextLimits::MarkupFault(images + QStringLiteral("<img>")), QString());
    // Each break counts as one element and the x before it as none, so this stands exactly at the
    // limit.
    const QString breaks = Repeated(QStringLiteral("x<br>"), RichTextLimits::MostElements);
    EXPECT_EQ(RichTextLimits::MarkupFault(breaks), QString());
    EXPECT_NE(RichTextLimits::MarkupFault(breaks + QStringLiteral("<br>")), QString());
    // The paragraphs carry an opening and a closing tag each and still just fit, so the closing
    // tags are not counted.
    const QString paragraphs = Repeated(QStringLiteral("<p>x</p>"), RichTextLimits::MostElements);
    EXPECT_EQ(RichTextLimits::MarkupFault(paragraphs), QString());
    EXPECT_NE(RichTextLimits::MarkupFault(paragraphs + QStringLiteral("<p>x</p>")), QString());
    EXPECT_NE(RichTextLimits::MarkupFault(Repeated(QStringLiteral("<p>x</p>"), 200000)),
              QString());
}

// Text and lists past what Qt lays out in reasonable time: the most characters of text (a
// character reference is one, a style sheet's are none) and the most items of one list are
// taken, one more is refused, and so is markup longer than the importer is given.
TEST(RichTextLimits, LongTextAndLongListsAreRefusedPastTheirLimits)
{
    using RichTextLimits::MostCharacters;
    using RichTextLimits::MostListItems;
    // Builds a list with exactly this many items. The limit holds for each list by itself, so two
    // full lists in a row, or one inside another's item, are still taken.
    const auto list = [](int items) {
        return QStringLiteral("<ol>") + Repeated(QStringLiteral("<li>x</li>"), items) +
               QStringLiteral("</ol>");
    };
    const auto paragraph = [](const QString& text) {
        return QStringLiteral("<p>") + text + QStringLiteral("</p>");
    };
    // The two rows on a distant ';' differ by one letter. "&abcdefghi;" has 11 characters but
    // counts as one reference, so a tenth of the limit is far below it. "&abcdefghij;" is no
    // reference and counts all 12, which makes 1.2 times the limit. The last row has almost no
    // text and fails on its length alone, though a comment shows nothing.
    const struct {
        const char* what;
        QString html;
        bool taken;
    } cases[] = {
        {"the most characters", paragraph(QString(MostCharacters, QLatin1Char('x'))), true},
        {"one character more", paragraph(QString(MostCharacters + 1, QLatin1Char('x'))), false},
        {"the most characters over many paragraphs",
         Repeated(paragraph(QString(MostCharacters / 100, QLatin1Char('x'))), 100), true},
        {"one more over many paragraphs",
         Repeated(paragraph(QString(MostCharacters / 100, QLatin1Char('x'))), 100) +
             QStringLiteral("x"),
         false},
        {"the most characters as references",
         paragraph(Repeated(QStringLiteral("&lt;"), MostCharacters)), true},
        {"the most characters as '&' without a ';'",
         paragraph(QString(MostCharacters, QLatin1Char('&'))), true},
        {"one '&' more", paragraph(QString(MostCharacters + 1, QLatin1Char('&'))), false},
        {"a ';' as far from its '&' as a reference reaches",
         paragraph(Repeated(QStringLiteral("&abcdefghi;"), MostCharacters / 10)), true},
        {"a ';' one further",
         paragraph(Repeated(QStringLiteral("&abcdefghij;"), MostCharacters / 10)), false},
        {"a style sheet longer than the text",
         QStringLiteral("<style>") + Repeated(QStringLiteral("p { } "), MostCharacters) +
             QStringLiteral("</style>") + paragraph(QStringLiteral("x")),
         true},
        {"a list of the most items", list(MostListItems), true},
        {"a list of one more", list(MostListItems + 1), false},
        {"lists of the most items each", list(MostListItems) + list(MostListItems), true},
        {"a list of the most items inside another's item",
         QStringLiteral("<ul><li>") + list(MostListItems) + QStringLiteral("</li></ul>"), true},
        {"items outside any list, one more than a list takes",
         Repeated(QStringLiteral("<li>x</li>"), MostListItems + 1), false},
        {"markup longer than the importer is given",
         QStringLiteral("<!--") + QString(RichTextLimits::LargestMarkup, QLatin1Char(' ')) +
             QStringLiteral("-->x"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault is printed when a row fails, since the row's name alone would not tell which
        // limit refused it.
        EXPECT_EQ(RichTextLimits::MarkupFault(c.html).isEmpty(), c.taken)
            << RichTextLimits::MarkupFault(c.html).toStdString();
    }
}

// Lengths past what Qt's fixed-point layout holds keep it looping; they pass the markup check and
// are found in the document Qt built.
TEST(RichTextLimits, LengthsQtCannotLayOutAreRefusedInTheBuiltDocument)
{
    // Qt's layout counts in 1/64 pixel in 32 bits, which ends near 33.5 million pixels. 33,000,000
    // still fits, but two such lengths added do not. Sizes can also multiply: a padding of 10000em
    // at a font of 10000px is 100 million pixels.
    const char* refused[] = {
        "<table cellpadding=1000000000><tr><td>x</td></tr></table>",
        "<table cellspacing=33000000><tr><td>x</td><td>y</td></tr></table>",
        "<table><tr><td style=\"padding:1000000000px\">x</td></tr></table>",
        "<table style=\"margin:33000000px\"><tr><td>x</td></tr></table>",
        "<table><tr><td style=\"font-size:10000px; padding:10000em\">x</td></tr></table>",
        "<table><tr><td colspan=100000>x</td></tr></table>",
        "<p style=\"margin-left:1000000000px\">x</p>",
        "<p style=\"letter-spacing:100000px\">x</p>",
        "<span style=\"font-size:100000pt\">x</span>",
        "<img width=100000000 height=100000000>",
    };
    for (const char* html : refused) {
        SCOPED_TRACE(html);
        // Must pass first, which shows that the fault in the next line comes from the built
        // document and not from the tags.
        EXPECT_EQ(RichTextLimits::MarkupFault(QString::fromUtf8(html)), QString());
        EXPECT_NE(RichTextLimits::Fault(QString::fromUtf8(html)), QString());
    }
    // 65 rows of 64 cells make 4160 cells, each of them small: here the number is the fault, not a
    // length.
    QString cells = QStringLiteral("<table>");
    for (int row = 0; row < 65; ++row)
        cells += QStringLiteral("<tr>") + Repeated(QStringLiteral("<td>x</td>"), 64) +
                 QStringLiteral("</tr>");
    cells += QStringLiteral("</table>");
    EXPECT_NE(RichTextLimits::Fault(cells), QString());
}

// What Qt writes of a text the program holds reads back: a note saved is a note reopened.
TEST(RichTextLimits, WhatQtWritesOfAcceptedTextIsAcceptedAgain)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // The characters HTML has to escape, so that the text does not come back as tags.
    cursor.insertText(QStringLiteral("plain <angle> & \"quotes\" 'too'"));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(14);
    cursor.insertText(QStringLiteral(" bold"), bold);
    cursor.insertBlock();
    // A line separator breaks the line inside a paragraph, which HTML writes as a break rather
    // than as a new paragraph.
    cursor.insertText(QStringLiteral("line") + QChar(QChar::LineSeparator) + QStringLiteral("next"));
    cursor.insertList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("item"));
    cursor.insertBlock();
    QTextTable* table = cursor.insertTable(2, 3);
    // A table within a cell, so that the accepted nesting is tried on Qt's own way of writing it.
    table->cellAt(1, 1).firstCursorPosition().insertTable(1, 1);
    // The cursor is still in the outer table's cells; without this step the last paragraph would
    // be written into the table.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    // Leading and double spaces are lost in HTML unless marked to be kept. Qt writes such a rule
    // in the style sheet, which the check takes out, so they would be the first to suffer.
    cursor.insertText(QStringLiteral("  two  spaces"));
    const QString written = document.toHtml();
    const RichTextLimits::Checked checked = RichTextLimits::Check(written);
    ASSERT_EQ(checked.fault, QString()) << written.toStdString();
    // Without its style sheet, and the same to the last space and format.
    EXPECT_TRUE(written.contains(QLatin1String("<style")));
    EXPECT_FALSE(checked.markup.contains(QLatin1String("<style")));
    QTextDocument reopened;
    reopened.setHtml(checked.markup);
    // The same markup read with its style sheet is the measure; comparing with the document above
    // would also count what Qt changes on any trip through HTML.
    QTextDocument withItsSheet;
    withItsSheet.setHtml(written);
    EXPECT_EQ(reopened.toHtml(), withItsSheet.toHtml());
}

// The words of any markup, read without Qt: what a note shows when its markup is refused.
TEST(RichTextLimits, PlainTextIsTheWordsAReaderSees)
{
    struct Case {
        const char* html;
        const char* text;
    };
    // Blocks end a line and an empty one stays: "a<br><br>b" gives two breaks. Spaces collapse
    // except in pre. Numbers that are no character (zero, a surrogate, beyond 0x10FFFF) become
    // U+FFFD. A '<' before a digit or a space is text, but before a letter it opens a tag, so the
    // unfinished "a<b" ends at a.
    const Case cases[] = {
        {"<p>x<br>keep</p><ul><li>one<li>two</ul>", "x\nkeep\none\ntwo"},
        {"<html><head><title>T</title><style>p { color: red }</style></head><body>"
         "<p>text</p><script>alert(1)</script></body></html>",
         "text"},
        {"<p>  spaced \n\t out  </p>\n<p>next</p>", "spaced out\nnext"},
        {"<pre>a  b\n  c</pre>after", "a  b\n  c\nafter"},
        {"<table><tr><td>1</td><td>2</td></tr></table><!-- <p>no</p> -->end", "1\n2\nend"},
        {"<p>a<br><br>b</p>", "a\n\nb"},
        {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; &#945;&#x3B2;&nbsp;e",
         "a <b> & \"c\" 'd' \u03B1\u03B2\u00A0e"},
        {"&#0;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD"},
        {"&unknown; & &; &#x; && 1 < 2 <3 a<b", "&unknown; & &; &#x; && 1 < 2 <3 a"},
        {"<a title=\"x > y\" href='z'>link</a> <b/>bold", "link bold"},
        {"<style>never closed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(RichTextLimits::PlainText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
    }

    // Qt's own markup reads back as its text, spaces and empty paragraphs included.
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a  b <c> & d"));
    cursor.insertBlock();
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("  indented"));
    cursor.insertList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("item  one"));
    // The document's own plain text is the measure, so the reader has to agree with Qt on spaces,
    // on the empty paragraph and on the list item.
    EXPECT_EQ(RichTextLimits::PlainText(document.toHtml()), document.toPlainText());
}

TEST(RichTextLimits, TextDocumentsOfTheProgramReadNoResources)
{
    // The device /dev/zero never ends, so a document that opened it would read on without stopping
    // instead of failing a check. A style import, a table background and an image each try it; the
    // last image is a picture built into Qt.
    ZResourcelessTextDocument document;
    document.setHtml(QStringLiteral("<style>@import url(/dev/zero);</style>"
                                    "<table background=\"/dev/zero\"><tr><td>x</td></tr></table>"
                                    "<img src=\"/dev/zero\"><img src=\":/qt-project.org/qmessagebox/"
                                    "images/qtlogo-64.png\">"));
    EXPECT_TRUE(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("/dev/zero")))
                    .isNull());
    // The text item must be using this kind of document itself, or the checks above would say
    // nothing about pasted text.
    ZTextItemWidget item(nullptr, false);
    EXPECT_NE(dynamic_cast<ZResourcelessTextDocument*>(item.document()), nullptr);
}

// Gives one note both roads in: Paste goes through the text item with HTML and plain text
// together, as a clipboard offers them, and SetHtml is the way of a saved note, where there is no
// other text to fall back on.
class RichTextRoads : public ::testing::Test {
protected:
    RichTextRoads()
    {
        scene.addItem(&note);
        note.TextItem()->SetEditingEnabled(true);
    }
    // Pastes HTML with its plain-text alternative at the end of the note's text.
    void Paste(const QString& html, const QString& text)
    {
        ZTextItemWidget* item = note.TextItem();
        // The paste goes to the end of what is there, so a test can tell added text from replaced
        // text.
        QTextCursor end = item->textCursor();
        end.movePosition(QTextCursor::End);
        item->setTextCursor(end);
        QMimeData pasted;
        pasted.setHtml(html);
        pasted.setText(text);
        item->InsertFromMimeData(&pasted);
    }
    QGraphicsScene scene;
    ZTextEditGraphicsItem note{nullptr, false};
};

// Pasted, the text comes in as the clipboard's plain text; saved in a document, the note shows
// the markup's words without their formatting. Both would otherwise take Qt minutes or hours.
TEST_F(RichTextRoads, HostileMarkupComesInAsPlainText)
{
    for (const Hostile& hostile : HostileMarkup()) {
        SCOPED_TRACE(hostile.what);
        ZTextItemWidget* item = note.TextItem();
        // Set anew for each markup. After the paste, "held as text" shows both that the old text
        // survived and that none of the markup's own words came in.
        item->setPlainText(QStringLiteral("held "));
        Paste(hostile.html, QStringLiteral("as text"));
        EXPECT_EQ(item->toPlainText(), QStringLiteral("held as text"));

        // Capturing starts after the paste, so the single warning expected below belongs to the
        // saved note.
        TestSupport::LogCapture log;
        note.SetHtml(hostile.html);
        // The whole text is replaced, unlike in a paste: "held as text" is gone.
        EXPECT_EQ(item->toPlainText(), hostile.text);
        EXPECT_EQ(log.Texts(QtWarningMsg).size(), 1);
    }
}

// Style sheets never reach Qt, on either road: a text comes in with its inline formatting alone,
// whatever its style sheets would cost to match.
TEST_F(RichTextRoads, StyleSheetsAreLeftOutAndInlineFormattingKept)
{
    struct Case {
        const char* what;
        QString sheets;
    };
    const Case cases[] = {
        {"a rule that colours bold text", QStringLiteral("<style>b { color: red; }</style>")},
        {"rules walking every ancestor of thousands of elements", CostlyStyleSheet()},
        {"forty such style sheets", Repeated(CostlyStyleSheet(), 40)},
    };
    const QString body = QStringLiteral("<p><b>x</b></p>") + DeepSpans();
    // The first x is a paragraph by itself; the 2000 others stand in spans of one block and make a
    // single line.
    const QString text = QStringLiteral("x\n") + QString(2000, QLatin1Char('x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString html = c.sheets + body;
        const RichTextLimits::Checked checked = RichTextLimits::Check(html);
        ASSERT_EQ(checked.fault, QString());
        // The style elements are cut out and the rest is left character for character, not written
        // anew.
        EXPECT_EQ(checked.markup, body);

        ZTextItemWidget* item = note.TextItem();
        item->setPlainText(QString());
        // The plain text differs on purpose: were the markup refused, these words would show.
        Paste(html, QStringLiteral("not this"));
        const auto expectFormatted = [&text](QTextDocument* document) {
            EXPECT_EQ(document->toPlainText(), text);
            QTextCursor first(document->firstBlock());
            first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            // Bold comes from the b tag itself and must stay, while the red of the first case came
            // from the sheet and must not.
            EXPECT_EQ(first.charFormat().fontWeight(), QFont::Bold);
            EXPECT_NE(first.charFormat().foreground().color(), QColor(Qt::red));
            QTextCursor last(document);
            // The last letter lies in the deepest spans, whose italics are an inline style.
            last.movePosition(QTextCursor::End);
            EXPECT_TRUE(last.charFormat().fontItalic());
        };
        expectFormatted(item->document());

        TestSupport::LogCapture log;
        note.SetHtml(html);
        // The same expectations as after the paste, so the two roads cannot drift apart.
        expectFormatted(note.TextItem()->document());
        // Leaving out a style sheet is no refusal and is not reported.
        EXPECT_TRUE(log.Texts(QtWarningMsg).isEmpty());
    }
}

// Text the item holds is copied out as HTML that may be longer than a paste takes (each '<' is
// written "&lt;"): pasted back, the text comes back, if without its markup.
TEST_F(RichTextRoads, WhatIsCopiedOutPastesBack)
{
    ZTextItemWidget* item = note.TextItem();
    // 1200 * 1024 characters become four each when written as "&lt;", about 4.9 million in all and
    // above the 4,194,304 checked below.
    const QString text(1200 * 1024, QLatin1Char('<'));
    item->setPlainText(text);
    item->selectAll();
    std::unique_ptr<QMimeData> copied(item->CreateMimeDataFromSelection());
    ASSERT_GT(copied->html().size(), 4 << 20);
    ZTextItemWidget again(nullptr, false);
    again.SetEditingEnabled(true);
    again.InsertFromMimeData(copied.get());
    // Compared with the full text: the fall back to the clipboard's plain text must not shorten it
    // either.
    EXPECT_EQ(again.toPlainText(), text);
}

// Saved words too many to lay out are shown cut, read only, and held whole for the next save;
// a refused list too long to number in time is shown as its words, editable as ever. A text
// given afterwards lets the held one go.
TEST_F(RichTextRoads, WordsTooManyToShowAreShownCutAndHeldWhole)
{
    QString words;
    // Well past the limit, so that cutting the text takes away most of it and cannot be mistaken
    // for a rounding at the end.
    while (words.size() <= 3 * RichTextLimits::MostCharacters)
        words += QStringLiteral("lorem ipsum ");
    const QString paragraph = QStringLiteral("<p>") + words + QStringLiteral("</p>");
    QString list = QStringLiteral("<ol>");
    // Runs up to and including the limit, which gives one item too many. The labels start at L0,
    // so the last is L1000.
    for (int item = 0; item <= RichTextLimits::MostListItems; ++item)
        list += QStringLiteral("<li>L%1</li>").arg(item);
    list += QStringLiteral("</ol>");
    ZTextItemWidget* item = note.TextItem();

    TestSupport::LogCapture log;
    note.SetHtml(paragraph);
    const QString shown = item->toPlainText();
    // The most characters that are laid out, and one more for the ellipsis that marks the cut.
    EXPECT_EQ(shown.size(), RichTextLimits::MostCharacters + 1);
    EXPECT_TRUE(words.startsWith(shown.left(RichTextLimits::MostCharacters)));
    EXPECT_EQ(shown.back(), QChar(0x2026));
    // Editing the cut text would leave it at odds with the whole text held behind it, and one of
    // the two would be lost in saving.
    EXPECT_TRUE(item->IsReadOnly());
    // Held as the markup it came in, not as the words read from it, so that the next save can
    // write it unchanged.
    EXPECT_EQ(note.HeldHtml(), paragraph);
    EXPECT_EQ(log.Texts(QtWarningMsg).size(), 1);

    note.SetHtml(list);
    // The list is refused too, but its words fit, so nothing needs holding: the earlier text is
    // let go and editing is open again.
    EXPECT_TRUE(note.HeldHtml().isNull());
    EXPECT_FALSE(item->IsReadOnly());
    EXPECT_TRUE(item->toPlainText().startsWith(QStringLiteral("L0\nL1\n")));
    EXPECT_TRUE(item->toPlainText().endsWith(QStringLiteral("L1000")));

    // Brings the held, read-only state back, so that the plain text set next has something to
    // release.
    note.SetHtml(paragraph);
    note.SetPlainText(QStringLiteral("typed anew"));
    EXPECT_TRUE(note.HeldHtml().isNull());
    EXPECT_FALSE(item->IsReadOnly());
}

TEST_F(RichTextRoads, AcceptedMarkupComesInAsWritten)
{
    const QString html = QStringLiteral("<p>one <b>two</b></p><table><tr><td>cell</td></tr></table>");
    note.SetHtml(html);
    EXPECT_TRUE(note.TextItem()->toPlainText().startsWith(QStringLiteral("one two\ncell")));
    ZTextItemWidget* item = note.TextItem();
    item->setPlainText(QString());
    Paste(html, QStringLiteral("not this"));
    // The plain text offered with it says "not this", so these words can have come from the markup
    // alone.
    EXPECT_TRUE(item->toPlainText().startsWith(QStringLiteral("one two")));
    EXPECT_TRUE(item->toPlainText().contains(QStringLiteral("cell")));
}

} // namespace
