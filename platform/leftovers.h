// What a run of the program leaves behind when it ends without cleaning up (killed, crashed,
// power lost): files and folders whose names carry the process id of their run. A later run
// removes them once it can tell that nobody uses them any more.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QRegularExpression;

namespace Platform {

// Whether a process of that id exists. One of another user exists too; a zombie does not (it
// holds no files any more).
bool ProcessRunning(qint64 pid);

// An advisory lock on a folder, held for as long as the object holds it, so that another run
// can tell the folder is in use even where process ids cannot tell (an id taken again by
// another program, or a run in another process-id namespace). Ends with the process at the
// latest, however it ends.
class FolderClaim {
public:
    FolderClaim() = default;
    ~FolderClaim();
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

    enum Outcome {
        Taken,
        HeldByAnother,
        // The path is no folder of its own (missing, a file, a link), or its file system
        // keeps no such locks.
        NotClaimable,
    };
    // Claims the folder without waiting.
    Outcome Take(const QString& folder);
    void Release();
    bool IsHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

enum class LeftoverKind { Files, Folders };

// Removes the entries of `folder` that an ended run left: names that `pattern` matches whole,
// whose first capture is the id of the process that made them, that process no longer
// running, or that id this process's own (in a sandbox each run may get the same id: a caller
// sweeps before it makes anything of its own under such a name). Only real entries of the
// kind asked for go (a link is never removed nor followed, inside a folder neither); a folder
// goes only when nobody claims it. Returns the names removed, even those of folders that could
// be removed only in part.
QStringList RemoveLeftovers(const QString& folder, const QRegularExpression& pattern,
                            LeftoverKind kind);

} // namespace Platform
