// The handheld datalogger with a file system: a sensor-bus interface that also lists, copies,
// replaces and deletes the experiment files kept in the handheld's RAM and flash volumes.
#pragma once

#include "backends/pelmor_interface.h"

#include <QString>
#include <QStringList>

class KVTInterface : public PelmorInterface {
public:
    static constexpr int Kind = 6;
    // Entries read from one folder at most.
    static constexpr int MaxFolderEntries = 200;
    static constexpr int DownloadPieceBytes = 1024;
    static constexpr qint64 MaxDownloadBytes = 67108864;
    static constexpr int UploadPieceBytes = 1023;

    KVTInterface();

    // Walks the root and both volumes' experiment folders.
    virtual void RefreshFolders();
    virtual void ListExperiments(const QString& volume, QStringList& names);
    // Copies an experiment to the computer, into the folder itself or, with appendName, into
    // the file named for the experiment there. Names the handheld gives that would leave the
    // folder (separators, "..", drives) are refused.
    virtual bool DownloadExperiment(const QString& volume, const QString& name,
                                    const QString& localFolder, bool appendName);
    virtual bool UploadExperiment(const QString& volume, const QString& localFolder,
                                  const QString& fileName);
    virtual bool DeleteExperiment(const QString& volume, const QString& name);
    // Empty for a name that would leave the folder.
    virtual QString LocalExperimentPath(const QString& localFolder, const QString& name);
    // Empty unless the file name ends with the experiment extension.
    virtual QString DeviceExperimentPath(const QString& volume, const QString& fileName);
    virtual bool FileExists(const QString& path);

    // A plain file name: no separator, no parent reference, no drive.
    static bool IsPlainName(const QString& name);
    static QString ExperimentFolder(const QString& volume);

private:
    void ListFolder(const QString& path, QStringList* names);
};
