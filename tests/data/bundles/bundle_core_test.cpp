// The bundle's inputs and their binding, and its saved form.
#include "tests/data/bundles/bundle_fixture.h"

#include "data/bundles/offset_adapter.h"
#include "data/bundles/smooth_adapter.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "tests/data/bundles/chain_fixture.h"
#include "tests/support/data/test_units.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using namespace BundleTest;

class BundleCoreTest : public BundleFixture {};

TEST_F(BundleCoreTest, AddInputRefusesUnknownAndMediaSourcesAndAppendsEmptyInputs)
{
    ManyInputBundle bundle;
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    auto* video = new RepositoryTest::TestVideoSource(QUuid::createUuid());
    ASSERT_TRUE(repository->AddDataSource(video));

    EXPECT_EQ(bundle.AddInput(ZDataToken(QUuid::createUuid(), QUuid(), 1011, -1)), -1);
    EXPECT_EQ(bundle.AddInput(TokenOf(*video)), -1);
    EXPECT_EQ(bundle.GetInputCount(), 0);
    EXPECT_EQ(bundle.AddInput(ZDataToken()), 0);
    EXPECT_TRUE(bundle.IsInputUnbound(0));
    EXPECT_EQ(bundle.AddInput(TokenOf(*measurement)), 1);
    EXPECT_EQ(bundle.GetInputSource(1), measurement);
    // Index 2 names no input: every query answers as for a missing input.
    ZDataValue low;
    ZDataValue high;
    EXPECT_EQ(bundle.GetInputDisplayRange(2, low, high), int(ZData::InputIndexInvalid));
    EXPECT_EQ(bundle.SetInputUnit(2, 512), int(ZData::InputIndexInvalid));
    EXPECT_EQ(bundle.GetInputUnit(2), -1);
}

TEST_F(BundleCoreTest, BindingMakesTheUnitConverterAndAnnouncesTheUnit)
{
    TestUnits::Install();
    ManyInputBundle bundle;
    bundle.AddInput(ZDataToken());
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("T"));
    measurement->SetUnits(TestUnits::Celsius, TestUnits::Fahrenheit);
    BundleRecorder<ZData::ZInputUnitChangedEventArgs> units(bundle.InputUnitChanged);
    BundleRecorder<ZData::ZInputDataSourceChangedEventArgs> assigned(
        bundle.InputDataSourceAssigned);

    bundle.SetInputToken(0, TokenOf(*measurement));

    const ZDataInput* input = bundle.GetInputAt(0);
    EXPECT_EQ(ChainTest::ChainFixture::ChainTypes(*input),
              (std::vector<qint32>{ZDataAdapter::InputAdapterType,
                                   ZDataAdapter::UnitConverterAdapterType}));
    ASSERT_EQ(units.Count(), 1);
    EXPECT_EQ(units.Last().args.Input, 0);
    EXPECT_EQ(units.Last().args.OldUnit, -1);
    EXPECT_EQ(units.Last().args.NewUnit, TestUnits::Fahrenheit);
    EXPECT_EQ(bundle.GetInputUnit(0), TestUnits::Fahrenheit);
    ASSERT_EQ(assigned.Count(), 1);
    EXPECT_EQ(assigned.Last().args.NewSource, measurement);

    // Rebinding to the same source keeps the converter and announces no unit.
    bundle.SetInputToken(0, TokenOf(*measurement));
    EXPECT_EQ(units.Count(), 1);
}

TEST_F(BundleCoreTest, RemovingAnInputRenumbersTheLaterOnes)
{
    ManyInputBundle bundle;
    std::vector<RunMeasurement*> sources;
    for (const char* name : {"A", "B", "C"}) {
        sources.push_back(AddRunMeasurement(QString::fromLatin1(name)));
        bundle.AddInput(TokenOf(*sources.back()));
    }
    BundleRecorder<ZData::ZInputDataSourceChangedEventArgs> cleared(bundle.InputDataSourceCleared);

    bundle.RemoveInputAndRebuild(0);

    ASSERT_EQ(bundle.GetInputCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bundle.GetInputAt(i)->GetInputIndex(), i);
        EXPECT_EQ(bundle.GetInputSource(i), sources[size_t(i) + 1]);
    }
    ASSERT_EQ(cleared.Count(), 1);
    EXPECT_EQ(cleared.Last().args.OldSource, sources[0]);
    bundle.RemoveInputAndRebuild(5);
    EXPECT_EQ(bundle.GetInputCount(), 2);
}

TEST_F(BundleCoreTest, AnXAxisSourceIsReplacedByTheBundlesOwnAxis)
{
    ManyInputBundle bundle;
    const ZDataToken masterTime = repository->GetMasterToken(1);
    ASSERT_FALSE(masterTime.EUID().isNull());

    ASSERT_EQ(bundle.AddInput(masterTime), 0);

    ZData::IDataSource* bound = bundle.GetInputSource(0);
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound->GetEUID(), masterTime.EUID());
    EXPECT_EQ(bound->GetSourceType(), DataSourceType::TimeMeasurement);
    QList<ZData::IDataSource*> owned;
    bundle.GetOwnedSources(owned);
    EXPECT_EQ(owned, QList<ZData::IDataSource*>{bound});
    // Saved under the master's id, so that a document names no bundle's private axis.
    ZDataToken saved;
    bundle.GetInputDataToken(saved, 0);
    EXPECT_EQ(saved.EUID(), masterTime.EUID());
}

TEST_F(BundleCoreTest, FixedInputsStayOnTheirSetsAndOthersFollowNewRuns)
{
    ManyInputBundle bundle;
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* first = AddRun(*measurement, {0, 1}, {5, 6}, 1);
    bundle.AddInput(TokenOf(*measurement, first));
    bundle.AddInput(TokenOf(*measurement, first));
    bundle.LockInputDataSet(1);
    BundleRecorder<ZData::ZInputDataSetChangedEventArgs> followed(bundle.InputDataSetFollowed);

    ZDataSet* second = AddRun(*measurement, {}, {}, 2);

    EXPECT_EQ(bundle.GetInputDataSet(0), second);
    EXPECT_EQ(bundle.GetInputDataSet(1), first);
    ASSERT_EQ(followed.Count(), 1);
    EXPECT_EQ(followed.Last().args.Input, 0);
    EXPECT_EQ(followed.Last().args.OldDataSet, first);

    bundle.SetInputsFixed(true);
    AddRun(*measurement, {}, {}, 3);
    EXPECT_EQ(bundle.GetInputDataSet(0), second);
    EXPECT_EQ(bundle.GetInputTrackingMode(0), 0);
    EXPECT_FALSE(bundle.IsTrackingLatest());
}

// Loading ---------------------------------------------------------------------------------------

namespace {

QDomElement BundleElement(QDomDocument& document, const QString& attributes)
{
    document.setContent(QStringLiteral("<Bundle %1/>").arg(attributes));
    return document.documentElement();
}

} // namespace

TEST_F(BundleCoreTest, OldDocumentsTellTheTrackingModeByTheLockedFlag)
{
    struct Case {
        const char* attributes;
        int trackingMode;
    };
    const Case cases[] = {
        {"BundleAllInputLocked=\"TRUE\" AllInputTrackingMode=\"0\"", 3},
        {"BundleAllInputLocked=\"FALSE\" AllInputTrackingMode=\"3\"", 0},
        {"BundleAllInputLocked=\"\" AllInputTrackingMode=\"3\"", 0},
        {"AllInputTrackingMode=\"0\"", 0},
        {"", 3},
    };
    for (const Case& c : cases) {
        ManyInputBundle bundle;
        QDomDocument document;
        bundle.Load(BundleElement(document, QString::fromLatin1(c.attributes)));
        EXPECT_EQ(bundle.GetAllInputTrackingMode(), c.trackingMode) << c.attributes;
    }
}

TEST_F(BundleCoreTest, AnAlignmentModeOutsideOneToThreeLoadsAsUnaligned)
{
    const std::pair<const char*, int> cases[] = {{"", 1},
                                                 {"BundleAlignmentMode=\"0\"", 1},
                                                 {"BundleAlignmentMode=\"7\"", 1},
                                                 {"BundleAlignmentMode=\"-2\"", 1},
                                                 {"BundleAlignmentMode=\"2\"", 2},
                                                 {"BundleAlignmentMode=\"3\"", 3}};
    for (const auto& c : cases) {
        ManyInputBundle bundle;
        QDomDocument document;
        bundle.Load(BundleElement(document, QString::fromLatin1(c.first)));
        EXPECT_EQ(bundle.GetAlignmentMode(), c.second) << c.first;
    }
}

TEST_F(BundleCoreTest, LoadingRestoresOnlyTheUnitAndOffsetAdaptersAndRaisesNothing)
{
    TestUnits::Install();
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("T"));
    measurement->SetUnits(TestUnits::Celsius, TestUnits::Celsius);
    ZDataSet* run = AddRun(*measurement, {0, 1, 2}, {10, 20, 30});
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Bundle"));
    {
        ZDataBundle1D saved(nullptr);
        saved.SetInputToken(0, TokenOf(*measurement, run));
        saved.SetInputUnit(0, TestUnits::Fahrenheit);
        ZDataInput* input = saved.GetInputAt(0);
        input->AddUpstreamAdapter(new ZAdapterOffset(ZDataAdapter::SecondOffsetAdapterType, 2.5));
        input->AddUpstreamAdapter(new ZSmoothAdapter(ZSmoothAdapter::kTokenRank, 5));
        saved.Save(element);
    }
    EXPECT_EQ(element.attribute(QStringLiteral("BundleAlignmentMode")), QStringLiteral("1"));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("BundleInput"))
                  .elementsByTagName(QStringLiteral("DataAdapter"))
                  .size(),
              3);

    ZDataBundle1D loaded(nullptr);
    BundleRecorder<ZData::ZInputUnitChangedEventArgs> units(loaded.InputUnitChanged);
    DataChangedRecorder changes(loaded.BundleDataChanged);
    BundleRecorder<ZData::ZInputDataSetChangedEventArgs> assigned(loaded.InputDataSetAssigned);
    loaded.Load(element);

    const ZDataInput* input = loaded.GetInputAt(0);
    EXPECT_EQ(input->GetDataSet(), run);
    EXPECT_EQ(ChainTest::ChainFixture::ChainTypes(*input),
              (std::vector<qint32>{
                  ZDataAdapter::InputAdapterType, ZDataAdapter::SecondOffsetAdapterType,
                  ZDataAdapter::UnitConverterAdapterType, ZDataAdapter::DataSetAdapterType}));
    EXPECT_EQ(loaded.GetInputUnit(0), TestUnits::Fahrenheit);
    EXPECT_EQ(units.Count(), 0);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(assigned.Count(), 0);
    // Loaded, the bundle is processed at once.
    EXPECT_EQ(loaded.GetCount(), 3);
    EXPECT_TRUE(loaded.IsUpToDate());
    // Read through the converter, then the offset: 10 C in F, plus 2.5.
    EXPECT_NEAR(InputValues(loaded, 0).front(), 10 * 1.8 + 32 + 2.5, 1e-9);
}

TEST_F(BundleCoreTest, LoadingAFrozenBundleLeavesItAsItWas)
{
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*measurement, {0, 1, 2}, {1, 2, 3});
    ZDataBundle1D bundle(nullptr);
    bundle.SetInputToken(0, TokenOf(*measurement, run));
    bundle.FlushChanges();
    ASSERT_EQ(bundle.GetCount(), 3);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Bundle"));
    bundle.Save(element);
    bundle.SetFrozen(true);
    DataChangedRecorder changes(bundle.BundleDataChanged);
    const size_t queued = bundle.GetChangeQueue().size();

    bundle.Load(element);

    EXPECT_EQ(bundle.GetChangeQueue().size(), queued);
    EXPECT_EQ(changes.Count(), 0);
}
