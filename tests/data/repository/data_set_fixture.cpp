// The data-set test helpers: storages filled for a test, sets built from numbers and read back
// whole.
#include "tests/data/repository/data_set_fixture.h"

#include "data/repository/interval_cache.h"
#include "data/repository/storage_factory.h"
#include "foundation/text_value.h"

namespace DataSetTest {

// Builds storages and sets from plain numbers and texts, and reads a set back as values a test can
// compare in one go. The storage builders hand ownership to the caller, and MakeSet and AddSegment
// pass such storages straight on to the set. Ys and Xs share one reader that walks the full count
// of the set, so points beyond a replay limit are read too. A read that fails marks the test as
// failed but does not stop the walk.
std::unique_ptr<IDataStorage> NumberStorage(const std::vector<double>& values)
{
    auto storage = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 100, 1e-9);
    for (double v : values)
        storage->AppendValue(ZDataValue(v));
    return storage;
}

std::unique_ptr<IDataStorage> TextStorage(const QStringList& texts)
{
    auto storage = ZStorageFactory::CreateValueCache(ZStorageFactory::kTexts, 100, 1e-9);
    for (const QString& t : texts)
        storage->AppendText(ZTextValue(t));
    return storage;
}

std::unique_ptr<IDataStorage> GridStorage(double start, double interval, quint32 count)
{
    auto storage = ZStorageFactory::CreateIntervalCache(interval);
    storage->SetTolerance(1e-9);
    // The appended value fixes where the grid starts, and SetCount then extends it by the
    // interval: GridStorage(3, 1, 3) reads back as 3, 4, 5. With a count of 0 nothing is appended
    // and start goes unused.
    if (count > 0) {
        storage->AppendValue(ZDataValue(start));
        storage->SetCount(count);
    }
    return storage;
}

QVector<ZDataValue> Values(const std::vector<double>& numbers)
{
    QVector<ZDataValue> values;
    for (double n : numbers)
        values.append(ZDataValue(n));
    return values;
}

std::unique_ptr<ZDataSet> DataSetFixture::MakeSet(const std::vector<double>& xs,
                                                  const std::vector<double>& ys,
                                                  IDataSetContainer* owner)
{
    // The constructor takes the independent column first, then the dependent one.
    return std::make_unique<ZDataSet>(QUuid::createUuid(), 1, ZDataSet::kNoGroup, false,
                                      ZDataSet::kTimeIndependent, NumberStorage(xs),
                                      NumberStorage(ys), owner);
}

void DataSetFixture::AddSegment(ZDataSet& set, const std::vector<double>& xs,
                                const std::vector<double>& ys)
{
    // AppendSegment takes the dependent column first, the reverse of the constructor in MakeSet.
    // Both arguments have the same type, so a swap would compile and exchange x and y.
    set.AppendSegment(NumberStorage(ys), NumberStorage(xs));
}

namespace {

Numbers ReadAll(const ZDataSet& set, bool independent)
{
    Numbers numbers;
    const quint32 n = set.GetFullCount();
    for (quint32 i = 0; i < n; ++i) {
        ZDataValue v;
        const quint32 code =
            independent ? set.GetIndependentValueFull(i, v) : set.GetValueFull(i, v);
        EXPECT_EQ(code, ZData::NoError) << "index " << i;
        // One entry is pushed for each index, even after a failed read, so position i in the
        // result stays index i in the set.
        numbers.push_back(v.IsEmpty() ? std::nullopt : std::optional<double>(v.ToDouble()));
    }
    return numbers;
}

} // namespace

Numbers DataSetFixture::Ys(const ZDataSet& set)
{
    return ReadAll(set, false);
}

Numbers DataSetFixture::Xs(const ZDataSet& set)
{
    return ReadAll(set, true);
}

std::vector<qint32> DataSetFixture::Begins(const ZDataSet& set)
{
    std::vector<qint32> begins;
    for (int k = 0; k < set.GetSegmentCount(); ++k)
        begins.push_back(set.GetSegment(k)->GetBeginIndex());
    return begins;
}

} // namespace DataSetTest
