#include "platform/folders.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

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

} // namespace Platform
