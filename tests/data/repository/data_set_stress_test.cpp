// Data sets under threads: readers on other threads always find a consistent set while the GUI
// thread appends, deletes, restores, excludes and adds segments, and handlers of the change
// events read and edit the set they hear from. A deadlock here shows as a reader or an edit
// that never returns; the lock turns the one mistake that would cause it into a stop with a
// message, checked last.
#include "data/repository/data_set.h"

#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/reader_threads.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace DataSetTest;

// Point i holds x = i and y = 2 i; every change keeps the set a prefix of that sequence, so
// any single read must find y = 2 x at every index it returns.
class Checker {
public:
    void Fail(const QString& what)
    {
        QMutexLocker lock(&m_mutex);
        if (m_first.isEmpty())
            m_first = what;
    }
    QString First() const
    {
        QMutexLocker lock(&m_mutex);
        return m_first;
    }

    // One pass of a reader: counts, a block of values, a block of independent values and the
    // last point, each read under the set's lock by the set itself.
    void ReadOnce(const ZData::IDataRead& read, quint32 seed)
    {
        quint32 count = 0, committed = 0;
        read.GetCounts(count, committed);
        if (committed > count)
            Fail(QStringLiteral("committed %1 above count %2").arg(committed).arg(count));
        if (count == 0)
            return;
        const quint32 first = seed % count;
        quint32 n = 300;
        // The set may have shrunk since the counts were read: a refusal is then the answer.
        if (read.GetValues(first, n, m_values) != ZData::NoError)
            return;
        for (quint32 k = 0; k < n; ++k) {
            if (m_values[int(k)].ToDouble() != 2.0 * (first + k))
                Fail(QStringLiteral("y at %1 is %2").arg(first + k).arg(m_values[int(k)].number));
        }
        n = 300;
        if (read.GetIndependentValues(first, n, m_values) == ZData::NoError) {
            for (quint32 k = 0; k < n; ++k) {
                if (m_values[int(k)].ToDouble() != double(first + k))
                    Fail(QStringLiteral("x at %1 is %2")
                             .arg(first + k)
                             .arg(m_values[int(k)].number));
            }
        }
        ZDataValue last;
        if (read.GetLastValue(last) == ZData::NoError && std::fmod(last.ToDouble(), 2.0) != 0.0)
            Fail(QStringLiteral("last value %1").arg(last.ToDouble()));
    }

private:
    mutable QMutex m_mutex;
    QString m_first;
    QVector<ZDataValue> m_values;
};

// Reads the announced range and, now and then, edits the set from inside the handler.
class EditingSubscriber : public ZEventHandlerHost {
public:
    EditingSubscriber(ZDataSet& set, Checker& checker) : m_set(set), m_checker(checker)
    {
        static_cast<ZData::IDataRead&>(set).DataChanged.AddDelegate(this,
                                                                    &EditingSubscriber::OnChanged);
    }

    int edits = 0;
    int heard = 0;

private:
    void OnChanged(ZData::IDataRead* read, ZData::ZDataChangedEventArgs& change)
    {
        ++heard;
        if (change.kind != ZData::Appended && change.kind != ZData::Inserted)
            return;
        quint32 n = quint32(change.last - change.first + 1);
        QVector<ZDataValue> values;
        if (read->GetValues(quint32(change.first), n, values) != ZData::NoError ||
            n != quint32(change.last - change.first + 1))
            m_checker.Fail(QStringLiteral("announced range %1..%2 not readable")
                               .arg(change.first)
                               .arg(change.last));
        if (change.kind != ZData::Appended || ++m_appends % 5 != 0 || m_inside)
            return;
        // Rewrite the last point with its own values, and take it away and back again.
        m_inside = true;
        const quint32 last = quint32(change.last);
        if (m_set.SetValueAt(last, ZDataValue(double(last)), ZDataValue(2.0 * last)) !=
            ZData::NoError)
            m_checker.Fail(QStringLiteral("handler could not rewrite %1").arg(last));
        QUuid id;
        if (m_set.DeleteRange(id, last, last, true) != ZData::NoError ||
            m_set.RecoverDeletion(id) != ZData::NoError)
            m_checker.Fail(QStringLiteral("handler could not delete and restore %1").arg(last));
        ++edits;
        m_inside = false;
    }

    ZDataSet& m_set;
    Checker& m_checker;
    int m_appends = 0;
    bool m_inside = false;
};

using TestSupport::ReaderThreads;

class DataSetStressTest : public DataSetFixture {};

TEST_F(DataSetStressTest, ReadersSeeAConsistentSetWhileTheGuiThreadEdits)
{
    auto set = MakeSet({}, {}, &m_owner);
    Checker checker;
    EditingSubscriber subscriber(*set, checker);
    std::atomic<int> reads{0};
    const ZData::IDataRead& read = *set;
    Checker perThread[2];
    quint32 seeds[2] = {17u, 17u + 7919u};
    ReaderThreads readers;
    readers.Start(2, [&](int r) {
        perThread[r].ReadOnce(read, seeds[r]);
        seeds[r] = seeds[r] * 1103515245u + 12345u;
        reads.fetch_add(1);
    });

    const int block = 64;
    QVector<ZDataValue> xs(block), ys(block);
    quint32 next = 0;
    const auto appendBlock = [&] {
        for (int k = 0; k < block; ++k) {
            xs[k] = ZDataValue(double(next + quint32(k)));
            ys[k] = ZDataValue(2.0 * (next + quint32(k)));
        }
        ASSERT_EQ(set->AppendValues(xs, ys), ZData::NoError);
        next += block;
    };

    QDeadlineTimer deadline(60000);
    for (int round = 0; (round < 1500 || reads.load() < 2000) && !deadline.hasExpired(); ++round) {
        appendBlock();
        QUuid id;
        if (round % 7 == 3) {
            ASSERT_EQ(set->DeleteRange(id, next - 20, next - 1, true), ZData::NoError);
            ASSERT_EQ(set->RecoverDeletion(id), ZData::NoError);
        }
        if (round % 11 == 5) {
            ASSERT_EQ(set->ExcludeRange(id, next / 2, next / 2 + 30), ZData::NoError);
            ASSERT_EQ(set->RecoverExclusion(id), ZData::NoError);
        }
        if (round % 97 == 50)
            set->AppendSegment(NumberStorage(), NumberStorage());
        if (round % 13 == 0 && next >= 100) {
            quint32 n = 100;
            QVector<ZDataValue> values;
            ASSERT_EQ(set->GetValues(next - 100, n, values), ZData::NoError);
        }
    }
    readers.Stop();

    for (const Checker& c : perThread)
        EXPECT_TRUE(c.First().isEmpty()) << c.First().toStdString();
    EXPECT_TRUE(checker.First().isEmpty()) << checker.First().toStdString();
    EXPECT_FALSE(deadline.hasExpired());
    EXPECT_GE(reads.load(), 2000);
    EXPECT_GT(subscriber.edits, 0);
    EXPECT_EQ(set->GetCount(), next);
    EXPECT_GT(set->GetSegmentCount(), 1);
    EXPECT_FALSE(set->HasTransactions());
}

TEST_F(DataSetStressTest, ReplayLimitMovesWhileReadersRead)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 5000; ++i) {
        xs.push_back(i);
        ys.push_back(2.0 * i);
    }
    auto set = MakeSet(xs, ys);
    ManualReplayClock clock;
    set->StartReplay(&clock);
    Checker checker;
    std::atomic<int> reads{0};
    quint32 seed = 3;
    ReaderThreads readers;
    readers.Start(1, [&](int) {
        checker.ReadOnce(*set, seed);
        if (set->GetCount() > set->GetFullCount())
            checker.Fail(QStringLiteral("visible points above the points held"));
        seed = seed * 1103515245u + 12345u;
        reads.fetch_add(1);
    });
    QDeadlineTimer deadline(60000);
    for (int step = 0; (step < 3000 || reads.load() < 1000) && !deadline.hasExpired(); ++step)
        clock.MoveTo(double((step * 37) % 5200) - 100.0);
    readers.Stop();
    EXPECT_TRUE(checker.First().isEmpty()) << checker.First().toStdString();
    EXPECT_GE(reads.load(), 1000);
}

TEST_F(DataSetStressTest, InOrderPointReadsSeeOldOrNewValuesWhileTheGuiThreadRewritesThem)
{
    // Point i holds x = i and y = 2 i or -2 i; anything else read at i is a torn or stale read.
    constexpr quint32 kPoints = 3000;
    std::vector<double> xs, ys;
    for (quint32 i = 0; i < kPoints; ++i) {
        xs.push_back(i);
        ys.push_back(2.0 * i);
    }
    auto set = MakeSet(xs, ys);
    Checker checker;
    std::atomic<int> passes{0};
    ReaderThreads readers;
    readers.Start(2, [&](int r) {
        const quint32 n = set->GetCount();
        for (quint32 i = 0; i < n; ++i) {
            ZDataValue v;
            const quint32 code = r == 0 ? set->GetValue(i, v) : set->GetIndependentValue(i, v);
            if (code != ZData::NoError)
                break; // the set shrank since its count was read
            const double want = r == 0 ? 2.0 * i : double(i);
            if (v.ToDouble() != want && v.ToDouble() != -want)
                checker.Fail(QStringLiteral("reader %1 read %2 at %3").arg(r).arg(v.number).arg(i));
        }
        passes.fetch_add(1);
    });

    QDeadlineTimer deadline(60000);
    quint32 count = kPoints;
    for (int round = 0; (round < 400 || passes.load() < 200) && !deadline.hasExpired();
         ++round) {
        // Flip the sign of a block that straddles windows, then of single points.
        const quint32 first = quint32(round * 131) % (count - 200);
        QVector<ZDataValue> block;
        const double sign = (round / 2) % 2 == 0 ? -1.0 : 1.0;
        for (quint32 k = 0; k < 150; ++k)
            block.append(ZDataValue(sign * 2.0 * (first + k)));
        ASSERT_EQ(set->SetDependentValuesAt(first, block), ZData::NoError);
        const quint32 single = quint32(round * 977) % count;
        ASSERT_EQ(set->SetValueAt(single, ZDataValue(double(single)),
                                  ZDataValue(-sign * 2.0 * single)),
                  ZData::NoError);
        // The end comes and goes.
        if (round % 3 == 0) {
            ASSERT_EQ(set->AppendValue(ZDataValue(double(count)), ZDataValue(2.0 * count)),
                      ZData::NoError);
            ++count;
        } else if (round % 3 == 1) {
            QUuid id;
            ASSERT_EQ(set->DeleteRange(id, count - 1, count - 1, false), ZData::NoError);
            --count;
        }
    }
    readers.Stop();
    EXPECT_TRUE(checker.First().isEmpty()) << checker.First().toStdString();
    EXPECT_FALSE(deadline.hasExpired());
    EXPECT_GE(passes.load(), 200);
    EXPECT_EQ(set->GetCount(), count);
}

using DataSetLockDeathTest = DataSetStressTest;

TEST_F(DataSetLockDeathTest, AskingForTheOtherModeWhileHoldingTheLockStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ZDataSetLock lock;
            lock.LockForRead();
            lock.LockForWrite();
        },
        "holding a data set's lock for reading asked for it for writing");
    EXPECT_DEATH(
        {
            ZDataSetLock lock;
            lock.LockForWrite();
            lock.LockForRead();
        },
        "holding a data set's lock for writing asked for it for reading");
    // The same mode again is fine: the lock is recursive.
    ZDataSetLock lock;
    lock.LockForRead();
    lock.LockForRead();
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    lock.LockForWrite();
    lock.LockForWrite();
    lock.Unlock();
    lock.Unlock();
}

TEST_F(DataSetLockDeathTest, HoldsPastTheThreadsTableAreCountedLikeTheFirstOnes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kLocks = 40;
    std::vector<std::unique_ptr<ZDataSetLock>> locks;
    for (int k = 0; k < kLocks; ++k)
        locks.push_back(std::make_unique<ZDataSetLock>());
    for (auto& lock : locks)
        lock->LockForWrite();
    // Every hold is known, the last ones too: the rule is checked and recursion counted.
    EXPECT_DEATH(locks.back()->LockForRead(), "holding a data set's lock for writing");
    for (auto& lock : locks) {
        lock->LockForWrite();
        EXPECT_TRUE(lock->IsHeldByCurrentThread());
    }
    for (auto& lock : locks)
        lock->Unlock();
    // Still held once: no other thread may have any of them.
    std::atomic<int> taken{0};
    std::thread([&] {
        for (auto& lock : locks) {
            if (lock->TryLockForWrite()) {
                ++taken;
                lock->Unlock();
            }
        }
    }).join();
    EXPECT_EQ(taken.load(), 0);
    for (int k = kLocks; k-- > 0;)
        locks[std::size_t(k)]->Unlock();
    for (auto& lock : locks)
        EXPECT_FALSE(lock->IsHeldByCurrentThread());
    std::thread([&] {
        for (auto& lock : locks) {
            if (lock->TryLockForWrite()) {
                ++taken;
                lock->Unlock();
            }
        }
    }).join();
    EXPECT_EQ(taken.load(), kLocks);
}

TEST_F(DataSetLockDeathTest, TheWriteEpochMovesWithEachHoldForWritingOnly)
{
    ZDataSetLock lock;
    ZDataSetLock other;
    EXPECT_NE(lock.GetSerial(), other.GetSerial());
    const quint64 start = lock.GetWriteEpoch();
    lock.LockForRead();
    lock.LockForRead();
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(lock.GetWriteEpoch(), start);
    lock.LockForWrite();
    const quint64 during = lock.GetWriteEpoch();
    EXPECT_NE(during, start);
    // A nested hold is the same write.
    lock.LockForWrite();
    lock.Unlock();
    EXPECT_EQ(lock.GetWriteEpoch(), during);
    lock.Unlock();
    ASSERT_TRUE(lock.TryLockForWrite());
    EXPECT_NE(lock.GetWriteEpoch(), during);
    EXPECT_NE(lock.GetWriteEpoch(), start);
    lock.Unlock();
    EXPECT_EQ(other.GetWriteEpoch(), 0u);
}

} // namespace
