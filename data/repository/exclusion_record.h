// The record of one run of points whose excluded mark changed, as storages report it and as a
// data set's exclusion transaction keeps it for undo.
#pragma once

#include <QMetaType>
#include <QtGlobal>

struct ZExclusionRecoveryRecord {
    static constexpr qint32 BecameExcluded = 1;
    static constexpr qint32 BecameIncluded = 2;

    qint32 recoveryAction = 0;
    // Both inclusive.
    quint32 recoveryBeginIndex = 0;
    quint32 recoveryEndIndex = 0;

    friend bool operator==(const ZExclusionRecoveryRecord& a, const ZExclusionRecoveryRecord& b)
    {
        return a.recoveryAction == b.recoveryAction &&
               a.recoveryBeginIndex == b.recoveryBeginIndex &&
               a.recoveryEndIndex == b.recoveryEndIndex;
    }
    friend bool operator!=(const ZExclusionRecoveryRecord& a, const ZExclusionRecoveryRecord& b)
    {
        return !(a == b);
    }
};

Q_DECLARE_TYPEINFO(ZExclusionRecoveryRecord, Q_PRIMITIVE_TYPE);
