#include "tests/support/temp_folder.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestSupport {

TempFolder::TempFolder()
{
    Platform::SetCommonAppDataFolder(m_dir.filePath(QStringLiteral("common")));
}

TempFolder::~TempFolder()
{
    Platform::SetCommonAppDataFolder(QString());
}

bool TempFolder::Write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = FilePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray TempFolder::Read(const QString& relative) const
{
    QFile file(FilePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace TestSupport
