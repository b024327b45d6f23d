// Live collection into a data set: blocks of the hardware stream appended and announced once
// each, the end limit, collections of frames that stay readable while the next one fills, the
// provisional points of manual sampling, storage failures, and readers on other threads.
#include "data/repository/data_set.h"

#include "data/repository/interval_cache.h"
#include "foundation/data_value.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/kestrom/fake_hardware.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace DataSetTest;
using TestSupport::FakeKestrom;
using TestSupport::FakeMeasurement;

namespace {

using OwnRecorder = TestSupport::EventRecorder<ZDataSet*, ZData::ZDataChangedEventArgs&>;

// Each y is value plus the time, so a y tells which block it came from: time 0.2 with the default
// value gives 1.2, and time 400 with value 10 gives 410.
std::vector<Kestrom::DataPoint> StreamPoints(std::initializer_list<double> times,
                                             double value = 1.0)
{
    std::vector<Kestrom::DataPoint> points;
    for (double t : times)
        points.push_back({t, value + t});
    return points;
}

} // namespace

// Tests hold their sets as locals, so the sets are gone before the stream and the owner that they
// point to.
class LiveCollection : public DataSetFixture {
protected:
    // An empty read-only run set of times, fed by the stream.
    std::unique_ptr<ZDataSet> StreamedSet(std::unique_ptr<IDataStorage> independent = nullptr)
    {
        // Without a storage of its own choice a test gets plain number storage for the times. The
        // values always go into plain number storage here; a test that needs another kind builds
        // its set itself.
        auto set = std::make_unique<ZDataSet>(
            QUuid::createUuid(), 1, ZDataSet::kNoGroup, true, ZDataSet::kTimeIndependent,
            independent ? std::move(independent) : NumberStorage(), NumberStorage(), &m_owner);
        // Every set made here listens to the one stream of the fixture, so a block reaches all the
        // sets of a test that are still attached.
        set->AttachStreamProvider(&stream);
        return set;
    }

    FakeKestrom root;
    FakeMeasurement stream;
};

TEST_F(LiveCollection, EachBlockIsAppendedAndAnnouncedOnce)
{
    auto set = StreamedSet();
    OwnRecorder own(set->DataChanged);
    ChangeRecorder read(Read(*set).DataChanged);
    // Starts at -1 so that a read event that never came differs from one that came before any own
    // event.
    int ownAtReadEvent = -1;
    // Notes how many own events there were when the read event arrived. After the second block
    // this is 2 if the own event came first, and would be 1 in the other order.
    read.OnRaise(
        [&](ZData::IDataRead*, ZData::ZDataChangedEventArgs&) { ownAtReadEvent = own.Count(); });

    stream.Stream(StreamPoints({0.0, 0.1, 0.2}));
    // An empty block handed straight to the set must neither add a point nor raise an event. That
    // is why the next range starts at 3 and the own count stays at 2.
    Kestrom::ZNewDataEventArgs empty(nullptr, 0);
    set->OnNewData(stream, empty);
    stream.Stream(StreamPoints({0.3, 0.4}));

    // Both ends of a range are included: three points give 0 to 2, the next two give 3 to 4.
    EXPECT_EQ(Ranges(read), (std::vector<Range>{{0, 2, ZData::Appended}, {3, 4, ZData::Appended}}));
    ASSERT_EQ(own.Count(), 2);
    EXPECT_EQ(own.Last().args.first, 3);
    EXPECT_EQ(own.Last().args.last, 4);
    EXPECT_EQ(ownAtReadEvent, 2) << "the set's own event comes first";
    EXPECT_TRUE(read.Last().args.collecting);
    EXPECT_EQ(Ys(*set), (Numbers{1.0, 1.1, 1.2, 1.3, 1.4}));
    EXPECT_EQ(Xs(*set), (Numbers{0.0, 0.1, 0.2, 0.3, 0.4}));

    set->DetachStreamProvider();
    stream.Stream(StreamPoints({0.5}));
    EXPECT_EQ(set->GetCount(), 5u) << "a detached set takes nothing more";
    set->AttachStreamProvider(nullptr);
    // Neither the detaching nor the attaching of null may leave a handler behind on the stream.
    EXPECT_EQ(stream.newData.Count(), 0u);
}

TEST_F(LiveCollection, TheEndLimitKeepsThePointAtTheLimitAndTellsTheOwnerOnce)
{
    auto set = StreamedSet();
    set->SetEndLimit(1.0);
    bool lockFree = false;
    m_owner.onEndLimit = [&] {
        // Another thread can take the set's lock while the owner is told.
        lockFree = std::async(std::launch::async, [&] {
                       const bool taken = set->GetLock().TryLockForWrite();
                       // The lock is given back by the thread that took it, and only if it was
                       // taken; otherwise the blocks streamed later could not be stored.
                       if (taken)
                           set->GetLock().Unlock();
                       return taken;
                   }).get();
    };

    // The block is split at the limit: 0.8, 0.9 and 1.0 go in and 1.1 is dropped.
    stream.Stream(StreamPoints({0.8, 0.9, 1.0, 1.1}));
    EXPECT_EQ(Xs(*set), (Numbers{0.8, 0.9, 1.0}));
    EXPECT_EQ(m_owner.endLimitCalls, 1);
    EXPECT_TRUE(lockFree);
    stream.Stream(StreamPoints({1.2, 1.3}));
    EXPECT_EQ(set->GetCount(), 3u);
    EXPECT_EQ(m_owner.endLimitCalls, 1) << "told once per set";

    // Within a nanosecond counts as equal.
    auto other = StreamedSet();
    other->SetEndLimit(1.0);
    // The first set is still attached and gets this block too, but it has already told the owner,
    // so the step from 1 to 2 calls comes from the second set alone. Its last time lies 1e-10 past
    // the limit, which is less than 1e-9, so the point is kept.
    stream.Stream(StreamPoints({0.5, 1.0000000001}));
    EXPECT_EQ(other->GetCount(), 2u);
    EXPECT_EQ(m_owner.endLimitCalls, 2);
}

// Two views of one set are compared: the current segment is the last complete frame, while the
// count and the points of the set follow the frame being filled. The offsets 0, 10 and 20 make the
// frames distinguishable by their y.
TEST_F(LiveCollection, AFinishedFrameStaysReadableWhileTheNextOneFills)
{
    auto set = StreamedSet();
    ChangeRecorder changes(Read(*set).DataChanged);
    const auto current = [&] {
        QVector<ZDataValue> values;
        // Asks for more points than a frame has, so the answer is the whole frame, whatever its
        // length.
        quint32 count = 100;
        set->GetCurrentSegmentValues(0, count, values);
        std::vector<double> numbers;
        for (const ZDataValue& v : values)
            numbers.push_back(v.ToDouble());
        return numbers;
    };

    stream.Start(root);
    stream.Stream(StreamPoints({400, 401, 402}, 0.0));
    stream.Stop(root);
    EXPECT_EQ(current(), (std::vector<double>{400, 401, 402}));
    EXPECT_EQ(set->GetCollectionCount(), 1u);

    stream.Start(root);
    stream.Stream(StreamPoints({400, 401}, 10.0));
    EXPECT_EQ(current(), (std::vector<double>{400, 401, 402})) << "the whole last frame";
    EXPECT_EQ(set->GetCount(), 2u) << "the frame being filled";
    // Indexes start again at 0 with each frame, so this range is 0 to 1 and not 3 to 4.
    EXPECT_EQ(Ranges(changes).back(), (Range{0, 1, ZData::Appended}));
    stream.Stream(StreamPoints({402}, 10.0));
    stream.Stop(root);
    EXPECT_EQ(current(), (std::vector<double>{410, 411, 412}));

    stream.Start(root);
    stream.Stream(StreamPoints({400}, 20.0));
    // Closing drops the third frame, which has one point and no stop, and the second frame becomes
    // the set's content again.
    set->CloseCurrentSegment();
    EXPECT_EQ(set->GetSegmentCount(), 1);
    EXPECT_EQ(Ys(*set), (Numbers{410, 411, 412})) << "the last complete frame stays";
    EXPECT_EQ(current(), (std::vector<double>{410, 411, 412}));
    // The collection count follows the starts, so the dropped frame is still in it.
    EXPECT_EQ(set->GetCollectionCount(), 3u);
}

// Here the unfinished segment is the only one, so closing keeps it instead of falling back to an
// earlier frame.
TEST_F(LiveCollection, ClosingARunWhoseStreamNeverStoppedKeepsItsPoints)
{
    auto set = StreamedSet();
    stream.Start(root);
    stream.Stream(StreamPoints({0.0, 0.5, 1.0}));
    set->DetachStreamProvider();
    set->CloseCurrentSegment();
    EXPECT_EQ(Ys(*set), (Numbers{1.0, 1.5, 2.0}));
    EXPECT_EQ(set->GetSegmentCount(), 1);
    EXPECT_FALSE(set->IsCollectionActive());
    // Appending after the close shows that later points land in the segment the readers see, and
    // not in one that was set aside.
    EXPECT_EQ(set->AppendValue(ZDataValue(2.0), ZDataValue(9.0), true), quint32(ZData::NoError))
        << "the kept segment is the listed, current one";
    EXPECT_EQ(Xs(*set), (Numbers{0.0, 0.5, 1.0, 2.0}));
}

// A handler may delete the set it is told about (a run dropped when its recording stops); the
// set then raises nothing more and touches nothing of itself.
TEST_F(LiveCollection, AHandlerMayDeleteTheSetItIsToldAbout)
{
    struct Case {
        const char* name;
        std::function<void(ZDataSet&)> change;
    };
    // One case reaches the set through the stream and the other by a direct call, so both paths
    // must cope with the set being gone when a handler returns.
    const Case cases[] = {
        {"streamed block reaching the end limit",
         [&](ZDataSet&) {
             stream.Stream(StreamPoints({0.0, 1.0}));
         }},
        {"appended point",
         [](ZDataSet& set) { set.AppendValue(ZDataValue(0.0), ZDataValue(1.0), true); }},
    };
    for (const Case& c : cases) {
        // Own events come before read events. Deleting in the own handler must therefore suppress
        // the read event, while deleting in the read handler leaves one event of each kind.
        for (const bool fromRead : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (fromRead ? ", read" : ", own") << " event");
            m_owner.endLimitCalls = 0;
            auto set = StreamedSet();
            // The streamed block ends exactly at this limit, so a notice to the owner would be due
            // after the events. A deleted set must not send it, hence the expected 0 calls.
            set->SetEndLimit(1.0);
            int readEvents = 0;
            OwnRecorder own(set->DataChanged);
            ChangeRecorder read(Read(*set).DataChanged);
            own.OnRaise([&](ZDataSet*, ZData::ZDataChangedEventArgs&) {
                if (!fromRead)
                    set.reset();
            });
            read.OnRaise([&](ZData::IDataRead*, ZData::ZDataChangedEventArgs&) {
                ++readEvents;
                set.reset();
            });
            c.change(*set);
            EXPECT_EQ(own.Count(), 1);
            EXPECT_FALSE(set);
            EXPECT_EQ(readEvents, fromRead ? 1 : 0);
            EXPECT_EQ(m_owner.endLimitCalls, 0);
        }
    }
}

// The storage starts with a step of 0.1, which the first block fits. The second block has times
// 0.0 and 0.5, which fit the owner's period of 0.5, so the step must change together with the
// clearing.
TEST_F(LiveCollection, ClearOnFirstDataEmptiesAnEvenlySpacedRunAndTakesTheOwnersPeriod)
{
    m_owner.samplePeriod = 0.5;
    auto set = StreamedSet(GridStorage(0.0, 0.1, 0));
    stream.Stream(StreamPoints({0.0, 0.1, 0.2}));
    ASSERT_EQ(set->GetCount(), 3u);
    // The recorders are attached after the first block, so what they hold stems from the clearing
    // and the block that triggers it.
    OwnRecorder cleared(set->AllDataDeleted);
    ChangeRecorder changes(Read(*set).DataChanged);

    set->SetClearOnFirstData(true);
    stream.Stream(StreamPoints({0.0, 0.5}));
    EXPECT_EQ(cleared.Count(), 1);
    // The request is used up by one block; if it stayed set, each later block would wipe the run
    // again.
    EXPECT_FALSE(set->GetClearOnFirstData());
    EXPECT_EQ(set->GetSegment(0)->GetIndependentStorage()->GetInterval(), 0.5);
    EXPECT_EQ(Xs(*set), (Numbers{0.0, 0.5}));
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{0, 1, ZData::Appended}}))
        << "the points after the clearing are announced";
}

TEST_F(LiveCollection, ABlockThatCannotBeStoredIsLoggedAndTheOwnerToldOncePerFailure)
{
    auto refusing = std::make_unique<RefusingStorage>(NumberStorage());
    // The set takes over the storage below, so this plain pointer is the way to switch the refusal
    // on and off later. It is valid while the set lives.
    RefusingStorage* storage = refusing.get();
    refusing->Refuse(RefusingStorage::Append, ZData::FileSystemError);
    auto set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1, ZDataSet::kNoGroup, true,
                                          ZDataSet::kTimeIndependent, NumberStorage(),
                                          std::move(refusing), &m_owner);
    set->AttachStreamProvider(&stream);
    ChangeRecorder changes(Read(*set).DataChanged);
    TestSupport::LogCapture log;

    stream.Stream(StreamPoints({0.0, 0.1}));
    // Only the value storage refuses; the time storage could take the block. The set must still
    // count no points.
    EXPECT_EQ(set->GetCount(), 0u);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(m_owner.deferredRequests, 1);
    const QString line =
        QStringLiteral("ZDataSet: Error appending data block, error = FileSystemError(9).");
    EXPECT_EQ(log.Count(line), 1);

    // A failed storage refuses block after block: still the one line and the one report.
    for (double t : {0.2, 0.3, 0.4})
        stream.Stream(StreamPoints({t}));
    EXPECT_EQ(log.Count(line), 1);
    EXPECT_EQ(m_owner.deferredRequests, 1);

    // Once a block is stored again, the next failure is a new one.
    storage->Refuse(RefusingStorage::None, ZData::NoError);
    stream.Stream(StreamPoints({0.5}));
    EXPECT_EQ(set->GetCount(), 1u);
    storage->Refuse(RefusingStorage::Append, ZData::FileSystemError);
    stream.Stream(StreamPoints({0.6}));
    // The second refusal in a row adds nothing, so the line and the report each go from 1 to 2.
    stream.Stream(StreamPoints({0.7}));
    EXPECT_EQ(log.Count(line), 2);
    EXPECT_EQ(m_owner.deferredRequests, 2);
}

TEST_F(LiveCollection, ManualSamplingKeepsTheLatestLiveValue)
{
    auto set = StreamedSet();
    ZDataValue x(2.0);
    EXPECT_EQ(set->KeepPoint(0, x), ZData::InvalidIndex) << "an empty set";
    // From here on streamed points are provisional: they count as points of the set but not as
    // committed ones.
    set->SetPreviewAppendMode(true);
    ChangeRecorder changes(Read(*set).DataChanged);

    stream.Stream(StreamPoints({0.1, 0.2}, 5.0));
    EXPECT_EQ(set->GetCommittedCount(), 0u);
    // The two live points with y 5.1 and 5.2 give way to a single point with the latest value,
    // 5.2, at the time passed in, 2.0.
    ASSERT_EQ(set->KeepPoint(0, x), ZData::NoError);
    EXPECT_EQ(Xs(*set), (Numbers{2.0}));
    EXPECT_EQ(Ys(*set), (Numbers{5.2}));
    EXPECT_EQ(set->GetCommittedCount(), 1u);
    // The range covers both live points that were replaced, although only one point is left.
    EXPECT_EQ(Ranges(changes).back(), (Range{0, 1, ZData::Modified}));

    // Samples at or before the kept time are skipped; later ones are live again.
    stream.Stream(StreamPoints({1.5, 2.0, 2.5}, 5.0));
    EXPECT_EQ(Xs(*set), (Numbers{2.0, 2.5}));
    // Index 1 is the live point at 2.5. Its y of 7.5 stays and its time becomes 3.0.
    ASSERT_EQ(set->KeepPoint(1, ZDataValue(3.0)), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{5.2, 7.5}));

    // Without a new live value the remembered one is kept again, at the count.
    ASSERT_EQ(set->KeepPoint(2, ZDataValue(4.0)), ZData::NoError);
    EXPECT_EQ(Ys(*set), (Numbers{5.2, 7.5, 7.5}));
}

TEST_F(LiveCollection, LivePointsAreCommittedOrDiscardedWithTheirAnnouncements)
{
    auto set = StreamedSet();
    set->SetPreviewAppendMode(true);
    stream.Stream(StreamPoints({0.1, 0.2, 0.3}));
    ChangeRecorder changes(Read(*set).DataChanged);
    // Commits the three live points and announces them as a range of their own kind, so a reader
    // can tell this from new data.
    set->RaisePendingDataChanged();
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{0, 2, ZData::Attribute_Preview}}));
    EXPECT_EQ(set->GetCommittedCount(), 3u);

    stream.Stream(StreamPoints({0.4, 0.5}));
    changes.Clear();
    // Stopping discards what is not committed: points 3 and 4 go, and the three committed ones
    // stay.
    set->StopUpdateTimer();
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{3, 4, ZData::Deleted}}));
    EXPECT_EQ(set->GetCount(), 3u);

    // Nothing to commit while the owner finishes the run still says so.
    m_owner.finishing = true;
    changes.Clear();
    set->RaisePendingDataChanged();
    // The range from -1 to -1 stands for no points; the event is raised for its finishing flag.
    EXPECT_EQ(Ranges(changes), (std::vector<Range>{{-1, -1, ZData::Attribute_Preview}}));
    EXPECT_TRUE(changes.Last().args.finishingRun);
}

TEST_F(LiveCollection, ReadersOnOtherThreadsSeeWholeBlocksAndHandlersMayReadAndAppend)
{
    auto set = StreamedSet();
    // The handler below appends with two arguments, whereas the tests on a read-only set pass true
    // as a third.
    set->SetReadOnly(false);
    constexpr int kBlock = 7;
    constexpr int kBlocks = 200;
    std::atomic<bool> torn{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            quint32 count = 0, committed = 0;
            set->GetCounts(count, committed);
            // Whole blocks, each followed by the handler's point once it has run.
            const quint32 rest = count % (kBlock + 1);
            // A round is 7 streamed points and 1 from the handler. A count of 15 is 8 plus 7 and
            // fine; a count of 11 leaves 3 and means a block was seen half stored.
            if (rest != 0 && rest != kBlock)
                torn = true;
        }
    });

    // The handler reads the announced points and adds one point of its own per block.
    ChangeRecorder changes(Read(*set).DataChanged);
    double sum = 0.0;
    changes.OnRaise([&](ZData::IDataRead* read, ZData::ZDataChangedEventArgs& args) {
        // The handler's own append raises an event as well. Without this return it would append
        // again from inside that event, without end.
        if (args.kind != ZData::Appended || !args.collecting)
            return;
        QVector<ZDataValue> values;
        quint32 n = quint32(args.last - args.first + 1);
        // Reading and appending here would hang if the set still held its lock while raising the
        // event.
        ASSERT_EQ(read->GetValues(quint32(args.first), n, values), ZData::NoError);
        for (const ZDataValue& v : values)
            sum += v.ToDouble();
        ASSERT_EQ(set->AppendValue(ZDataValue(values.last().ToDouble() + 1e-6), ZDataValue(0.0)),
                  ZData::NoError);
    });

    std::vector<Kestrom::DataPoint> block(kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        for (int k = 0; k < kBlock; ++k)
            block[std::size_t(k)] = {double(b * kBlock + k), 1.0};
        stream.Stream(block);
    }
    done = true;
    // The reader uses the set and the flags by reference, so it has to end before the result is
    // judged and before the locals go.
    reader.join();
    EXPECT_FALSE(torn) << "a reader saw part of a block";
    // 200 blocks of 7 plus one handler point each make 1600 points; the sum covers the 1400
    // streamed ones, whose y is 1.
    EXPECT_EQ(set->GetCount(), quint32(kBlocks * (kBlock + 1)));
    EXPECT_EQ(sum, double(kBlocks * kBlock));
}
