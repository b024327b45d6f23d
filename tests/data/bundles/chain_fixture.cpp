// The adapter-chain tests' scaffolding.
#include "tests/data/bundles/chain_fixture.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/index_source_adapters.h"
#include "data/repository/data_set.h"
#include "foundation/text_value.h"

namespace ChainTest {

namespace {

// Gives both change notifications the same text, so first 2, last 5 and kind 1 read "2..5 kind 1"
// after either prefix.
QString Range(const ZData::ZDataChangedEventArgs& args)
{
    return QStringLiteral("%1..%2 kind %3").arg(args.first).arg(args.last).arg(args.kind);
}

} // namespace

// RecordingOwner ---------------------------------------------------------------------------------

void RecordingOwner::OnInputDataSetAdded(ZDataInput&, ZData::ZDataSetAddedEventArgs&)
{
    calls << QStringLiteral("DataSetAdded");
}

// The outcome is folded into the entry: a true keep flag logs "DataSetDeleted kept", a false one
// "DataSetDeleted gone".
void RecordingOwner::OnInputDataSetDeleted(ZDataInput&, ZData::ZDataSetDeletedEventArgs& args)
{
    calls << QStringLiteral("DataSetDeleted %1").arg(QLatin1String(args.keep ? "kept" : "gone"));
}

void RecordingOwner::OnInputUnitChanged(ZDataInput&, ZData::ZUnitChangedEventArgs& args)
{
    calls << QStringLiteral("UnitChanged %1 -> %2").arg(args.oldUnit).arg(args.newUnit);
}

void RecordingOwner::OnInputDataSourceDeleted(ZDataInput&, ZData::ZDataSourceDeletedEventArgs& args)
{
    calls << QStringLiteral("DataSourceDeleted %1")
                 .arg(QLatin1String(args.undoable ? "undoable" : "gone"));
}

void RecordingOwner::OnInputDataSourceTypeChanging(ZDataInput&, ZData::ZDataSourceTypeChangingArgs&)
{
    calls << QStringLiteral("DataSourceTypeChanging");
}

void RecordingOwner::OnInputDataChanged(ZDataInput&, ZData::ZDataChangedEventArgs& args)
{
    calls << QStringLiteral("DataChanged ") + Range(args);
}

void RecordingOwner::OnInputDataChangedDirect(ZDataInput&, ZData::ZDataChangedEventArgs& args)
{
    calls << QStringLiteral("DataChangedDirect ") + Range(args);
}

void RecordingOwner::OnInputCollectionStarted(ZDataInput&)
{
    calls << QStringLiteral("CollectionStarted");
}

void RecordingOwner::OnInputCollectionStopped(ZDataInput&)
{
    calls << QStringLiteral("CollectionStopped");
}

void RecordingOwner::OnInputDataTypeChanged(ZDataInput&,
                                            ZData::ZUserEnteredDataTypeChangedEventArgs&)
{
    calls << QStringLiteral("DataTypeChanged");
}

void RecordingOwner::OnInputStatsChanged(ZDataInput&, ZData::ZDataStatsEventArgs& args)
{
    calls << QStringLiteral("StatsChanged");
    // Overwritten on each notification, so it holds only the latest values, while the log keeps
    // one entry per notification.
    stats = args.values;
}

void RecordingOwner::OnInputNumberFormatterChanged(ZDataInput&,
                                                   ZData::ZInputNumberFormatterChangedEventArgs&)
{
    calls << QStringLiteral("NumberFormatterChanged");
}

void RecordingOwner::OnInputIndependentTypeChanged(ZDataInput&,
                                                   ZData::ZIndependentVariableTypeChangedEventArgs&)
{
    calls << QStringLiteral("IndependentTypeChanged");
}

// Kept out of the call log: the arguments are stored and a counter goes up instead, so expected
// call sequences don't change when error options are reported. Only the latest arguments survive.
void RecordingOwner::OnInputErrorOptionsChanged(ZDataInput&,
                                                ZData::ZErrorOptionsChangedEventArgs& args)
{
    errorOptions = args;
    ++errorReports;
}

// Answers through the reference with the data set the test put in chosenDataSet, whatever the
// other arguments are. The question itself is not logged.
void RecordingOwner::ChooseInputDataSet(QUuid& id, qint32, qint32, ZDataToken)
{
    id = chosenDataSet;
}

// RecordingAxis ----------------------------------------------------------------------------------

void RecordingAxis::AddAssociation(const ZDataToken& token)
{
    calls << QStringLiteral("add ") + token.DataSetID().toString();
}

void RecordingAxis::RemoveAssociation(const ZDataToken& token)
{
    calls << QStringLiteral("remove ") + token.DataSetID().toString();
}

// The token's own data set comes first and the tracked one second, so swapping the arguments would
// reverse the meaning of the logged arrow.
void RecordingAxis::SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& dataSet)
{
    calls << QStringLiteral("track %1 -> %2").arg(token.DataSetID().toString(), dataSet.toString());
}

// FakeStatistics ---------------------------------------------------------------------------------

void FakeStatistics::SetInput(ZData::IDataRead* input, qint32 inputIndex, ZData::IDataRead*)
{
    m_log.input = input;
    m_log.calls << QStringLiteral("input %1").arg(inputIndex);
}

// The flag is formatted as a number, giving "disabled 1" or "disabled 0".
void FakeStatistics::SetDisabled(bool disabled)
{
    m_log.calls << QStringLiteral("disabled %1").arg(disabled);
}

void FakeStatistics::Recalculate(qint32 kind, const QString& name)
{
    m_log.calls << QStringLiteral("recalculate %1 %2").arg(kind).arg(name);
}

// Results come straight from the log's fields, not from the input, so a test sets them directly.
// An incomplete calculation reports 50 percent but still delivers both values. Slots 0 and 1 are
// assigned by index, so the values list must already have at least two entries.
void FakeStatistics::GetStats(ZDataStatsValues& values) const
{
    values.complete = m_log.complete;
    values.percent = m_log.complete ? 100 : 50;
    values.values[0] = ZPhysicalQuantity(m_log.minimum, 0);
    values.values[1] = ZPhysicalQuantity(m_log.maximum, 0);
}

// Goes through GetStats so both queries give the same minimum and maximum; the caller's list is
// replaced, not extended.
void FakeStatistics::GetCurrentValues(QList<ZPhysicalQuantity>& values)
{
    ZDataStatsValues stats;
    GetStats(stats);
    values = stats.values;
}

// ComputedValues ---------------------------------------------------------------------------------

quint32 ComputedValues::GetValueText(quint32 index, ZTextValue& text) const
{
    ZDataValue value;
    const quint32 code = GetValue(index, value);
    text = value;
    return code;
}

// Each value equals its own index, so index 3 yields 3.0 and nothing is stored. The output is
// cleared before the range check, which leaves it cleared when the index is at or beyond count.
quint32 ComputedValues::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index >= count)
        return ZData::InvalidIndex;
    value = ZDataValue(double(index));
    return ZData::NoError;
}

// Bulk text reading is refused: n is set to zero to match, and the vector is left as the caller
// passed it.
quint32 ComputedValues::GetValueTexts(quint32, quint32& n, QVector<ZTextValue>&) const
{
    n = 0;
    return ZData::InvalidOperation;
}

quint32 ComputedValues::GetValues(quint32 first, quint32& n, QVector<ZDataValue>& values) const
{
    values.resize(0);
    if (first >= count) {
        n = 0;
        return ZData::InvalidIndex;
    }
    // Safe from unsigned wrap because first is already below count. With count 5, first 3 and n
    // 10, n becomes 2 and the values are 3 and 4.
    n = std::min(n, count - first);
    for (quint32 i = 0; i < n; ++i)
        values.append(ZDataValue(double(first + i)));
    return ZData::NoError;
}

quint32 ComputedValues::GetValueTextAtIndependent(ZDataValue, quint32& index, ZTextValue&) const
{
    index = ZData::NoIndex;
    return ZData::ValueNotFound;
}

// On a miss, index is NoIndex and value is left untouched; on a hit, the result is the found index
// itself, as in GetValue.
quint32 ComputedValues::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    index = FindIndex(x, false, true);
    return index == ZData::NoIndex ? quint32(ZData::ValueNotFound) : GetValue(index, value);
}

quint32 ComputedValues::GetLastValueText(ZTextValue& text) const
{
    return GetValueText(count - 1, text);
}

// With count 0 the subtraction wraps to the largest quint32, which GetValue rejects as
// InvalidIndex, so an empty set needs no separate check.
quint32 ComputedValues::GetLastValue(ZDataValue& value) const
{
    return GetValue(count - 1, value);
}

quint32 ComputedValues::GetLastValidValueText(ZTextValue& text) const
{
    return GetLastValueText(text);
}

// Every index below count has a value, so the last valid one is simply the last one.
quint32 ComputedValues::GetLastValidValue(ZDataValue& value) const
{
    return GetLastValue(value);
}

quint32 ComputedValues::MapValue(const ZDataValue&, ZDataValue& out, bool) const
{
    out.Clear();
    return ZData::UndefinedResult;
}

// The independent value is the index as well, so x and y are equal at each point. FindIndex
// depends on this.
quint32 ComputedValues::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    return GetValue(index, value);
}

quint32 ComputedValues::GetIndependentValues(quint32, quint32& n, QVector<ZDataValue>&) const
{
    n = 0;
    return ZData::InvalidOperation;
}

quint32 ComputedValues::FindIndex(const ZDataValue& x, bool, bool) const
{
    const double i = x.ToDouble();
    return i >= 0.0 && i < double(count) ? quint32(i) : ZData::NoIndex;
}

quint32 ComputedValues::GetIndependentTime(quint32, ZDataValue& value, bool) const
{
    value.Clear();
    return ZData::InvalidOperation;
}

// ComputedAxis -----------------------------------------------------------------------------------

ZData::IDataRead* ComputedAxis::GetDataSetRead(const QUuid& dataSet) const
{
    // The interface returns a non-const pointer from a const method, hence the cast. It points
    // into this axis, so it is valid only as long as the axis is.
    return dataSet == id ? const_cast<ComputedValues*>(&values) : nullptr;
}

// The axis type picks the adapter: 1008 gives the frequency one, any other type the index one. An
// unknown data set gives null. Each successful call allocates a new adapter, built on this axis's
// own values.
ZDataAdapter* ComputedAxis::CreateDataSetAdapter(const QUuid& dataSet)
{
    if (dataSet != id)
        return nullptr;
    if (type == 1008)
        return new ZFrequencyDataSetAdapter(&values);
    return new ZIndexDataSetAdapter(&values);
}

// ChainFixture -----------------------------------------------------------------------------------

ChainFixture::ChainFixture()
{
    // The factory is static, so it applies to every ZDataInput while the fixture lives. The lambda
    // captures this, which is why the destructor has to clear it.
    ZDataInput::SetStatisticsFactory(
        [this] { return std::make_unique<FakeStatistics>(statistics); });
}

// Without this reset, the static factory would keep a lambda pointing at a destroyed fixture, and
// a later test could call it.
ChainFixture::~ChainFixture()
{
    ZDataInput::SetStatisticsFactory(nullptr);
}

// The x values are the positions 0, 1, 2 and so on, so ys of {4, 7, 9} becomes the points (0, 4),
// (1, 7) and (2, 9).
ZDataSet* ChainFixture::AddFilledSet(const std::vector<double>& ys, qint32 group)
{
    ZDataSet* set = AddSet(measurement, group, 1);
    std::vector<double> xs;
    for (std::size_t i = 0; i < ys.size(); ++i)
        xs.push_back(double(i));
    Append(*set, xs, ys);
    return set;
}

void ChainFixture::Append(ZDataSet& set, const std::vector<double>& xs,
                          const std::vector<double>& ys)
{
    QVector<ZDataValue> x;
    QVector<ZDataValue> y;
    for (double v : xs)
        x.append(ZDataValue(v));
    for (double v : ys)
        y.append(ZDataValue(v));
    static_cast<ZData::IDataEdit&>(set).AppendValues(x, y);
}

// Walks from the given adapter through its upstream links until null, so the head's type comes
// first and the farthest upstream last. The result always has at least one entry.
std::vector<qint32> ChainFixture::ChainTypes(const ZDataAdapter& head)
{
    std::vector<qint32> types;
    for (const ZDataAdapter* a = &head; a; a = a->GetUpstream())
        types.push_back(a->GetAdapterType());
    return types;
}

} // namespace ChainTest
