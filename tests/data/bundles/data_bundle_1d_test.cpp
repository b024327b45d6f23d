// The one-input bundle.
#include "tests/data/bundles/bundle_fixture.h"

#include "data/bundles/offset_adapter.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

using namespace BundleTest;

// Input 0 is the bundle's only input and is filled through SetInputToken, never by adding. The
// tests bind runs or a time axis to it and check block reads, the offset adapter in its chain and
// what becomes of a source it leaves.
class BundleOneInputTest : public BundleFixture {};

TEST_F(BundleOneInputTest, ItHoldsOneInputAndReadsItInClippedBlocks)
{
    ZData::IDataBundle* made = repository->CreateDataBundle1D(nullptr);
    // The factory returns the general interface, so the cast also checks the kind of bundle; the
    // original pointer is kept because DeleteDataBundle takes that one.
    auto* bundle = dynamic_cast<ZData::IDataBundle1D*>(made);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetBundleType(), 0);
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*measurement, {0, 1, 2, 3}, {5, 6, 7, 8});

    // The single input exists from the start, so adding is refused with -1. The refused token is
    // not bound either: reading still reports no connection until SetInputToken is called.
    EXPECT_EQ(bundle->AddInput(TokenOf(*measurement, run)), -1);
    EXPECT_EQ(bundle->GetInputCount(), 1);
    ZDataValue last;
    EXPECT_EQ(bundle->GetLastValue(last), int(ZData::NoDataConnection));
    bundle->SetInputToken(0, TokenOf(*measurement, run));
    EXPECT_EQ(bundle->GetValueCount(), 4);

    QVector<ZDataValue> values;
    int count = 3;
    // Three values are asked for from index 2, but only indexes 2 and 3 exist, so count is cut to
    // 2 and the block holds 7 and 8.
    EXPECT_EQ(bundle->GetValues(2, count, values), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[1].ToDouble(), 8.0);
    count = 1;
    // Index 4 is one past the last of four values; a block starting there is an error, not an
    // empty success.
    EXPECT_EQ(bundle->GetValues(4, count, values), int(ZData::InvalidIndex));
    EXPECT_EQ(bundle->GetLastValue(last), 0);
    EXPECT_EQ(last.ToDouble(), 8.0);

    ZSelection selection;
    bundle->CreateIndexSelection(selection, 0, 1, 2);
    EXPECT_EQ(selection, ZSelection());
    EXPECT_FALSE(bundle->HasSelections());
    repository->DeleteDataBundle(made);
}

TEST_F(BundleOneInputTest, TheOffsetAdapterIsAddedOnceAndThenChanged)
{
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    ZDataBundle1D bundle(nullptr);
    bundle.SetInputOffsetAdapter(0, 1.0);
    EXPECT_EQ(bundle.GetInputAt(0)->FindAdapterOfType(ZDataAdapter::OffsetAdapterType, true),
              nullptr)
        << "an input without source gets none";
    bundle.SetInputToken(0, TokenOf(*measurement, AddRun(*measurement, {0}, {10})));

    // The second call must replace the first offset: 10 - 2 = 8. Two stacked adapters would give
    // 10 + 1.5 - 2 = 9.5.
    bundle.SetInputOffsetAdapter(0, 1.5);
    bundle.SetInputOffsetAdapter(0, -2.0);

    int offsets = 0;
    for (const ZDataAdapter* a = bundle.GetInputAt(0); a; a = a->GetUpstream())
        offsets += a->GetAdapterType() == ZDataAdapter::OffsetAdapterType;
    EXPECT_EQ(offsets, 1);
    EXPECT_EQ(InputValues(bundle, 0), (std::vector<double>{8.0}));
}

TEST_F(BundleOneInputTest, LeavingItsOwnTimeAxisHandsItToTheRepository)
{
    ZDataBundle1D bundle(nullptr);
    const ZDataToken masterTime = repository->GetMasterToken(1);
    bundle.SetInputToken(0, masterTime);
    ZData::IDataSource* axis = bundle.GetInputSource(0);
    ASSERT_NE(axis, nullptr);
    // The id is copied because the axis leaves the repository later in this test; from then on it
    // is looked up by id and the pointer is no longer used. It differs from the master's id, so
    // the bundle reads an axis of its own.
    const QUuid axisId = axis->GetEUID();
    ASSERT_NE(axisId, masterTime.EUID());
    ASSERT_EQ(repository->FindDataSource(axisId), axis);

    bundle.SetInputToken(0, masterTime);
    EXPECT_EQ(bundle.GetInputSource(0), axis) << "the same axis stays";
    EXPECT_EQ(repository->FindDataSource(axisId), axis);

    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    bundle.SetInputToken(0, TokenOf(*measurement));

    EXPECT_EQ(repository->FindDataSource(axisId), nullptr);
    QList<ZData::IDataSource*> owned;
    bundle.GetOwnedSources(owned);
    EXPECT_TRUE(owned.isEmpty());
    EXPECT_NE(repository->FindDataSource(masterTime.EUID()), nullptr) << "the master stays";
}
