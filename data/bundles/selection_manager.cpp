// Selection sets, scopes and the selection manager.
#include "data/bundles/selection_manager.h"

#include "data/bundles/data_input.h"
#include "data/bundles/selection_thread.h"
#include "data/repository/data_repository.h"
#include "foundation/uid_manager.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMutexLocker>
#include <QtDebug>

#include <algorithm>

namespace {

const QString kScopeElement = QStringLiteral("SelectionScope");
const QString kScopeIdAttribute = QStringLiteral("SelectionScopeID");
const QString kSelectionSetElement = QStringLiteral("SelectionSet");
const QString kSetTokenAttribute = QStringLiteral("SelectionDataToken");
const QString kSelectionElement = QStringLiteral("Selection");
constexpr qint32 kSameColumn = 0x30;

ZSelectionManager*& ManagerSlot()
{
    static ZSelectionManager* manager = nullptr;
    return manager;
}

bool RangeChanged(const ZSelection& stored, const ZSelection& fresh)
{
    if (stored.Type != fresh.Type)
        return true;
    if (fresh.Type == ZSelection::ValueRange)
        return stored.LowValue != fresh.LowValue || stored.HighValue != fresh.HighValue;
    if (fresh.Type == ZSelection::IndexRange)
        return stored.LowIndex != fresh.LowIndex || stored.HighIndex != fresh.HighIndex;
    return false;
}

bool WithinIndices(const ZSelection& selection, quint32 index)
{
    return quint32(selection.LowIndex) <= index && index <= quint32(selection.HighIndex);
}

ZSelectionSetKey KeyFromAttribute(const QDomElement& element)
{
    const QByteArray bytes =
        QByteArray::fromBase64(element.attribute(kSetTokenAttribute).toLatin1());
    return ZSelectionSetKey(bytes.isEmpty() ? ZDataToken() : ZDataToken(bytes));
}

} // namespace

// Set ----------------------------------------------------------------------------------------

ZSelectionSet::ZSelectionSet(const ZSelectionSetKey& key) : m_key(key) {}

ZSelectionSet::~ZSelectionSet()
{
    for (;;) {
        QUuid first;
        {
            QMutexLocker lock(&m_mutex);
            if (m_selections.isEmpty())
                break;
            first = m_selections.front().Id;
        }
        const int before = m_selections.size();
        RemoveSelection(first);
        if (m_selections.size() == before) {
            // Two records with one id: the second goes without notice.
            QMutexLocker lock(&m_mutex);
            m_selections.pop_front();
        }
    }
    m_thread.reset();
}

void ZSelectionSet::CancelThreadPass() const
{
    if (m_thread)
        m_thread->Cancel();
}

void ZSelectionSet::AddSelection(const ZSelection& selection, bool notify)
{
    {
        QMutexLocker lock(&m_mutex);
        m_selections.append(selection);
    }
    if (notify && m_owner && !selection.Internal)
        m_owner->OnSelectionAdded(*this, selection, ZSelection());
}

void ZSelectionSet::UpdateSelection(const ZSelection& selection, bool forceChange,
                                    bool notifyChange, const ZSelectionUpdateInfo& record)
{
    QMutexLocker lock(&m_mutex);
    auto stored = std::find_if(m_selections.begin(), m_selections.end(),
                               [&](const ZSelection& s) { return s.Id == selection.Id; });
    if (stored == m_selections.end()) {
        m_selections.append(selection);
        lock.unlock();
        if (m_owner && !selection.Internal)
            m_owner->OnSelectionAdded(*this, selection, ZSelection());
        return;
    }
    const bool changed = forceChange || RangeChanged(*stored, selection);
    const bool activation = stored->Active != selection.Active;
    if (!changed && !activation && stored->HasExcludedPoints == selection.HasExcludedPoints)
        return;
    const ZSelection old = *stored;
    *stored = selection;
    lock.unlock();
    if (!m_owner || selection.Internal)
        return;
    if (changed && notifyChange)
        m_owner->OnSelectionChanged(*this, selection, old, record);
    if (activation) {
        qDebug() << "Activation changed";
        m_owner->OnSelectionActivationChanged(*this, selection, old);
    }
}

void ZSelectionSet::RemoveSelection(const QUuid& id)
{
    CancelThreadPass();
    ZSelection removed;
    {
        QMutexLocker lock(&m_mutex);
        const auto found = std::find_if(m_selections.begin(), m_selections.end(),
                                        [&](const ZSelection& s) { return s.Id == id; });
        if (found == m_selections.end())
            return;
        removed = *found;
        m_selections.erase(found);
    }
    RemoveInternalSelections(id);
    if (m_owner)
        m_owner->OnSelectionRemoved(*this, id, removed.DataToken, removed);
}

void ZSelectionSet::RemoveInternalSelections(const QUuid& parentId)
{
    CancelThreadPass();
    QMutexLocker lock(&m_mutex);
    m_selections.erase(
        std::remove_if(m_selections.begin(), m_selections.end(),
                       [&](const ZSelection& s) { return s.Internal && s.ParentId == parentId; }),
        m_selections.end());
}

void ZSelectionSet::ClearSelections()
{
    CancelThreadPass();
    QMutexLocker lock(&m_mutex);
    for (const ZSelection& selection : m_selections) {
        if (!selection.Internal)
            m_lastUserSelection = selection;
    }
    m_selections.clear();
}

ZSelection ZSelectionSet::GetSelection(const QUuid& id) const
{
    QMutexLocker lock(&m_mutex);
    for (const ZSelection& selection : m_selections) {
        if (selection.Id == id)
            return selection;
    }
    return ZSelection();
}

bool ZSelectionSet::HoldsSelection(const QUuid& id) const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_selections.cbegin(), m_selections.cend(),
                       [&](const ZSelection& s) { return s.Id == id; });
}

ZSelection ZSelectionSet::FindUserSelection(const ZDataToken& token) const
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return ZSelection();
    QMutexLocker lock(&m_mutex);
    for (const ZSelection& selection : m_selections) {
        if (!selection.Internal &&
            repository->CompareTokens(selection.DataToken, token, kSameColumn))
            return selection;
    }
    return ZSelection();
}

void ZSelectionSet::GetSelections(std::vector<ZSelection>& selections) const
{
    selections.clear();
    QMutexLocker lock(&m_mutex);
    selections.assign(m_selections.cbegin(), m_selections.cend());
}

void ZSelectionSet::GetUserSelections(std::vector<ZSelection>& selections) const
{
    selections.clear();
    QMutexLocker lock(&m_mutex);
    for (const ZSelection& selection : m_selections) {
        if (!selection.Internal)
            selections.push_back(selection);
    }
}

int ZSelectionSet::GetUserSelectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(std::count_if(m_selections.cbegin(), m_selections.cend(),
                             [](const ZSelection& s) { return !s.Internal; }));
}

bool ZSelectionSet::HasActiveSelection() const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_selections.cbegin(), m_selections.cend(),
                       [](const ZSelection& s) { return s.Active; });
}

void ZSelectionSet::NotifyActivationChanged(const ZSelection& selection, const ZSelection& old)
{
    if (m_owner)
        m_owner->OnSelectionActivationChanged(*this, selection, old);
}

ZSelection ZSelectionSet::GetLastUserSelection() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastUserSelection;
}

bool ZSelectionSet::IsCandidate(const ZDataValue& value)
{
    return value.IsValid() && (value.header & ZDataValue::ExcludedFlag) == 0;
}

bool ZSelectionSet::IsPointSelected(quint32 index, const ZDataValue& value) const
{
    if (!IsCandidate(value))
        return false;
    QMutexLocker lock(&m_mutex);
    for (const ZSelection& selection : m_selections) {
        if (!selection.Active || selection.Type == ZSelection::ValueRange)
            continue;
        if (selection.Type == ZSelection::IndexRange) {
            if (WithinIndices(selection, index))
                return true;
        } else if (selection.LowValue <= value && value <= selection.HighValue) {
            return true;
        }
    }
    return false;
}

void ZSelectionSet::MarkSelectedPoints(quint32 first, QVector<ZDataValue>& values) const
{
    QMutexLocker lock(&m_mutex);
    // A lone value range waits for the index selections its thread computes.
    if (m_selections.size() == 1 && m_selections.front().Type == ZSelection::ValueRange)
        return;
    for (int k = 0; k < values.size(); ++k) {
        ZDataValue& value = values[k];
        if (!IsCandidate(value))
            continue;
        const quint32 index = first + quint32(k);
        const bool selected =
            std::any_of(m_selections.cbegin(), m_selections.cend(), [index](const ZSelection& s) {
                return s.Active && s.Type == ZSelection::IndexRange && WithinIndices(s, index);
            });
        if (selected)
            value.header |= ZDataValue::SelectedFlag;
        else
            value.header &= ~ZDataValue::SelectedFlag;
    }
}

bool ZSelectionSet::IsValueSelected(const ZDataValue& value) const
{
    if (!IsCandidate(value))
        return false;
    QMutexLocker lock(&m_mutex);
    for (const ZSelection& selection : m_selections) {
        if (!selection.Active)
            continue;
        if (selection.Type != ZSelection::ValueRange)
            return false;
        if (selection.LowValue <= value && value <= selection.HighValue)
            return true;
    }
    return false;
}

bool ZSelectionSet::IsIndexSelected(quint32 index) const
{
    return std::any_of(m_selections.cbegin(), m_selections.cend(), [index](const ZSelection& s) {
        return s.Type == ZSelection::IndexRange && WithinIndices(s, index);
    });
}

bool ZSelectionSet::ContainsSameRange(const ZSelection& selection) const
{
    if (selection.Type != ZSelection::ValueRange)
        return false;
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_selections.cbegin(), m_selections.cend(), [&](const ZSelection& s) {
        return s.Type == ZSelection::ValueRange && s.BeginValue == selection.BeginValue &&
               s.EndValue == selection.EndValue && s.Active == selection.Active;
    });
}

void ZSelectionSet::MapSelectionIndices(const ZDataInput* input)
{
    if (!input)
        return;
    QMutexLocker lock(&m_mutex);
    for (ZSelection& selection : m_selections) {
        selection.LowIndex = qint32(input->MapIndex(quint32(selection.LowIndex), true));
        selection.BeginIndex = qint32(input->MapIndex(quint32(selection.BeginIndex), true));
        selection.HighIndex = qint32(input->MapIndex(quint32(selection.HighIndex), false));
        selection.EndIndex = qint32(input->MapIndex(quint32(selection.EndIndex), false));
        selection.IndicesResolved = true;
    }
}

ZSelectionThread* ZSelectionSet::GetOrCreateThread()
{
    if (!m_thread)
        m_thread = std::make_unique<ZSelectionThread>();
    return m_thread.get();
}

bool ZSelectionSet::StopThread()
{
    return m_thread ? m_thread->Stop() : true;
}

void ZSelectionSet::Save(QDomElement& element) const
{
    QMutexLocker lock(&m_mutex);
    QDomDocument document = element.ownerDocument();
    for (const ZSelection& selection : m_selections) {
        QDomElement child = document.createElement(kSelectionElement);
        selection.Save(child);
        element.appendChild(child);
    }
}

void ZSelectionSet::Load(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kSelectionElement); !child.isNull();
         child = child.nextSiblingElement(kSelectionElement)) {
        ZSelection selection;
        selection.Load(child);
        QMutexLocker lock(&m_mutex);
        m_selections.append(selection);
    }
}

// Scope --------------------------------------------------------------------------------------

ZSelectionScope::ZSelectionScope(const QUuid& id) : m_id(id) {}

ZSelectionScope::~ZSelectionScope()
{
    DeleteAllSelectionSets();
}

void ZSelectionScope::AddSelectionSet(ZSelectionSet* set)
{
    if (!set)
        return;
    set->SetOwner(this);
    ZSelectionSet*& slot = m_sets[set->GetKey()];
    if (slot && slot != set)
        delete slot;
    slot = set;
}

ZSelectionSet* ZSelectionScope::FindSelectionSet(const ZSelectionSetKey& key) const
{
    return m_sets.value(key, nullptr);
}

void ZSelectionScope::GetSelectionSets(QList<ZSelectionSet*>& sets) const
{
    sets = m_sets.values();
}

void ZSelectionScope::DeleteSelectionSet(const ZSelectionSetKey& key)
{
    delete m_sets.take(key);
}

void ZSelectionScope::DeleteAllSelectionSets()
{
    while (!m_sets.isEmpty())
        delete m_sets.take(m_sets.begin().key());
}

void ZSelectionScope::OnSelectionAdded(ZSelectionSet&, const ZSelection& selection,
                                       const ZSelection& old)
{
    if (SelectionAdded.Count() == 0)
        return;
    ZData::ZSelectionEventArgs args;
    args.NewSelection = selection;
    args.OldSelection = old;
    SelectionAdded.Raise(*this, args);
}

void ZSelectionScope::OnSelectionChanged(ZSelectionSet&, const ZSelection& selection,
                                         const ZSelection& old, const ZSelectionUpdateInfo& record)
{
    if (SelectionChanged.Count() == 0)
        return;
    ZData::ZSelectionUpdatedEventArgs args;
    args.NewSelection = selection;
    args.OldSelection = old;
    args.UpdateInfo = record;
    SelectionChanged.Raise(*this, args);
}

void ZSelectionScope::OnSelectionActivationChanged(ZSelectionSet&, const ZSelection& selection,
                                                   const ZSelection& old)
{
    if (SelectionActivationChanged.Count() == 0)
        return;
    ZData::ZSelectionEventArgs args;
    args.NewSelection = selection;
    args.OldSelection = old;
    SelectionActivationChanged.Raise(*this, args);
}

void ZSelectionScope::OnSelectionRemoved(ZSelectionSet&, const QUuid&, const ZDataToken&,
                                         const ZSelection& removed)
{
    if (SelectionRemoved.Count() == 0)
        return;
    ZData::ZSelectionEventArgs args;
    args.NewSelection = removed;
    args.OldSelection = removed;
    SelectionRemoved.Raise(*this, args);
}

void ZSelectionScope::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    for (auto it = m_sets.cbegin(); it != m_sets.cend(); ++it) {
        QDomElement child = document.createElement(kSelectionSetElement);
        child.setAttribute(kSetTokenAttribute,
                           QString::fromLatin1(it.key().GetToken().ToByteArray().toBase64()));
        it.value()->Save(child);
        element.appendChild(child);
    }
}

void ZSelectionScope::Load(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kSelectionSetElement); !child.isNull();
         child = child.nextSiblingElement(kSelectionSetElement)) {
        auto* set = new ZSelectionSet(KeyFromAttribute(child));
        set->Load(child);
        AddSelectionSet(set);
    }
}

// Manager ------------------------------------------------------------------------------------

ZSelectionManager& ZSelectionManager::Instance()
{
    if (!ManagerSlot())
        CreateInstance();
    return *ManagerSlot();
}

void ZSelectionManager::CreateInstance()
{
    if (ManagerSlot())
        return;
    ManagerSlot() = new ZSelectionManager;
    ISelectionSetLookup::Install(ManagerSlot());
}

void ZSelectionManager::DestroyInstance()
{
    ZSelectionManager* manager = ManagerSlot();
    if (!manager)
        return;
    if (ISelectionSetLookup::Installed() == manager)
        ISelectionSetLookup::Install(nullptr);
    ManagerSlot() = nullptr;
    delete manager;
}

bool ZSelectionManager::Exists()
{
    return ManagerSlot() != nullptr;
}

void ZSelectionManager::InstallRepositoryHooks()
{
    ZDataRepository::SetSelectionManagerHooks(
        {[] { CreateInstance(); }, [] { Instance().Reset(); }, [] { DestroyInstance(); },
         [](QDomElement& element) { Instance().Save(element); },
         [](const QDomElement& element) { Instance().Load(element); }});
}

ZSelectionManager::~ZSelectionManager()
{
    while (!m_pending.empty())
        m_pending.pop_back();
    ClearScopes();
}

ZSelectionScope* ZSelectionManager::FindScopeLocked(const QUuid& scopeId) const
{
    return m_scopes.value(scopeId, nullptr);
}

void ZSelectionManager::CreateScope(const QUuid& scopeId)
{
    QMutexLocker lock(&m_mutex);
    if (!m_scopes.contains(scopeId))
        m_scopes.insert(scopeId, new ZSelectionScope(scopeId));
}

ZSelectionScope* ZSelectionManager::FindScope(const QUuid& scopeId) const
{
    QMutexLocker lock(&m_mutex);
    return FindScopeLocked(scopeId);
}

QUuid ZSelectionManager::CreateSelection(const ZDataToken& token, const QUuid& scopeId, bool quiet)
{
    QMutexLocker lock(&m_mutex);
    ZSelectionScope* scope = FindScopeLocked(scopeId);
    if (!scope)
        return QUuid();
    const ZSelectionSetKey key(token);
    ZSelectionSet* set = scope->FindSelectionSet(key);
    if (!set) {
        set = new ZSelectionSet(key);
        scope->AddSelectionSet(set);
    }
    ZSelection selection(ZExperimentUIDManager::Instance().CreateUid(), token);
    selection.Active = true;
    m_index.insert(selection.Id, ZSelectionLocation{scopeId, key});
    lock.unlock();
    set->AddSelection(selection, !quiet);
    return selection.Id;
}

ZSelection ZSelectionManager::GetSelection(const QUuid& id) const
{
    const ZSelectionSet* set = FindSetOfSelection(id);
    return set ? set->GetSelection(id) : ZSelection();
}

void ZSelectionManager::SetSelection(const ZSelection& selection, bool forceChange,
                                     bool notifyChange, const ZSelectionUpdateInfo& record)
{
    ZSelectionSet* set = FindSetOfSelection(selection.Id);
    if (!set)
        return;
    if (!set->HoldsSelection(selection.Id)) {
        set->AddSelection(selection, true);
        if (selection.Type == ZSelection::IndexRange)
            forceChange = true;
    }
    set->UpdateSelection(selection, forceChange, notifyChange, record);
}

void ZSelectionManager::RequestSelectionUpdate(const ZSelection& x, const ZSelection& y,
                                               ZDataInput* xInput, ZDataInput* yInput)
{
    ZSelectionSet* set = FindSetOfSelection(y.Id);
    if (!set)
        return;
    set->GetOrCreateThread()->QueueUpdate(x, y, xInput, yInput);
}

void ZSelectionManager::RemoveSelection(const QUuid& id)
{
    ZSelectionLocation location;
    ZSelectionScope* scope = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_index.contains(id))
            return;
        location = m_index.value(id);
        scope = FindScopeLocked(location.scopeId);
    }
    ZSelectionSet* set = scope ? scope->FindSelectionSet(location.key) : nullptr;
    {
        QMutexLocker lock(&m_mutex);
        m_index.remove(id);
    }
    if (!set)
        return;
    set->RemoveSelection(id);
    if (set->GetUserSelectionCount() == 0)
        DeleteSelectionSet(location);
}

void ZSelectionManager::RemoveAllSelections(const QUuid& id)
{
    if (ZSelectionSet* set = FindSetOfSelection(id))
        set->ClearSelections();
}

void ZSelectionManager::RemoveInternalSelections(const QUuid& id)
{
    if (ZSelectionSet* set = FindSetOfSelection(id))
        set->RemoveInternalSelections(id);
}

ZSelectionSet* ZSelectionManager::FindSetOfSelection(const QUuid& id) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(id);
    if (found == m_index.cend())
        return nullptr;
    const ZSelectionScope* scope = FindScopeLocked(found->scopeId);
    return scope ? scope->FindSelectionSet(found->key) : nullptr;
}

ZSelectionSet* ZSelectionManager::FindSelectionSet(const ZSelectionLocation& location) const
{
    QMutexLocker lock(&m_mutex);
    const ZSelectionScope* scope = FindScopeLocked(location.scopeId);
    return scope ? scope->FindSelectionSet(location.key) : nullptr;
}

ZSelectionSet* ZSelectionManager::GetOrCreateSelectionSet(const ZDataToken& token,
                                                          const QUuid& scopeId)
{
    QMutexLocker lock(&m_mutex);
    ZSelectionScope* scope = FindScopeLocked(scopeId);
    if (!scope)
        return nullptr;
    const ZSelectionSetKey key(token);
    ZSelectionSet* set = scope->FindSelectionSet(key);
    if (!set) {
        set = new ZSelectionSet(key);
        scope->AddSelectionSet(set);
    }
    return set;
}

void ZSelectionManager::DeleteSelectionSet(const ZSelectionLocation& location)
{
    ZSelectionSet* set = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (ZSelectionScope* scope = FindScopeLocked(location.scopeId))
            set = scope->TakeSelectionSet(location.key);
    }
    // Deleting a set waits for its thread, whose pass may be waiting for the manager mutex.
    delete set;
}

bool ZSelectionManager::HasActiveSelection(const ZSelectionLocation& location) const
{
    QMutexLocker lock(&m_mutex);
    const ZSelectionScope* scope = FindScopeLocked(location.scopeId);
    const ZSelectionSet* set = scope ? scope->FindSelectionSet(location.key) : nullptr;
    return set && set->HasActiveSelection();
}

bool ZSelectionManager::IsValueSelected(const QUuid& id, const ZDataValue& value) const
{
    const ZSelectionSet* set = FindSetOfSelection(id);
    return set && set->IsValueSelected(value);
}

QUuid ZSelectionManager::GetScopeOfSelection(const QUuid& id) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(id);
    return found == m_index.cend() ? QUuid() : found->scopeId;
}

QUuid ZSelectionManager::AdjustForDeletedPoints(const ZDataToken& token, const QUuid& scopeId,
                                                qint32 first, qint32 last)
{
    if (first < 0 || last < 0 || last < first)
        return QUuid();
    const ZSelectionSetKey key(token);
    ZSelectionSet* set = FindSelectionSet(ZSelectionLocation{scopeId, key});
    if (!set)
        return QUuid();
    std::vector<ZSelection> selections;
    set->GetSelections(selections);
    // Signed throughout: an end of -1 is "none" (or "up to the end"), never a point after the
    // block, so a range with such an end is left as it is.
    const qint32 n = qint32(qint64(last) - first + 1);
    auto record = std::make_unique<ZPendingSelectionDeletion>();
    for (ZSelection selection : selections) {
        if (selection.Type != ZSelection::IndexRange || selection.HighIndex < first)
            continue;
        record->saved.append(selection);
        const qint32 low = selection.LowIndex;
        const qint32 high = selection.HighIndex;
        if (first <= low && high <= last) {
            set->RemoveSelection(selection.Id);
            continue;
        }
        if (last < low)
            selection.SetIndexRange(low - n, high - n);
        else if (low < first && high <= last)
            selection.SetIndexRange(low, first - 1);
        else if (low < first)
            // The points after the block stay selected.
            selection.SetIndexRange(low, high - n);
        else
            selection.SetIndexRange(first, high - n);
        set->UpdateSelection(selection, false, true, ZSelectionUpdateInfo());
    }
    record->id = ZExperimentUIDManager::Instance().CreateUid();
    record->key = key;
    record->scopeId = scopeId;
    const QUuid id = record->id;
    QMutexLocker lock(&m_mutex);
    m_pending.push_back(std::move(record));
    return id;
}

void ZSelectionManager::RestoreDeletedSelections(const QUuid& recordId)
{
    std::unique_ptr<ZPendingSelectionDeletion> record;
    {
        QMutexLocker lock(&m_mutex);
        const auto found =
            std::find_if(m_pending.begin(), m_pending.end(),
                         [&](const auto& pending) { return pending->id == recordId; });
        if (found == m_pending.end())
            return;
        record = std::move(*found);
        m_pending.erase(found);
    }
    ZSelectionSet* set = FindSelectionSet(ZSelectionLocation{record->scopeId, record->key});
    if (!set)
        return;
    for (const ZSelection& saved : record->saved)
        set->UpdateSelection(saved, false, true, ZSelectionUpdateInfo());
}

int ZSelectionManager::GetPendingDeletionCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_pending.size());
}

void ZSelectionManager::ClearScopes()
{
    QMap<QUuid, ZSelectionScope*> scopes;
    {
        QMutexLocker lock(&m_mutex);
        scopes.swap(m_scopes);
        m_index.clear();
    }
    // Deleting a set waits for its thread, whose pass may be waiting for the manager mutex.
    qDeleteAll(scopes);
}

void ZSelectionManager::Save(QDomElement& element) const
{
    QMutexLocker lock(&m_mutex);
    QDomDocument document = element.ownerDocument();
    for (auto it = m_scopes.cbegin(); it != m_scopes.cend(); ++it) {
        QDomElement child = document.createElement(kScopeElement);
        child.setAttribute(kScopeIdAttribute, it.key().toString());
        it.value()->Save(child);
        element.appendChild(child);
    }
}

void ZSelectionManager::Load(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kScopeElement); !child.isNull();
         child = child.nextSiblingElement(kScopeElement)) {
        const QUuid id(child.attribute(kScopeIdAttribute));
        auto* scope = new ZSelectionScope(id);
        scope->Load(child);
        QList<ZSelectionSet*> sets;
        scope->GetSelectionSets(sets);
        ZSelectionScope* replaced = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            replaced = m_scopes.value(id, nullptr);
            m_scopes.insert(id, scope);
            for (const ZSelectionSet* set : sets) {
                std::vector<ZSelection> users;
                set->GetUserSelections(users);
                for (const ZSelection& selection : users)
                    m_index.insert(selection.Id, ZSelectionLocation{id, set->GetKey()});
            }
        }
        delete replaced;
    }
}
