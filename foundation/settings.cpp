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

FolderRegistry& Registry()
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
    Registry().settingsApplicationName = name;
}

QString GetSettingsApplicationName()
{
    return Registry().settingsApplicationName;
}

void SetCommonAppPath(const QDir& folder)
{
    Registry().commonAppPath = folder.absolutePath();
    qDebug() << "Common App Path " << Registry().commonAppPath;
}

QDir GetCommonAppPath()
{
    return QDir(Registry().commonAppPath);
}

void SetResourcePath(const QDir& folder)
{
    Registry().resourcePath = folder.absolutePath();
    qDebug() << "Resource Path" << Registry().resourcePath;
}

QDir GetResourcePath()
{
    return QDir(Registry().resourcePath);
}

void SetCommonResourcePath(const QString& path)
{
    Registry().commonResourcePath = path;
    qDebug() << "Common Resource Path" << path;
}

QString GetCommonResourcePath()
{
    return Registry().commonResourcePath;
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
    Registry().experimentStagingPath = folder.absolutePath();
    qDebug() << "Experiment Staging Path" << Registry().experimentStagingPath;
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
    const QString staging = Registry().experimentStagingPath;
    // Without a working folder the sub-folders would land in whatever the current folder is.
    if (staging.isEmpty())
        return;
    QDir folder(staging);
    for (int type : {kExperimentData, kExperimentImages, kExperimentVideos})
        folder.mkdir(GetExperimentSubfolderName(type));
}

QDir GetExperimentSubfolder(int type)
{
    const QString staging = Registry().experimentStagingPath;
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
    return QDir(Registry().experimentStagingPath).absoluteFilePath(fileName);
}

QString CheckedDataFolderFileName(const QString& name)
{
    QString clean = name;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (clean.isEmpty() || QDir::isAbsolutePath(clean))
        return QString();
    clean = QDir::cleanPath(clean);
    const QString prefix = GetExperimentSubfolderName(kExperimentData) + QLatin1Char('/');
    if (!clean.startsWith(prefix))
        return QString();
    const QString bare = clean.mid(prefix.size());
    if (bare.isEmpty() || bare.contains(QLatin1Char('/')) || bare == QLatin1String("..") ||
        bare == QLatin1String("."))
        return QString();
    // A link in place of the folder or of the file could lead anywhere: the folder must be the
    // working folder's own sub-folder once every link is resolved, and the file no link.
    const QFileInfo folder(GetAbsoluteFilePath(prefix.chopped(1)));
    if (folder.exists() || folder.isSymLink()) {
        const QString ownFolder = QFileInfo(folder.absolutePath()).canonicalFilePath() +
                                  QLatin1Char('/') + folder.fileName();
        if (folder.canonicalFilePath() != ownFolder)
            return QString();
    }
    if (QFileInfo(GetAbsoluteFilePath(clean)).isSymLink())
        return QString();
    return clean;
}
