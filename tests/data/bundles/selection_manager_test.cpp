// The selection model: sets, scopes and the manager, their events, which points they mark, the
// shifting of index selections around deleted points and its undo, and the saved form.
#include "data/bundles/selection_manager.h"

#include "tests/support/event_recorder.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ScopeRecorder = TestSupport::EventRecorder<ZSelectionScope&, ZData::ZSelectionEventArgs&>;
using ScopeChangeRecorder =
    TestSupport::EventRecorder<ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs&>;

// Records the order of the scope's four events.
struct ScopeLog {
    explicit ScopeLog(ZSelectionScope& scope)
        : added(scope.SelectionAdded), changed(scope.SelectionChanged),
          activation(scope.SelectionActivationChanged), removed(scope.SelectionRemoved)
    {
        added.OnRaise(
            [this](ZSelectionScope&, ZData::ZSelectionEventArgs&) { order.emplace_back("added"); });
        changed.OnRaise([this](ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs&) {
            order.emplace_back("changed");
        });
        activation.OnRaise([this](ZSelectionScope&, ZData::ZSelectionEventArgs&) {
            order.emplace_back("activation");
        });
        removed.OnRaise([this](ZSelectionScope&, ZData::ZSelectionEventArgs&) {
            order.emplace_back("removed");
        });
    }
    ScopeRecorder added;
    ScopeChangeRecorder changed;
    ScopeRecorder activation;
    ScopeRecorder removed;
    std::vector<std::string> order;
};

ZDataValue Usable(double x)
{
    return ZDataValue(x);
}

class SelectionManagerTest : public ::testing::Test {
protected:
    SelectionManagerTest()
    {
        manager.CreateScope(scopeId);
        scope = manager.FindScope(scopeId);
    }

    ZSelection IndexSelection(qint32 low, qint32 high)
    {
        ZSelection selection = manager.GetSelection(manager.CreateSelection(token, scopeId));
        selection.SetIndexRange(low, high);
        manager.SetSelection(selection, false, true, ZSelectionUpdateInfo());
        return selection;
    }
    ZSelectionSet* Set() const { return scope->FindSelectionSet(ZSelectionSetKey(token)); }

    ZSelectionManager manager;
    QUuid scopeId = QUuid::createUuid();
    ZSelectionScope* scope = nullptr;
    ZDataToken token{QUuid::createUuid(), QUuid::createUuid(), 1000, -1};
};

} // namespace

TEST_F(SelectionManagerTest, AMissingScopeGivesTheNullIdAndCreatesNothing)
{
    EXPECT_TRUE(manager.CreateSelection(token, QUuid::createUuid()).isNull());
    EXPECT_EQ(Set(), nullptr);
    const QUuid id = manager.CreateSelection(token, scopeId);
    ASSERT_FALSE(id.isNull());
    ASSERT_NE(Set(), nullptr);
    EXPECT_EQ(manager.FindSetOfSelection(id), Set());
    EXPECT_EQ(manager.GetScopeOfSelection(id), scopeId);
    EXPECT_TRUE(manager.GetSelection(id).Active);
}

TEST_F(SelectionManagerTest, RemovingTheLastUserSelectionDeletesItsSetWithTheInternalOnesLeft)
{
    const QUuid user = manager.CreateSelection(token, scopeId);
    ZSelection internal(QUuid::createUuid(), token);
    internal.Internal = true;
    internal.ParentId = QUuid::createUuid();
    internal.SetIndexRange(1, 2);
    Set()->AddSelection(internal, true);
    ScopeLog log(*scope);

    manager.RemoveSelection(user);

    EXPECT_EQ(Set(), nullptr);
    EXPECT_EQ(manager.GetSelection(user).Id, QUuid());
    // The set's own removal of the internal selection on its way out is announced too.
    EXPECT_EQ(log.order, (std::vector<std::string>{"removed", "removed"}));
}

TEST_F(SelectionManagerTest, OnlyRealChangesAreAnnouncedAndActivationAlone)
{
    ZSelection selection = manager.GetSelection(manager.CreateSelection(token, scopeId));
    ScopeLog log(*scope);

    selection.SetIndexRange(3, 7);
    manager.SetSelection(selection, false, true, ZSelectionUpdateInfo());
    EXPECT_EQ(log.order, (std::vector<std::string>{"changed"}));

    log.order.clear();
    manager.SetSelection(selection, false, true, ZSelectionUpdateInfo());
    EXPECT_TRUE(log.order.empty());

    selection.Active = false;
    manager.SetSelection(selection, false, true, ZSelectionUpdateInfo());
    EXPECT_EQ(log.order, (std::vector<std::string>{"activation"}));
}

TEST_F(SelectionManagerTest, SettingAnIndexRangeTheSetLacksAddsAndThenChanges)
{
    const QUuid id = manager.CreateSelection(token, scopeId);
    ZSelection selection = manager.GetSelection(id);
    Set()->ClearSelections();
    ScopeLog log(*scope);
    selection.SetIndexRange(2, 4);
    manager.SetSelection(selection, false, true, ZSelectionUpdateInfo());
    EXPECT_EQ(log.order, (std::vector<std::string>{"added", "changed"}));
}

TEST_F(SelectionManagerTest, MarkingFollowsIndexSelectionsOnlyAndLeavesWhatIsNotACandidate)
{
    ZSelectionSet set;
    const auto values = [] {
        QVector<ZDataValue> v{Usable(1), Usable(2), Usable(3), Usable(4)};
        v[0].header |= ZDataValue::SelectedFlag;
        v[1].header |= ZDataValue::SelectedFlag | ZDataValue::ExcludedFlag;
        return v;
    };
    const auto selectedBits = [](const QVector<ZDataValue>& v) {
        std::vector<bool> bits;
        for (const ZDataValue& value : v)
            bits.push_back((value.header & ZDataValue::SelectedFlag) != 0);
        return bits;
    };

    QVector<ZDataValue> marked = values();
    set.MarkSelectedPoints(10, marked);
    EXPECT_EQ(selectedBits(marked), (std::vector<bool>{false, true, false, false}))
        << "an empty set clears the bit of every candidate; excluded values keep theirs";

    ZSelection range(QUuid::createUuid(), token);
    range.Active = true;
    range.SetValueRange(Usable(0), Usable(9));
    set.AddSelection(range, false);
    marked = values();
    set.MarkSelectedPoints(10, marked);
    EXPECT_EQ(selectedBits(marked), selectedBits(values())) << "a lone value range marks nothing";

    ZSelection index(QUuid::createUuid(), token);
    index.Active = true;
    index.SetIndexRange(12, 13);
    set.AddSelection(index, false);
    marked = values();
    set.MarkSelectedPoints(10, marked);
    EXPECT_EQ(selectedBits(marked), (std::vector<bool>{false, true, true, true}));
    EXPECT_TRUE(set.IsPointSelected(12, Usable(3)));
    EXPECT_FALSE(set.IsPointSelected(11, Usable(3)));
    EXPECT_TRUE(set.IsIndexSelected(13));
}

// The range that spans the whole deleted block keeps its points after the block.
TEST_F(SelectionManagerTest, DeletedPointsShiftCutOrRemoveIndexSelectionsAndUndoRestoresThem)
{
    struct Case {
        qint32 low, high, newLow, newHigh;
        bool removed;
    };
    const std::vector<Case> cases = {{30, 40, 20, 30, false}, {5, 15, 5, 9, false},
                                     {12, 25, 10, 15, false}, {12, 18, -1, -1, true},
                                     {0, 8, 0, 8, false},     {5, 25, 5, 15, false}};
    std::vector<QUuid> ids;
    for (const Case& c : cases)
        ids.push_back(IndexSelection(c.low, c.high).Id);
    ScopeLog log(*scope);

    const QUuid record = manager.AdjustForDeletedPoints(token, scopeId, 10, 19);
    ASSERT_FALSE(record.isNull());
    for (size_t k = 0; k < cases.size(); ++k) {
        const ZSelection now = Set()->GetSelection(ids[k]);
        if (cases[k].removed) {
            EXPECT_EQ(now.Id, QUuid()) << k;
            continue;
        }
        EXPECT_EQ(now.LowIndex, cases[k].newLow) << k;
        EXPECT_EQ(now.HighIndex, cases[k].newHigh) << k;
    }

    log.order.clear();
    manager.RestoreDeletedSelections(record);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ZSelection now = Set()->GetSelection(ids[k]);
        EXPECT_EQ(now.LowIndex, cases[k].low) << k;
        EXPECT_EQ(now.HighIndex, cases[k].high) << k;
    }
    EXPECT_EQ(log.added.Count(), 1) << "the removed range comes back as added";
    EXPECT_EQ(manager.GetPendingDeletionCount(), 0);
    manager.RestoreDeletedSelections(record);
    EXPECT_TRUE(manager.AdjustForDeletedPoints(token, scopeId, 19, 10).isNull());
    EXPECT_TRUE(manager.AdjustForDeletedPoints(token, scopeId, -1, 10).isNull());
}

// An end of -1 is "none": no deletion before, inside or after such a range may turn it into a
// negative index, and undoing the deletion gives every range back as it was.
TEST_F(SelectionManagerTest, DeletedPointsLeaveAnEndOfNoneAlone)
{
    struct Range {
        const char* name;
        qint32 begin, end;
    };
    struct Deletion {
        qint32 first, last;
    };
    struct Case {
        Range range;
        Deletion deletion;
        qint32 low, high; // after the deletion; -2 when the range is gone
    };
    const Range open{"open", 7, -1};
    const Range openBelow{"open, none first", -1, 12};
    const Range closed{"closed", 30, 40};
    const Range empty{"empty", -1, -1};
    const Deletion before{0, 4};
    const Deletion inside{10, 19};
    const Deletion after{50, 59};
    const Deletion over{5, 9};
    const std::vector<Case> cases = {
        {open, before, 7, -1},     {open, inside, 7, -1},       {open, after, 7, -1},
        {open, over, 7, -1},       {openBelow, before, 12, -1}, {openBelow, inside, 12, -1},
        {openBelow, over, 12, -1}, {closed, before, 25, 35},    {closed, {32, 35}, 30, 36},
        {closed, after, 30, 40},   {closed, {25, 45}, -2, -2},  {empty, before, -1, -1},
        {empty, inside, -1, -1},   {empty, after, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range.name) + " deleting " + std::to_string(c.deletion.first) +
                     ".." + std::to_string(c.deletion.last));
        ZSelection made = manager.GetSelection(manager.CreateSelection(token, scopeId));
        // An empty index range: one with both ends, then both ends taken away.
        if (c.range.begin == -1 && c.range.end == -1)
            made.SetIndexRange(0, 0);
        made.SetIndexRange(c.range.begin, c.range.end);
        ASSERT_EQ(made.Type, ZSelection::IndexRange);
        manager.SetSelection(made, false, true, ZSelectionUpdateInfo());
        // A second user selection keeps the set alive when the first is removed.
        const QUuid keeper = manager.CreateSelection(token, scopeId);

        const QUuid record =
            manager.AdjustForDeletedPoints(token, scopeId, c.deletion.first, c.deletion.last);
        const ZSelection now = Set()->GetSelection(made.Id);
        if (c.low == -2) {
            EXPECT_TRUE(now.Id.isNull());
        } else {
            EXPECT_EQ(now.Type, ZSelection::IndexRange);
            EXPECT_EQ(now.LowIndex, c.low);
            EXPECT_EQ(now.HighIndex, c.high);
        }

        manager.RestoreDeletedSelections(record);
        const ZSelection restored = Set()->GetSelection(made.Id);
        EXPECT_EQ(restored.Id, made.Id);
        EXPECT_EQ(restored.BeginIndex, c.range.begin);
        EXPECT_EQ(restored.EndIndex, c.range.end);
        EXPECT_EQ(restored.LowIndex, made.LowIndex);
        EXPECT_EQ(restored.HighIndex, made.HighIndex);
        EXPECT_EQ(manager.GetPendingDeletionCount(), 0);
        manager.RemoveSelection(made.Id);
        manager.RemoveSelection(keeper);
    }
}

TEST_F(SelectionManagerTest, SaveAndLoadKeepInternalSelectionsButIndexOnlyUserOnes)
{
    const ZSelection user = IndexSelection(1, 4);
    ZSelection internal(QUuid::createUuid(), token);
    internal.Internal = true;
    internal.ParentId = user.Id;
    internal.SetIndexRange(2, 3);
    Set()->AddSelection(internal, false);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("SelectionManager"));
    document.appendChild(element);
    manager.Save(element);

    ZSelectionManager loaded;
    loaded.Load(element);
    const ZSelectionScope* scopeLoaded = loaded.FindScope(scopeId);
    ASSERT_NE(scopeLoaded, nullptr);
    const ZSelectionSet* set = scopeLoaded->FindSelectionSet(ZSelectionSetKey(token));
    ASSERT_NE(set, nullptr);
    std::vector<ZSelection> all;
    set->GetSelections(all);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(loaded.GetSelection(user.Id).HighIndex, 4);
    EXPECT_EQ(loaded.FindSetOfSelection(internal.Id), nullptr);
    EXPECT_TRUE(set->GetSelection(internal.Id).Internal);
}
