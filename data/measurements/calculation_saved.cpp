// The calculated measurement's saved form and the user's edits of computed sets: what is
// written per data set, how saved edits come back once the values are computed again, and the
// state kept around a change of the expression for undo.
#include "data/measurements/calculation_measurement_detail.h"

#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

// Writes and reads the measurement's data sets and carries the user's edits across a reload or a
// change of the expression. The type in m_calcDataTypes decides a set's saved form: stored sets
// are written whole, computed ones as attributes, edited ones as attributes with their
// transactions. Load and RestoreSavedState park edits in m_pendingTransactions, because the rows
// they apply to are not there yet, and OnResultsApplied puts them back once a set has enough rows.
// SaveStateBeforeChange and RestoreSavedState work on m_savedStates as a stack, so the latest
// change is restored first.
const QString kCalcDataGroupAttribute = QStringLiteral("DataGroup");
const QString kCalcIndVarAttribute = QStringLiteral("MeasurementIndVarType");
const QString kCalcAttributesElement = QStringLiteral("DataSetAttributes");
const QString kCalcTransactionsElement = QStringLiteral("DataSetTransactions");
const QString kCalcDataSetElement = QStringLiteral("DataSet");
const QString kCalcTypeAttribute = QStringLiteral("CalcDataType");
// Sets of this group are left out by Save.
constexpr qint32 kCalcPreviewGroup = 1536;

} // namespace

void ZCalculationMeasurement::Save(QDomElement& element) const
{
    ZDataSource::Save(element);
    element.setAttribute(kCalcDataGroupAttribute, QString::number(GetDataGroupKind()));
    element.setAttribute(kCalcIndVarAttribute, QString::number(m_independentVariableType));
    QList<ZData::IDataInfo*> sets;
    GetDataSets(sets, 13);
    QList<QUuid> ids;
    for (ZData::IDataInfo* info : sets) {
        if (info)
            ids.append(info->GetDataSetID());
    }
    // Sorting by identifier makes the order of the written elements independent of the order in
    // which the sets are held.
    std::sort(ids.begin(), ids.end());
    QDomDocument document = element.ownerDocument();
    for (const QUuid& id : ids) {
        const ZDataSet* set = GetDataSet(id);
        if (!set || id == kAutomaticDataSetId || set->GetDataGroupKind() == kCalcPreviewGroup)
            continue;
        // A set without an entry counts as computed, so only its attributes are written. A type
        // that is neither stored, computed nor edited writes nothing.
        const qint32 type = m_calcDataTypes.value(id, kComputed);
        if (type == kStored) {
            QDomElement child = document.createElement(kCalcDataSetElement);
            set->Save(child);
            child.setAttribute(kCalcTypeAttribute, QStringLiteral("2"));
            element.appendChild(child);
        } else if (type == kComputed || type == kEdited) {
            QDomElement child = document.createElement(kCalcAttributesElement);
            set->SaveAttributes(child);
            if (type == kEdited) {
                // Edits still waiting for their rows are held apart from the set; they are
                // written from there, with the value files their kept copies have now.
                const ZDataSetTransactionHolder* waiting = nullptr;
                if (m_pendingTransactions) {
                    const auto found = m_pendingTransactions->transactions.find(id);
                    if (found != m_pendingTransactions->transactions.end())
                        waiting = found->second.get();
                }
                QDomElement transactions = document.createElement(kCalcTransactionsElement);
                if (waiting)
                    ZDataSet::SaveTransactionList(waiting->transactions, transactions);
                else
                    set->SaveTransactions(transactions);
                child.appendChild(transactions);
            }
            element.appendChild(child);
        }
    }
    SaveSnapshotCounters(element);
}

void ZCalculationMeasurement::Load(const QDomElement& element)
{
    ZDataSource::Load(element);
    // The group and the variable type are read before any set is made, since the sets below are
    // constructed with the group. A missing attribute reads as 0.
    SetDataGroup(element.attribute(kCalcDataGroupAttribute).toInt());
    m_independentVariableType = element.attribute(kCalcIndVarAttribute).toInt();
    ReleaseAllComputeStates();
    // Tracking ends while the sets still exist: m_trackedSets holds plain pointers, and
    // StopTrackingEdits uses each of them to remove its delegate.
    StopTrackingEdits();
    DeleteAllDataSets();
    for (QDomElement child = element.firstChildElement(kCalcAttributesElement); !child.isNull();
         child = child.nextSiblingElement(kCalcAttributesElement)) {
        // The set starts with a null identifier and empty storages; LoadAttributes supplies the
        // identifier that is checked next.
        auto set = std::make_unique<ZDataSet>(
            QUuid(), 0, GetDataGroupKind(), true, 2,
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, 1e-9), this);
        set->LoadAttributes(child);
        const QUuid id = set->GetDataSetID();
        // A set without an identifier could never be matched to its inputs again.
        if (id.isNull())
            continue;
        const QDomElement transactions = child.firstChildElement(kCalcTransactionsElement);
        bool edited = false;
        if (!transactions.isNull()) {
            set->LoadTransactions(transactions);
            if (!m_pendingTransactions)
                m_pendingTransactions = std::make_unique<SavedState>();
            auto holder = std::make_unique<ZDataSetTransactionHolder>();
            // The edits are taken out of the set, which has no rows yet, and wait under its
            // identifier until OnResultsApplied finds enough of them.
            set->TakeTransactions(*holder);
            // Saved as edited: it stays so until its next change says otherwise.
            edited = true;
            m_pendingTransactions->transactions[id] = std::move(holder);
        }
        ZDataSet* added = set.get();
        AddDataSet(std::move(set));
        if (edited)
            m_calcDataTypes[id] = kEdited;
        TrackEdits(added);
    }
    for (QDomElement child = element.firstChildElement(kCalcDataSetElement); !child.isNull();
         child = child.nextSiblingElement(kCalcDataSetElement)) {
        auto set = std::make_unique<ZDataSet>(this);
        set->Load(child);
        const QUuid id = set->GetDataSetID();
        if (id.isNull())
            continue;
        bool ok = false;
        // Without the attribute the type is 1. Text that is not a number leaves ok false, and the
        // set then counts as edited.
        qint32 type = child.attribute(kCalcTypeAttribute, QStringLiteral("1")).toInt(&ok);
        m_calcDataTypes[id] = ok ? type : kEdited;
        AddDataSet(std::move(set));
    }
    LoadSnapshotCounters(element);
}

// Following the user's edits ----------------------------------------------------------------------

void ZCalculationMeasurement::TrackEdits(ZDataSet* dataSet)
{
    // Null is accepted, so callers can pass a lookup's result directly. A set already tracked is
    // skipped, otherwise its delegate would be added twice and each change handled twice.
    if (!dataSet || m_trackedSets.contains(dataSet))
        return;
    dataSet->DataChanged.AddDelegate(this, &ZCalculationMeasurement::OnOwnDataSetChanged);
    m_trackedSets.append(dataSet);
}

void ZCalculationMeasurement::StopTrackingEdits()
{
    for (ZDataSet* set : m_trackedSets)
        set->DataChanged.RemoveDelegate(this, &ZCalculationMeasurement::OnOwnDataSetChanged);
    m_trackedSets.clear();
}

// Moves a set between computed and edited according to the edits it holds now. A set without
// transactions keeps its type, and stored sets and named copies are never reclassified here.
void ZCalculationMeasurement::OnOwnDataSetChanged(ZDataSet* dataSet, ZData::ZDataChangedEventArgs&)
{
    if (!dataSet || !dataSet->HasTransactions())
        return;
    const QUuid id = dataSet->GetDataSetID();
    const qint32 type = m_calcDataTypes.value(id, kComputed);
    if (type == kStored || type == kNamedCopy)
        return;
    const bool edited = dataSet->HasExcludedPoints() || dataSet->HasDeletionTransaction() ||
                        dataSet->HasOffsetTransaction();
    m_calcDataTypes[id] = edited ? kEdited : kComputed;
}

// Returns true only when no edits are waiting for any set, and false while some still are. With
// edits held for two sets, applying the first returns false and applying the second returns true
// and drops the holder.
bool ZCalculationMeasurement::OnResultsApplied(ZDataSet* dataSet, quint32, quint32)
{
    if (!dataSet)
        return false;
    if (!m_pendingTransactions || m_pendingTransactions->transactions.empty())
        return true;
    auto& held = m_pendingTransactions->transactions;
    const auto found = held.find(dataSet->GetDataSetID());
    // This set has no edits of its own, but others do, so the answer is still false.
    if (found == held.end())
        return false;
    // If the edits need 120 rows and 80 are present, they stay held; a later call with 120 or more
    // rows goes on.
    if (qint64(dataSet->GetCount()) < qint64(found->second->RequiredCount()))
        return false;
    // The edits move rows, and the requests still coming write at the inputs' rows: they are
    // written first (one rebuild often announces its last row twice, and a busy worker takes
    // the announcements apart).
    if (const ZCalculationThread* thread = GetThreadOfDataSet(found->first))
        if (thread->HasWorkInFlight())
            return false;
    // Applied before the erase, which destroys the holder that found refers to.
    dataSet->ReapplyTransactions(*found->second);
    held.erase(found);
    if (!held.empty())
        return false;
    m_pendingTransactions.reset();
    return true;
}

// Deletes the stored sets in any case, but remembers them, and takes the edits out of edited sets,
// only when asked to. The result tells whether a stored set was deleted, not whether edits were
// taken.
bool ZCalculationMeasurement::SaveStateBeforeChange(bool remember)
{
    auto state = std::make_unique<SavedState>();
    bool deleted = false;
    QList<QUuid> ids;
    GetDataSetIds(ids, 13);
    for (const QUuid& id : ids) {
        if (!m_calcDataTypes.contains(id))
            continue;
        const qint32 type = m_calcDataTypes.value(id);
        if (type == kStored) {
            DeleteDataSet(id, remember);
            deleted = true;
            if (remember)
                state->deletedSets.append(id);
        } else if (type == kEdited && remember) {
            ZDataSet* set = GetDataSet(id);
            if (!set)
                continue;
            // The edits leave the set: its values are computed anew after the change.
            auto holder = std::make_unique<ZDataSetTransactionHolder>();
            set->TakeTransactions(*holder);
            state->transactions[id] = std::move(holder);
        }
    }
    // Pushed even when empty, so that each call has its own entry for RestoreSavedState to take
    // back.
    m_savedStates.push_back(std::move(state));
    m_pendingTransactions.reset();
    return deleted;
}

bool ZCalculationMeasurement::RestoreSavedState()
{
    if (m_savedStates.empty())
        return false;
    std::unique_ptr<SavedState> state = std::move(m_savedStates.back());
    m_savedStates.pop_back();
    // Worked out before the state is moved into m_pendingTransactions, after which the local
    // pointer is null.
    const bool any = !state->deletedSets.isEmpty() || !state->transactions.empty();
    for (const QUuid& id : state->deletedSets) {
        ZDataMeasurement::UndeleteDataSet(id);
        TrackEdits(GetDataSet(id));
    }
    // The whole state moves over, though only its transactions are used from here on. If it has
    // none, OnResultsApplied treats it like no holder at all.
    m_pendingTransactions = std::move(state);
    // Threads that were told no edits were waiting must report their writes again.
    for (const auto& entry : m_computeStates)
        entry.second->thread->SetOwner(this);
    return any;
}
