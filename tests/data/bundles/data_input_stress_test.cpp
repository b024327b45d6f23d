// Readers on worker threads read an input through its reference storage while the GUI thread
// appends points and references, flushes them in batches and truncates them. Reference k always
// names point k, whose value is 2k, so every value a reader gets must be twice its position.
#include "tests/data/bundles/chain_fixture.h"

#include "data/bundles/aligned_read_window.h"
#include "data/repository/data_set.h"

#include "tests/support/reader_threads.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr int kInitialPoints = 1000;
constexpr int kRounds = 400;
constexpr int kReaders = 2;

class DataInputStressTest : public ChainTest::ChainFixture {};

TEST_F(DataInputStressTest, ReadersSeeWholeReferencesWhileTheGuiThreadAppendsAndTruncates)
{
    std::vector<double> ys;
    for (int i = 0; i < kInitialPoints; ++i)
        ys.push_back(2.0 * i);
    ZDataSet* set = AddFilledSet(ys);
    ZDataInput input(nullptr);
    input.SetSource(&measurement, set->GetDataSetID(), false);
    input.EnsureReferenceStorage(false);
    for (int i = 0; i < kInitialPoints; ++i)
        input.AppendReference(ZDataValue(0.0), i);
    input.FlushReference();

    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    QVector<ZDataValue> blocks[kReaders];
    TestSupport::ReaderThreads readers;
    readers.Start(kReaders, [&](int r) {
        QVector<ZDataValue>& values = blocks[r];
        const quint32 n = input.GetCount();
        quint32 count = std::min<quint32>(n, 4096);
        const quint32 first = n > count ? n - count : 0;
        if (input.GetValues(first, count, values) == ZData::NoError) {
            for (int k = 0; k < values.size(); ++k) {
                if (values[k].ToDouble() != 2.0 * (first + quint32(k)))
                    ++wrong;
            }
        }
        ZDataValue v;
        if (n > 0 && input.GetValue(n / 2, v) == ZData::NoError && v.ToDouble() != 2.0 * (n / 2))
            ++wrong;
        ++reads;
    });

    // The GUI thread: points appended in blocks, their references through the write cache,
    // every fourth round a truncation back by a third and the references appended again.
    int points = kInitialPoints;
    int references = kInitialPoints;
    QDeadlineTimer deadline(60000);
    for (int round = 0; round < kRounds || reads.load() < 100; ++round) {
        if (deadline.hasExpired())
            break;
        std::vector<double> xs;
        std::vector<double> block;
        for (int k = 0; k < 250; ++k, ++points) {
            xs.push_back(double(points));
            block.push_back(2.0 * points);
        }
        Append(*set, xs, block);
        for (; references < points; ++references)
            input.AppendReference(ZDataValue(0.0), references);
        if (round % 4 == 3) {
            const qint32 keep = references * 2 / 3;
            input.TruncateReference(keep);
            references = keep + 1;
        }
        if (round % 2 == 0)
            input.FlushReference();
    }
    input.FlushReference();
    readers.Stop();
    EXPECT_FALSE(deadline.hasExpired()) << "the rounds did not finish in time";

    EXPECT_GE(reads.load(), 100);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(input.MappedCount(), quint32(references));
}

TEST_F(DataInputStressTest, InOrderWindowedReadsSeeOldOrNewValuesWhileTheGuiThreadRewritesThem)
{
    // Point i holds y = 2 i or -2 i; anything else read at i is a torn or stale read.
    const int points = ZDataInput::kReadWindowSize + 2000;
    std::vector<double> ys;
    for (int i = 0; i < points; ++i)
        ys.push_back(2.0 * i);
    ZDataSet* set = AddFilledSet(ys);
    ZDataInput input(nullptr);
    input.SetSource(&measurement, set->GetDataSetID(), false);
    ASSERT_TRUE(input.IsReadWindowMode());

    std::atomic<int> passes{0};
    std::atomic<int> wrong{0};
    TestSupport::ReaderThreads readers;
    readers.Start(kReaders, [&](int r) {
        // The readers walk different stretches, so that each reloads the shared window.
        const quint32 n = input.GetCount();
        const quint32 from = r == 0 ? 0 : n / 2;
        for (quint32 i = from; i < n && i < from + 3000; ++i) {
            ZDataValue v;
            if (input.GetValueWindowed(i, v) != ZData::NoError)
                break;
            if (v.ToDouble() != 2.0 * i && v.ToDouble() != -2.0 * i)
                ++wrong;
        }
        ++passes;
    });

    int count = points;
    QDeadlineTimer deadline(60000);
    for (int round = 0; (round < 300 || passes.load() < 100) && !deadline.hasExpired();
         ++round) {
        const int first = (round * 131) % (count - 200);
        QVector<ZDataValue> block;
        const double sign = (round / 2) % 2 == 0 ? -1.0 : 1.0;
        for (int k = 0; k < 150; ++k)
            block.append(ZDataValue(sign * 2.0 * (first + k)));
        ASSERT_EQ(set->SetDependentValuesAt(quint32(first), block), ZData::NoError);
        if (round % 2 == 0) {
            Append(*set, {double(count)}, {2.0 * count});
            ++count;
        }
    }
    readers.Stop();
    EXPECT_FALSE(deadline.hasExpired()) << "the rounds did not finish in time";
    EXPECT_GE(passes.load(), 100);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(input.GetCount(), quint32(count));
}

TEST_F(DataInputStressTest, AlignedStepsReadTheSharedWindowWhileWorkersReloadIt)
{
    // Point i lies at x = i with y = 2 i. The GUI thread reads through an aligned step's view of
    // the input's window, which shares the input's own columns; the workers' reads move the same
    // window about (reloading it under the input's lock) all the while.
    const int points = 2 * ZDataInput::kReadWindowSize + 500;
    std::vector<double> ys;
    for (int i = 0; i < points; ++i)
        ys.push_back(2.0 * i);
    ZDataSet* set = AddFilledSet(ys);
    ZDataInput input(nullptr);
    input.SetSource(&measurement, set->GetDataSetID(), false);
    ASSERT_TRUE(input.IsReadWindowMode());

    std::atomic<int> passes{0};
    std::atomic<int> wrong{0};
    TestSupport::ReaderThreads readers;
    readers.Start(kReaders, [&](int r) {
        const quint32 from = quint32((passes.load() * 7919 + r * 10007) % (points - 500));
        for (quint32 i = from; i < from + 500; ++i) {
            ZDataValue v;
            if (input.GetValueWindowed(i, v) != ZData::NoError || v.ToDouble() != 2.0 * i)
                ++wrong;
        }
        ++passes;
    });

    int gaze = 0;
    ZAlignedWindowState state;
    bool saved = false;
    QDeadlineTimer deadline(60000);
    for (int step = 0; (step < 40 || passes.load() < 50) && !deadline.hasExpired(); ++step) {
        auto view = std::make_unique<ZAlignedReadWindow>(input);
        view->Begin(saved ? &state : nullptr);
        for (int k = 0; k < 1500; ++k, gaze = (gaze + 7) % points) {
            ZDataValue x;
            ZDataValue y;
            quint32 index = ZData::NoIndex;
            if (view->GetIndependentValue(quint32(gaze), x) != ZData::NoError ||
                x.ToDouble() != double(gaze))
                ++wrong;
            if (view->FindByIndependent(ZDataValue(double(gaze)), index, y) != ZData::NoError ||
                index != quint32(gaze) || y.ToDouble() != 2.0 * gaze)
                ++wrong;
        }
        saved = view->Save(state);
    }
    readers.Stop();
    EXPECT_FALSE(deadline.hasExpired()) << "the steps did not finish in time";
    EXPECT_GE(passes.load(), 50);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
