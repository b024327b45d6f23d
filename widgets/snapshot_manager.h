// The experiment's journal: the ordered list of snapshots, each picture stored as
// "JournalSnapshot<n>.png" in the working folder's "images" folder so that the document carries
// it, and the list saved in the document's "SnapshotManager" element.
#pragma once

#include "foundation/savable.h"

#include <QList>

class QDateTime;
class QPixmap;
class QSize;
class QString;
class ZSnapshot;

class ZSnapshotManager : public ISavable {
public:
    // Created on first use; lives until the process ends.
    static ZSnapshotManager* Instance();
    ~ZSnapshotManager() override;
    ZSnapshotManager(const ZSnapshotManager&) = delete;
    ZSnapshotManager& operator=(const ZSnapshotManager&) = delete;

    // Writes the picture file and appends the record; false (logged, nothing appended) when the
    // file cannot be written, since the picture would be lost with the next save.
    bool TakeSnapshot(const QPixmap& picture, const QString& title, const QDateTime& when,
                      const QString& annotation);
    bool AddSnapshot(const QPixmap& picture, const QString& title, const QDateTime& when);
    // Takes the record when it returns true; on false the record stays the caller's.
    bool AddSnapshot(ZSnapshot* record);
    // Inserts at index, or appends for an index outside the list; writes no file. False only
    // for a null record.
    bool InsertSnapshot(ZSnapshot* record, int index);
    bool InsertSnapshot(const QPixmap& picture, const QString& title, const QDateTime& when,
                        int index);

    // Operations by index answer false and change nothing for an index outside the list.
    bool RemoveSnapshot(int index);
    // Removes and deletes the first record that Equals the given one.
    bool RemoveSnapshot(const ZSnapshot& record);
    bool MoveSnapshot(int from, int to);
    bool SetSnapshotTitle(int index, const QString& title);
    bool SetSnapshotAnnotation(int index, const QString& annotation);
    bool GetSnapshotAnnotation(int index, QString& annotation) const;
    // The stored picture for an empty size, else the picture fitted into the size; a picture
    // a document brought is read from its file now (null when it cannot be shown).
    bool GetSnapshot(int index, const QSize& size, QPixmap& picture) const;
    // No range check: the caller keeps the index inside the list.
    ZSnapshot* SnapshotAt(int index) const { return m_snapshots.at(index); }
    int Count() const { return m_snapshots.size(); }
    quint32 NextSnapshotIndex() const { return m_nextSnapshotIndex; }

    // Deletes every record and starts the numbering again; picture files stay on disk.
    void Clear();

    void Save(QDomElement& element) const override;
    // Appends the element's records to those already held.
    void Load(const QDomElement& element) override;
    // Claims for the journal the picture files the element's records name, before any part of
    // the document loads (DocumentFiles::Claims).
    static void ClaimFiles(const QDomElement& element);

private:
    ZSnapshotManager() = default;

    bool IsIndex(int index) const { return index >= 0 && index < m_snapshots.size(); }
    bool StorePicture(ZSnapshot& record);

    quint32 m_nextSnapshotIndex = 0;
    QList<ZSnapshot*> m_snapshots;
};
