// Where the program may keep files shared by all its runs: the stand-in for the Windows
// all-users application-data folder.
#pragma once

#include <QString>

namespace Platform {

// The folder that holds the log and the program's shared files. On Linux this is the
// per-user generic data location (never a world-writable shared folder); it is created when
// missing. Empty when no such folder can be determined.
QString CommonAppDataFolder();

// Points CommonAppDataFolder at another folder (tests use a temporary one); an empty path
// restores the default.
void SetCommonAppDataFolder(const QString& path);

// Bytes an unprivileged writer may still put on the file system that holds the folder; -1 when
// the system cannot tell.
qint64 FreeDiskBytes(const QString& folder);

} // namespace Platform
