// Joins a measurement to its public face: the ZData::IDataMeasurement operations forward to the
// measurement base, and the base's data-set raisers raise the face's events.
#pragma once

#include "data/measurements/data_measurement.h"
#include "data/repository/data_source_face.h"

// MeasurementBase is ZDataMeasurement or a class derived from it whose overrides the face then
// reaches.
template <class Face, class MeasurementBase = ZDataMeasurement>
class ZMeasurementWithFace : public ZDataSourceWithFace<Face, MeasurementBase> {
    using Base = ZDataSourceWithFace<Face, MeasurementBase>;

public:
    using Base::Base;

    // These two answers are fixed here and do not ask the base: whatever is joined to a face by
    // this template reports both data sets and runs.
    bool HasDataSets() const override { return true; }
    bool HasRuns() const override { return true; }

    // The call names MeasurementBase explicitly, here and in the forwarders below. An unqualified
    // call would find this override again and recurse without end. The explicit name also switches
    // off virtual dispatch, so exactly the version seen by MeasurementBase runs.
    ZData::IDataRead* GetDataSetRead(const QUuid& id) const override
    {
        return MeasurementBase::GetDataSetRead(id);
    }
    ZData::IDataRead* GetLatestDataSetRead(qint32 kind) const override
    {
        return MeasurementBase::GetLatestDataSetRead(kind);
    }
    QUuid GetLatestDataSetId(qint32 kind) const override
    {
        return MeasurementBase::GetLatestDataSetId(kind);
    }
    QUuid GetLatestRunDataSetId() const override
    {
        return MeasurementBase::GetLatestRunDataSetId();
    }
    ZData::IDataEdit* GetDataSetEdit(const QUuid& id) override
    {
        return MeasurementBase::GetDataSetEdit(id);
    }
    ZData::IDataInfo* GetDataSetInfo(const QUuid& id) const override
    {
        return MeasurementBase::GetDataSetInfo(id);
    }
    ZData::IDataInfo* FindDataSetInfo(qint32 kind, qint32 runNumber) const override
    {
        return MeasurementBase::FindDataSetInfo(kind, runNumber);
    }
    // The caller's list is handed straight through, so the meaning of the flags and the treatment
    // of entries already in the list are decided by the base alone.
    void GetDataSets(QList<ZData::IDataInfo*>& sets, qint32 flags) const override
    {
        MeasurementBase::GetDataSets(sets, flags);
    }
    void GetDataSetIds(QList<QUuid>& ids, qint32 flags) const override
    {
        MeasurementBase::GetDataSetIds(ids, flags);
    }
    qint32 CountDataSets(qint32 flags) const override
    {
        return MeasurementBase::CountDataSets(flags);
    }
    ZDataAdapter* CreateDataSetAdapter(const QUuid& id) override
    {
        return MeasurementBase::CreateDataSetAdapter(id);
    }
    // A class derived from this template can still replace such an answer with its own override,
    // as ZModelRangeMeasurement does with its fixed value kind and sample period. Callers through
    // the face then get that override, and this forwarder is bypassed.
    qint32 GetValueKind() const override { return MeasurementBase::GetValueKind(); }
    qint32 GetIndependentVariableType() const override
    {
        return MeasurementBase::GetIndependentVariableType();
    }
    bool IsFixedRate() const override { return MeasurementBase::IsFixedRate(); }
    double GetSamplePeriod() const override { return MeasurementBase::GetSamplePeriod(); }
    bool GetHardwareFlag() const override { return MeasurementBase::GetHardwareFlag(); }
    qint32 GetDataSetIndependentKind(const QUuid& id) const override
    {
        return MeasurementBase::GetDataSetIndependentKind(id);
    }
    double GetCurrentAccuracy() const override { return MeasurementBase::GetCurrentAccuracy(); }
    bool IsSensorUnflagged() const override { return MeasurementBase::IsSensorUnflagged(); }
    double GetRunSamplePeriod(const QUuid& runId) const override
    {
        return MeasurementBase::GetRunSamplePeriod(runId);
    }
    // Both limits are filled in by the base through the references, and its status code is
    // returned unchanged.
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        return MeasurementBase::GetValueRange(minimum, maximum);
    }
    void SetNeverPreviews(bool never) override { MeasurementBase::SetNeverPreviews(never); }
    void SetExpectsFramedData(bool framed) override
    {
        MeasurementBase::SetExpectsFramedData(framed);
    }
    // The identifier is passed by reference, so a value the base writes into it reaches the
    // caller.
    void CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                       qint32 independentVariableType) override
    {
        MeasurementBase::CreateDataSet(id, name, runNumber, independentVariableType);
    }
    bool GetDataSetsTrackRuns() const override { return MeasurementBase::GetDataSetsTrackRuns(); }
    void ApplyDataSymbols(const QMap<QUuid, ZDataSymbol>& symbols) override
    {
        MeasurementBase::ApplyDataSymbols(symbols);
    }
    void SetDataColor(QRgb colour) override { MeasurementBase::SetDataColor(colour); }

    // Both getters rely on an implicit conversion of this, so Face has to derive from
    // ZData::IDataMeasurement or the template does not compile.
    ZData::IDataMeasurement* GetMeasurementInterface() override { return this; }
    ZData::IDataMeasurement* GetPublicInterface() override { return this; }

    // The raisers run the other way from the forwarders: the base calls them as virtual functions,
    // and the events live in the face, which the base does not know. The this-> prefix is
    // required, because names from a base class that depends on template parameters are not found
    // without it.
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
    // The argument object is the caller's own; nothing here copies it before handing it to
    // RaiseOnFace.
    void RaiseDataSetsTrackRunsChanged(ZData::ZDataSetsTrackRunsChangedEventArgs& args) override
    {
        this->RaiseOnFace(this->DataSetsTrackRunsChanged, args);
    }
};
