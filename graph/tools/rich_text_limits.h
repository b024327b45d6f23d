// What rich text from outside (the clipboard, a document) may reach Qt's HTML importer and text
// layout. Qt's cost explodes with the nesting of the tree its parser builds, with tables inside
// tables, with images, with lengths past what its fixed-point layout can hold, and its parser
// nests markup that it cannot match in ways a simple count does not see. So markup is taken only
// when Qt builds its tree exactly as written (every tag closed in order, table parts, list items
// and paragraphs where they belong), and the document Qt builds from it is measured before
// anything lays it out. And the text documents of the program read no resources: an image or
// style sheet a text names is never a file the program opens.
#pragma once

#include <QString>
#include <QTextDocument>

namespace RichTextLimits {

// How deep elements may nest, how deep tables may nest inside tables, how many images and table
// cells a text may hold, and the longest length (pixels or points) of any margin, padding,
// indent, spacing, width or font.
constexpr int DeepestNesting = 256;
constexpr int DeepestTableNesting = 5;
constexpr int MostImages = 64;
constexpr int MostTableCells = 4096;
constexpr int LongestStyleSheet = 16 * 1024;
constexpr double LongestLength = 10000.0;
constexpr double LargestFont = 1000.0;

// Why Qt's importer may not be given this markup; empty when it may.
QString MarkupFault(const QString& html);
// Why a document Qt built may not be laid out; empty when it may.
QString LayoutFault(const QTextDocument& document);
// Both, the second on a document of its own built from the markup; empty when the markup may
// be imported and laid out.
QString Fault(const QString& html);

} // namespace RichTextLimits

// A text document that loads no resources.
class ZResourcelessTextDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
