// A renderer of a single-value source: the marker that takes its place, its value through its own
// bundle and the axis that takes the value in, the source's name and symbol, the source deleted
// and undeleted, and the marker's place along the axis.
#include "graph/framework/render/single_value_data_renderer.h"
#include "tests/graph/framework/render/renderer_fixture.h"

#include "data/measurements/single_value_sources.h"

namespace RenderSetTest {
namespace {

// Builds a two-dimensional renderer whose dependent input, index 1, is a constant, then drives the
// ZSingleValueDataRenderer it makes for that input. Values arrive through a second bundle that
// belongs to the marker, while name, symbol and deletion come as events of the constant itself.
// The input has to be filled before the renderer is constructed, because the marker is fetched
// straight afterwards. The renderer owns the chain: resetting it takes the marker away and
// releases the marker's bundle.
class SingleValueRendering : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        constant.SetShortName(QStringLiteral("g"));
        services.sources.insert(constant.GetEUID(), &constant);
        bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(services.CreateDataBundle(nullptr));
        bundle->inputs[1].source = &constant;
        bundle->inputs[1].token = constant.GetDataToken();
        yAxis->SetAxisOwner(&owner);
        yAxis->SetAutoScalingBehavior(3);
        // A maximum of 5 lets the tests tell a value that already fits, 2.5, from one that must
        // stretch the axis, 7.
        yAxis->SetRange(0.0, 5.0);
        renderer = std::make_unique<ZTwoDimensionDataRender>(
            nullptr, bundle, nullptr, nullptr, xAxis, yAxis, plotArea.get(), nullptr, false, true);
        marker = renderer->GetSingleValueRenderer();
    }
    void TearDown() override
    {
        // The renderer holds raw pointers to the plot area and axes, so it goes before the base
        // fixture is torn down.
        renderer.reset();
        RendererFixture::TearDown();
    }
    // Looked up through the marker on each call, so it needs a live marker. This is not the graph
    // bundle held in the field below.
    TestSupport::FakeValueBundle* ValueBundle() const { return services.ValueBundleOf(marker); }

    FollowingAxisOwner owner;
    ZExperimentalConstant constant{QUuid::createUuid(), true};
    TestSupport::FakeGraphBundle* bundle = nullptr;
    std::unique_ptr<ZTwoDimensionDataRender> renderer;
    // Not owned. It dangles once the renderer is reset.
    ZSingleValueDataRenderer* marker = nullptr;
};

TEST_F(SingleValueRendering, TheMarkerTakesTheValueAndTheAxisTakesItIn)
{
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(ValueBundle(), nullptr);
    EXPECT_EQ(marker->GetOwnerDescription(), QStringLiteral("ZSingleValueDataRenderer"));
    // The constant sits at input 1 of the graph bundle but at input 0 of the marker's own bundle.
    EXPECT_EQ(ValueBundle()->inputs[0].token, constant.GetDataToken());
    EXPECT_EQ(marker->GetAxis(), yAxis);
    EXPECT_EQ(marker->Name, QStringLiteral("g"));
    EXPECT_TRUE(marker->ShowUnit);

    ValueBundle()->SetValue(2.5);
    EXPECT_DOUBLE_EQ(marker->GetValue().ToDouble(), 2.5);
    // 2.5 lies inside 0 to 5, so the axis stays put. The next value, 7, moves the maximum to
    // exactly 7, with no margin added.
    EXPECT_DOUBLE_EQ(yAxis->GetMaximum(), 5.0);
    ValueBundle()->SetValue(7.0);
    EXPECT_DOUBLE_EQ(marker->GetValue().ToDouble(), 7.0);
    EXPECT_DOUBLE_EQ(yAxis->GetMaximum(), 7.0);
    // The marker line lies at the value across the data area.
    EXPECT_DOUBLE_EQ(marker->geometry().center().y(), yAxis->ValueToPixel(7.0));
    EXPECT_EQ(marker->geometry().width(), plotArea->dataArea->size().width());

    // Units go to the value bundle.
    renderer->SetDependentUnit(12);
    EXPECT_EQ(ValueBundle()->inputs[0].unit, 12);
    EXPECT_EQ(marker->Unit, 12);
}

TEST_F(SingleValueRendering, TheMarkerFollowsTheSourcesNameAndSymbolUntilItIsDeleted)
{
    constant.SetShortName(QStringLiteral("gravity"));
    EXPECT_EQ(marker->Name, QStringLiteral("gravity"));
    EXPECT_TRUE(marker->LabelText.contains(QStringLiteral("gravity")));
    ZDataSymbol symbol(4);
    symbol.SetColor(qRgb(10, 20, 30));
    constant.SetSymbol(symbol);
    EXPECT_EQ(marker->BaseColor, QColor(10, 20, 30));
    EXPECT_EQ(marker->SymbolRenderer.symbol.Shape(), 4);

    ZData::ZDataSourceDeletedEventArgs deleted;
    deleted.source = &constant;
    // Raised by hand, since nothing is really deleted. The marker drops its subscriptions but
    // keeps the last name it saw.
    constant.DataSourceDeleted.Raise(&constant, deleted);
    EXPECT_FALSE(marker->IsSubscribed());
    constant.SetShortName(QStringLiteral("ignored"));
    EXPECT_EQ(marker->Name, QStringLiteral("gravity"));

    ZData::ZDataSourceUndeletedEventArgs undeleted;
    undeleted.source = &constant;
    constant.DataSourceUndeleted.Raise(&constant, undeleted);
    EXPECT_TRUE(marker->IsSubscribed());
    // Undeleting subscribes the marker again, so a later rename reaches it.
    constant.SetShortName(QStringLiteral("back"));
    EXPECT_EQ(marker->Name, QStringLiteral("back"));
}

TEST_F(SingleValueRendering, TheRendererGivesWayToTheMarker)
{
    EXPECT_TRUE(marker->isVisible());
    EXPECT_FALSE(renderer->isVisible());
    EXPECT_EQ(renderer->GetDataToken(), constant.GetDataToken());
    // The same source id with a different data set id: the match looks at the source and ignores
    // the set.
    const ZDataToken otherSet(constant.GetEUID(), QUuid::createUuid(), 100, -1);
    EXPECT_TRUE(marker->IsSameSource(otherSet));
    EXPECT_TRUE(renderer->IsSameData(otherSet));
    EXPECT_FALSE(marker->IsSameSource(runs[0]->token));

    // Painting is the marker's: the renderer's timer stops.
    renderer->RequestRepaint();
    EXPECT_FALSE(renderer->IsPaintTimerRunning());
    EXPECT_TRUE(renderer->IsPaintingSuspended());

    // Showing and hiding act on the marker. The renderer stays invisible in both states, or the
    // value would have two items drawing it.
    renderer->SetShowRenderer(false);
    EXPECT_FALSE(marker->isVisible());
    EXPECT_FALSE(renderer->isVisible());
    renderer->SetShowRenderer(true);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_FALSE(renderer->isVisible());

    // The marker goes with the renderer and hands its bundle back.
    TestSupport::FakeValueBundle* values = ValueBundle();
    renderer.reset();
    EXPECT_TRUE(services.WasReleased(values));
}

TEST_F(SingleValueRendering, ASourceOfAnotherKindReplacesTheMarker)
{
    ZData::ZInputDataSourceTypeChangingEventArgs change;
    change.Input = 1;
    change.OldSource = &constant;
    change.NewSource = &temperature;
    change.NewDataSetId = runs[0]->GetDataSetID();
    // The input already holds the new source when the event is raised, so a handler that reads the
    // bundle sees the replacement.
    bundle->inputs[1].source = &temperature;
    bundle->InputDataSourceTypeChanging.Raise(*bundle, change);
    EXPECT_EQ(renderer->GetSingleValueRenderer(), nullptr);
    EXPECT_TRUE(renderer->isVisible());
}

} // namespace
} // namespace RenderSetTest
