// The x/y bundle's selections, paired across its two inputs, and the exclusion, inclusion and
// deletion of the points they select.
#include "data/bundles/data_bundle_2d.h"

#include "data/bundles/data_input.h"
#include "data/bundles/selection_manager.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_results.h"
#include "foundation/data_source_types.h"
#include "foundation/uid_manager.h"

#include <QtDebug>

namespace {

constexpr qint32 kSameDataSetTest = 48;

// Inputs on the time or index measurement have no stored column for a selection to point into, so
// selection reading and point inclusion pass over them.
bool IsAxisSource(const ZDataInput& input)
{
    return input.IsTimeMeasurementSource() || input.IsIndexMeasurementSource();
}

// Keeps the selection's name and column and forgets its range.
void ResetRange(ZSelection& selection)
{
    // Starting from a fresh selection means that whatever is not copied below, the type, range and
    // resolved flag included, falls back to its constructor value. A new field that must survive a
    // failed read has to be added here.
    ZSelection empty(selection.Id, selection.DataToken);
    empty.Active = selection.Active;
    empty.Internal = selection.Internal;
    empty.ParentId = selection.ParentId;
    empty.Bundle = selection.Bundle;
    selection = empty;
}

// Gives null while no manager exists, which lets callers treat that case as nothing to do.
ZSelectionManager* SelectionManager()
{
    return ZSelectionManager::Exists() ? &ZSelectionManager::Instance() : nullptr;
}

} // namespace

// Translates the selection's index range through the input's index mapping and shrinks it to the
// ends that have a counterpart. For a range 3 to 8 where 3, 4 and 8 do not map, the forward walk
// stops at 5 and the backward walk at 7, so the range becomes the mapped values of 5 and 7.
void ZDataBundle2D::ResolveIndices(const ZDataInput& input, ZSelection& selection) const
{
    qint32 low = -1;
    qint32 high = -1;
    selection.GetIndexRange(low, high);
    qint64 begin = -1;
    quint32 stopped = quint32(low);
    // The counter is 64 bits wide because high may be the largest 32-bit value (a stored -1); a
    // 32-bit counter would wrap to 0 and the loop would not end.
    for (quint64 i = quint32(low); i <= quint32(high); ++i) {
        stopped = quint32(i);
        const quint32 mapped = input.MapIndex(quint32(i), true);
        if (mapped != quint32(-1)) {
            begin = mapped;
            break;
        }
    }
    qint64 end = -1;
    // When the forward walk found its first match only at the last index, that match is both ends
    // and no backward walk is needed.
    if (begin >= 0 && stopped == quint32(high)) {
        end = begin;
    } else if (begin >= 0) {
        // The signed counter can drop to -1, which ends the walk when low is 0; an unsigned one
        // would wrap round.
        for (qint64 i = quint32(high); i >= qint64(quint32(low)); --i) {
            const quint32 mapped = input.MapIndex(quint32(i), false);
            if (mapped != quint32(-1)) {
                end = mapped;
                break;
            }
        }
    }
    // If nothing in the range maps, both ends are written as -1. The flag is set in that case too,
    // so UpdateSelection does not translate the same selection a second time.
    selection.SetIndexRange(qint32(begin), qint32(end));
    selection.IndicesResolved = true;
}

// Reads the points at the start, end and middle of an index range into the record. On a failed
// read the selection loses its range and the record stays as it was, so a caller can tell failure
// by the return value or by an empty selection.
bool ZDataBundle2D::ReadSelectionEnds(const ZDataInput& input, ZSelection& selection,
                                      ZSelectionUpdateInfo& record) const
{
    qint32 low = -1;
    qint32 high = -1;
    selection.GetIndexRange(low, high);
    quint32 a = quint32(low);
    quint32 b = quint32(high);
    // A resolved selection holds mapped indices, while GetPoint is asked by bundle index, so the
    // ends are mapped back first. The middle is computed after this step and therefore lies in
    // bundle indices as well.
    if (selection.IndicesResolved) {
        a = input.ReverseMapIndex(a);
        b = input.ReverseMapIndex(b);
    }
    // Halving the distance rather than the sum keeps large indices from overflowing. Ends 10 and
    // 15 give 10 + (5 >> 1) = 12.
    const quint32 m = a + ((b - a) >> 1);
    ZSelectionUpdateInfo filled;
    const auto read = [this, &selection](quint32 index, ZDataValue& x, ZDataValue& y,
                                         const char* which) {
        const int code = GetPoint(int(index), x, y);
        if (code == ZData::NoError)
            return true;
        qDebug().noquote() << QStringLiteral("ZDataBundle2D::UpdateSelection: Error getting data "
                                             "values for index type selection %1 point: errorr "
                                             "= %2(%3)")
                                  .arg(QLatin1String(which))
                                  .arg(ZData::DataResultName(quint32(code)))
                                  .arg(code);
        ResetRange(selection);
        return false;
    };
    if (!read(a, filled.FirstX, filled.FirstY, "start"))
        return false;
    // A one-point range is served by the single read already made.
    if (a == b) {
        filled.LastX = filled.MiddleX = filled.FirstX;
        filled.LastY = filled.MiddleY = filled.FirstY;
    } else if (!read(b, filled.LastX, filled.LastY, "stop") ||
               !read(m, filled.MiddleX, filled.MiddleY, "mid")) {
        return false;
    }
    filled.SelectedCount = 1;
    filled.FirstIndex = qint32(a);
    filled.LastIndex = qint32(b);
    filled.MiddleIndex = qint32(m);
    // The caller's record is assigned only after each needed read succeeded, so it is never half
    // filled.
    record = filled;
    return true;
}

// Prepares a selection and its update record, then hands both to the selection manager. Only an
// index range on the input's own column gets its end points read; other selections go out with the
// record's indices at 0.
void ZDataBundle2D::UpdateSelection(int index, ZSelection& selection, bool notify)
{
    ZDataInput* input = GetInputAt(index);
    if (!input)
        return;
    selection.Bundle = this;
    ZSelectionUpdateInfo record;
    record.FirstIndex = record.LastIndex = record.MiddleIndex = 0;
    if (selection.Type == ZSelection::ValueRange &&
        input->FindAdapterOfType(ZDataAdapter::UnitConverterAdapterType, true)) {
        ZDataValue begin;
        ZDataValue end;
        selection.GetValueRange(begin, end);
        selection.SetValueRange(begin, end);
    }
    const ZDataRepository* repository = ZDataRepository::Instance();
    ZDataToken token;
    GetInputDataToken(token, index);
    // The token comparison makes sure the indices belong to the data set now on this input;
    // indices of another column would read unrelated points. Without a repository this counts as
    // false.
    const bool ownColumn = !IsAxisSource(*input) && repository &&
                           repository->CompareTokens(selection.DataToken, token, kSameDataSetTest);
    if (selection.Type == ZSelection::IndexRange && selection.BeginIndex != -1 &&
        selection.EndIndex != -1 && ownColumn) {
        // Indices are translated once per selection, and not at all in alignment mode 1.
        if (GetEffectiveAlignmentMode() != 1 && !selection.IndicesResolved)
            ResolveIndices(*input, selection);
        // A failed read empties the selection, so the result goes into a separate record and is
        // taken over only if the selection still has a range. The manager is called below either
        // way.
        ZSelectionUpdateInfo read;
        ReadSelectionEnds(*input, selection, read);
        if (!selection.IsEmpty())
            record = read;
    }
    ZSelectionManager::Instance().SetSelection(selection, notify, true, record);
}

void ZDataBundle2D::DeleteSelection(int index, const QUuid& selectionId)
{
    // The working selection is held by this object rather than by a set, so it has to be cleared
    // here before the base class handles the sets.
    if (index == kXInput && m_workingSelection.Type == ZSelection::ValueRange)
        m_workingSelection = ZSelection();
    ZDataBundle::DeleteSelection(index, selectionId);
}

void ZDataBundle2D::GetSelections(std::vector<ZSelection>& selections, int index) const
{
    ZDataBundle::GetSelections(selections, index);
    // The working selection stands in only when the list is still empty after the base call, so it
    // does not appear beside selections that come from a set.
    if (index == kXInput && m_workingSelection.Type == ZSelection::ValueRange &&
        selections.empty() && m_workingSelection != ZSelection())
        selections.push_back(m_workingSelection);
}

void ZDataBundle2D::CreateSelectionPair(int inputA, double beginA, double endA,
                                        ZSelection& selectionA, int inputB, double beginB,
                                        double endB, ZSelection& selectionB)
{
    // Both results are reset first so that a null id afterwards reliably means that no range was
    // created, be it for an input index out of bounds or a failed creation. The pair is then not
    // sent for resolving.
    selectionA = ZSelection();
    selectionB = ZSelection();
    if (inputA >= 0 && inputA < GetInputCount())
        CreateRangeSelection(selectionA, inputA, beginA, endA);
    if (inputB >= 0 && inputB < GetInputCount())
        CreateRangeSelection(selectionB, inputB, beginB, endB);
    if (selectionA.Id.isNull() || selectionB.Id.isNull())
        return;
    ZSelectionManager::Instance().RequestSelectionUpdate(selectionA, selectionB, GetInputAt(inputA),
                                                         GetInputAt(inputB));
}

void ZDataBundle2D::SetSelectionPair(int inputA, ZSelection& selectionA, int inputB,
                                     ZSelection& selectionB, bool force)
{
    selectionA.Bundle = this;
    selectionB.Bundle = this;
    ZDataInput* a = GetInputAt(inputA);
    ZDataInput* b = GetInputAt(inputB);
    if (!a || !b)
        return;
    ZSelectionManager& manager = ZSelectionManager::Instance();
    // The sets are looked up before anything changes: they serve the unchanged-range test and the
    // deactivation, and prepare fills in the ones that are missing.
    ZSelectionSet* setA = manager.FindSetOfSelection(selectionA.Id);
    ZSelectionSet* setB = manager.FindSetOfSelection(selectionB.Id);
    // An unchanged pair ends here, which avoids resolving the same ranges again; force overrides
    // this.
    if (setA && setB && setA->ContainsSameRange(selectionA) &&
        setB->ContainsSameRange(selectionB) && !force)
        return;
    // The two ranges live and die together: if either is inactive, both are removed, along with
    // the working selection. Each set's thread is stopped before its selections are taken away.
    if (!selectionA.Active || !selectionB.Active) {
        for (auto [set, selection] : {std::pair{setB, &selectionB}, std::pair{setA, &selectionA}}) {
            if (!set)
                continue;
            set->StopThread();
            manager.RemoveAllSelections(selection->Id);
            set->NotifyActivationChanged(*selection, *selection);
        }
        m_workingSelection = ZSelection();
        return;
    }
    // The type of the first selection decides for the pair.
    if (selectionA.Type != ZSelection::ValueRange)
        return;
    const QUuid scope = GetSelectionScopeId();
    // Makes sure a selection has an id and a set. One without an id is created from its own value
    // range and its set looked up again, since the earlier lookup used the null id. If there is
    // still no set, one is made for its column and the input gets its selection adapter.
    const auto prepare = [&](int index, ZDataInput* input, ZSelection& selection,
                             ZSelectionSet*& set) {
        if (selection.Id.isNull()) {
            ZDataValue begin;
            ZDataValue end;
            selection.GetValueRange(begin, end);
            CreateRangeSelection(selection, index, begin.ToDouble(), end.ToDouble());
            set = manager.FindSetOfSelection(selection.Id);
        }
        if (!set) {
            set = manager.GetOrCreateSelectionSet(selection.DataToken, scope);
            AttachSelectionAdapter(input);
        }
    };
    prepare(inputA, a, selectionA, setA);
    // A range on a time input is kept in this object; others go into their set unless it already
    // holds them, so that no selection is entered twice.
    if (a->IsTimeMeasurementSource())
        m_workingSelection = selectionA;
    else if (setA && !setA->HoldsSelection(selectionA.Id))
        setA->AddSelection(selectionA, false);
    prepare(inputB, b, selectionB, setB);
    if (setB && !setB->HoldsSelection(selectionB.Id))
        setB->AddSelection(selectionB, false);
    // The request comes last because it needs the ids and sets that the steps above provide.
    manager.RequestSelectionUpdate(selectionA, selectionB, a, b);
}

void ZDataBundle2D::RemoveSelectionById(const QUuid& id)
{
    if (ZSelectionManager* manager = SelectionManager())
        manager->RemoveSelection(id);
}

void ZDataBundle2D::RestoreSelection(ZSelection& selection, ZSelection& partner)
{
    selection.Bundle = this;
    partner.Bundle = this;
    const QUuid id = CreateInputSelectionId(kXInput, false);
    if (id.isNull())
        return;
    // This assignment replaces the whole selection, including the bundle pointer set above;
    // UpdateSelection sets that again.
    selection = ZSelectionManager::Instance().GetSelection(id);
    selection.SelectAll();
    UpdateSelection(kXInput, selection, false);
}

void ZDataBundle2D::OnSelectionsNeedUpdate()
{
    ZSelectionManager* manager = SelectionManager();
    if (!manager || !m_xInput || !m_yInput)
        return;
    // An input without a set or a value range leaves its entry default-constructed, and the
    // request is made all the same. Where a set has several value ranges, the first one found is
    // used.
    ZSelection found[2];
    for (const int index : {kXInput, kYInput}) {
        ZDataToken token;
        GetInputDataToken(token, index);
        const ZSelectionSet* set = manager->FindSelectionSet(
            ZSelectionLocation{GetSelectionScopeId(), ZSelectionSetKey(token)});
        if (!set)
            continue;
        std::vector<ZSelection> users;
        set->GetUserSelections(users);
        for (const ZSelection& selection : users) {
            if (selection.Type == ZSelection::ValueRange) {
                found[index] = selection;
                break;
            }
        }
    }
    manager->RequestSelectionUpdate(found[0], found[1], m_xInput, m_yInput);
}

// Exclusion and inclusion ---------------------------------------------------------------------

int ZDataBundle2D::ExcludeSelectedPoints()
{
    QVector<ChangeItem> items;
    int code = ZData::NoError;
    // The first error stops the loop, but the changes gathered up to then are still pushed as one
    // group, which keeps them available to undo.
    for (int k = 0; k < GetInputCount() && code == ZData::NoError; ++k)
        code = ExcludeSelectedRanges(GetInputAt(k), items);
    PushIncludeGroup(std::move(items));
    return code;
}

// One input on a model range, on video analysis or on a data set of the model group rules out
// exclusion for the whole bundle. An input without a data set does not.
bool ZDataBundle2D::CanExcludePoints() const
{
    for (int k = 0; k < GetInputCount(); ++k) {
        const qint32 type = GetInputSourceType(k);
        if (type == DataSourceType::ModelRange || type == DataSourceType::VideoAnalysisMeasurement)
            return false;
        const ZData::IDataInfo* set = GetInputAt(k)->GetDataSet();
        if (set && set->GetDataGroupKind() == DataGroup::Model)
            return false;
    }
    return true;
}

bool ZDataBundle2D::HasExcludedSelectedPoints() const
{
    for (int k = 0; k < GetInputCount(); ++k) {
        const ZSelectionSet* set = FindInputSelectionSet(GetInputAt(k));
        if (!set)
            continue;
        std::vector<ZSelection> selections;
        set->GetSelections(selections);
        // Relies on the flag stored with each selection and reads no points, so code that changes
        // exclusion must keep that flag current, as IncludeSelectedPoints does.
        for (const ZSelection& selection : selections) {
            if (selection.HasExcludedPoints)
                return true;
        }
    }
    return false;
}

bool ZDataBundle2D::HasIncludedSelectedPoints() const
{
    for (int k = 0; k < GetInputCount(); ++k) {
        const ZDataInput* input = GetInputAt(k);
        const ZSelectionSet* set = FindInputSelectionSet(input);
        if (!set || IsAxisSource(*input))
            continue;
        std::vector<ZSelection> selections;
        set->GetSelections(selections);
        for (const ZSelection& selection : selections) {
            if (selection.Type != ZSelection::IndexRange)
                continue;
            qint32 low = -1;
            qint32 high = -1;
            selection.GetIndexRange(low, high);
            for (quint64 i = quint32(low); i <= quint32(high); ++i) {
                ZDataValue value;
                // A failed read, such as an index past the data, ends only this selection's walk;
                // the next selection is still examined.
                if (input->GetValueWindowed(quint32(i), value) != ZData::NoError)
                    break;
                if ((value.header & ZDataValue::ExcludedFlag) == 0)
                    return true;
            }
        }
    }
    return false;
}

int ZDataBundle2D::IncludeSelectedPoints()
{
    QVector<ChangeItem> items;
    int code = ZData::NoError;
    for (int k = 0; k < GetInputCount(); ++k) {
        ZDataInput* input = GetInputAt(k);
        ZSelectionSet* set = FindInputSelectionSet(input);
        if (!set || IsAxisSource(*input))
            continue;
        std::vector<ZSelection> selections;
        set->GetSelections(selections);
        for (ZSelection& selection : selections) {
            if (!selection.Internal)
                continue;
            qint32 begin = -1;
            qint32 end = -1;
            selection.GetBeginEndIndices(begin, end);
            QUuid transaction;
            code = int(input->IncludeData(transaction, quint32(begin), quint32(end)));
            if (code != ZData::NoError)
                break;
            selection.HasExcludedPoints = false;
            // The loop works on copies, so the cleared flag must be written back to the set;
            // otherwise HasExcludedSelectedPoints would go on reporting the old state.
            set->UpdateSelection(selection, false, false, ZSelectionUpdateInfo());
            // Each included range has its own transaction id, recorded with the column's token so
            // that the pushed group can be undone range by range.
            ChangeItem item;
            input->GetDataToken(item.token);
            item.transactionId = transaction;
            items.append(item);
        }
    }
    PushIncludeGroup(std::move(items));
    return code;
}

// Deletion ------------------------------------------------------------------------------------

int ZDataBundle2D::DeleteRanges(const QVector<RangeRecord>& ranges)
{
    // Nothing to delete counts as success, and no deletion is requested.
    if (ranges.isEmpty())
        return ZData::NoError;
    QVector<DeletionRequest> requests;
    for (const RangeRecord& range : ranges)
        requests.append({range.input, range.first, range.last, false});
    return DeletePoints(requests);
}

int ZDataBundle2D::DeleteSelectedPoints()
{
    QVector<RangeRecord> ranges;
    // Ranges of all inputs are collected before any deletion starts, so their indices all refer to
    // the points as they stood beforehand.
    for (int k = 0; k < GetInputCount(); ++k)
        CollectSelectedRanges(GetInputAt(k), ranges, true);
    return DeleteRanges(ranges);
}

int ZDataBundle2D::DeleteExcludedPoints()
{
    QVector<RangeRecord> ranges;
    for (int k = 0; k < GetInputCount(); ++k)
        CollectExcludedRanges(GetInputAt(k), ranges);
    return DeleteRanges(ranges);
}

int ZDataBundle2D::UndoDeletePoints()
{
    const int code = RecoverLastDeletion();
    if (code != ZData::NoError)
        return code;
    // With no change queued, the selections are resolved at once. Otherwise the newest queued
    // change is marked to need it, and its other flags are kept.
    if (GetChangeQueue().empty())
        OnSelectionsNeedUpdate();
    else
        GetChangeQueue().back()->flags |= SelectionsNeedUpdate;
    return code;
}
