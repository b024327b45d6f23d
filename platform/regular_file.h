// Opening the files that a folder of the program's own data hands over (firmware images,
// programming files, the required versions): only regular files are opened. A pipe or a device
// has no size to check before it is read and may never end, and opening a pipe waits for a
// writer, so a link to one of them is refused before it is opened, never read until memory or
// patience runs out.
#pragma once

#include <QtGlobal>

class QByteArray;
class QFile;
class QString;

namespace Platform {

enum class RegularFile {
    Opened,
    // Missing, or the system refuses to open it.
    Missing,
    // A folder, a pipe, a device or a socket, or a link to one.
    NotRegular,
    // Longer than the caller takes.
    TooLarge,
};

// Whether the path, its links followed, names a regular file.
bool IsRegularFile(const QString& path);
// Opens the file read-only when it is a regular file of at most maxBytes (no bound when
// maxBytes is negative); otherwise leaves it closed and says why.
RegularFile OpenRegularFile(QFile& file, qint64 maxBytes);
// The bytes of a regular file of at most maxBytes, read whole (as long as it was when it was
// opened); what OpenRegularFile answers.
RegularFile ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

} // namespace Platform
