// The bundle's selections: its scope and the scope's four events, which the bundle passes on
// one task-timer tick later, the selection adapters of its inputs, and the selection queries
// and edits of its interface.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/bundles/selection_adapter.h"
#include "data/bundles/selection_manager.h"
#include "data/bundles/selection_tasks.h"
#include "data/repository/data_repository.h"

#include <algorithm>

namespace {

// The value is 48, the same number RaiseSelectionEvent passes to CompareTokens as a literal. The
// two must stay equal, or the inputs that gain and lose adapters here would differ from the inputs
// an event is raised for.
constexpr qint32 kSameColumnTest = 0x30;

// Without a repository no two tokens match, so the scope handlers then leave the adapters of all
// inputs as they are.
bool SameColumn(const ZDataToken& a, const ZDataToken& b)
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    return repository && repository->CompareTokens(a, b, kSameColumnTest);
}

// Gives null instead of calling Instance() when there is no manager, so queries, unsubscribing and
// deletion simply do nothing in that case. Code that has to create a scope or a selection calls
// Instance() directly.
ZSelectionManager* Manager()
{
    return ZSelectionManager::Exists() ? &ZSelectionManager::Instance() : nullptr;
}

} // namespace

void ZDataBundle::SetSelectionScope(const QUuid& scopeId)
{
    if (scopeId == m_selectionScopeId)
        return;
    // The old scope is left while m_selectionScopeId still holds its id, because
    // SubscribeSelectionScope finds the scope through that member. Assigning the new id first
    // would leave the old scope's delegates in place.
    if (!m_selectionScopeId.isNull()) {
        SubscribeSelectionScope(false);
        for (const auto& input : m_inputs)
            DetachSelectionAdapter(input.get());
    }
    m_selectionScopeId = scopeId;
    if (m_selectionScopeId.isNull())
        return;
    // The scope has to exist before subscribing, since SubscribeSelectionScope returns silently
    // when FindScope finds nothing.
    ZSelectionManager::Instance().CreateScope(m_selectionScopeId);
    SubscribeSelectionScope(true);
    // Selections already in the scope raised their events before this bundle subscribed, so each
    // input is checked directly for a set that needs an adapter.
    for (const auto& input : m_inputs)
        ApplyInputSelectionSet(input.get());
}

// Both branches must name the same four events and handlers; one added only to the first would
// stay registered after the bundle leaves the scope. A null id, a missing manager or an unknown
// scope makes the call do nothing.
void ZDataBundle::SubscribeSelectionScope(bool subscribe)
{
    ZSelectionManager* manager = Manager();
    ZSelectionScope* scope =
        manager && !m_selectionScopeId.isNull() ? manager->FindScope(m_selectionScopeId) : nullptr;
    if (!scope)
        return;
    if (subscribe) {
        scope->SelectionAdded.AddDelegate(this, &ZDataBundle::OnSelectionAdded);
        scope->SelectionChanged.AddDelegate(this, &ZDataBundle::OnSelectionUpdated);
        scope->SelectionActivationChanged.AddDelegate(this,
                                                      &ZDataBundle::OnSelectionActivationChanged);
        scope->SelectionRemoved.AddDelegate(this, &ZDataBundle::OnSelectionRemoved);
    } else {
        scope->SelectionAdded.RemoveDelegate(this, &ZDataBundle::OnSelectionAdded);
        scope->SelectionChanged.RemoveDelegate(this, &ZDataBundle::OnSelectionUpdated);
        scope->SelectionActivationChanged.RemoveDelegate(
            this, &ZDataBundle::OnSelectionActivationChanged);
        scope->SelectionRemoved.RemoveDelegate(this, &ZDataBundle::OnSelectionRemoved);
    }
}

void ZDataBundle::ApplyInputSelectionSet(ZDataInput* input)
{
    // Detaching comes first so that every early return below leaves the input without an adapter,
    // and a stale one from an earlier scope or token cannot survive.
    DetachSelectionAdapter(input);
    ZSelectionManager* manager = Manager();
    if (!input || !manager || m_selectionScopeId.isNull())
        return;
    const ZSelectionScope* scope = manager->FindScope(m_selectionScopeId);
    if (!scope)
        return;
    ZDataToken token;
    input->GetDataToken(token);
    const ZSelectionSet* set = scope->FindSelectionSet(ZSelectionSetKey(token));
    // A set may exist and still hold no user selections; only a count above zero earns an adapter,
    // the same test OnSelectionRemoved uses to take it away.
    if (set && set->GetUserSelectionCount() > 0)
        AttachSelectionAdapter(input);
}

// The key comes from the input's selection adapter and the scope id from the bundle. An input
// without an adapter therefore has no location, and the queries built on this report no selection
// for it, whatever the scope holds. On false, location is left untouched.
bool ZDataBundle::FindInputSelectionLocation(const ZDataInput* input,
                                             ZSelectionLocation& location) const
{
    const auto* adapter = input ? dynamic_cast<const ZSelectionAdapter*>(input->FindAdapterOfType(
                                      ZDataAdapter::SelectionAdapterType, true))
                                : nullptr;
    if (!adapter)
        return false;
    location = ZSelectionLocation{m_selectionScopeId, adapter->GetLocation().key};
    return true;
}

ZSelectionSet* ZDataBundle::FindInputSelectionSet(const ZDataInput* input) const
{
    ZSelectionManager* manager = Manager();
    ZSelectionLocation location;
    return manager && FindInputSelectionLocation(input, location)
               ? manager->FindSelectionSet(location)
               : nullptr;
}

// A null id means failure, either because the index has no input or because the bundle has no
// scope. The Create methods test for it before they fetch the selection.
QUuid ZDataBundle::CreateInputSelectionId(int index, bool quiet)
{
    if (!InputAt(index) || m_selectionScopeId.isNull())
        return QUuid();
    ZDataToken token;
    GetInputDataToken(token, index);
    return ZSelectionManager::Instance().CreateSelection(token, m_selectionScopeId, quiet);
}

// Yields the range touched by a change, covering both the old and the new rows: old 10 to 20 and
// new 15 to 30 give 10 to 30. Selections that are not index ranges give -1 and -1, and an empty
// old selection leaves the new range as it is.
void ZDataBundle::UnionIndexRange(qint32& first, qint32& last, const ZSelection& selection,
                                  const ZSelection& old)
{
    first = last = -1;
    if (selection.Type != ZSelection::IndexRange)
        return;
    selection.GetIndexRange(first, last);
    if (old.IsEmpty())
        return;
    qint32 oldFirst = -1;
    qint32 oldLast = -1;
    old.GetIndexRange(oldFirst, oldLast);
    // Compared as unsigned, -1 is the largest value, 4294967295, so it loses the minimum and wins
    // the maximum. Joining 5 to 9 with -1 to -1 gives 5 to -1, whereas a signed minimum would have
    // given -1 as the first index.
    first = qint32(std::min(quint32(first), quint32(oldFirst)));
    last = qint32(std::max(quint32(last), quint32(oldLast)));
}

// The scope's events ------------------------------------------------------------------------

void ZDataBundle::OnSelectionAdded(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args)
{
    const ZSelection& selection = args.NewSelection;
    for (const auto& input : m_inputs) {
        ZDataToken token;
        GetInputDataToken(token, input->GetInputIndex());
        if (!SameColumn(token, selection.DataToken))
            continue;
        // The adapter is attached before the activity test below, so an inactive selection is
        // still found by the queries even though nothing is announced for it yet.
        if (scope.FindSelectionSet(ZSelectionSetKey(selection.DataToken)) &&
            !input->HasSelectionAdapter())
            AttachSelectionAdapter(input.get());
        if (selection.Type == ZSelection::None || !selection.Active)
            continue;
        qint32 first = -1;
        qint32 last = -1;
        UnionIndexRange(first, last, selection, args.OldSelection);
        QueueTask(AnnounceTask, std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
                                    selection.DataToken, first, last,
                                    ZUpdateAlignedDataAttributeTaskArgs::Added, args));
    }
}

void ZDataBundle::OnSelectionUpdated(ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs& args)
{
    const ZSelection& selection = args.NewSelection;
    // An inactive or typeless selection ends the handler here, before the adapters are looked at
    // as well as before the announcement.
    if (selection.Type == ZSelection::None || !selection.Active)
        return;
    for (const auto& input : m_inputs) {
        ZDataToken token;
        GetInputDataToken(token, input->GetInputIndex());
        if (SameColumn(token, selection.DataToken) && !input->HasSelectionAdapter())
            AttachSelectionAdapter(input.get());
    }
    qint32 first = -1;
    qint32 last = -1;
    UnionIndexRange(first, last, selection, args.OldSelection);
    // Queued once after the loop, whatever number of inputs share the column.
    QueueTask(AnnounceTask, std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
                                selection.DataToken, first, last,
                                ZUpdateAlignedDataAttributeTaskArgs::Updated, args));
}

void ZDataBundle::OnSelectionActivationChanged(ZSelectionScope&, ZData::ZSelectionEventArgs& args)
{
    const ZSelection& selection = args.NewSelection;
    if (selection.Type == ZSelection::None)
        return;
    qint32 first = -1;
    qint32 last = -1;
    // The old selection is joined in, so the announced range also covers rows that only the
    // earlier state included.
    UnionIndexRange(first, last, selection, args.OldSelection);
    if (selection.Active)
        QueueTask(AnnounceTask, std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
                                    selection.DataToken, first, last,
                                    ZUpdateAlignedDataAttributeTaskArgs::Activated, args));
    else
        QueueTaskUnique(AnnounceUniqueTask,
                        std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
                            selection.DataToken, first, last,
                            ZUpdateAlignedDataAttributeTaskArgs::Deactivated, args));
}

void ZDataBundle::OnSelectionRemoved(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args)
{
    // Type, activity and range are read from the old selection, as it describes what has gone; the
    // column's token is taken from NewSelection.
    const ZSelection& old = args.OldSelection;
    if (old.Type != ZSelection::None && old.Active) {
        qint32 first = -1;
        qint32 last = -1;
        if (old.Type == ZSelection::IndexRange)
            old.GetIndexRange(first, last);
        QueueTaskUnique(AnnounceUniqueTask,
                        std::make_unique<ZUpdateAlignedDataAttributeTaskArgs>(
                            args.NewSelection.DataToken, first, last,
                            ZUpdateAlignedDataAttributeTaskArgs::Removed, args));
    }
    // Runs for inactive selections too, as their adapters must also go once the column has nothing
    // left to select.
    for (const auto& input : m_inputs) {
        ZDataToken token;
        GetInputDataToken(token, input->GetInputIndex());
        if (!SameColumn(token, args.NewSelection.DataToken))
            continue;
        const ZSelectionSet* set =
            scope.FindSelectionSet(ZSelectionSetKey(args.NewSelection.DataToken));
        // With two user selections on a column, removing one leaves a count of 1 and the adapter
        // stays; removing the second brings 0, or no set at all, and it is detached.
        if (!set || set->GetUserSelectionCount() == 0)
            DetachSelectionAdapter(input.get());
    }
}

// The interface's selection operations ------------------------------------------------------

bool ZDataBundle::HasSelections() const
{
    for (const auto& input : m_inputs) {
        const ZSelectionSet* set = FindInputSelectionSet(input.get());
        if (set && set->GetUserSelectionCount() > 0)
            return true;
    }
    return false;
}

void ZDataBundle::CreateAllSelection(ZSelection& selection, int input)
{
    // Cleared first, so a caller whose request fails gets an empty selection and not its earlier
    // contents.
    selection = ZSelection();
    const QUuid id = CreateInputSelectionId(input, false);
    if (id.isNull())
        return;
    // This fills the caller's own object. The edits that follow reach the manager only when
    // UpdateSelection hands the object to SetSelection.
    selection = ZSelectionManager::Instance().GetSelection(id);
    selection.SelectAll();
    selection.Bundle = this;
    UpdateSelection(input, selection, true);
}

void ZDataBundle::CreateRangeSelection(ZSelection& selection, int input, double begin, double end)
{
    selection = ZSelection();
    const QUuid id = CreateInputSelectionId(input, false);
    if (id.isNull())
        return;
    selection = ZSelectionManager::Instance().GetSelection(id);
    selection.SetValueRange(ZDataValue(begin), ZDataValue(end));
    selection.Bundle = this;
    UpdateSelection(input, selection, true);
}

void ZDataBundle::CreateIndexSelection(ZSelection& selection, int input, int begin, int end)
{
    selection = ZSelection();
    const QUuid id = CreateInputSelectionId(input, false);
    if (id.isNull())
        return;
    selection = ZSelectionManager::Instance().GetSelection(id);
    // The indices are given as the caller counts them; UpdateSelection translates them if the
    // input uses reference storage.
    selection.SetIndexRange(begin, end);
    selection.Bundle = this;
    UpdateSelection(input, selection, true);
}

void ZDataBundle::UpdateSelection(int index, ZSelection& selection, bool notify)
{
    const ZDataInput* input = InputAt(index);
    if (!input)
        return;
    selection.Bundle = this;
    // Translation happens once per selection. If MapIndex turned 3 into 40, a second pass without
    // the IndicesResolved test would map 40 again as if it were still an untranslated index. A
    // bound of -1 skips the step and leaves the flag unset.
    if (selection.Type == ZSelection::IndexRange && !selection.IndicesResolved &&
        input->HasReferenceStorage() && selection.BeginIndex != -1 && selection.EndIndex != -1) {
        qint32 low = -1;
        qint32 high = -1;
        selection.GetIndexRange(low, high);
        // The selection is the caller's object, so the caller sees the mapped indices and the
        // raised flag after the call.
        selection.SetIndexRange(qint32(input->MapIndex(quint32(low), true)),
                                qint32(input->MapIndex(quint32(high), false)));
        selection.IndicesResolved = true;
    }
    ZSelectionManager::Instance().SetSelection(selection, false, notify, ZSelectionUpdateInfo());
}

// The input index is ignored because the selection's id alone identifies it to the manager.
void ZDataBundle::DeleteSelection(int, const QUuid& selectionId)
{
    if (ZSelectionManager* manager = Manager())
        manager->RemoveSelection(selectionId);
}

int ZDataBundle::GetSelectionCount(int index) const
{
    const ZSelectionSet* set = FindInputSelectionSet(InputAt(index));
    if (!set)
        return 0;
    // Counts what GetSelections returns, so the result agrees with the list from the method below;
    // HasSelections asks for the user selection count instead.
    std::vector<ZSelection> selections;
    set->GetSelections(selections);
    return int(selections.size());
}

void ZDataBundle::GetSelections(std::vector<ZSelection>& selections, int index) const
{
    selections.clear();
    if (const ZSelectionSet* set = FindInputSelectionSet(InputAt(index)))
        set->GetSelections(selections);
}

bool ZDataBundle::IsPointSelected(int point, int index) const
{
    const ZDataInput* input = InputAt(index);
    const ZSelectionSet* set = FindInputSelectionSet(input);
    ZDataValue value;
    // A null input always gives a null set, so testing the set first also keeps the call on input
    // from being reached with null. A point whose value cannot be read counts as not selected.
    if (!set || input->GetValue(quint32(point), value) != ZData::NoError)
        return false;
    return set->IsPointSelected(quint32(point), value);
}

bool ZDataBundle::HasActiveSelection(int index) const
{
    // The statistics worker asks this while the user may be removing the selection: the set is
    // asked under the manager's lock rather than through a pointer that could be deleted.
    ZSelectionManager* manager = Manager();
    ZSelectionLocation location;
    return manager && FindInputSelectionLocation(InputAt(index), location) &&
           manager->HasActiveSelection(location);
}

// Announcing -----------------------------------------------------------------------------------

void ZDataBundle::AnnounceDeletion()
{
    // Skips building the arguments when nobody listens. Handlers receive this bundle itself, so
    // the call belongs before its teardown.
    if (DataBundleDeleted.Count() == 0)
        return;
    ZData::ZDataBundleDeletedEventArgs args;
    args.Bundle = this;
    DataBundleDeleted.Raise(*this, args);
}

// Raises the event once, or once for each input on the selection's column, as
// AnnouncesSelectionsPerInput decides. If inputs 0 and 2 of three match, handlers run twice, for 2
// and then for 0, with the same args object. Being defined in this source file, the template is
// instantiated by the Raise methods below.
template <typename Args>
void ZDataBundle::RaiseSelectionEvent(ZData::ZBundleEvent<Args>& event, Args& args)
{
    if (!AnnouncesSelectionsPerInput()) {
        if (event.Count() > 0)
            event.Raise(*this, args);
        return;
    }
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return;
    // The listener count is read again on each pass because a handler may unsubscribe during the
    // raise. Counting down keeps the lower indices valid if a handler removes the input just
    // announced.
    for (int k = int(m_inputs.size()) - 1; k >= 0 && event.Count() > 0; --k) {
        ZDataToken token;
        GetInputDataToken(token, k);
        if (repository->CompareTokens(args.NewSelection.DataToken, token, 48))
            event.Raise(*this, args);
    }
}

void ZDataBundle::RaiseSelectionAdded(ZData::ZSelectionEventArgs& args)
{
    RaiseSelectionEvent(SelectionAdded, args);
}

// Updates carry their own argument type, unlike the other four events, which is why the shared
// code is a template.
void ZDataBundle::RaiseSelectionUpdated(ZData::ZSelectionUpdatedEventArgs& args)
{
    RaiseSelectionEvent(SelectionUpdated, args);
}

void ZDataBundle::RaiseSelectionActivated(ZData::ZSelectionEventArgs& args)
{
    RaiseSelectionEvent(SelectionActivated, args);
}

void ZDataBundle::RaiseSelectionDeactivated(ZData::ZSelectionEventArgs& args)
{
    RaiseSelectionEvent(SelectionDeactivated, args);
}

void ZDataBundle::RaiseSelectionRemoved(ZData::ZSelectionEventArgs& args)
{
    RaiseSelectionEvent(SelectionRemoved, args);
}
