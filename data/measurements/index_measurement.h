// The index axis: numbers the points of other data 1, 2, 3, ... It keeps no data set: it presents
// one fixed, read-only pseudo data set (its own read and data-set faces) whose length is the
// largest point count among the data sets associated with it. The repository makes one per
// bundle that wants an index axis; it is never saved.
#pragma once

#include "data/measurements/data_association.h"
#include "data/measurements/independent_measurement_face.h"
#include "data/repository/data_source_face.h"
#include "foundation/data_source_types.h"
#include "foundation/data_symbol.h"
#include "foundation/number_formatter.h"

#include <QList>
#include <QUuid>

#include <memory>
#include <vector>

class ZIndexMeasurement : public ZDataSourceWithFace<ZData::IIndependentMeasurement, ZDataSource>,
                          public ZData::IDataInfo,
                          public ZData::IDataRead,
                          public ZDataAssociationContainer {
public:
    static const QUuid kIndexDataSetId;

    explicit ZIndexMeasurement(const QUuid& euid);
    // Every association goes; DataSourceDeleted is announced.
    ~ZIndexMeasurement() override;

    // The repository's own index axis.
    void SetMaster(bool master) { m_master = master; }
    int CountAssociations() const { return int(m_associations.size()); }
    ZDataAssociation* GetAssociation(int index) const;
    // Experiment constants and immediate calculations counted as one point.
    const QList<QUuid>& GetSingleValueSources() const { return m_singleValueSources; }

    // ZData::IDataSource -----------------------------------------------------------------------
    qint32 GetSourceType() const override { return DataSourceType::IndexMeasurement; }
    qint32 GetSourceCategory() const override { return 3; }
    qint32 GetDataType() const override { return 1; }
    qint32 GetDataGroupKind() const override { return DataGroup::NaturalIndependent; }
    ZDataToken GetDataToken() const override { return ZDataSource::GetDataToken(); }
    using ZDataSourceWithFace::GetName;
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasRuns() const override { return false; }
    double GetResolution() const override { return 1.0; }
    // Hidden also means not saved.
    void SetHidden(bool hidden) override;
    // The index axis is not written into documents.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}

    // ZData::IIndependentMeasurement
    // ---------------------------------------------------------------
    qint32 GetIndependentKind() const override { return 3; }
    // A measurement found by the repository is followed; a constant or immediate calculation
    // counts as a point of its own.
    void AddAssociation(const ZDataToken& token) override;
    void RemoveAssociation(const ZDataToken& token) override;
    void SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id) override;
    void BeginBulkChange() override {}
    void EndBulkChange() override {}
    void SetSuspended(bool) override {}
    bool IsSuspended() const override { return false; }
    bool IsMaster() const override { return m_master; }

    // ZData::IDataMeasurement, with the pseudo data set as the one set --------------------------
    ZData::IDataRead* GetDataSetRead(const QUuid& id) const override;
    ZData::IDataRead* GetLatestDataSetRead(qint32 kind) const override;
    QUuid GetLatestDataSetId(qint32 kind) const override;
    QUuid GetLatestRunDataSetId() const override { return m_dataSetId; }
    ZData::IDataEdit* GetDataSetEdit(const QUuid&) override { return nullptr; }
    ZData::IDataInfo* GetDataSetInfo(const QUuid& id) const override;
    ZData::IDataInfo* FindDataSetInfo(qint32 kind, qint32 number) const override;
    void GetDataSets(QList<ZData::IDataInfo*>& sets, qint32 flags) const override;
    void GetDataSetIds(QList<QUuid>& ids, qint32 flags) const override;
    qint32 CountDataSets(qint32) const override { return m_dataSetId.isNull() ? 0 : 1; }
    ZDataAdapter* CreateDataSetAdapter(const QUuid& id) override;
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 2; }
    bool IsFixedRate() const override { return true; }
    double GetSamplePeriod() const override { return 1.0; }
    bool GetHardwareFlag() const override { return true; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 2; }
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

    // ZData::IDataInfo of the pseudo data set ---------------------------------------------------
    QUuid GetDataSetID() const override { return m_dataSetId; }
    QString GetName() const override { return GetMeasurementName(); }
    void SetName(const QString&) override {}
    void SetStartTime(const QDateTime&) override {}
    // The start and stop time of run number 0 in the run parameters.
    QDateTime GetStartTime() const override;
    QDateTime GetStopTime() const override;
    bool IsReadOnly() const override { return true; }
    bool IsRun() const override { return false; }
    ZData::IDataMeasurement* GetDataMeasurement() const override;
    ZData::IDataRead* AsDataRead() override { return nullptr; }
    bool MatchesToken(const ZDataToken& token) const override;
    QRgb GetColor() const override { return ZDataSource::DefaultDataColor(); }
    void SetDataSymbol(const ZDataSymbol& symbol) override { m_symbol = symbol; }
    ZDataSymbol* GetDataSymbol() override { return &m_symbol; }
    bool HasUniformIndependentInterval() const override { return true; }
    bool IsTimeBased() const override { return true; }
    double GetUniformIndependentInterval() const override { return 1.0; }
    bool IsDependentIncreasing() const override { return true; }
    bool HasUniformDependentInterval() const override { return true; }
    double GetUniformDependentInterval() const override { return 1.0; }
    bool QueryOwnerFlag(qint32) const override { return false; }
    double GetSetParameter(qint32) const override { return 0.0; }
    bool IsCollecting() const override { return false; }
    bool IsUpdating() const override { return false; }
    bool IsReplayLimited() const override { return false; }
    // While the repository samples by hand.
    bool IsCollectingManually(qint32) const override;
    qint32 GetDataGroupNumber() const override { return 0; }
    quint64 GetCollectionCount() const override { return 0; }
    bool HasData() const override { return false; }
    bool HasDeletionTransaction() const override { return false; }
    bool HasExcludedPoints() const override { return false; }
    bool AnyExcluded(quint32, quint32) const override { return false; }
    bool AnyIncluded(quint32, quint32) const override { return false; }
    bool HasTransactions() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    qint32 GetSamplingMode() const override { return 0; }
    bool IndependentSupportsOffset() const override { return false; }
    bool DependentSupportsOffset() const override { return false; }
    double GetIndependentOffset() const override { return 0.0; }
    double GetDependentOffset() const override { return 0.0; }

    // ZData::IDataRead of the pseudo data set -----------------------------------------------------
    ZData::IDataInfo* GetObject() const override;
    quint32 GetCount() const override { return CountPoints(false); }
    quint32 GetCommittedCount() const override { return CountPoints(true); }
    void GetCounts(quint32& count, quint32& committed) const override;
    // Point i is i + 1.
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    // The count less one; an axis without points has no last value (InvalidIndex).
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    quint32 FindIndexOfValue(const ZDataValue& x) const override;
    void TransformValue(ZDataValue&) const override {}
    quint32 GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const override;

    // ZDataAssociationContainer: a released association goes.
    void OnAssociatedSourceDeleted(ZDataAssociation& association, ZData::IDataSource* source,
                                   ZData::ZDataSourceDeletedEventArgs& args) override;

protected:
    // The frequency axis: another pseudo data set identifier, no single-value sources.
    ZIndexMeasurement(const QUuid& euid, const QUuid& dataSetId, bool keepsSingleValueSources);

    quint32 CountPoints(bool committed) const;
    // The value of a point of the pseudo data set.
    virtual double PointValue(quint32 index) const { return double(index) + 1.0; }
    // The formatter single values are shown with; a copy, since reads may come from any thread.
    ZNumberFormatter ValueFormatter() const { return m_valueFormatter; }

private:
    int IndexOfSource(const QUuid& euid) const;

    ZNumberFormatter m_valueFormatter;
    std::vector<std::unique_ptr<ZDataAssociation>> m_associations;
    QList<QUuid> m_singleValueSources;
    ZDataSymbol m_symbol;
    QUuid m_dataSetId;
    bool m_keepsSingleValueSources;
    bool m_master = false;
};
