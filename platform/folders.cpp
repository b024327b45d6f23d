#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstdint>
#include <sys/statvfs.h>

namespace Platform {
namespace {

QMutex g_mutex;
QString g_override;

} // namespace

QString CommonAppDataFolder()
{
    QString folder;
    {
        QMutexLocker lock(&g_mutex);
        folder = g_override;
    }
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

void SetCommonAppDataFolder(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_override = path;
}

qint64 FreeDiskBytes(const QString& folder)
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) *
                                     static_cast<unsigned long long>(info.f_frsize);
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : qint64(bytes);
}

} // namespace Platform
