// Clipboard bytes from any program split into lines of tab-separated fields, before any of it
// reaches a table: pure, so that it can be fed hostile bytes on its own.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVector>

namespace ZTableSupport {

// Decodes the bytes as UTF-8, or as the UTF-16/UTF-32 that a byte-order mark announces (the
// mark itself is dropped; invalid sequences become replacement characters), then splits the
// text at "\r\n", "\n" and a lone "\r" into lines and each line at "\t" into fields, keeping
// empty fields and empty lines. A final line end starts no further line; no bytes give no lines.
QVector<QStringList> SplitPastedText(const QByteArray& bytes);

} // namespace ZTableSupport
