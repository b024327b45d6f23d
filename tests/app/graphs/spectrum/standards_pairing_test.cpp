// The Concentration graph draws a concentration run's readings against the known concentrations
// of its own solution (the set its table shows), whichever set of them the graph's x measurement
// names: when the run is shown, when the graph is given its x measurement or its plot area again,
// and when a document that kept the readings against another set is opened.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"

#include <QDomDocument>

#include <functional>

namespace GraphTest {
namespace {

class StandardsPairing : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        services.AddMeasurement(&known);
        services.AddMeasurement(&time);
        defaults = known.AddDataSet(QStringLiteral("ConcSet10000"), 2);
        solutions = known.AddDataSet(QStringLiteral("ConcSet10001"), 2);
        timeRun = time.AddDataSet(QStringLiteral("Run 1"));
        area = MakeArea();
    }
    void TearDown() override
    {
        reopened.reset();
        area.reset();
        GraphFixture::TearDown();
    }
    // A Concentration-like graph: points, drawn against the first group's known concentrations.
    std::unique_ptr<SpectrometerPlotArea> MakeArea()
    {
        auto made = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, nullptr, true, true,
                                                           true, &layerer, 0);
        scene.addItem(made.get());
        made->SetAutoScalingBehaviorWhenNewDataSetAdded(0);
        made->resize(420.0, 320.0);
        made->SetIndependentMeasurement(defaults->token);
        return made;
    }
    SpectrometerRenderSet* Set(SpectrometerPlotArea* plotArea) const
    {
        return plotArea->SpectrumRenderSets().value(0);
    }
    ZTwoDimensionDataRender* Show(SpectrometerPlotArea* plotArea, TestSupport::FakeDataInfo* run)
    {
        SpectrometerRenderSet* set = Set(plotArea);
        set->AddDataWithSelection(run->token, true, false, {}, false);
        return set->FindRenderer(run->token);
    }
    static ZDataToken XOf(const ZTwoDimensionDataRender* renderer)
    {
        ZDataToken x;
        if (renderer && renderer->GetBundle())
            renderer->GetBundle()->GetInputToken(x, 0);
        return x;
    }

    TestSupport::FakeMeasurement known{QStringLiteral("Concentration"), 1001, -1};
    TestSupport::FakeMeasurement time{QStringLiteral("Time"), 1001, -1};
    TestSupport::FakeDataInfo* defaults = nullptr;
    TestSupport::FakeDataInfo* solutions = nullptr;
    TestSupport::FakeDataInfo* timeRun = nullptr;
    ZGraphVisualLayerer layerer;
    std::unique_ptr<SpectrometerPlotArea> area;
    std::unique_ptr<SpectrometerPlotArea> reopened;
};

TEST_F(StandardsPairing, AConcentrationRunsReadingsStandAtItsSolutionsStandardsWhateverGivesTheX)
{
    const struct {
        const char* way;
        std::function<ZTwoDimensionDataRender*()> show;
    } ways[] = {
        {"shown", [this] { return Show(area.get(), absorbanceRun); }},
        {"the graph's x measurement given again",
         [this] {
             ZTwoDimensionDataRender* renderer = Show(area.get(), absorbanceRun);
             Set(area.get())->SetIndependentMeasurement(defaults->token, false);
             return renderer;
         }},
        {"the plot area given again",
         [this] {
             ZTwoDimensionDataRender* renderer = Show(area.get(), absorbanceRun);
             Set(area.get())->SetPlotArea(area.get());
             return renderer;
         }},
        // Saved while the graph read the first group's set, as documents of earlier versions
        // did, and opened again.
        {"restored from a document that kept the first group",
         [this] {
             const ZDataToken standards =
                 controller.standards.take(absorbanceRun->token.DataSetID());
             ZTwoDimensionDataRender* first = Show(area.get(), absorbanceRun);
             EXPECT_EQ(XOf(first).DataSetID(), defaults->GetDataSetID());
             QDomDocument document;
             QDomElement saved = document.createElement(QStringLiteral("Saved"));
             document.appendChild(saved);
             Set(area.get())->Save(saved);
             controller.standards.insert(absorbanceRun->token.DataSetID(), standards);
             reopened = MakeArea();
             Set(reopened.get())->Restore(saved);
             const auto& renderers = Set(reopened.get())->GetRenderers();
             return renderers.isEmpty() ? nullptr : renderers.front();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        area = MakeArea();
        controller.standards.clear();
        controller.standards.insert(absorbanceRun->token.DataSetID(), solutions->token);
        ZTwoDimensionDataRender* renderer = way.show();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetDataToken().DataSetID(), absorbanceRun->GetDataSetID());
        EXPECT_EQ(XOf(renderer).EUID(), known.euid);
        EXPECT_EQ(XOf(renderer).DataSetID(), solutions->GetDataSetID());
        reopened.reset();
    }
}

// Data that belongs to no concentration run, and a graph drawn against another measurement,
// keep the graph's own x.
TEST_F(StandardsPairing, OtherDataAndOtherGraphsKeepTheirX)
{
    // No standards known for the run: the graph's set stands.
    EXPECT_EQ(XOf(Show(area.get(), absorbanceRun)).DataSetID(), defaults->GetDataSetID());

    // A graph over time: the readings' standards are no x of it.
    controller.standards.insert(absorbanceRun->token.DataSetID(), solutions->token);
    auto overTime = MakeArea();
    overTime->SetIndependentMeasurement(timeRun->token);
    ZTwoDimensionDataRender* renderer = Show(overTime.get(), absorbanceRun);
    EXPECT_EQ(XOf(renderer).EUID(), time.euid);
    EXPECT_EQ(XOf(renderer).DataSetID(), timeRun->GetDataSetID());
}

} // namespace
} // namespace GraphTest
