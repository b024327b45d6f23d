// Builds language string files and calculator token files in the byte form the program ships:
// UTF-16 little-endian with a byte-order mark, lines ended by CR LF.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TestSupport {

QByteArray Utf16StringFile(const QStringList& lines);

// A string file line: key, TAB, the id with one leading blank, TAB, text.
QString StringLine(const QString& key, int id, const QString& text);

} // namespace TestSupport
