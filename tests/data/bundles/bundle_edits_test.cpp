// The bundle's edits of its inputs' points: the nearest-value search, recoverable deletion of
// ranges with the selections shifted and restored, exclusion and inclusion with undo, and the
// runs of excluded points.
#include "data/bundles/data_bundle_nd.h"
#include "data/bundles/selection_manager.h"
#include "data/repository/data_set.h"
#include "tests/data/bundles/bundle_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace BundleTest;

namespace {

std::vector<double> Sequence(int n)
{
    std::vector<double> counted(static_cast<size_t>(n));
    std::iota(counted.begin(), counted.end(), 0.0);
    return counted;
}

struct Found {
    int code;
    int index;
    double value;
    bool more;
};

} // namespace

class BundleEditsTest : public BundleFixture {
protected:
    // A one-input bundle over a run of these values (x = the index).
    ManyInputBundle& Over(const std::vector<double>& ys)
    {
        RunMeasurement* m = AddRunMeasurement(QStringLiteral("M"));
        set = AddRun(*m, Sequence(int(ys.size())), ys);
        token = TokenOf(*m, set);
        bundle = std::make_unique<ManyInputBundle>();
        bundle->AddInput(token);
        bundle->FlushChanges();
        return *bundle;
    }
    Found Search(double target, bool upward)
    {
        ZDataValue value;
        QString text;
        Found found{};
        found.code = bundle->FindNearestValue(0, ZDataValue(target), upward, value, text,
                                              found.index, found.more);
        found.value = value.IsEmpty() ? -1.0 : value.ToDouble();
        return found;
    }

    ZDataSet* set = nullptr;
    ZDataToken token;
    std::unique_ptr<ManyInputBundle> bundle;
};

TEST_F(BundleEditsTest, TheLinearSearchFindsTheNearestValueOnOneSideOfTheTarget)
{
    struct Case {
        std::vector<double> values;
        double target;
        bool upward;
        int index;
        double value;
        bool more;
    };
    const std::vector<Case> cases = {
        {{10, 5}, 3, true, 1, 5, true},     {{1, 2}, 3, false, 1, 2, true},
        {{4, 3, 5}, 4, true, 2, 5, false},  // an equal value is not a result
        {{4, 3, 5}, 4, false, 1, 3, false}, // nor downwards
        {{7}, 3, true, 0, 7, false},        // a single point is searched too
        {{5, 6}, 3, false, -1, -1, false},  // nothing below the target
    };
    for (const Case& c : cases) {
        Over(c.values);
        const Found found = Search(c.target, c.upward);
        EXPECT_EQ(found.code, 0);
        EXPECT_EQ(found.index, c.index) << c.target;
        EXPECT_EQ(found.value, c.value) << c.target;
        EXPECT_EQ(found.more, c.more) << c.target;
    }
}

// Every point is scanned, the last one of a run one longer than a block included.
TEST_F(BundleEditsTest, TheLinearSearchReadsEveryBlockToTheLastPoint)
{
    std::vector<double> values(100001, 0.0);
    values.back() = 9.0;
    Over(values);
    const Found found = Search(5.0, true);
    EXPECT_EQ(found.index, 100000);
    EXPECT_EQ(found.value, 9.0);
}

TEST_F(BundleEditsTest, OverlappingRangesOfOneDataSetAreDeletedOnceAndDisjointOnesHighestFirst)
{
    ManyInputBundle& b = Over(Sequence(40));
    b.AddInput(token);
    EXPECT_EQ(b.DeletePoints({{0, 10, 20, false}, {1, 15, 30, false}}), 0);
    EXPECT_EQ(set->GetCount(), 19u);
    EXPECT_EQ(b.GetDeletionGroupCount(), 1);

    ManyInputBundle& c = Over(Sequence(40));
    EXPECT_EQ(c.DeletePoints({{0, 0, 5, false}, {0, 20, 30, false}, {0, 8, 9, false}}), 0);
    std::vector<double> left;
    for (quint32 i = 0; i < set->GetCount(); ++i) {
        ZDataValue v;
        set->GetValue(i, v);
        left.push_back(v.ToDouble());
    }
    EXPECT_EQ(left, (std::vector<double>{6,  7,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                         19, 31, 32, 33, 34, 35, 36, 37, 38, 39}));
}

TEST_F(BundleEditsTest, RecoveryRestoresThePointsAndTheSelectionsOfTheLastDeletion)
{
    ManyInputBundle& b = Over(Sequence(40));
    EXPECT_EQ(b.RecoverLastDeletion(), 0) << "nothing to recover";
    const QUuid scopeId = QUuid::createUuid();
    b.SetSelectionScope(scopeId);
    ZSelection selection;
    b.CreateIndexSelection(selection, 0, 30, 35);
    ZDataToken column;
    b.GetInputDataToken(column, 0);

    EXPECT_EQ(b.DeletePoints({{0, 10, 19, false}}), 0);
    EXPECT_EQ(set->GetCount(), 30u);
    EXPECT_EQ(ZSelectionManager::Instance().GetSelection(selection.Id).LowIndex, 20);

    EXPECT_EQ(b.RecoverLastDeletion(), 0);
    EXPECT_EQ(set->GetCount(), 40u);
    const ZSelection restored = ZSelectionManager::Instance().GetSelection(selection.Id);
    EXPECT_EQ(restored.LowIndex, 30);
    EXPECT_EQ(restored.HighIndex, 35);
    EXPECT_EQ(b.GetDeletionGroupCount(), 0);
}

TEST_F(BundleEditsTest, ExclusionsAreUndoneNewestGroupFirstAndNeverTwice)
{
    ManyInputBundle& b = Over(Sequence(10));
    EXPECT_EQ(b.UndoIncludeAll(), int(ZData::TransactionIDNotFound));
    QVector<ZDataBundle::ChangeItem> items;
    ASSERT_EQ(b.ExcludeRange(b.GetInputAt(0), 2, 4, items), 0);
    b.PushIncludeGroup(items);
    EXPECT_TRUE(b.InputHasExcludedPoints(0));
    EXPECT_TRUE(b.InputHasExcludedPointsIn(0, 3, 3));
    EXPECT_FALSE(b.InputHasExcludedPointsIn(0, 5, 9));
    EXPECT_TRUE(b.InputHasIncludedPointsIn(0, 4, 5));

    EXPECT_EQ(b.IncludeAllInputs(), 0);
    EXPECT_FALSE(b.AnyInputHasExcludedPoints());
    EXPECT_EQ(b.UndoIncludeAll(), 0);
    EXPECT_TRUE(b.InputHasExcludedPoints(0)) << "the inclusion was undone";
    EXPECT_EQ(b.UndoIncludeAll(), 0);
    EXPECT_FALSE(b.InputHasExcludedPoints(0)) << "then the exclusion";
    EXPECT_EQ(b.UndoIncludeAll(), int(ZData::TransactionIDNotFound));
}

TEST_F(BundleEditsTest, ARunOfExcludedPointsAcrossABlockBorderIsOneRange)
{
    ManyInputBundle& b = Over(std::vector<double>(200010, 1.0));
    QVector<ZDataBundle::ChangeItem> items;
    ASSERT_EQ(b.ExcludeRange(b.GetInputAt(0), 99995, 100004, items), 0);
    ASSERT_EQ(b.ExcludeRange(b.GetInputAt(0), 200005, 200009, items), 0);
    QVector<ZDataBundle::RangeRecord> ranges;
    b.CollectExcludedRanges(b.GetInputAt(0), ranges);
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(std::make_pair(ranges[0].first, ranges[0].last), std::make_pair(99995, 100004));
    EXPECT_EQ(std::make_pair(ranges[1].first, ranges[1].last), std::make_pair(200005, 200009));
    EXPECT_TRUE(ranges[1].excluded);
}

namespace {

// A run measurement that takes typed values, as a user-entered column does.
class EditableRunMeasurement : public RunMeasurement {
public:
    bool IsEditableSource() const override { return true; }
};

} // namespace

class BundleTextWritesTest : public BundleFixture {
protected:
    // An n-input bundle with input 0 over a run of `ys` of the measurement.
    ZDataBundlenD& Over(RunMeasurement* measurement, const std::vector<double>& ys)
    {
        repository->AddDataSource(measurement);
        set = AddRun(*measurement, Sequence(int(ys.size())), ys);
        bundle = std::make_unique<ZDataBundlenD>(nullptr);
        while (bundle->GetInputCount() > 0)
            bundle->RemoveInputAndRebuild(0);
        bundle->AddInput(TokenOf(*measurement, set));
        bundle->FlushChanges();
        return *bundle;
    }

    ZDataSet* set = nullptr;
    std::unique_ptr<ZDataBundlenD> bundle;
};

TEST_F(BundleTextWritesTest, TextWritesClearAndRemoveByInputAndRow)
{
    ZDataBundlenD& b = Over(new EditableRunMeasurement, {1.0, 2.0, 3.0, 4.0});
    const int input = b.GetInputCount() - 1;
    ASSERT_TRUE(b.IsInputEditable(input));

    EXPECT_EQ(b.SetValueText(input, 1, ZDataValue(1.0), ZTextValue(QStringLiteral("7.5"))), 0);
    b.FlushChanges();
    EXPECT_DOUBLE_EQ(InputValues(b, input)[1], 7.5);

    // Clearing empties the values and keeps the rows in place.
    EXPECT_EQ(b.ClearValues(input, 1, 2), 0);
    b.FlushChanges();
    const std::vector<double> cleared = InputValues(b, input);
    ASSERT_EQ(cleared.size(), 4u);
    EXPECT_TRUE(std::isnan(cleared[1]) && std::isnan(cleared[2]));
    EXPECT_DOUBLE_EQ(cleared[0], 1.0);
    EXPECT_DOUBLE_EQ(cleared[3], 4.0);

    EXPECT_EQ(b.RemoveValues(input, 0, 0), 0);
    b.FlushChanges();
    const std::vector<double> removed = InputValues(b, input);
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_TRUE(std::isnan(removed[0]));
    EXPECT_DOUBLE_EQ(removed[2], 4.0);
}

TEST_F(BundleTextWritesTest, BadInputsAndRowsAreRefusedAndReadOnlySourcesAreNotEditable)
{
    ZDataBundlenD& b = Over(new RunMeasurement, {1.0, 2.0});
    const int input = b.GetInputCount() - 1;
    EXPECT_FALSE(b.IsInputEditable(input));
    EXPECT_FALSE(b.IsInputEditable(input + 1));
    EXPECT_EQ(b.SetValueText(input + 1, 0, ZDataValue(0.0), ZTextValue(QStringLiteral("1"))),
              int(ZData::InputIndexInvalid));
    EXPECT_EQ(b.SetValueText(input, -1, ZDataValue(0.0), ZTextValue(QStringLiteral("1"))),
              int(ZData::InvalidIndex));
    EXPECT_EQ(b.ClearValues(input, 1, 0), int(ZData::InvalidIndex));
    EXPECT_EQ(b.RemoveValues(-1, 0, 0), int(ZData::InputIndexInvalid));
    b.FlushChanges();
    EXPECT_EQ(InputValues(b, input), (std::vector<double>{1.0, 2.0}));
}
