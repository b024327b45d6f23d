// Regular files only, checked by the system's own idea of the file's type before it is opened
// and again on the open descriptor, so a file swapped for a pipe in between is caught as well.
#include "platform/regular_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace Platform {

bool IsRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

RegularFile OpenRegularFile(QFile& file, qint64 maxBytes)
{
    const QString path = file.fileName();
    if (!QFile::exists(path))
        return RegularFile::Missing;
    if (!IsRegularFile(path))
        return RegularFile::NotRegular;
    if (!file.open(QIODevice::ReadOnly))
        return RegularFile::Missing;
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.close();
        return RegularFile::NotRegular;
    }
    if (maxBytes >= 0 && file.size() > maxBytes) {
        file.close();
        return RegularFile::TooLarge;
    }
    return RegularFile::Opened;
}

RegularFile ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes)
{
    bytes.clear();
    QFile file(path);
    const RegularFile opened = OpenRegularFile(file, maxBytes);
    if (opened != RegularFile::Opened)
        return opened;
    // What the file held when it was opened: one that grows meanwhile is not followed.
    bytes = file.read(file.size());
    return RegularFile::Opened;
}

} // namespace Platform
