// A measurement for graph tests: named data sets of chosen data groups, added, deleted and
// restored with the measurement's events raised as the data layer raises them, and a source that
// can be deleted and restored.
#pragma once

#include "tests/support/data/stub_measurement_face.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace TestSupport {

// One data set of a FakeMeasurement.
class FakeDataInfo : public ZData::IDataInfo {
public:
    FakeDataInfo(ZData::IDataMeasurement* measurement, const ZDataToken& token, const QString& name,
                 qint32 group);

    QUuid GetDataSetID() const override { return token.DataSetID(); }
    QString GetName() const override { return name; }
    void SetName(const QString& text) override { name = text; }
    void SetStartTime(const QDateTime&) override {}
    QDateTime GetStartTime() const override { return {}; }
    QDateTime GetStopTime() const override { return {}; }
    bool IsReadOnly() const override { return false; }
    bool IsRun() const override { return group == 1; }
    ZData::IDataMeasurement* GetDataMeasurement() const override { return measurement; }
    ZData::IDataRead* AsDataRead() override { return nullptr; }
    ZDataToken GetDataToken() const override { return token; }
    bool MatchesToken(const ZDataToken& other) const override { return other == token; }
    QRgb GetColor() const override { return colour; }
    void SetDataSymbol(const ZDataSymbol& value) override { symbol = value; }
    ZDataSymbol* GetDataSymbol() override { return &symbol; }
    qint32 GetIndependentVariableType() const override { return 1; }
    bool HasUniformIndependentInterval() const override { return false; }
    bool IsTimeBased() const override { return true; }
    double GetUniformIndependentInterval() const override { return 0.0; }
    bool IsDependentIncreasing() const override { return false; }
    bool HasUniformDependentInterval() const override { return false; }
    double GetUniformDependentInterval() const override { return 0.0; }
    bool QueryOwnerFlag(qint32) const override { return false; }
    double GetSetParameter(qint32) const override { return 0.0; }
    bool IsCollecting() const override { return collecting; }
    bool IsUpdating() const override { return false; }
    bool IsReplayLimited() const override { return false; }
    bool IsCollectingManually(qint32) const override { return false; }
    qint32 GetDataGroupKind() const override { return group; }
    qint32 GetDataGroupNumber() const override { return number; }
    quint64 GetCollectionCount() const override { return 0; }
    bool HasData() const override { return true; }
    bool HasDeletionTransaction() const override { return false; }
    bool HasExcludedPoints() const override { return false; }
    bool AnyExcluded(quint32, quint32) const override { return false; }
    bool AnyIncluded(quint32, quint32) const override { return true; }
    bool HasTransactions() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    qint32 GetSamplingMode() const override { return 0; }
    bool IndependentSupportsOffset() const override { return true; }
    bool DependentSupportsOffset() const override { return true; }
    double GetIndependentOffset() const override { return 0.0; }
    double GetDependentOffset() const override { return 0.0; }

    ZData::IDataMeasurement* measurement;
    ZDataToken token;
    QString name;
    qint32 group;
    // The run number.
    qint32 number = 0;
    QRgb colour = qRgb(200, 40, 40);
    ZDataSymbol symbol;
    // A run still being recorded.
    bool collecting = false;
};

class FakeMeasurement : public StubMeasurementFace {
public:
    explicit FakeMeasurement(const QString& name, qint32 sourceType = 1000, qint32 unit = -1);
    ~FakeMeasurement() override;

    // A new data set; with raise the measurement announces it.
    FakeDataInfo* AddDataSet(const QString& name, qint32 group = 1, bool raise = false);
    // The data set goes (keep: it can come back) with the deletion event, or comes back.
    void DeleteDataSet(FakeDataInfo* set, bool keep);
    void UndeleteDataSet(FakeDataInfo* set);
    // The source's deletion and restoration events.
    void RaiseSourceDeleted(bool undoable);
    void RaiseSourceUndeleted();
    // The token of the whole measurement.
    ZDataToken Token() const { return GetDataToken(); }

    ZDataToken GetDataToken() const override;
    qint32 GetSourceType() const override { return sourceType; }
    QUuid GetEUID() const override { return euid; }
    QString GetDisplayShortName() const override { return name; }
    QString GetDisplayLongName() const override { return longName; }
    QString GetShortName() const override { return name; }
    QString GetLongName() const override { return longName; }
    ZData::IDataInfo* GetDataSetInfo(const QUuid& id) const override;
    // The set of that group kind and number.
    ZData::IDataInfo* FindDataSetInfo(qint32 kind, qint32 number) const override;
    void GetDataSets(QList<ZData::IDataInfo*>& list, qint32 flags) const override;
    qint32 CountDataSets(qint32) const override { return qint32(sets.size()); }
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override;

    QUuid euid = QUuid::createUuid();
    QString name;
    QString longName;
    qint32 sourceType;
    qint32 unit;
    // Data sets in the measurement's order; deleted ones are kept apart.
    std::vector<std::unique_ptr<FakeDataInfo>> sets;
    std::vector<std::unique_ptr<FakeDataInfo>> deletedSets;
    // The expected range; status 0 when set.
    bool hasValueRange = false;
    double valueLow = 0.0;
    double valueHigh = 0.0;
};

} // namespace TestSupport
