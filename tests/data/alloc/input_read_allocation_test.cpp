// Reads through a bundle input run once per block or per point on the display and analysis
// paths: once the caller's vector and the input's read window have room, they touch no heap.
#include "data/bundles/data_input.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/alloc/counting_allocator.h"
#include "tests/support/data/pass_through_adapter.h"
#include "tests/support/data/plain_measurement.h"
#include "tests/support/working_folder.h"

#include <gtest/gtest.h>

#include <memory>

using TestSupport::AllocationsDuring;

namespace {

constexpr quint32 kPoints = 60000;
constexpr quint32 kBlock = 10000;

} // namespace

class InputReadAllocation : public TestSupport::WorkingFolderTest {
protected:
    InputReadAllocation()
    {
        auto owned = std::make_unique<ZDataSet>(
            QUuid::createUuid(), 1, 2, false, ZDataSet::kTimeIndependent,
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kPoints, 1e-9),
            &measurement);
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        for (quint32 i = 0; i < kPoints; ++i) {
            xs.append(ZDataValue(double(i)));
            ys.append(ZDataValue(2.0 * i));
        }
        owned->AppendValues(xs, ys);
        set = owned.get();
        measurement.AddDataSet(std::move(owned));
        input.SetSource(&measurement, set->GetDataSetID(), false);
        input.AddUpstreamAdapter(new TestSupport::PassThroughAdapter(300));
        input.AddUpstreamAdapter(new TestSupport::PassThroughAdapter(50));
    }

    TestSupport::PlainMeasurement measurement;
    ZDataSet* set = nullptr;
    ZDataInput input{nullptr};
};

TEST_F(InputReadAllocation, BlockReadsThroughTheChainAllocateNothing)
{
    QVector<ZDataValue> values;
    quint32 count = kBlock;
    ASSERT_EQ(input.GetValues(0, count, values), ZData::NoError);
    bool right = true;
    EXPECT_EQ(AllocationsDuring([&] {
                  for (quint32 first = 0; first < kPoints; first += kBlock) {
                      quint32 n = kBlock;
                      right = right && input.GetValues(first, n, values) == ZData::NoError &&
                              n == kBlock && values[1].ToDouble() == 2.0 * (first + 1);
                  }
              }),
              0);
    EXPECT_TRUE(right);
}

TEST_F(InputReadAllocation, InOrderReadsThroughTheWindowAllocateNothing)
{
    ASSERT_TRUE(input.IsReadWindowMode());
    ZDataValue value;
    ASSERT_EQ(input.GetValueWindowed(0, value), ZData::NoError);
    ASSERT_EQ(input.GetValueWindowed(kBlock + 500, value), ZData::NoError);
    bool right = true;
    EXPECT_EQ(AllocationsDuring([&] {
                  for (quint32 i = 0; i < kPoints; ++i) {
                      right = right && input.GetValueWindowed(i, value) == ZData::NoError &&
                              value.ToDouble() == 2.0 * i;
                  }
              }),
              0);
    EXPECT_TRUE(right);
}
