// Reads the built-in text resources line by line, the way the program's loaders see them, so the
// tests can check their layout without depending on the loaders themselves.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ResourceTest {

// Raw bytes of a resource; empty when it cannot be opened.
QByteArray ReadResource(const QString& path);

// True when the bytes begin with the UTF-16 little-endian byte-order mark.
bool HasUtf16LeMark(const QByteArray& bytes);

// Text after the byte-order mark, decoded as UTF-16 little-endian, split at CR LF. The piece
// after the last CR LF is kept, so a file that ends with its line end gives an empty last line.
QStringList DecodeCrLfLines(const QByteArray& bytes);

// True for lines that hold no entry: empty ones and comments (first character "/").
bool IsCommentOrEmpty(const QString& line);

// One entry line of a string table.
struct TableEntry {
    int lineNumber = 0; // 1-based, for messages
    QStringList fields; // split at TAB, empty fields kept
};

// Every line that is neither empty nor a comment.
QVector<TableEntry> EntryLines(const QStringList& lines);

// The id field of a line: decimal digits with blanks allowed around them; false otherwise.
bool ParseId(const QString& field, int* id);

} // namespace ResourceTest
