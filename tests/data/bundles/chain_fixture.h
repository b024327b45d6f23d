// Shared by the adapter-chain and bundle-input tests: a transforming adapter of any rank and type
// (an offset that can be copied, and a unit conversion when it plays the converter), an input
// owner and an owned axis that record what they are told, statistics made by a factory that
// records its calls, a computed measurement's read face, and a fixture with a measurement whose
// data sets the tests fill.
#pragma once

#include "data/bundles/data_adapter.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/data_input.h"
#include "data/bundles/input_owner.h"
#include "data/bundles/input_statistics.h"
#include "data/measurements/independent_measurement.h"
#include "data/repository/unit_conversion.h"
#include "foundation/data_stats_values.h"
#include "tests/data/measurements/measurement_fixture.h"
#include "tests/support/data/stub_measurement_face.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace ChainTest {

// Adds its offset to every value read through it and to transformed values; a copy keeps rank,
// type and offset. As type 1003 it exposes its unit conversion.
class TestAdapter : public ZDataAdapter {
public:
    explicit TestAdapter(quint32 rank, qint32 type = OffsetAdapterType, double offset = 0.0)
        : ZDataAdapter(rank), m_type(type), m_offset(offset)
    {
    }
    ~TestAdapter() override
    {
        if (destroyed)
            ++*destroyed;
    }

    ZDataAdapter* Clone() const override
    {
        if (!copyable)
            return nullptr;
        auto* copy = new TestAdapter(GetRank(), m_type, m_offset);
        copy->conversion = conversion;
        return copy;
    }
    qint32 GetAdapterType() const override { return m_type; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return uniform; }
    ZUnitConversion* GetUnitConversion() override
    {
        return m_type == UnitConverterAdapterType ? &conversion : nullptr;
    }

    quint32 GetValue(quint32 index, ZDataValue& value) const override
    {
        const quint32 code = ZDataAdapter::GetValue(index, value);
        if (code == ZData::NoError)
            value += m_offset;
        return code;
    }
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        const quint32 code = ZDataAdapter::GetValues(first, count, values);
        for (ZDataValue& value : values)
            value += m_offset;
        return code;
    }
    void TransformValue(ZDataValue& value) const override
    {
        ZDataAdapter::TransformValue(value);
        value += m_offset;
    }

    ZUnitConversion conversion;
    bool copyable = true;
    bool uniform = true;
    int* destroyed = nullptr;

private:
    qint32 m_type;
    double m_offset;
};

// Records every report by name ("DataChanged 0..4 kind 1"), and answers the owner's queries from
// its fields.
class RecordingOwner : public IInputOwner {
public:
    void OnInputDataSetAdded(ZDataInput&, ZData::ZDataSetAddedEventArgs&) override;
    void OnInputDataSetDeleted(ZDataInput& input, ZData::ZDataSetDeletedEventArgs& args) override;
    void OnInputUnitChanged(ZDataInput&, ZData::ZUnitChangedEventArgs& args) override;
    void OnInputDataSourceDeleted(ZDataInput& input,
                                  ZData::ZDataSourceDeletedEventArgs& args) override;
    void OnInputDataSourceTypeChanging(ZDataInput&, ZData::ZDataSourceTypeChangingArgs&) override;
    void OnInputDataChanged(ZDataInput&, ZData::ZDataChangedEventArgs& args) override;
    void OnInputDataChangedDirect(ZDataInput&, ZData::ZDataChangedEventArgs&) override;
    void OnInputCollectionStarted(ZDataInput&) override;
    void OnInputCollectionStopped(ZDataInput&) override;
    void OnInputDataTypeChanged(ZDataInput&, ZData::ZUserEnteredDataTypeChangedEventArgs&) override;
    void OnInputStatsChanged(ZDataInput&, ZData::ZDataStatsEventArgs& args) override;
    void OnInputNumberFormatterChanged(ZDataInput&,
                                       ZData::ZInputNumberFormatterChangedEventArgs&) override;
    void OnInputIndependentTypeChanged(ZDataInput&,
                                       ZData::ZIndependentVariableTypeChangedEventArgs&) override;
    void OnInputErrorOptionsChanged(ZDataInput&,
                                    ZData::ZErrorOptionsChangedEventArgs& args) override;
    void GetOwnedSources(QList<ZData::IDataSource*>& sources) const override { sources = owned; }
    qint32 GetInputGenericTokenMode() const override { return 1; }
    bool IsUpToDate() const override { return upToDate; }
    bool HasSelections() const override { return false; }
    void ChooseInputDataSet(QUuid& id, qint32 inputIndex, qint32 side, ZDataToken token) override;

    QStringList calls;
    QList<ZData::IDataSource*> owned;
    bool upToDate = true;
    // What ChooseInputDataSet answers.
    QUuid chosenDataSet;
    // The last statistics and error-options records.
    ZDataStatsValues stats;
    ZData::ZErrorOptionsChangedEventArgs errorOptions;
    int errorReports = 0;
};

// An owned time axis that records the association calls it receives.
class RecordingAxis : public TestSupport::StubMeasurementFaceOf<ZData::IIndependentMeasurement> {
public:
    qint32 GetSourceType() const override { return 1002; }
    QUuid GetEUID() const override { return id; }
    qint32 GetIndependentKind() const override { return 1; }
    void AddAssociation(const ZDataToken& token) override;
    void RemoveAssociation(const ZDataToken& token) override;
    void SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& dataSet) override;
    void BeginBulkChange() override { calls << QStringLiteral("begin"); }
    void EndBulkChange() override { calls << QStringLiteral("end"); }
    void SetSuspended(bool) override {}
    bool IsSuspended() const override { return false; }
    bool IsMaster() const override { return false; }

    QUuid id = QUuid::createUuid();
    // "add <set>", "remove <set>", "track <old set> -> <new set>", with the sets' ids.
    QStringList calls;
};

// What statistics made by the factory were asked, shared by every object the factory made.
struct StatisticsLog {
    QStringList calls;
    ZData::IDataRead* input = nullptr;
    bool complete = true;
    double minimum = 1.0;
    double maximum = 9.0;
};

class FakeStatistics : public IInputStatistics {
public:
    explicit FakeStatistics(StatisticsLog& log) : m_log(log) {}
    void SetInput(ZData::IDataRead* input, qint32 inputIndex, ZData::IDataRead*) override;
    void SetBundle(ZData::IDataBundle*) override { m_log.calls << QStringLiteral("bundle"); }
    void SetDisabled(bool disabled) override;
    void SetIncludeFlagged(bool) override { m_log.calls << QStringLiteral("flagged"); }
    void Recalculate(qint32 kind, const QString& name) override;
    void Suspend() override { m_log.calls << QStringLiteral("suspend"); }
    void ReleaseWorker() override { m_log.calls << QStringLiteral("release"); }
    void GetStats(ZDataStatsValues& values) const override;
    void GetCurrentValues(QList<ZPhysicalQuantity>& values) override;
    bool IsComplete() const override { return m_log.complete; }

private:
    StatisticsLog& m_log;
};

// The read face of a computed measurement (the index or frequency axis): n values, value i = i.
class ComputedValues : public ZData::IDataRead {
public:
    explicit ComputedValues(quint32 count) : count(count) {}

    ZData::IDataInfo* GetObject() const override { return nullptr; }
    quint32 GetCount() const override { return count; }
    quint32 GetCommittedCount() const override { return count; }
    void GetCounts(quint32& n, quint32& committed) const override { n = committed = count; }
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueTexts(quint32, quint32& n, QVector<ZTextValue>&) const override;
    quint32 GetValues(quint32 first, quint32& n, QVector<ZDataValue>& values) const override;
    quint32 GetValueTextAtIndependent(ZDataValue, quint32&, ZTextValue&) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue&, ZDataValue& out, bool) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32, quint32& n, QVector<ZDataValue>&) const override;
    quint32 FindIndex(const ZDataValue& x, bool, bool) const override;
    quint32 FindIndexOfValue(const ZDataValue&) const override { return ZData::NoIndex; }
    void TransformValue(ZDataValue&) const override {}
    quint32 GetIndependentTime(quint32, ZDataValue&, bool) const override;

    quint32 count;
};

// An index or frequency axis whose data are computed values under its own id.
class ComputedAxis : public TestSupport::StubMeasurementFace {
public:
    ComputedAxis(qint32 type, quint32 count) : type(type), values(count) {}

    qint32 GetSourceType() const override { return type; }
    QUuid GetEUID() const override { return id; }
    ZData::IDataRead* GetDataSetRead(const QUuid& dataSet) const override;
    ZDataAdapter* CreateDataSetAdapter(const QUuid& dataSet) override;

    qint32 type;
    QUuid id = QUuid::createUuid();
    ComputedValues values;
};

// A measurement of the base under the repository stand-in, and helpers to fill its sets.
class ChainFixture : public MeasurementTest::MeasurementFixture {
protected:
    ChainFixture();
    ~ChainFixture() override;

    // A set of the group with x = 0, 1, 2, ... and the given y values.
    ZDataSet* AddFilledSet(const std::vector<double>& ys, qint32 group = 2);

public:
    static void Append(ZDataSet& set, const std::vector<double>& xs, const std::vector<double>& ys);
    // The chain of an input from the input upstream, as type ids.
    static std::vector<qint32> ChainTypes(const ZDataAdapter& head);

protected:
    MeasurementTest::PlainMeasurement measurement;
    StatisticsLog statistics;
};

} // namespace ChainTest
