// Frozen copies of what a bundle computed from a base source: the bins and counts of a
// histogram, or the frequencies and values of an FFT, one data set per snapshot, in a pair of
// measurements (x and y) whose sets share their ids. The measurement stays bound to its base by
// id, saved with it, and shows the base's name qualifier.
#pragma once

#include "data/measurements/measurement_face.h"
#include "data/measurements/snapshot_type_source.h"

namespace ZData {

class ISnapshotMeasurement : public IDataMeasurement, public ISnapshotTypeSource {
public:
    // A null id is replaced by a new one; the name is taken as it is.
    virtual void CreateSnapshotDataSet(const QString& name, QUuid& id, qint32 runNumber) = 0;
    virtual void DeleteSnapshotDataSet(const QUuid& id, bool keep) = 0;
    virtual void UndeleteSnapshotDataSet(const QUuid& id) = 0;

protected:
    ISnapshotMeasurement() = default;
};

} // namespace ZData

class ZSnapshotMeasurement : public ZMeasurementWithFace<ZData::ISnapshotMeasurement> {
public:
    static constexpr qint32 kHistogram = 1;
    static constexpr qint32 kFft = 2;
    // The natural x values come from another source.
    static constexpr qint32 kNaturalFromSource = 5;

    // The form that Load fills.
    ZSnapshotMeasurement();
    ZSnapshotMeasurement(const QUuid& euid, qint32 genericType, const QUuid& baseSourceId,
                         qint32 snapshotType);
    ~ZSnapshotMeasurement() override;

    // ZData::ISnapshotMeasurement ---------------------------------------------------------------
    void CreateSnapshotDataSet(const QString& name, QUuid& id, qint32 runNumber) override;
    void DeleteSnapshotDataSet(const QUuid& id, bool keep) override { DeleteDataSet(id, keep); }
    void UndeleteSnapshotDataSet(const QUuid& id) override { UndeleteDataSet(id); }
    qint32 GetSnapshotType() const override { return m_snapshotType; }

    void SetNaturalIndependentVarType(qint32 type);
    void SetNaturalIndependentSource(const QUuid& sourceId);
    // Copies the natural source out.
    qint32 GetNaturalIndVarType(QUuid& sourceId) const;
    QUuid GetBaseSourceId() const { return m_baseSourceId; }
    // Binds to the base when the repository holds it; otherwise the snapshot stays unbound.
    void SubscribeToBase();

    // ZDataSource and the measurement base ------------------------------------------------------
    qint32 GetSourceType() const override;
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool IsEditableSource() const override { return true; }
    qint32 GetDataGroupKind() const override { return m_snapshotDataGroup; }
    QString GetName(qint32 kind, qint32 flags) const override;
    QString GetDisplayLongName() const override;
    QString GetDisplayShortName() const override;
    QString GetDisplaySymbolName() const override;
    QString GetQualifierText() const override { return m_baseQualifier; }
    void SetQualifierFlag(bool flag) override;
    bool GetQualifierFlag() const override { return m_qualifiesNames; }
    bool GetQualifierOption() const override { return m_qualifiesSymbol; }
    void ResetAccuracyAndRange() override {}
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    void SetCustomUnit(const QString&, qint32) override {}
    void SetGenericTypeAndUnit(qint32, qint32, bool, qint32) override {}
    void SetGenericTypeWithCustomUnit(qint32, const QString&, qint32) override {}
    bool GetDataSetsTrackRuns() const override { return false; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return true; }
    double GetResolution() const override { return 0.0; }
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    ZData::IDataEdit* GetDataSetEdit(const QUuid& id) override;
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return m_measurementIndVarType; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override
    {
        return m_naturalIndependentVarType;
    }
    // Sets come only through CreateSnapshotDataSet; snapshots are never replayed.
    void CreateDataSet(QUuid&, const QString&, qint32, qint32) override {}
    void StartReplay(const QUuid&, ZData::IDataReplayControl*) override {}
    void StopReplay() override {}

private:
    void OnBaseChanged(ZData::IDataSource* base);
    void OnBaseNameChanged(ZData::IDataSource* base, ZData::ZNameChangedEventArgs& args);
    static qint32 DataGroupOfType(qint32 type);
    QString Qualified(const QString& name, bool qualify) const;

    qint32 m_measurementIndVarType = 0;
    qint32 m_naturalIndependentVarType = 0;
    qint32 m_storageType = 0;
    QUuid m_naturalIndependentDataSourceId;
    QUuid m_baseSourceId;
    qint32 m_snapshotType = 0;
    qint32 m_snapshotDataGroup = 4095;
    QString m_baseQualifier;
    bool m_qualifiesNames = false;
    bool m_qualifiesSymbol = false;
};
