// Settings objects and the process-wide folder registry.
#include "foundation/settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace {

// Set on the GUI thread at start-up and on document changes; read everywhere afterwards.
struct FolderRegistry {
    QString settingsApplicationName;
    QString commonAppPath;
    QString resourcePath;
    QString commonResourcePath;
    QString experimentStagingPath;
};

FolderRegistry& FolderPaths()
{
    static FolderRegistry registry;
    return registry;
}

} // namespace

ZSettings::ZSettings(int scope)
    : QSettings(QSettings::IniFormat, scope == 1 ? QSettings::SystemScope : QSettings::UserScope,
                QCoreApplication::organizationName(), GetSettingsApplicationName())
{
}

void SetSettingsApplicationName(const QString& name)
{
    FolderPaths().settingsApplicationName = name;
}

QString GetSettingsApplicationName()
{
    return FolderPaths().settingsApplicationName;
}

void SetCommonAppPath(const QDir& folder)
{
    FolderPaths().commonAppPath = folder.absolutePath();
    qDebug() << "Common App Path " << FolderPaths().commonAppPath;
}

QDir GetCommonAppPath()
{
    return QDir(FolderPaths().commonAppPath);
}

void SetResourcePath(const QDir& folder)
{
    FolderPaths().resourcePath = folder.absolutePath();
    qDebug() << "Resource Path" << FolderPaths().resourcePath;
}

QDir GetResourcePath()
{
    return QDir(FolderPaths().resourcePath);
}

void SetCommonResourcePath(const QString& path)
{
    FolderPaths().commonResourcePath = path;
    qDebug() << "Common Resource Path" << path;
}

QString GetCommonResourcePath()
{
    return FolderPaths().commonResourcePath;
}

QString FindCommonResourcePath(const QString& programFolder)
{
    const QString beside = programFolder + QStringLiteral("/Resources");
    if (QFileInfo(beside).isDir())
        return beside;
    return programFolder + QStringLiteral("/../CommonResources");
}

void SetExperimentStagingPath(const QDir& folder)
{
    FolderPaths().experimentStagingPath = folder.absolutePath();
    qDebug() << "Experiment Staging Path" << FolderPaths().experimentStagingPath;
}

QString GetExperimentStagingPath()
{
    return FolderPaths().experimentStagingPath;
}

QString GetExperimentSubfolderName(int type)
{
    switch (type) {
    case kExperimentImages:
        return QStringLiteral("images");
    case kExperimentData:
        return QStringLiteral("data");
    case kExperimentVideos:
        return QStringLiteral("videos");
    default:
        return QString();
    }
}

void CreateExperimentFolders()
{
    const QString staging = FolderPaths().experimentStagingPath;
    // Without a working folder the sub-folders would land in whatever the current folder is.
    if (staging.isEmpty())
        return;
    QDir folder(staging);
    for (int type : {kExperimentData, kExperimentImages, kExperimentVideos})
        folder.mkdir(GetExperimentSubfolderName(type));
}

QDir GetExperimentSubfolder(int type)
{
    const QString staging = FolderPaths().experimentStagingPath;
    if (staging.isEmpty())
        return QDir();
    return QDir(staging + QLatin1Char('/') + GetExperimentSubfolderName(type));
}

QString GetExperimentFilePath(int type, const QString& fileName)
{
    const QString subfolder = GetExperimentSubfolderName(type);
    // A leading separator alone would make the name absolute and point outside the working
    // folder, so a type without a sub-folder gives the bare file name.
    if (subfolder.isEmpty())
        return fileName;
    return subfolder + QLatin1Char('/') + fileName;
}

QString GetAbsoluteFilePath(const QString& fileName)
{
    const QDir staging(FolderPaths().experimentStagingPath);
    // Qt reads a leading ':' as a path into the program's own resources; here it is a file of
    // the working folder.
    if (fileName.startsWith(QLatin1Char(':')))
        return QDir::cleanPath(staging.absolutePath() + QLatin1Char('/') + fileName);
    return staging.absoluteFilePath(fileName);
}

QString CheckedRelativePath(const QString& name, const QString& folder)
{
    QString clean = name;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (clean.isEmpty() || QDir::isAbsolutePath(clean))
        return QString();
    // "C:x" and "C:/x" name a drive on Windows, whatever the platform reading the name.
    if (clean.size() >= 2 && clean.at(1) == QLatin1Char(':') && clean.at(0).isLetter())
        return QString();
    clean = QDir::cleanPath(clean);
    // A name that cleans to a leading ':' ("./:x") would be read by Qt from the program's own
    // resources instead of the folder.
    if (clean == QLatin1String(".") || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")) || clean.startsWith(QLatin1Char('/')) ||
        clean.startsWith(QLatin1Char(':')))
        return QString();
    if (folder.isEmpty())
        return clean;
    // The folder itself may be reached through a link; nothing below it may be one.
    const QDir base(folder);
    int end = -1;
    do {
        end = clean.indexOf(QLatin1Char('/'), end + 1);
        const QString part = end < 0 ? clean : clean.left(end);
        if (QFileInfo(base.absoluteFilePath(part)).isSymLink())
            return QString();
    } while (end >= 0);
    return clean;
}

QString CheckedDataFolderFileName(const QString& name)
{
    const QString clean = CheckedRelativePath(name, FolderPaths().experimentStagingPath);
    const QString prefix = GetExperimentSubfolderName(kExperimentData) + QLatin1Char('/');
    if (!clean.startsWith(prefix))
        return QString();
    const QString bare = clean.mid(prefix.size());
    if (bare.isEmpty() || bare.contains(QLatin1Char('/')))
        return QString();
    return clean;
}
