// Names in a test's temporary folder that are not regular files: a pipe (whose open waits for a
// writer and whose reads never end while one holds it) and a link to the endless zero device.
// What the program's readers of outside files must refuse before they open them.
#pragma once

#include "tests/support/temp_folder.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace TestSupport {

// A pipe of that name in the folder; its path, empty when the system refuses one.
inline QString MakePipe(const TempFolder& folder, const QString& name)
{
    const QString path = folder.FilePath(name);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

// A link of that name in the folder to /dev/zero; its path, empty when it cannot be made.
inline QString MakeEndlessLink(const TempFolder& folder, const QString& name)
{
    const QString path = folder.FilePath(name);
    return QFile::link(QStringLiteral("/dev/zero"), path) ? path : QString();
}

} // namespace TestSupport
