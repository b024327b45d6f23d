// The measurement operations of a face whose source keeps no data sets of its own (the index
// axis): every data-set query answers none.
#pragma once

#include "data/repository/data_measurement_face.h"
#include "data/repository/data_results.h"
#include "foundation/data_value.h"

template <class Base>
class ZWithoutDataSets : public Base {
public:
    using Base::Base;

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
    ZDataAdapter* CreateDataSetAdapter(const QUuid&) override { return nullptr; }
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 0; }
    bool IsFixedRate() const override { return false; }
    double GetSamplePeriod() const override { return 0.0; }
    bool GetHardwareFlag() const override { return false; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 0; }
    double GetCurrentAccuracy() const override { return 0.0; }
    bool IsSensorUnflagged() const override { return false; }
    double GetRunSamplePeriod(const QUuid&) const override { return 0.0; }
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        minimum.Clear();
        maximum.Clear();
        return ZData::UndefinedResult;
    }
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    void CreateDataSet(QUuid&, const QString&, qint32, qint32) override {}
    bool GetDataSetsTrackRuns() const override { return false; }
    void ApplyDataSymbols(const QMap<QUuid, ZDataSymbol>&) override {}
    void SetDataColor(QRgb) override {}
};
