// Joins a measurement to its public face: the ZData::IDataMeasurement operations forward to the
// measurement base, and the base's data-set raisers raise the face's events.
#pragma once

#include "data/measurements/data_measurement.h"
#include "data/repository/data_source_face.h"

template <class Face>
class ZMeasurementWithFace : public ZDataSourceWithFace<Face, ZDataMeasurement> {
    using Base = ZDataSourceWithFace<Face, ZDataMeasurement>;

public:
    using Base::Base;

    bool HasDataSets() const override { return true; }
    bool HasRuns() const override { return true; }

    ZData::IDataRead* GetDataSetRead(const QUuid& id) const override
    {
        return ZDataMeasurement::GetDataSetRead(id);
    }
    ZData::IDataRead* GetLatestDataSetRead(qint32 kind) const override
    {
        return ZDataMeasurement::GetLatestDataSetRead(kind);
    }
    QUuid GetLatestDataSetId(qint32 kind) const override
    {
        return ZDataMeasurement::GetLatestDataSetId(kind);
    }
    QUuid GetLatestRunDataSetId() const override
    {
        return ZDataMeasurement::GetLatestRunDataSetId();
    }
    ZData::IDataEdit* GetDataSetEdit(const QUuid& id) override
    {
        return ZDataMeasurement::GetDataSetEdit(id);
    }
    ZData::IDataInfo* GetDataSetInfo(const QUuid& id) const override
    {
        return ZDataMeasurement::GetDataSetInfo(id);
    }
    ZData::IDataInfo* FindDataSetInfo(qint32 kind, qint32 runNumber) const override
    {
        return ZDataMeasurement::FindDataSetInfo(kind, runNumber);
    }
    void GetDataSets(QList<ZData::IDataInfo*>& sets, qint32 flags) const override
    {
        ZDataMeasurement::GetDataSets(sets, flags);
    }
    void GetDataSetIds(QList<QUuid>& ids, qint32 flags) const override
    {
        ZDataMeasurement::GetDataSetIds(ids, flags);
    }
    qint32 CountDataSets(qint32 flags) const override
    {
        return ZDataMeasurement::CountDataSets(flags);
    }
    ZDataAdapter* CreateDataSetAdapter(const QUuid& id) override
    {
        return ZDataMeasurement::CreateDataSetAdapter(id);
    }
    qint32 GetValueKind() const override { return ZDataMeasurement::GetValueKind(); }
    qint32 GetIndependentVariableType() const override
    {
        return ZDataMeasurement::GetIndependentVariableType();
    }
    bool IsFixedRate() const override { return ZDataMeasurement::IsFixedRate(); }
    double GetSamplePeriod() const override { return ZDataMeasurement::GetSamplePeriod(); }
    bool GetHardwareFlag() const override { return ZDataMeasurement::GetHardwareFlag(); }
    qint32 GetDataSetIndependentKind(const QUuid& id) const override
    {
        return ZDataMeasurement::GetDataSetIndependentKind(id);
    }
    double GetCurrentAccuracy() const override { return ZDataMeasurement::GetCurrentAccuracy(); }
    bool IsSensorUnflagged() const override { return ZDataMeasurement::IsSensorUnflagged(); }
    double GetRunSamplePeriod(const QUuid& runId) const override
    {
        return ZDataMeasurement::GetRunSamplePeriod(runId);
    }
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        return ZDataMeasurement::GetValueRange(minimum, maximum);
    }
    void SetNeverPreviews(bool never) override { ZDataMeasurement::SetNeverPreviews(never); }
    void SetExpectsFramedData(bool framed) override
    {
        ZDataMeasurement::SetExpectsFramedData(framed);
    }
    void CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                       qint32 independentVariableType) override
    {
        ZDataMeasurement::CreateDataSet(id, name, runNumber, independentVariableType);
    }
    bool GetDataSetsTrackRuns() const override { return ZDataMeasurement::GetDataSetsTrackRuns(); }
    void ApplyDataSymbols(const QMap<QUuid, ZDataSymbol>& symbols) override
    {
        ZDataMeasurement::ApplyDataSymbols(symbols);
    }
    void SetDataColor(QRgb colour) override { ZDataMeasurement::SetDataColor(colour); }

    ZData::IDataMeasurement* GetMeasurementInterface() override { return this; }
    ZData::IDataMeasurement* GetPublicInterface() override { return this; }

    void RaiseDataSetAdded(ZData::ZDataSetAddedEventArgs& args) override
    {
        this->RaiseOnFace(this->DataSetAdded, args);
    }
    void RaiseDataSetDeleted(ZData::ZDataSetDeletedEventArgs& args) override
    {
        this->RaiseOnFace(this->DataSetDeleted, args);
    }
    void RaiseDataSetUndeleted(ZData::ZDataSetUndeletedEventArgs& args) override
    {
        this->RaiseOnFace(this->DataSetUndeleted, args);
    }
    void RaiseDataSetsTrackRunsChanged(ZData::ZDataSetsTrackRunsChangedEventArgs& args) override
    {
        this->RaiseOnFace(this->DataSetsTrackRunsChanged, args);
    }
};
