// The program's persistent settings (an INI file per scope) and the registry of its folders:
// built-in resources, shared resources, the shared application folder and the open experiment's
// working folder with its sub-folders.
#pragma once

#include <QDir>
#include <QSettings>
#include <QString>

// Opened on the stack wherever a value is read or written and dropped right after, so every use
// reads the file afresh and sees what other uses wrote. Organisation: the application's
// organisation name; application: GetSettingsApplicationName().
class ZSettings : public QSettings {
public:
    // scope: 0 user, 1 system.
    explicit ZSettings(int scope = 0);
};

void SetSettingsApplicationName(const QString& name);
QString GetSettingsApplicationName();

// The folder shared by all users of the program (the folder of the system-scope settings file).
void SetCommonAppPath(const QDir& folder);
QDir GetCommonAppPath();

// The built-in resources (":/Resources" in the program); string tables and images lie below.
// Before it is set this is the current working folder.
void SetResourcePath(const QDir& folder);
QDir GetResourcePath();

// The shared resources shipped beside the program: the datasheet catalogue, firmware images.
void SetCommonResourcePath(const QString& path);
QString GetCommonResourcePath();

// The common resource folder for a program installed in `programFolder`: its "Resources"
// sub-folder when that exists, else "CommonResources" beside the program folder.
QString FindCommonResourcePath(const QString& programFolder);

// The working folder of the open experiment, set by the document manager.
void SetExperimentStagingPath(const QDir& folder);
// Its absolute path; empty until one is set, so that no caller mistakes the current folder for
// the experiment's.
QString GetExperimentStagingPath();

// Sub-folders of the working folder by type: 1 "images", 2 "data", 3 "videos"; any other type
// names no sub-folder.
enum ExperimentSubfolderType { kExperimentImages = 1, kExperimentData = 2, kExperimentVideos = 3 };

// Creates "data", "images" and "videos" in the working folder; failures are ignored.
void CreateExperimentFolders();
// The type's sub-folder of the working folder; the working folder itself for any other type.
QDir GetExperimentSubfolder(int type);
// "images", "data", "videos", or the empty text.
QString GetExperimentSubfolderName(int type);
// The file's path relative to the working folder: sub-folder name, separator, file name.
QString GetExperimentFilePath(int type, const QString& fileName);
// The file name resolved against the working folder; an absolute name is returned unchanged.
QString GetAbsoluteFilePath(const QString& fileName);
// A path relative to `folder` that stays inside it, cleaned and with "/" separators ("\\"
// counts as one); the empty text for an empty path, an absolute one, one with a drive letter,
// one that climbs out through "..", one that names the folder itself, one that Qt would read
// from the program's resources (a leading ':' once cleaned), and one through a
// symbolic link below the folder (a link could lead anywhere). An empty folder checks the
// path's text alone. Documents name their files this way, and entries of a document file
// are unpacked this way.
QString CheckedRelativePath(const QString& name, const QString& folder);
// A file name that a document gives, relative to the working folder, checked as above, when it
// names a plain file directly inside the "data" sub-folder; the empty text otherwise.
QString CheckedDataFolderFileName(const QString& name);

// The Bluetooth LE bridge program is started and ended by this program.
inline bool IsBridgeExternal()
{
    return false;
}
// Value storage deletes its cache files when it closes them.
inline bool DeleteCacheFilesOnClose()
{
    return true;
}
