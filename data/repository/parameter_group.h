// The table of run parameters: definitions (identifier, name, attribute bits) and one value per
// definition for every live run, an index from run number to run, the values of deleted runs
// kept for undo, and the table's XML form inside the document.
#pragma once

#include "foundation/savable.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtGlobal>

namespace ZData {
class ZDataGroupParameterEventArgs;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// Receives the table's notices; the run parameter manager is the one owner.
class IGroupParameterOwner {
public:
    virtual void OnParameterValueChanged(ZData::ZDataParameterValueChangedEventArgs& args) = 0;
    virtual void OnParameterAdded(ZData::ZDataGroupParameterEventArgs& args) = 0;

protected:
    IGroupParameterOwner() = default;
    ~IGroupParameterOwner() = default;
};

class ZParameterGroup : public ISavable {
public:
    // Attribute bits of a definition.
    static constexpr quint32 kSavedAsValue = 0x1;
    static constexpr quint32 kProtected = 0x100;
    static constexpr quint32 kFurtherFlag = 0x200;
    // Result codes.
    enum Result : quint32 {
        Done = 0,
        AlreadyDefined = 3,
        RunNotLive = 5,
        NotDefined = 6,
        EmptyRunNumber = 7,
        RunNumberUsed = 8,
    };

    using Values = QMap<QUuid, QVariant>;
    using Criteria = QList<QPair<QUuid, QVariant>>;

    // The owner is not owned and may be null (then nothing is notified).
    ZParameterGroup(qint32 groupId, IGroupParameterOwner* owner);
    ~ZParameterGroup() override;
    ZParameterGroup(const ZParameterGroup&) = delete;
    ZParameterGroup& operator=(const ZParameterGroup&) = delete;

    quint32 AddParameter(const QUuid& id, const QString& name, quint32 attributes);
    bool HasParameter(const QUuid& id) const { return m_definitions.contains(id); }
    // An identifier that is not defined is not saved as a value, and is protected.
    bool IsSavedAsValue(const QUuid& id) const;
    bool IsProtected(const QUuid& id) const;
    bool HasFurtherFlag(const QUuid& id) const;
    QString GetParameterName(const QUuid& id) const;

    // Makes the run live with an empty value for every definition; a live run is left alone.
    void AddRun(const QUuid& runId);
    bool HasRun(const QUuid& runId) const { return m_runs.contains(runId); }
    int RunCount() const { return m_runs.size(); }
    // With keep, a live run is parked for RestoreRun; without it the run (live or parked) is
    // gone. No notice either way.
    void RemoveRun(const QUuid& runId, bool keep);
    void RestoreRun(const QUuid& runId);
    void RemoveAllRuns();
    void RemoveAllParameters();

    // An equal value answers 0 and notifies nothing.
    quint32 SetValue(const QUuid& runId, const QUuid& parameterId, const QVariant& value);
    quint32 GetValue(QVariant& value, const QUuid& runId, const QUuid& parameterId) const;

    // The keys of the parameter's index, ascending; only Number has one.
    QList<quint32> IndexKeys(const QUuid& parameterId) const;
    QUuid FindRunByKey(const QUuid& parameterId, const QVariant& value) const;
    // Null when the run the key maps to is not live.
    const Values* RunValuesByKey(const QUuid& parameterId, const QVariant& value) const;
    // The numbers of the runs whose values equal every criterion, ascending; empty when a
    // criterion names an undefined parameter.
    QList<quint32> FindRuns(const Criteria& criteria) const;
    // Debug-log lines listing the run's values.
    void DumpRun(quint32 runNumber) const;

    // Writes "RunParameterDefinition" and "RunParameterSet" children into the element.
    void Save(QDomElement& element) const override;
    // Adds what the element holds; bad values read empty and lose nothing already held.
    void Load(const QDomElement& element) override;

private:
    struct Definition {
        QUuid id;
        quint32 attributes = 0;
        QString name;
    };

    bool HasNumberIndex() const { return m_definitions.contains(NumberId()); }
    static const QUuid& NumberId();
    // Drops the index entry of that number when it maps to the run.
    void UnmapNumber(const QVariant& number, const QUuid& runId);
    void MapNumber(const QVariant& number, const QUuid& runId);
    void RebuildNumberIndex();
    void SaveValue(QDomElement& element, const QUuid& parameterId, const QVariant& value) const;
    static QVariant LoadValue(const QDomElement& element, const QUuid& parameterId);

    qint32 m_groupId;
    IGroupParameterOwner* m_owner;
    QMap<QUuid, Definition> m_definitions;
    QMap<QUuid, Values> m_runs;
    // Number → run; exists while Number is defined.
    QMap<quint32, QUuid> m_numberIndex;
    QMap<QUuid, Values> m_deletedRuns;
};
