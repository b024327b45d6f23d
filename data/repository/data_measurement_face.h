// The public face of a measurement: a data source that records values per run, with the
// queries by which displays and bundles find the data set of a run, and the events that announce
// data sets added, deleted and restored.
#pragma once

#include "data/repository/data_interfaces.h"

#include <QList>
#include <QMap>
#include <QRgb>
#include <QUuid>

class ZDataAdapter;

namespace ZData {

class ZDataSetAddedEventArgs : public ZEventArgs {
public:
    QUuid dataSetId;
    qint32 dataGroupKind = 0;
    qint32 runNumber = 0;
    ZDataSet* dataSet = nullptr;
};

class ZDataSetUndeletedEventArgs : public ZEventArgs {
public:
    QUuid dataSetId;
    ZDataSet* dataSet = nullptr;
};

class ZDataSetsTrackRunsChangedEventArgs : public ZEventArgs {
public:
    bool tracksRuns = false;
};

class ZIndependentVariableTypeChangedEventArgs : public ZEventArgs {
public:
    qint32 oldType = 0;
    qint32 newType = 0;
};

// A user-entered measurement's values changed between numbers and texts.
class ZUserEnteredDataTypeChangedEventArgs : public ZEventArgs {
public:
    qint32 oldType = 0;
    qint32 newType = 0;
};

class IDataMeasurement : public IDataSource {
public:
    // Filter flags of the data-set queries: ordinary sets, the automatic set, every set, and
    // (for the group numbers only) without the monitoring run.
    static constexpr qint32 kOrdinarySets = 0x1;
    static constexpr qint32 kAutomaticSet = 0x8;
    static constexpr qint32 kAllSets = 13;
    static constexpr qint32 kWithoutMonitoringRun = 0x1000;

    ~IDataMeasurement() override = default;

    virtual IDataRead* GetDataSetRead(const QUuid& id) const = 0;
    virtual IDataRead* GetLatestDataSetRead(qint32 kind) const = 0;
    virtual QUuid GetLatestDataSetId(qint32 kind) const = 0;
    virtual QUuid GetLatestRunDataSetId() const = 0;
    // Null unless the measurement's sets may be edited.
    virtual IDataEdit* GetDataSetEdit(const QUuid& id) = 0;
    virtual IDataInfo* GetDataSetInfo(const QUuid& id) const = 0;
    virtual IDataInfo* FindDataSetInfo(qint32 kind, qint32 runNumber) const = 0;
    virtual void GetDataSets(QList<IDataInfo*>& sets, qint32 flags) const = 0;
    virtual void GetDataSetIds(QList<QUuid>& ids, qint32 flags) const = 0;
    virtual qint32 CountDataSets(qint32 flags) const = 0;
    // The source adapter that reads the set with that id (a data-set adapter, or the index or
    // frequency adapter for the measurement's own id); null when there is none. The caller owns it.
    virtual ZDataAdapter* CreateDataSetAdapter(const QUuid& id) = 0;
    // How the values are stored: the value-cache kinds of ZStorageFactory, 1 numbers and
    // -1 texts. What a source's values are is its GetDataType answer (SourceValues), not this.
    virtual qint32 GetValueKind() const = 0;
    virtual qint32 GetIndependentVariableType() const = 0;
    virtual bool IsFixedRate() const = 0;
    // Seconds.
    virtual double GetSamplePeriod() const = 0;
    virtual bool GetHardwareFlag() const = 0;
    virtual qint32 GetDataSetIndependentKind(const QUuid& id) const = 0;
    virtual double GetCurrentAccuracy() const = 0;
    virtual bool IsSensorUnflagged() const = 0;
    virtual double GetRunSamplePeriod(const QUuid& runId) const = 0;
    virtual quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const = 0;
    virtual void SetNeverPreviews(bool never) = 0;
    virtual void SetExpectsFramedData(bool framed) = 0;
    // A null identifier is replaced by a new one; "%1" in the name by the run number.
    virtual void CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                               qint32 independentVariableType) = 0;
    virtual bool GetDataSetsTrackRuns() const = 0;
    virtual void ApplyDataSymbols(const QMap<QUuid, ZDataSymbol>& symbols) = 0;
    virtual void SetDataColor(QRgb colour) = 0;

    ZEvent<IDataMeasurement*, ZDataSetAddedEventArgs&> DataSetAdded;
    ZEvent<IDataMeasurement*, ZDataSetDeletedEventArgs&> DataSetDeleted;
    ZEvent<IDataMeasurement*, ZDataSetUndeletedEventArgs&> DataSetUndeleted;
    ZEvent<IDataMeasurement*, ZDataSetsTrackRunsChangedEventArgs&> DataSetsTrackRunsChanged;
    ZEvent<IDataMeasurement*, ZIndependentVariableTypeChangedEventArgs&>
        IndependentVariableTypeChanged;

protected:
    IDataMeasurement() = default;
};

// The public face of the repository's data timer: the clock of recorded runs.
class IDataTimer : public IDataMeasurement {
public:
    ~IDataTimer() override = default;

    // Minus the current run's start time while it is the time offset; 0 otherwise.
    virtual double GetTimeOffset() const = 0;
    // The clock's value: its set's last value, or the time of its last tick when that is larger
    // or the set holds none.
    virtual double GetCurrentValue() const = 0;

protected:
    IDataTimer() = default;
};

} // namespace ZData
