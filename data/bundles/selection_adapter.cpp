// The selection adapter: every marked read holds the adapter's lock while it reads and asks the
// selection set of its column which points are selected; without a set nothing is selected.
#include "data/bundles/selection_adapter.h"

#include "foundation/data_value.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<ISelectionSetLookup*>& InstalledLookup()
{
    static std::atomic<ISelectionSetLookup*> lookup{nullptr};
    return lookup;
}

void ClearSelected(ZDataValue& value)
{
    value.header &= ~ZDataValue::SelectedFlag;
}

} // namespace

ISelectionSetLookup* ISelectionSetLookup::Installed()
{
    return InstalledLookup().load(std::memory_order_acquire);
}

void ISelectionSetLookup::Install(ISelectionSetLookup* lookup)
{
    InstalledLookup().store(lookup, std::memory_order_release);
}

ZSelectionAdapter::ZSelectionAdapter(const ZSelectionLocation& location, int lockWaitMs)
    : ZDataAdapter(kRank), m_location(location), m_lockWaitMs(lockWaitMs)
{
}

ZSelectionAdapter::~ZSelectionAdapter()
{
    // A worker's read still in progress finishes before the adapter goes.
    std::lock_guard<ZTimedLock> lock(m_mutex);
}

void ZSelectionAdapter::GetAdapterToken(ZAdapterToken& token) const
{
    FillToken(token, SelectionAdapterType);
}

ISelectionPointSet* ZSelectionAdapter::FindSet() const
{
    const ISelectionSetLookup* lookup = ISelectionSetLookup::Installed();
    return lookup ? lookup->FindSelectionSet(m_location) : nullptr;
}

std::unique_lock<ZTimedLock> ZSelectionAdapter::Hold() const
{
    std::unique_lock<ZTimedLock> lock(m_mutex, std::defer_lock);
    (void)lock.try_lock_for(std::chrono::milliseconds(m_lockWaitMs));
    return lock;
}

template <typename Read>
quint32 ZSelectionAdapter::MarkedRead(ZDataValue& value, Read read) const
{
    const std::unique_lock<ZTimedLock> lock = Hold();
    if (!lock.owns_lock())
        return ZData::UndefinedResult;
    quint32 row = ZData::NoIndex;
    const quint32 code = read(row);
    if (code != ZData::NoError)
        return code;
    const ISelectionPointSet* set = FindSet();
    if (set && set->IsPointSelected(row, value))
        value.header |= ZDataValue::SelectedFlag;
    else
        ClearSelected(value);
    return code;
}

quint32 ZSelectionAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    return MarkedRead(value, [&](quint32& row) {
        row = index;
        return ZDataAdapter::GetValue(index, value);
    });
}

quint32 ZSelectionAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                 ZDataValue& value) const
{
    return MarkedRead(value, [&](quint32& row) {
        const quint32 code = ZDataAdapter::GetValueAtIndependent(x, index, value);
        row = index;
        return code;
    });
}

quint32 ZSelectionAdapter::GetLastValue(ZDataValue& value) const
{
    return MarkedRead(value, [&](quint32& row) {
        const quint32 code = ZDataAdapter::GetLastValue(value);
        row = ZDataAdapter::GetCount() - 1;
        return code;
    });
}

quint32 ZSelectionAdapter::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    return MarkedRead(out, [&](quint32& row) {
        row = ZData::NoIndex;
        return ZDataAdapter::MapValue(x, out, flag);
    });
}

quint32 ZSelectionAdapter::GetValues(quint32 first, quint32& count,
                                     QVector<ZDataValue>& values) const
{
    const std::unique_lock<ZTimedLock> lock = Hold();
    if (!lock.owns_lock())
        return ZData::UndefinedResult;
    const quint32 code = ZDataAdapter::GetValues(first, count, values);
    if (code != ZData::NoError)
        return code;
    if (const ISelectionPointSet* set = FindSet()) {
        set->MarkSelectedPoints(first, values);
    } else {
        for (ZDataValue& value : values)
            ClearSelected(value);
    }
    return code;
}
