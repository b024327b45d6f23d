// What rich text from outside (the clipboard, a document) may reach Qt's HTML importer and text
// layout. Qt's cost explodes with the nesting of the tree its parser builds, with tables inside
// tables, with images, with the number of elements, with lengths past what its fixed-point layout
// can hold, and with style sheets (each rule is matched against every element and its
// ancestors), and its parser nests markup that it cannot match in ways a simple count does not
// see. So markup is taken only when Qt builds its tree exactly as written (every tag closed in
// order, table parts, list items and paragraphs where they belong), it reaches Qt without its
// style sheets, and the document Qt builds from it is measured before anything lays it out. And
// the text documents of the program read no resources: an image or style sheet a text names is
// never a file the program opens.
#pragma once

#include <QString>
#include <QTextDocument>

namespace RichTextLimits {

// How deep elements may nest, how deep tables may nest inside tables, how many elements (tags of
// any kind), images and table cells a text may hold, and the longest length (pixels or points) of
// any margin, padding, indent, spacing, width or font.
constexpr int DeepestNesting = 256;
constexpr int DeepestTableNesting = 5;
constexpr int MostElements = 10000;
constexpr int MostImages = 64;
constexpr int MostTableCells = 4096;
constexpr double LongestLength = 10000.0;
constexpr double LargestFont = 1000.0;
// The most characters of markup Qt's importer is given, the most characters of text it lays out
// (shaping and laying out cost about a microsecond a character, more on one long line), and the
// most items of one list (Qt numbers a list's items in time that grows with the square of their
// count).
constexpr int LargestMarkup = 4 << 20;
constexpr int MostCharacters = 200000;
constexpr int MostListItems = 1000;

// Why Qt's importer may not be given this markup; empty when it may.
QString MarkupFault(const QString& html);
// Why a document Qt built may not be laid out; empty when it may.
QString LayoutFault(const QTextDocument& document);

// What of a text Qt's importer may be given.
struct Checked {
    // The markup without its style sheets: the notes write their formatting inline (Qt keeps
    // their spaces for its own marker, not for its style sheet), so a style sheet only ever
    // comes from other programs, and matching one could keep Qt busy for minutes.
    QString markup;
    // Why nothing may be given; empty when the markup may.
    QString fault;
};
// Both checks, the second on a document of its own built from the markup.
Checked Check(const QString& html);
QString Fault(const QString& html);

// The words of markup as a reader sees them without its formatting, read without Qt's importer
// (so any markup, also what the checks refuse, in time linear in its length): tags and style
// sheets, scripts and titles left out, paragraphs, list items, table cells and line breaks on
// lines of their own, white space run together as HTML does (kept in preformatted text, and in
// Qt's own paragraphs), and character references decoded.
QString PlainText(const QString& html);

// What of refused markup a text item shows: its words, cut after MostCharacters with an ellipsis
// when they are more (`cut` tells). A text shown cut must not replace the markup it came from.
QString ShownWords(const QString& html, bool& cut);

} // namespace RichTextLimits

// A text document that loads no resources.
class ZResourcelessTextDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
