// The adapter that marks an input's values with the selected bit, as the selection set of its
// column says. Reads through it are serialised, since they come from the GUI thread and from
// workers alike.
#pragma once

#include "data/bundles/data_adapter.h"
#include "data/bundles/selection_lookup.h"
#include "data/bundles/timed_lock.h"

#include <mutex>

class ZSelectionAdapter : public ZDataAdapter {
public:
    static constexpr quint32 kRank = 10;
    // How long a read waits for another reader before it answers 11.
    static constexpr int kLockWaitMs = 1000;

    explicit ZSelectionAdapter(const ZSelectionLocation& location, int lockWaitMs = kLockWaitMs);
    // Waits for a read in progress.
    ~ZSelectionAdapter() override;

    const ZSelectionLocation& GetLocation() const { return m_location; }

    qint32 GetAdapterType() const override { return SelectionAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }

    // Marked reads; 11 when another read holds the adapter longer than the wait.
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    // The point has no row, so only value selections can mark it.
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;

private:
    // Runs the read under the adapter's lock and marks the one value at the row it names.
    template <typename Read>
    quint32 MarkedRead(ZDataValue& value, Read read) const;
    ISelectionPointSet* FindSet() const;
    // The adapter's lock, owned unless another read kept it for the whole wait.
    std::unique_lock<ZTimedLock> Hold() const;

    ZSelectionLocation m_location;
    int m_lockWaitMs;
    mutable ZTimedLock m_mutex;
};
