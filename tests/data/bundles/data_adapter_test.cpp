// The adapter chain: ordering by rank, the refused rank, removal and destruction that keep the
// links whole, event re-raising, the answers of an unlinked adapter and the saved rank.
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"

#include "data/bundles/data_set_adapter.h"
#include "data/repository/data_set.h"
#include "foundation/text_value.h"

#include <QDomDocument>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using ChainTest::TestAdapter;
using ChangeRecorder = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;

// The ranks of a chain from its head upstream.
std::vector<quint32> Ranks(const ZDataAdapter& head)
{
    // The head's own rank comes first and the walk ends at the adapter without an upstream, so
    // each list compared below starts with the input's 2147483647.
    std::vector<quint32> ranks;
    for (const ZDataAdapter* a = &head; a; a = a->GetUpstream())
        ranks.push_back(a->GetRank());
    return ranks;
}

// Every link is mirrored: A upstream of B exactly when B downstream of A.
void ExpectConsistent(const ZDataAdapter& head)
{
    // The loop condition tests the next link, not the current adapter, so the last adapter ends
    // the walk before its null upstream is dereferenced. A chain of n adapters gives n - 1
    // comparisons; what lies downstream of the head itself is not checked.
    for (const ZDataAdapter* a = &head; a->GetUpstream(); a = a->GetUpstream())
        EXPECT_EQ(a->GetUpstream()->GetDownstream(), a);
}

// An input-50-0 chain of owned adapters below an input without owner.
class ChainOrder : public ::testing::Test {
protected:
    // The default member initialisers have run by the time the body starts, so converter and
    // source already exist. Each adapter is added through the input, which places it by rank:
    // 2147483647, then 50, then 0.
    ChainOrder()
    {
        input.AddUpstreamAdapter(converter);
        input.AddUpstreamAdapter(source);
    }
    // The body runs before the members are destroyed, so input can still be unbound here. Adapters
    // left in unlinked were never handed to the chain, and the fixture deletes them itself.
    ~ChainOrder() override
    {
        input.UnbindSource(false);
        for (TestAdapter* loose : unlinked)
            delete loose;
    }
    // Recording the adapter at once means it is deleted even when a test ends early, before
    // linking it. Every adapter made here reports OffsetAdapterType, whatever the test's variable
    // is called.
    TestAdapter* Make(quint32 rank)
    {
        auto* adapter = new TestAdapter(rank, ZDataAdapter::OffsetAdapterType);
        unlinked.push_back(adapter);
        return adapter;
    }
    // Ownership passes to the chain once the adapter is linked.
    void Linked(TestAdapter* adapter)
    {
        // Only pointer values are compared and the adapter is never dereferenced, so a test that
        // deleted an adapter itself can also strike it off here. An adapter left in the list would
        // be deleted a second time by the destructor.
        unlinked.erase(std::remove(unlinked.begin(), unlinked.end(), adapter), unlinked.end());
    }

    ZDataInput input{nullptr};
    TestAdapter* converter = new TestAdapter(50, ZDataAdapter::UnitConverterAdapterType);
    TestAdapter* source = new TestAdapter(0, ZDataAdapter::DataSetAdapterType);
    std::vector<TestAdapter*> unlinked;
};

TEST_F(ChainOrder, AddedAdaptersLandWhereTheirRankBelongs)
{
    ASSERT_EQ(Ranks(input), (std::vector<quint32>{2147483647u, 50, 0}));

    // Rank 300 lies between the input's rank and 50, so the adapter becomes the input's direct
    // upstream and pushes the converter one place further away.
    TestAdapter* offset = Make(300);
    input.AddUpstreamAdapter(offset);
    Linked(offset);
    EXPECT_EQ(input.GetUpstream(), offset);

    // Rank 46 is below 50 and above 0, so the walk has to pass the converter and stop before the
    // source; both neighbours are checked because two links change.
    TestAdapter* frame = Make(46);
    input.AddUpstreamAdapter(frame);
    Linked(frame);
    EXPECT_EQ(converter->GetUpstream(), frame);
    EXPECT_EQ(frame->GetUpstream(), source);

    // A second rank-0 adapter goes downstream of the first, nearer the input.
    TestAdapter* second = Make(0);
    input.AddUpstreamAdapter(second);
    Linked(second);
    EXPECT_EQ(frame->GetUpstream(), second);
    EXPECT_EQ(second->GetUpstream(), source);

    // Ranks never rise on the way upstream, and the two equal ranks stand side by side at the far
    // end. The mirrored links are checked as well, since this list follows only the upstream
    // direction.
    EXPECT_EQ(Ranks(input), (std::vector<quint32>{2147483647u, 300, 50, 46, 0, 0}));
    ExpectConsistent(input);
    // The flag picks the direction: true goes upstream from the input to the source, false goes
    // downstream from the source to the input. FindAdapterOfType takes the same flag as its last
    // argument.
    EXPECT_EQ(input.GetChainEnd(true), source);
    EXPECT_EQ(source->GetChainEnd(false), &input);
    EXPECT_EQ(source->FindAdapterOfType(ZDataAdapter::UnitConverterAdapterType, false), converter);
    // The adapter of rank 46 was built by Make and so carries the offset type; no adapter in this
    // chain has the frame type, and a search without a match gives null.
    EXPECT_EQ(input.FindAdapterOfType(ZDataAdapter::FrameAdapterType, true), nullptr);
}

TEST_F(ChainOrder, AnAdapterRankedLikeTheInputIsLoggedAndLeftOut)
{
    // The capture is created before the call so that the message falls within its lifetime.
    TestSupport::LogCapture log;
    TestAdapter* rival = Make(2147483647u);
    input.AddUpstreamAdapter(rival);

    EXPECT_TRUE(log.Has(QStringLiteral("ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = "
                                       "2147483647d, added pri = 2147483647d")));
    // A refused adapter must keep both links null: it stays in unlinked and the fixture deletes
    // it, so the chain may not hold on to it. Linked is therefore not called here.
    EXPECT_EQ(rival->GetUpstream(), nullptr);
    EXPECT_EQ(rival->GetDownstream(), nullptr);
    EXPECT_EQ(Ranks(input), (std::vector<quint32>{2147483647u, 50, 0}));
}

TEST_F(ChainOrder, AChangeStillArrivesOnceAfterAMiddleAdapterLeaves)
{
    // The recorder sits at the input, two links from the source. Once the converter has left, an
    // event gets there only if the input now listens to the source directly.
    ChangeRecorder atInput(input.DataChanged);
    converter->RemoveFromChain();

    EXPECT_EQ(input.GetUpstream(), source);
    EXPECT_EQ(source->GetDownstream(), &input);
    EXPECT_EQ(converter->GetUpstream(), nullptr);
    EXPECT_EQ(converter->GetDownstream(), nullptr);
    ZData::ZDataChangedEventArgs change(0, 4, ZData::Appended);
    source->DataChanged.Raise(source, change);
    source->DataChanged.Raise(source, change);
    // Two raises must give exactly two arrivals: a lost subscription would leave 0, and a second
    // handler for the same link would count more than 2.
    EXPECT_EQ(atInput.Count(), 2);
    // Re-linking never doubles a handler.
    input.SetUpstreamAdapter(source);
    // The source was already the input's upstream, so setting it again must leave one handler. The
    // count goes from 2 to 3; a doubled handler would make it 4.
    source->DataChanged.Raise(source, change);
    EXPECT_EQ(atInput.Count(), 3);
    // The converter has left the chain and was not built by Make, so neither the chain nor the
    // fixture's list would delete it.
    delete converter;
}

// Deleting adapters without taking them out first must leave no link to freed memory (the
// sanitizer build stops on any such read).
TEST_F(ChainOrder, DestroyedAdaptersJoinTheirNeighbours)
{
    // The adapter reports its destruction through this pointer, so the counter has to outlive it.
    // The expected 1 shows that the destructor ran once, before the links are examined.
    int destroyed = 0;
    converter->destroyed = &destroyed;
    delete converter;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(input.GetUpstream(), source);
    EXPECT_EQ(source->GetDownstream(), &input);
    // This asks through the joined links. The source has nothing upstream of it, and an adapter in
    // that state answers with a count of 0.
    EXPECT_EQ(input.GetCount(), 0u);

    ChangeRecorder atInput(input.DataChanged);
    ZData::ZDataChangedEventArgs change(0, 0, ZData::Modified);
    source->DataChanged.Raise(source, change);
    EXPECT_EQ(atInput.Count(), 1);

    // The head of a loose chain: its upstream forgets it.
    TestAdapter* upper = Make(10);
    // This one bypasses Make, so the test deletes it itself at the end. The adapter above it did
    // come from Make and must be struck off the list after its deletion.
    auto* lower = new TestAdapter(5);
    upper->SetUpstreamAdapter(lower);
    delete upper;
    Linked(upper);
    EXPECT_EQ(lower->GetDownstream(), nullptr);
    delete lower;

    // Relinking below another adapter releases the old upstream's link back.
    TestAdapter* first = Make(1);
    // All three adapters stay in unlinked and are deleted in the order they were made, so this one
    // goes while top is still linked to it and its destructor has to clear that link too.
    TestAdapter* other = Make(2);
    TestAdapter* top = Make(20);
    top->SetUpstreamAdapter(first);
    top->SetUpstreamAdapter(other);
    EXPECT_EQ(first->GetDownstream(), nullptr);
    EXPECT_EQ(other->GetDownstream(), top);
}

TEST_F(ChainOrder, EventsClimbTheChainWithEachAdapterAsSender)
{
    // The recorders listen one link downstream of the source, so whatever they see was raised
    // again by the converter rather than by the source.
    ChangeRecorder atConverter(converter->DataChanged);
    TestSupport::EventRecorder<ZData::IDataRead*> started(converter->CollectionStarted);
    TestSupport::EventRecorder<ZData::IDataRead*> stopped(converter->CollectionStopped);
    TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataStatsEventArgs&> stats(
        converter->DataStats);

    ZData::ZDataChangedEventArgs change(3, 7, ZData::Modified);
    source->DataChanged.Raise(source, change);
    source->CollectionStarted.Raise(source);
    source->CollectionStopped.Raise(source);
    ZData::ZDataStatsEventArgs record;
    record.values.percent = 42;
    source->DataStats.Raise(source, record);

    ASSERT_EQ(atConverter.Count(), 1);
    // The source raised the event with itself as sender, yet the listener sees the converter: each
    // adapter puts itself in as sender, while the range 3 to 7 passes through unchanged.
    EXPECT_EQ(atConverter.Last().sender, converter);
    EXPECT_EQ(atConverter.Last().args.first, 3);
    EXPECT_EQ(atConverter.Last().args.last, 7);
    ASSERT_EQ(started.Count(), 1);
    EXPECT_EQ(started.Last().value, converter);
    EXPECT_EQ(stopped.Count(), 1);
    ASSERT_EQ(stats.Count(), 1);
    EXPECT_EQ(stats.Last().args.values.percent, 42);
}

TEST(UnlinkedAdapter, AnswersAsWithoutConnection)
{
    // The output variables start with recognisable contents (3.0, four values, a count of 10, an
    // index of 3), so the checks below show that a failing call resets them instead of leaving old
    // data behind.
    TestAdapter alone(7);
    ZDataValue value(3.0);
    ZTextValue text(QStringLiteral("x"));
    QVector<ZDataValue> values(4);
    QVector<ZTextValue> texts(2);
    quint32 count = 10;
    quint32 index = 3;

    EXPECT_EQ(alone.GetObject(), nullptr);
    EXPECT_EQ(alone.GetCount(), 0u);
    EXPECT_EQ(alone.GetCommittedCount(), 0u);
    quint32 committed = 9;
    alone.GetCounts(count, committed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(committed, 0u);
    EXPECT_EQ(alone.GetValue(0, value), ZData::NoDataConnection);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(alone.GetValueText(0, text), ZData::NoDataConnection);
    // GetCounts has just set this to 0, so it is filled again; otherwise the 0 expected after
    // GetValues would hold even if the call never wrote it.
    count = 10;
    EXPECT_EQ(alone.GetValues(0, count, values), ZData::NoDataConnection);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(values.isEmpty());
    count = 10;
    EXPECT_EQ(alone.GetValueTexts(0, count, texts), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetValueAtIndependent(ZDataValue(1.0), index, value), ZData::NoDataConnection);
    EXPECT_EQ(index, ZData::NoIndex);
    EXPECT_EQ(alone.GetValueTextAtIndependent(ZDataValue(1.0), index, text),
              ZData::NoDataConnection);
    EXPECT_EQ(alone.GetLastValue(value), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetLastValueText(text), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetLastValidValue(value), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetLastValidValueText(text), ZData::NoDataConnection);
    EXPECT_EQ(alone.MapValue(ZDataValue(1.0), value, false), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetIndependentValue(0, value), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetIndependentValues(0, count, values), ZData::NoDataConnection);
    EXPECT_EQ(alone.GetIndependentTime(0, value, false), ZData::NoDataConnection);
    // These two return an index instead of a status, so a missing connection shows as NoIndex
    // rather than NoDataConnection.
    EXPECT_EQ(alone.FindIndex(ZDataValue(1.0), true, true), ZData::NoIndex);
    EXPECT_EQ(alone.FindIndexOfValue(ZDataValue(1.0)), ZData::NoIndex);
    QUuid transaction;
    EXPECT_EQ(alone.SetValue(0, ZDataValue(0.0), ZDataValue(1.0)), ZData::NoDataConnection);
    EXPECT_EQ(alone.DeleteRange(transaction, 0, 1, true), ZData::NoDataConnection);
    EXPECT_EQ(alone.RecoverExclusion(transaction), ZData::NoDataConnection);

    // The base transformation without an upstream leaves the value alone.
    ZDataValue limit(2.5);
    // The qualified name switches off virtual dispatch, so the base version runs even where the
    // derived class overrides it.
    static_cast<ZDataAdapter&>(alone).ZDataAdapter::TransformValue(limit);
    EXPECT_DOUBLE_EQ(limit.ToDouble(), 2.5);
}

TEST(AdapterRank, IsSavedAndChangedOnlyWhileUnlinked)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
    TestAdapter saved(300);
    saved.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("DataAdapterRank")), QStringLiteral("300"));

    TestAdapter loaded(5);
    loaded.Load(element);
    EXPECT_EQ(loaded.GetRank(), 300u);
    // An element without the attribute sets the rank to 0; the 300 loaded before is not kept.
    loaded.Load(document.createElement(QStringLiteral("DataAdapter")));
    EXPECT_EQ(loaded.GetRank(), 0u);
    QDomElement bad = document.createElement(QStringLiteral("DataAdapter"));
    bad.setAttribute(QStringLiteral("DataAdapterRank"), QStringLiteral("high"));
    loaded.Load(bad);
    EXPECT_EQ(loaded.GetRank(), 0u);

    TestAdapter upper(100);
    TestAdapter lower(10);
    // The upper adapter now has only an upstream and the lower one only a downstream. Either link
    // alone is enough to make SetRank do nothing, so the ranks stay 100 and 10 and the order they
    // gave the chain remains true.
    upper.SetUpstreamAdapter(&lower);
    upper.SetRank(200);
    lower.SetRank(20);
    EXPECT_EQ(upper.GetRank(), 100u);
    EXPECT_EQ(lower.GetRank(), 10u);
    upper.RemoveFromChain();
    upper.SetRank(200);
    EXPECT_EQ(upper.GetRank(), 200u);

    // The token carries the rank as last changed, 200 and not the 100 from construction. The
    // offset type is what a TestAdapter gets when only a rank is passed.
    ZAdapterToken token;
    upper.GetAdapterToken(token);
    EXPECT_EQ(token.kind, 0);
    EXPECT_EQ(token.adapterType, ZDataAdapter::OffsetAdapterType);
    EXPECT_EQ(token.rank, 200);
    EXPECT_EQ(token.firstParameter.toDouble(), 0.0);
    EXPECT_FALSE(token.thirdParameter.isValid());
}

} // namespace
