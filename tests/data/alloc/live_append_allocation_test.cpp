// Live appends run once per block on the recording path and must not touch the heap once the
// storages have room. This program replaces the global allocator with a counting one, so it runs
// apart from the other data tests.
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/alloc/counting_allocator.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/working_folder.h"

#include <gtest/gtest.h>

#include <vector>

using TestSupport::AllocationsDuring;

namespace {

// Follows the announcements as a bundle would, without keeping anything.
class AppendListener : public ZEventHandlerHost {
public:
    explicit AppendListener(ZDataSet& set)
    {
        set.AsDataRead()->DataChanged.AddDelegate(this, &AppendListener::OnChanged);
    }
    qint32 last = -1;

private:
    void OnChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& change) { last = change.last; }
};

} // namespace

class LiveAppendAllocation : public TestSupport::WorkingFolderTest {};

TEST_F(LiveAppendAllocation, CountingAllocatorSeesHeapUse)
{
    EXPECT_GE(AllocationsDuring([] {
                  int* volatile kept = new int(1); // volatile: the pair may not be elided
                  delete kept;
              }),
              1);
}

TEST_F(LiveAppendAllocation, ABlockAppendAllocatesNothingOnceTheStorageHasRoom)
{
    constexpr quint32 kRoom = 200000;
    for (const bool evenlySpaced : {true, false}) {
        for (const int pairs : {1, 50, 3694}) {
            SCOPED_TRACE(testing::Message() << (evenlySpaced ? "interval" : "explicit")
                                            << " times, " << pairs << " pairs");
            auto independent =
                evenlySpaced
                    ? ZStorageFactory::CreateIntervalCache(0.001)
                    : ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kRoom, 1e-9);
            ZDataSet set(QUuid::createUuid(), 1, ZDataSet::kNoGroup, true,
                         ZDataSet::kTimeIndependent, std::move(independent),
                         ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, kRoom, 1e-9),
                         nullptr);
            TestSupport::FakeMeasurement stream;
            set.AttachStreamProvider(&stream);
            AppendListener listener(set);
            std::vector<Kestrom::DataPoint> block(static_cast<std::size_t>(pairs));
            int next = 0;
            const auto streamBlock = [&] {
                for (Kestrom::DataPoint& point : block) {
                    point.x = next * 0.001;
                    point.y = next * 0.5;
                    ++next;
                }
                stream.Stream(block);
            };
            streamBlock();
            EXPECT_EQ(AllocationsDuring([&] {
                          for (int b = 0; b < 10; ++b)
                              streamBlock();
                      }),
                      0);
            EXPECT_EQ(set.GetCount(), quint32(11 * pairs));
            EXPECT_EQ(listener.last, 11 * pairs - 1);
        }
    }
}
