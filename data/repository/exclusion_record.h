// The record of one run of points whose excluded mark changed, as storages report it and as a
// data set's exclusion transaction keeps it for undo.
#pragma once

#include <QMetaType>
#include <QVector>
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

// Turns the indexes whose mark a pass over a range changed into one record per run of
// consecutive indexes, appended to the records it was given.
class ZExclusionRunCollector {
public:
    ZExclusionRunCollector(qint32 action, QVector<ZExclusionRecoveryRecord>& records)
        : m_records(records)
    {
        m_run.recoveryAction = action;
    }
    ZExclusionRunCollector(const ZExclusionRunCollector&) = delete;
    ZExclusionRunCollector& operator=(const ZExclusionRunCollector&) = delete;

    // An index whose mark changed; one that does not follow the run's last index starts a new run.
    void Changed(quint32 index)
    {
        if (m_inRun && index == m_run.recoveryEndIndex + 1) {
            m_run.recoveryEndIndex = index;
            return;
        }
        Finish();
        m_inRun = true;
        m_run.recoveryBeginIndex = m_run.recoveryEndIndex = index;
    }
    // An index the pass left as it was ends the run.
    void Unchanged() { Finish(); }
    // Records the open run; call once the pass is over.
    void Finish()
    {
        if (m_inRun)
            m_records.append(m_run);
        m_inRun = false;
    }

private:
    QVector<ZExclusionRecoveryRecord>& m_records;
    ZExclusionRecoveryRecord m_run;
    bool m_inRun = false;
};
