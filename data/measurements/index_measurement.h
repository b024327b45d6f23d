// The index axis: numbers the points of other data 1, 2, 3, ... It holds no data sets of its
// own; the repository keeps one master index measurement under a fixed identifier.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "data/repository/data_source_face.h"
#include "foundation/data_source_types.h"

class ZIndexMeasurement : public ZIndependentAxis<
                              ZDataSourceWithFace<ZData::IIndependentMeasurement, ZDataSource>> {
public:
    // Not the master until its master flag is set.
    explicit ZIndexMeasurement(const QUuid& euid);
    ~ZIndexMeasurement() override;

    qint32 GetSourceType() const override { return DataSourceType::IndexMeasurement; }
    qint32 GetSourceCategory() const override { return 3; }
    qint32 GetDataType() const override { return 1; }
    qint32 GetDataGroupKind() const override { return DataGroup::NaturalIndependent; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasRuns() const override { return false; }
    double GetResolution() const override { return 1.0; }

    // No data sets of its own.
    ZData::IDataRead* GetDataSetRead(const QUuid&) const override { return nullptr; }
    ZData::IDataRead* GetLatestDataSetRead(qint32) const override { return nullptr; }
    QUuid GetLatestDataSetId(qint32) const override { return {}; }
    QUuid GetLatestRunDataSetId() const override { return {}; }
    ZData::IDataEdit* GetDataSetEdit(const QUuid&) override { return nullptr; }
    ZData::IDataInfo* GetDataSetInfo(const QUuid&) const override { return nullptr; }
    ZData::IDataInfo* FindDataSetInfo(qint32, qint32) const override { return nullptr; }
    void GetDataSets(QList<ZData::IDataInfo*>& sets, qint32) const override { sets.clear(); }
    void GetDataSetIds(QList<QUuid>& ids, qint32) const override { ids.clear(); }
    qint32 CountDataSets(qint32) const override { return 0; }
    ZDataSetAdapter* CreateDataSetAdapter(const QUuid&) override { return nullptr; }
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 0; }
    bool IsFixedRate() const override { return false; }
    double GetSamplePeriod() const override { return 0.0; }
    bool GetHardwareFlag() const override { return false; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 3; }
    double GetCurrentAccuracy() const override { return 0.0; }
    bool IsSensorUnflagged() const override { return false; }
    double GetRunSamplePeriod(const QUuid&) const override { return 0.0; }
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    void CreateDataSet(QUuid&, const QString&, qint32, qint32) override {}
    bool GetDataSetsTrackRuns() const override { return false; }
    void ApplyDataSymbols(const QMap<QUuid, ZDataSymbol>&) override {}
    void SetDataColor(QRgb) override {}
};
