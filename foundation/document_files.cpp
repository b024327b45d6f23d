// The holders of the working folder's files, by path.
#include "foundation/document_files.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Holders {
    DocumentFileKind kind = DocumentFileKind::Values;
    int count = 0;
};

// Value storages are made and destroyed on worker threads too (calculations, copies), hence
// the lock.
struct FileHolders {
    QMutex lock;
    QHash<QString, Holders> files;
    QHash<QString, DocumentFileKind> claims;
};

FileHolders& AllHolders()
{
    static FileHolders holders;
    return holders;
}

QString Key(const QString& absolutePath)
{
    return QDir::cleanPath(absolutePath);
}

// Which kind keeps a file that two kinds claim: the one that rewrites it whole (a calibration),
// then the one whose file is the largest to lose (a video), then the journal.
int Precedence(DocumentFileKind kind)
{
    switch (kind) {
    case DocumentFileKind::Calibration:
        return 3;
    case DocumentFileKind::Video:
        return 2;
    case DocumentFileKind::JournalPicture:
        return 1;
    case DocumentFileKind::Values:
        break;
    }
    return 0;
}

bool Take(const QString& absolutePath, DocumentFileKind kind, bool shared)
{
    const QString key = Key(absolutePath);
    if (key.isEmpty())
        return false;
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    const auto claim = holders.claims.constFind(key);
    if (claim != holders.claims.constEnd() && claim.value() != kind)
        return false;
    Holders& file = holders.files[key];
    if (file.count > 0 && (!shared || file.kind != kind))
        return false;
    if (file.count == 0)
        file.kind = kind;
    ++file.count;
    return true;
}

} // namespace

namespace DocumentFiles {

bool TakeUnused(const QString& absolutePath, DocumentFileKind kind)
{
    return Take(absolutePath, kind, false);
}

bool TakeShared(const QString& absolutePath, DocumentFileKind kind)
{
    return Take(absolutePath, kind, true);
}

void Share(const QString& absolutePath, DocumentFileKind kind)
{
    const QString key = Key(absolutePath);
    if (key.isEmpty())
        return;
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    Holders& file = holders.files[key];
    // A file another kind claims stays that kind's to take, whoever keeps it meanwhile.
    if (file.count == 0)
        file.kind = holders.claims.value(key, kind);
    ++file.count;
}

bool Release(const QString& absolutePath)
{
    const QString key = Key(absolutePath);
    if (key.isEmpty())
        return false;
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    const auto found = holders.files.find(key);
    if (found == holders.files.end())
        return true;
    if (--found->count > 0)
        return false;
    holders.files.erase(found);
    return true;
}

bool IsTaken(const QString& absolutePath)
{
    const QString key = Key(absolutePath);
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    return holders.files.value(key).count > 0 || holders.claims.contains(key);
}

void Claim(const QString& absolutePath, DocumentFileKind kind)
{
    const QString key = Key(absolutePath);
    if (key.isEmpty() || kind == DocumentFileKind::Values)
        return;
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    const auto claim = holders.claims.find(key);
    if (claim == holders.claims.end())
        holders.claims.insert(key, kind);
    else if (Precedence(kind) > Precedence(claim.value()))
        claim.value() = kind;
}

Claims::Claims()
{
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    holders.claims.clear();
}

Claims::~Claims()
{
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    holders.claims.clear();
}

} // namespace DocumentFiles
