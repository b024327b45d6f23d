// The x-axis tests' scaffolding.
#include "tests/data/measurements/axis_fixture.h"

#include "data/repository/storage_factory.h"

#include <gtest/gtest.h>

namespace AxisTest {

namespace {

std::vector<double> ReadSide(const ZDataSet& set, bool independent)
{
    std::vector<double> numbers;
    QVector<ZDataValue> block;
    const quint32 count = set.GetFullCount();
    for (quint32 first = 0; first < count; first += quint32(block.size())) {
        quint32 n = count - first;
        const quint32 code = independent ? set.GetIndependentValuesFull(first, n, block)
                                         : set.GetValuesFull(first, n, block);
        if (code != ZData::NoError || block.isEmpty()) {
            ADD_FAILURE() << "reading at " << first << " answers " << code;
            break;
        }
        for (const ZDataValue& v : block)
            numbers.push_back(v.ToDouble());
    }
    return numbers;
}

} // namespace

void AxisFixture::Register(ZData::IDataSource& source)
{
    repository.sources.insert(source.GetEUID(), &source);
}

PlainMeasurement& AxisFixture::AddSource(qint32 xType, qint32 sourceType)
{
    struct TypedSource : PlainMeasurement {
        explicit TypedSource(qint32 type) : type(type) {}
        qint32 GetSourceType() const override { return type; }
        qint32 type;
    };
    sources.push_back(std::make_unique<TypedSource>(sourceType));
    PlainMeasurement& source = *sources.back();
    source.SetIndependentVariableType(xType);
    Register(source);
    return source;
}

ZDataSet* AxisFixture::AddExplicitSet(PlainMeasurement& source, const QUuid& id, qint32 runNumber,
                                      const std::vector<double>& xs, qint32 kind)
{
    auto set = std::make_unique<ZDataSet>(
        id, runNumber, kind, false, source.GetIndependentVariableType(),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &source);
    ZDataSet* added = set.get();
    if (!xs.empty())
        Append(*added, xs);
    source.AddDataSet(std::move(set));
    return added;
}

ZDataSet* AxisFixture::AddIntervalSet(PlainMeasurement& source, const QUuid& id, qint32 runNumber,
                                      double start, double step, quint32 count, qint32 kind)
{
    auto independent = ZStorageFactory::CreateIntervalCache(step);
    independent->SetTolerance(1e-9);
    auto set = std::make_unique<ZDataSet>(
        id, runNumber, kind, false, source.GetIndependentVariableType(), std::move(independent),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &source);
    ZDataSet* added = set.get();
    std::vector<double> xs;
    for (quint32 i = 0; i < count; ++i)
        xs.push_back(start + i * step);
    if (!xs.empty())
        Append(*added, xs);
    source.AddDataSet(std::move(set));
    return added;
}

void AxisFixture::Append(ZDataSet& set, const std::vector<double>& xs)
{
    QVector<ZDataValue> x;
    QVector<ZDataValue> y;
    for (double v : xs) {
        x.append(ZDataValue(v));
        y.append(ZDataValue(10.0 * v));
    }
    ASSERT_EQ(set.AppendValues(x, y, true), ZData::NoError);
}

std::vector<double> AxisFixture::Xs(const ZDataSet& set)
{
    return ReadSide(set, true);
}

std::vector<double> AxisFixture::Ys(const ZDataSet& set)
{
    return ReadSide(set, false);
}

int AxisFixture::IndependentStorageType(const ZDataSet& set)
{
    const ZDataSegment* segment = set.GetSegment(0);
    return segment && segment->GetIndependentStorage()
               ? segment->GetIndependentStorage()->GetStorageType()
               : -1;
}

} // namespace AxisTest
