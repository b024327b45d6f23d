// Where selections live: the selection set (every selection on one data column), the scope (the
// sets of one bundle, with its four selection events) and the process-wide manager (scopes by
// id, the index from a user selection's id to its set, the shifting of index selections when
// points are deleted and its undo, and the saved form).
//
// Lock order: manager mutex before set mutex; selection-thread mutex before set mutex. Nothing
// takes the manager mutex or a thread mutex while it holds a set mutex.
#pragma once

#include "data/bundles/data_bundle.h"
#include "data/bundles/selection.h"
#include "data/bundles/selection_lookup.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QUuid>
#include <QVector>

#include <memory>
#include <vector>

class ZDataInput;
class ZSelectionSet;
class ZSelectionThread;

// What a set tells the scope that holds it.
class ISelectionSetContainer {
public:
    virtual void OnSelectionAdded(ZSelectionSet& set, const ZSelection& selection,
                                  const ZSelection& old) = 0;
    virtual void OnSelectionChanged(ZSelectionSet& set, const ZSelection& selection,
                                    const ZSelection& old, const ZSelectionUpdateInfo& record) = 0;
    virtual void OnSelectionActivationChanged(ZSelectionSet& set, const ZSelection& selection,
                                              const ZSelection& old) = 0;
    virtual void OnSelectionRemoved(ZSelectionSet& set, const QUuid& id, const ZDataToken& token,
                                    const ZSelection& removed) = 0;

protected:
    ~ISelectionSetContainer() = default;
};

class ZSelectionSet : public ISavable, public ISelectionPointSet {
public:
    explicit ZSelectionSet(const ZSelectionSetKey& key = ZSelectionSetKey());
    // Removes every selection (each announced) and stops the thread.
    ~ZSelectionSet() override;
    ZSelectionSet(const ZSelectionSet&) = delete;
    ZSelectionSet& operator=(const ZSelectionSet&) = delete;

    const ZSelectionSetKey& GetKey() const { return m_key; }
    ISelectionSetContainer* GetOwner() const { return m_owner; }
    void SetOwner(ISelectionSetContainer* owner) { m_owner = owner; }

    void AddSelection(const ZSelection& selection, bool notify);
    void UpdateSelection(const ZSelection& selection, bool forceChange, bool notifyChange,
                         const ZSelectionUpdateInfo& record);
    void RemoveSelection(const QUuid& id);
    void RemoveInternalSelections(const QUuid& parentId);
    void ClearSelections();
    // Copies; an empty selection when absent.
    ZSelection GetSelection(const QUuid& id) const;
    bool HoldsSelection(const QUuid& id) const;
    ZSelection FindUserSelection(const ZDataToken& token) const;
    void GetSelections(std::vector<ZSelection>& selections) const;
    void GetUserSelections(std::vector<ZSelection>& selections) const;
    int GetUserSelectionCount() const;
    bool HasActiveSelection() const;
    void NotifyActivationChanged(const ZSelection& selection, const ZSelection& old);
    // A copy of the last user selection ClearSelections removed.
    ZSelection GetLastUserSelection() const;

    // Which points are selected. Only usable, not excluded values are candidates.
    bool IsPointSelected(quint32 index, const ZDataValue& value) const override;
    void MarkSelectedPoints(quint32 first, QVector<ZDataValue>& values) const override;
    bool IsValueSelected(const ZDataValue& value) const;
    // GUI thread only: reads the list without the lock.
    bool IsIndexSelected(quint32 index) const;
    // A stored value range with the same ends and the same active flag.
    bool ContainsSameRange(const ZSelection& selection) const;
    void MapSelectionIndices(const ZDataInput* input);

    // The set's selection thread, made on first request; true from StopThread without one.
    ZSelectionThread* GetOrCreateThread();
    ZSelectionThread* GetThread() const { return m_thread.get(); }
    bool StopThread();

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    static bool IsCandidate(const ZDataValue& value);

private:
    void CancelThreadPass() const;

    ZSelectionSetKey m_key;
    QVector<ZSelection> m_selections;
    ISelectionSetContainer* m_owner = nullptr;
    mutable QMutex m_mutex;
    std::unique_ptr<ZSelectionThread> m_thread;
    ZSelection m_lastUserSelection;
};

class ZSelectionScope : public ISelectionSetContainer, public ISavable {
public:
    explicit ZSelectionScope(const QUuid& id = QUuid());
    ~ZSelectionScope() override;
    ZSelectionScope(const ZSelectionScope&) = delete;
    ZSelectionScope& operator=(const ZSelectionScope&) = delete;

    ZEvent<ZSelectionScope&, ZData::ZSelectionEventArgs&> SelectionAdded;
    ZEvent<ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs&> SelectionChanged;
    ZEvent<ZSelectionScope&, ZData::ZSelectionEventArgs&> SelectionActivationChanged;
    ZEvent<ZSelectionScope&, ZData::ZSelectionEventArgs&> SelectionRemoved;

    const QUuid& GetId() const { return m_id; }
    void AddSelectionSet(ZSelectionSet* set);
    bool HasSelectionSet(const ZSelectionSetKey& key) const { return m_sets.contains(key); }
    ZSelectionSet* FindSelectionSet(const ZSelectionSetKey& key) const;
    void GetSelectionSets(QList<ZSelectionSet*>& sets) const;
    void DeleteSelectionSet(const ZSelectionSetKey& key);
    // Removes the set from the scope and hands it to the caller, who deletes it.
    ZSelectionSet* TakeSelectionSet(const ZSelectionSetKey& key) { return m_sets.take(key); }
    void DeleteAllSelectionSets();

    void OnSelectionAdded(ZSelectionSet& set, const ZSelection& selection,
                          const ZSelection& old) override;
    void OnSelectionChanged(ZSelectionSet& set, const ZSelection& selection, const ZSelection& old,
                            const ZSelectionUpdateInfo& record) override;
    void OnSelectionActivationChanged(ZSelectionSet& set, const ZSelection& selection,
                                      const ZSelection& old) override;
    void OnSelectionRemoved(ZSelectionSet& set, const QUuid& id, const ZDataToken& token,
                            const ZSelection& removed) override;

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    QUuid m_id;
    QHash<ZSelectionSetKey, ZSelectionSet*> m_sets;
};

// The selections of one column as they were before a block of points was deleted.
struct ZPendingSelectionDeletion {
    QUuid id;
    ZSelectionSetKey key;
    QVector<ZSelection> saved;
    QUuid scopeId;
};

class ZSelectionManager : public ISavable, public ISelectionSetLookup {
public:
    // Instance makes the manager on first use; CreateInstance also installs it as the lookup of
    // the selection adapters and DestroyInstance takes it down again.
    static ZSelectionManager& Instance();
    static void CreateInstance();
    static void DestroyInstance();
    static bool Exists();
    // The repository's hooks: create, clear, destroy, save and load through the manager.
    static void InstallRepositoryHooks();

    ZSelectionManager() = default;
    ~ZSelectionManager() override;
    ZSelectionManager(const ZSelectionManager&) = delete;
    ZSelectionManager& operator=(const ZSelectionManager&) = delete;

    void CreateScope(const QUuid& scopeId);
    ZSelectionScope* FindScope(const QUuid& scopeId) const;
    bool HasScope(const QUuid& scopeId) const { return FindScope(scopeId) != nullptr; }
    // The new selection's id; null without such a scope. Quiet: SelectionAdded is not raised.
    QUuid CreateSelection(const ZDataToken& token, const QUuid& scopeId, bool quiet = false);
    ZSelection GetSelection(const QUuid& id) const;
    void SetSelection(const ZSelection& selection, bool forceChange, bool notifyChange,
                      const ZSelectionUpdateInfo& record);
    // The selection thread of the y selection's set turns the pair into index selections.
    void RequestSelectionUpdate(const ZSelection& x, const ZSelection& y, ZDataInput* xInput,
                                ZDataInput* yInput);
    void RemoveSelection(const QUuid& id);
    void RemoveAllSelections(const QUuid& id);
    void RemoveInternalSelections(const QUuid& id);
    ZSelectionSet* FindSetOfSelection(const QUuid& id) const;
    ZSelectionSet* FindSelectionSet(const ZSelectionLocation& location) const override;
    // Whether the set at the location holds an active selection. Safe from worker threads: the
    // set is looked up and asked under the manager's lock, and a set leaves its scope under
    // that lock before it is deleted.
    bool HasActiveSelection(const ZSelectionLocation& location) const;
    ZSelectionSet* GetOrCreateSelectionSet(const ZDataToken& token, const QUuid& scopeId);
    void DeleteSelectionSet(const ZSelectionLocation& location);
    bool IsValueSelected(const QUuid& id, const ZDataValue& value) const;
    QUuid GetScopeOfSelection(const QUuid& id) const;
    // After points first..last of the token's data were deleted; the id of the record that
    // undoes the shift, or null.
    QUuid AdjustForDeletedPoints(const ZDataToken& token, const QUuid& scopeId, qint32 first,
                                 qint32 last);
    void RestoreDeletedSelections(const QUuid& recordId);
    int GetPendingDeletionCount() const;
    void Reset() { ClearScopes(); }
    void ClearScopes();

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    ZSelectionScope* FindScopeLocked(const QUuid& scopeId) const;

    mutable QMutex m_mutex;
    QMap<QUuid, ZSelectionScope*> m_scopes;
    QMap<QUuid, ZSelectionLocation> m_index;
    std::vector<std::unique_ptr<ZPendingSelectionDeletion>> m_pending;
};
