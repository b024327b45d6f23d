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

bool Take(const QString& absolutePath, DocumentFileKind kind, bool shared)
{
    const QString key = Key(absolutePath);
    if (key.isEmpty())
        return false;
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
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
    if (file.count == 0)
        file.kind = kind;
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
    FileHolders& holders = AllHolders();
    const QMutexLocker locker(&holders.lock);
    return holders.files.value(Key(absolutePath)).count > 0;
}

} // namespace DocumentFiles
