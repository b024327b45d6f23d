// The process-wide keeper of run parameters: it owns the one parameter table with the seven
// built-in parameters, lets other parts register their own per-run values, announces every
// change, and saves the table inside the repository's document element.
#pragma once

#include "data/repository/parameter_group.h"
#include "data/repository/run_parameters.h"
#include "foundation/savable.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <vector>

namespace ZData {

// The run parameters as the rest of the program uses them. The value-changed event is the
// store's, which data sets follow.
class IDataParameterControl : public IRunParameterStore {
public:
    virtual void SetParameterDisplayName(const QUuid& parameterId, const QString& text) = 0;
    // Empty for every parameter but the built-in ones.
    virtual QString GetParameterDisplayName(const QUuid& parameterId) const = 0;
    // 0, or 3 when already defined; 1 without a table.
    virtual quint32 AddParameter(const QUuid& parameterId, const QString& name,
                                 quint32 attributes) = 0;
    // 4 for an undefined or protected parameter, 5 when no live run has the number.
    virtual quint32 SetValueByRunNumber(quint32 runNumber, const QUuid& parameterId,
                                        const QVariant& value) = 0;
    virtual quint32 GetValueByRunNumber(QVariant& value, quint32 runNumber,
                                        const QUuid& parameterId) const = 0;
    // Null when no live run has the number.
    virtual QUuid GetRunId(quint32 runNumber) const = 0;
    // 0 for a run that is not live or has no number.
    virtual quint32 GetRunNumber(const QUuid& runId) const = 0;
    virtual int GetRunCount() const = 0;
    virtual bool HasRunNumber(quint32 runNumber) const = 0;
    // Ascending.
    virtual std::vector<quint32> GetRunNumbers() const = 0;
    // The numbers of the runs whose values equal every pair; empty when a pair names a
    // parameter that is not defined.
    virtual QList<quint32> FindRunNumbers(const QList<QPair<QUuid, QVariant>>& criteria) const = 0;

    ZEvent<IDataParameterControl*, ZDataGroupParameterEventArgs&> ParameterAdded;

protected:
    IDataParameterControl() = default;
};

} // namespace ZData

class ZDataParameterManager : public ZData::IDataParameterControl,
                              public IGroupParameterOwner,
                              public ISavable {
public:
    // Result of every operation without a table (only inside Reset).
    static constexpr quint32 kNoTable = 1;
    static constexpr quint32 kRefused = 4;

    // Creates the manager with its built-in table and installs it as the run-parameter store;
    // an existing manager is left alone.
    static void Create();
    // Null before Create and after Destroy.
    static ZDataParameterManager* Instance();
    static void Destroy();

    ~ZDataParameterManager() override;
    ZDataParameterManager(const ZDataParameterManager&) = delete;
    ZDataParameterManager& operator=(const ZDataParameterManager&) = delete;

    // A fresh table with only the built-in definitions and no runs; display names stay.
    void Reset();
    void AddRun(const QUuid& runId);
    bool HasRun(const QUuid& runId) const;
    void RemoveRun(const QUuid& runId, bool keep);
    void RestoreRun(const QUuid& runId);
    // Without force an undefined or protected parameter answers 4.
    quint32 SetParameterValue(const QUuid& runId, const QUuid& parameterId, const QVariant& value,
                              bool force);
    quint32 GetParameterValue(QVariant& value, const QUuid& runId, const QUuid& parameterId) const;
    void DumpRun(quint32 runNumber) const;
    void DumpAllRuns() const;

    // ZData::IDataParameterControl ------------------------------------------------------------
    void SetParameterDisplayName(const QUuid& parameterId, const QString& text) override;
    QString GetParameterDisplayName(const QUuid& parameterId) const override;
    quint32 AddParameter(const QUuid& parameterId, const QString& name,
                         quint32 attributes) override;
    quint32 SetValueByRunNumber(quint32 runNumber, const QUuid& parameterId,
                                const QVariant& value) override;
    quint32 GetValueByRunNumber(QVariant& value, quint32 runNumber,
                                const QUuid& parameterId) const override;
    QUuid GetRunId(quint32 runNumber) const override;
    quint32 GetRunNumber(const QUuid& runId) const override;
    int GetRunCount() const override;
    bool HasRunNumber(quint32 runNumber) const override;
    std::vector<quint32> GetRunNumbers() const override;
    QList<quint32> FindRunNumbers(const QList<QPair<QUuid, QVariant>>& criteria) const override;

    // IRunParameterStore ----------------------------------------------------------------------
    quint32 ReadRunParameter(QVariant& value, const QUuid& runId,
                             const QUuid& parameterId) const override;
    quint32 WriteParameterValue(const QUuid& runId, const QUuid& parameterId, const QVariant& value,
                                bool force) override;
    // A live run's Name may be changed.
    bool CanChangeParameters(const QUuid& runId) const override;

    // IGroupParameterOwner --------------------------------------------------------------------
    void OnParameterValueChanged(ZData::ZDataParameterValueChangedEventArgs& args) override;
    void OnParameterAdded(ZData::ZDataGroupParameterEventArgs& args) override;

    // The "RunParameterGroup" child of the repository's "RunParameters" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    ZDataParameterManager();
    void BuildTable();

    std::unique_ptr<ZParameterGroup> m_table;
    QMap<QUuid, QString> m_displayNames;
};
