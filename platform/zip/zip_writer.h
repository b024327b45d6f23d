// Writing a ZIP archive from files on disk. Nothing reaches the target path until Commit: the
// archive is written beside the target under a hidden name that carries this process's id,
// ".<target's name>.<pid>.saving" (and the kit's own temporary name made from it), and renamed
// over the target only once it is complete, so a failed or cancelled write leaves an earlier
// file of that name as it was. A write cut short by the end of its process leaves those files;
// the next archive written to that target removes them once their process is gone.
#pragma once

#include "platform/zip/zip_error.h"

#include <QString>

#include <functional>
#include <memory>

namespace Platform {

class ZipWriter {
public:
    ZipWriter();
    // Drops an archive that was never committed; the target stays untouched.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a new archive for `path`; an existing file there is replaced only by Commit.
    // Removes what writes to that path by ended processes left beside it.
    bool Create(const QString& path);
    // Adds the file at `diskPath` under `entryName`, deflated at `level` (1-9; 0 the kit's
    // default). The file is read only by Commit. False when the name is already taken: ZIP
    // refuses two entries of one name.
    bool AddFile(const QString& diskPath, const QString& entryName, int level);
    int EntryCount() const;

    // Called while the archive is written with the fraction written so far (0 to 1).
    // Whatever it throws is held back from the kit: the write is cancelled, and the exception
    // is thrown again from Commit once the kit has cleaned up. An exception that comes after
    // the archive reached its place is dropped: the archive stands.
    using Progress = std::function<void(double fraction)>;

    // Writes the archive and puts it in place of the target, with the permissions of the file
    // it replaces. An archive without entries is refused (the kit would delete the target
    // instead of writing it).
    bool Commit(const Progress& progress = Progress());

    const ZipError& Error() const;

    // Shared with the kit's callbacks.
    struct State;

private:
    // Renames the written archive over the target.
    bool PutInPlace();

    std::unique_ptr<State> m_state;
};

} // namespace Platform
