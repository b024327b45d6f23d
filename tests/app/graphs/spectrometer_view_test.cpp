// The page view: the scene it builds and lays out, its background, its selectors' texts, the
// displays and switches it hands to the graphs, the inset's placement, its saved displays, and
// the runs it reports from its legend.
#include "app/graphs/data_selector.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/concentration_tab_page.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/solution_tab_page.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/time_tab_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/view/spectrometer_view.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "tests/app/graphs/line_graph_request_log.h"
#include "tests/app/pages/pages_fixture.h"
#include "tests/support/widgets/fake_appearance.h"

#include <QDomDocument>
#include <QGraphicsScene>

namespace ControllerTest {
namespace {

// The view profile the page of that type hands its view.
const ViewProfile& ProfileOf(int pageType)
{
    static const ViewProfile* const profiles[] = {
        &SpectrometerPage::ViewProfileOfPage(), &SolutionTabPage::ViewProfileOfPage(),
        &ConcentrationTabPage::ViewProfileOfPage(), &TimeTabPage::ViewProfileOfPage()};
    return *profiles[pageType];
}

class SpectrometerViewTest : public PagesFixture {
protected:
    // A view of the page type built as its page builds it: one region with a legend of 40, or
    // the four regions of a Concentration tab.
    std::unique_ptr<SpectrometerView> Build(int pageType, int tabType, bool withInset = false,
                                            bool usesAppearance = true, double legend = 40)
    {
        auto view = std::make_unique<SpectrometerView>(&page, pageType, tabType, usesAppearance,
                                                       ProfileOf(pageType));
        BuildInto(*view, pageType, tabType, withInset, legend);
        return view;
    }
    // Builds the view's content as its page does, when it is made and when a document is opened.
    static void BuildInto(SpectrometerView& view, int pageType, int tabType, bool withInset,
                          double legend = 40)
    {
        QVector<QRectF> regions{QRectF(0, 0, 1, 1)};
        if (withInset) {
            legend = 0;
            regions = {QRectF(0.3, 0, 0.7, 1), QRectF(0, 0, 0.3, 0.8), QRectF(0, 0.8, 0.3, 0.2)};
        }
        const int legendKind = pageType == 0 ? 0 : pageType == 1 ? 1 : 6;
        const int measurementType = pageType == 0 ? 0 : 1;
        const int legendMode = pageType == 0   ? SpectrometerTypes::LightSourceRunType
                               : pageType == 1 ? SpectrometerTypes::SolutionRunType
                                               : SpectrometerTypes::TimeRunType;
        view.BuildContent(regions, legendKind, measurementType, legendMode, legend);
        if (withInset)
            view.BuildTabContent(QRectF(0.6, 0.2, 0.3, 0.3), tabType, measurementType);
    }
    // Views are children of their page: unshown, a child widget is 100 x 30.
    QWidget page;
};

TEST_F(SpectrometerViewTest, AnUnshownViewBuildsForEightHundredBySixHundredWithTheLegendAbove)
{
    const struct {
        double legend;
        QRectF region;
        bool hasLegend;
        QRectF graph;
    } cases[] = {
        {40, QRectF(0, 0, 1, 1), true, QRectF(0, 40, 800, 560)},
        {0, QRectF(0, 0, 1, 1), false, QRectF(0, 0, 800, 600)},
        {40, QRectF(0, 0, 0, 1), false, QRectF(0, 0, 0, 600)},
        {40, QRectF(0.5, 0.5, 0.5, 0.5), true, QRectF(400, 340, 400, 260)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        SpectrometerView view(&page, 0, 3, true, ProfileOf(0));
        view.BuildContent({c.region}, 0, 0, 1, c.legend);
        EXPECT_EQ(view.sceneRect(), QRectF(0, 0, 800, 600));
        ASSERT_NE(view.MainGraph(), nullptr);
        EXPECT_EQ(view.MainGraph()->geometry(), c.graph);
        ASSERT_EQ(view.RunLegend() != nullptr, c.hasLegend);
        if (c.hasLegend) {
            EXPECT_EQ(view.RunLegend()->geometry(),
                      QRectF(800 * c.region.x(), 600 * c.region.y(), 800 * c.region.width(), 40));
            EXPECT_EQ(view.RunLegend()->MeasurementType(), 0);
            EXPECT_EQ(view.RunLegend()->LegendModeValue(), SpectrometerRunLegend::LightLegend);
        }
    }
}

TEST_F(SpectrometerViewTest, RelayoutStretchesTheGraphBelowTheLegendToTheNewSize)
{
    auto view = Build(0, 3);
    view->Relayout(QSizeF(1000, 500));
    EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 1000, 500));
    EXPECT_EQ(view->MainGraph()->geometry(), QRectF(0, 40, 1000, 460));
    EXPECT_EQ(view->RunLegend()->geometry(), QRectF(0, 0, 1000, 40));
    // A temporary layout leaves no preferred size behind.
    view->RelayoutAt(QSizeF(640, 480), true);
    EXPECT_EQ(view->MainGraph()->geometry(), QRectF(0, 40, 640, 440));
    EXPECT_EQ(view->PreferredSceneSize(), QSizeF(800, 600));
}

TEST_F(SpectrometerViewTest, LabelsAndPlaceholdersFollowThePageAndMeasurementType)
{
    bool custom = true;
    EXPECT_EQ(SpectrometerView::MeasurementLabel(0, true, custom),
              Text(STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME));
    EXPECT_FALSE(custom);
    EXPECT_EQ(SpectrometerView::MeasurementLabel(1, true, custom),
              Text(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME));
    EXPECT_EQ(SpectrometerView::MeasurementLabel(6, true, custom), QStringLiteral("!Choose!"));
    EXPECT_FALSE(custom);
    const QString violet = Text(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET);
    const QString green = Text(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN);
    ASSERT_TRUE(violet.contains(QStringLiteral("405")));
    ASSERT_TRUE(green.contains(QStringLiteral("500")));
    EXPECT_EQ(SpectrometerView::MeasurementLabel(3, true, custom), violet);
    EXPECT_TRUE(custom);
    QString arabic = violet;
    arabic.replace(QStringLiteral("405"), QString::fromUtf16(u"\u0664\u0660\u0665"));
    EXPECT_EQ(SpectrometerView::MeasurementLabel(3, false, custom), arabic);
    arabic = green;
    arabic.replace(QStringLiteral("500"), QString::fromUtf16(u"\u0665\u0660\u0660"));
    EXPECT_EQ(SpectrometerView::MeasurementLabel(4, false, custom), arabic);

    EXPECT_TRUE(SpectrometerView::AxisLabelText(PageKind::Of(0).HorizontalAxis())
                    .startsWith(Text(STR_REPOSITORY_WAVELENGTH_LONG_NAME)));
    EXPECT_TRUE(SpectrometerView::AxisLabelText(PageKind::Of(1).HorizontalAxis())
                    .startsWith(Text(STR_REPOSITORY_WAVELENGTH_LONG_NAME)));
    EXPECT_TRUE(SpectrometerView::AxisLabelText(PageKind::Of(3).HorizontalAxis())
                    .startsWith(Text(STR_REPOSITORY_TIME_LONG_NAME)));
    EXPECT_TRUE(SpectrometerView::AxisLabelText(PageKind::Of(2).HorizontalAxis())
                    .startsWith(Text(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)));

    auto light = Build(0, 3);
    auto* dependent =
        qobject_cast<SpectrometerDataSelector*>(light->MainGraph()->DependentSelector());
    auto* independent =
        qobject_cast<SpectrometerDataSelector*>(light->MainGraph()->IndependentSelector());
    ASSERT_NE(dependent, nullptr);
    ASSERT_NE(independent, nullptr);
    EXPECT_EQ(dependent->GetDefaultCaption(), Text(STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME));
    EXPECT_EQ(dependent->Text(), Text(STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME));
    EXPECT_EQ(independent->GetDefaultCaption(),
              SpectrometerView::AxisLabelText(PageKind::Of(0).HorizontalAxis()));

    // Before any measurement is bound (no spectrometer yet) an absorbance graph and the
    // Concentration tables name their quantities with the units they show once bound.
    const QString absorbance = Text(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME) +
                               QStringLiteral(" (") +
                               ZDatasheetStrings::Instance().UnitNameForTag(QStringLiteral("AU")) +
                               QLatin1Char(')');
    auto solution = Build(1, 0);
    EXPECT_EQ(solution->MainGraph()->DependentSelector()->Text(), absorbance);
    auto concentration = Build(2, 0, true);
    EXPECT_EQ(concentration->MainGraph()->DependentSelector()->Text(), absorbance);
    for (SpectrometerTable* table : {concentration->KnownTable(), concentration->UnknownTable()}) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->ColumnSelector(1)->Text(), absorbance);
        EXPECT_EQ(table->ColumnSelector(0)->Text(),
                  Text(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME) + QStringLiteral(" (") +
                      ZDatasheetStrings::Instance().UnitName(UnitCode::MolesPerLitre) +
                      QLatin1Char(')'));
    }

    // A fluorescence tab names its axis with its own caption.
    SpectrometerView tab(&page, 1, 1, true, ProfileOf(1));
    tab.BuildContent({QRectF(0, 0, 1, 1)}, 3, 3, 2, 40);
    EXPECT_EQ(tab.MainGraph()->DependentSelector()->GetCaptionText(), violet);
    EXPECT_EQ(tab.MainGraph()->DependentSelector()->GetNamingConvention(), 5);
}

TEST_F(SpectrometerViewTest, TheVisibleSpectrumIsBehindTheLightAndSolutionGraphsOnly)
{
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        auto view = Build(page, page == 0 ? 3 : 0);
        EXPECT_EQ(view->MainGraph()->IsVisibleSpectrumShown(), page <= 1);
        EXPECT_EQ(view->DisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground), page <= 1);
    }
}

TEST_F(SpectrometerViewTest, TheBackgroundIsGreyOrTheAppearances)
{
    auto own = Build(0, 3, false, false);
    EXPECT_EQ(own->backgroundBrush().color(), QColor(230, 231, 232));
    TestSupport::FakeAppearance appearance;
    appearance.backgroundBrush = QBrush(QColor(10, 20, 30));
    auto light = Build(0, 3, false, true);
    EXPECT_EQ(light->backgroundBrush().color(), QColor(10, 20, 30));
    auto grey = Build(0, 3, false, false);
    EXPECT_EQ(grey->backgroundBrush().color(), QColor(230, 231, 232));
    // Printer-friendly painting always takes the appearance's.
    grey->SlotUpdateColorAppearance(true);
    EXPECT_EQ(grey->backgroundBrush().color(), QColor(10, 20, 30));
    grey->SlotUpdateColorAppearance(false);
    EXPECT_EQ(grey->backgroundBrush().color(), QColor(230, 231, 232));
    // Activation with the appearance's background switches to it.
    grey->Activate(true);
    EXPECT_EQ(grey->backgroundBrush().color(), QColor(10, 20, 30));
}

TEST_F(SpectrometerViewTest, CommandsAndSwitchesReachTheGraphOfTheirDisplay)
{
    auto view = Build(2, 0, true);
    SpectrometerLineGraph* main = view->MainGraph();
    SpectrometerLineGraph* inset = view->InsetGraph();
    ASSERT_NE(inset, nullptr);
    LineGraphRequestLog mainRequests(main);
    LineGraphRequestLog insetRequests(inset);

    view->ExecuteGraphCommand(0, SpectrometerTypes::ScaleToFit);
    view->ExecuteGraphCommand(3, SpectrometerTypes::ScaleToFit);
    view->ExecuteGraphCommand(1, SpectrometerTypes::CoordinateTool);
    view->ExecuteGraphCommand(3, SpectrometerTypes::Annotation);
    view->ExecuteGraphCommand(0, SpectrometerTypes::Annotation);
    view->ExecuteGraphCommand(0, SpectrometerTypes::Monitor);
    EXPECT_EQ(mainRequests.Names(), (QStringList{QStringLiteral("StartStatisticsRequest"),
                                                 QStringLiteral("CreateToolOnPlotArea"),
                                                 QStringLiteral("ToggleCoordinatesTool")}));
    // The inset keeps its runs' ranges: it does not scale to fit.
    EXPECT_TRUE(inset->IsNoRescaleOnMeasurementChange());
    EXPECT_TRUE(inset->GetPlotArea()->RestoresAxisRanges());
    EXPECT_TRUE(insetRequests.Names().isEmpty());

    // 10: the data area's visible spectrum, on either graph; read back from the main graph only.
    view->SetDisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground, true);
    view->SetDisplaySwitch(3, SpectrometerTypes::ColorSpectrumBackground, true);
    EXPECT_TRUE(main->IsVisibleSpectrumShown());
    EXPECT_TRUE(inset->IsVisibleSpectrumShown());
    EXPECT_TRUE(view->DisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground));
    EXPECT_FALSE(view->DisplaySwitch(3, SpectrometerTypes::ColorSpectrumBackground));
    // 11: the second axis of the main graph.
    view->SetDisplaySwitch(0, SpectrometerTypes::DualYAxes, true);
    EXPECT_TRUE(main->IsSecondAxisEnabled());
    EXPECT_TRUE(view->DisplaySwitch(0, SpectrometerTypes::DualYAxes));
    view->SetDisplaySwitch(3, SpectrometerTypes::DualYAxes, false);
    EXPECT_TRUE(main->IsSecondAxisEnabled());
    // 14: the inset graph, on display 3 only.
    EXPECT_TRUE(view->DisplaySwitch(3, SpectrometerTypes::LiveScan));
    view->SetDisplaySwitch(0, SpectrometerTypes::LiveScan, false);
    EXPECT_TRUE(inset->isVisible());
    view->SetDisplaySwitch(3, SpectrometerTypes::LiveScan, false);
    EXPECT_FALSE(inset->isVisible());
    EXPECT_FALSE(view->DisplaySwitch(3, SpectrometerTypes::LiveScan));
    // 9 needs a legend; the Concentration tab has none.
    view->SetDisplaySwitch(0, SpectrometerTypes::ComparisonMode, true);
    EXPECT_FALSE(view->DisplaySwitch(0, SpectrometerTypes::ComparisonMode));

    auto light = Build(0, 3);
    light->SetDisplaySwitch(0, SpectrometerTypes::ComparisonMode, true);
    EXPECT_TRUE(light->RunLegend()->IsComparisonMode());
    EXPECT_TRUE(light->DisplaySwitch(0, SpectrometerTypes::ComparisonMode));
    light->SetDisplaySwitch(0, SpectrometerTypes::ComparisonMode, true);
    EXPECT_TRUE(light->RunLegend()->IsComparisonMode());
    LineGraphRequestLog lightRequests(light->MainGraph());
    light->ExecuteGraphCommand(0, SpectrometerTypes::LinearFit);
    EXPECT_TRUE(lightRequests.Names().contains(QStringLiteral("ApplyCurveFitToAllRenderSets")));
}

TEST_F(SpectrometerViewTest, TheInsetStaysInsideTheMainGraphsDataKeepingItsSize)
{
    auto view = Build(2, 0, true);
    SpectrometerLineGraph* inset = view->InsetGraph();
    // The live scan lies over the main graph's data, above its curves and tools.
    ZDataArea* data = view->MainGraph()->GetPlotArea()->GetDataArea();
    ASSERT_EQ(inset->parentItem(), data);
    EXPECT_EQ(inset->zValue(), 100);
    // Built at 0.3 of the data area; the tables' captions, fitted once laid out, then move the
    // graph's edge and the inset keeps its size.
    const QRectF atBuild = data->sceneBoundingRect();
    const QRectF built = view->InsetRect();
    EXPECT_NEAR(built.width() * 800, 0.3 * atBuild.width(), 1e-6);
    EXPECT_NEAR(built.height() * 600, 0.3 * atBuild.height(), 1e-6);
    view->Relayout(QSizeF(800, 600));
    EXPECT_EQ(view->InsetRect().size(), built.size());
    const QRectF frame = data->sceneBoundingRect();
    ASSERT_GT(frame.width(), 300);
    ASSERT_GT(frame.height(), 300);
    // Requests in fractions of the 800 x 600 scene: inside the data they are kept; beyond an
    // edge the inset lies flush with it.
    const struct {
        QRectF requested;
        Qt::Edges flush;
    } cases[] = {
        {QRectF(frame.center().x() / 800, frame.center().y() / 600, 0.125, 0.125), {}},
        {QRectF(0, 0.5, 0.125, 0.125), Qt::LeftEdge},
        {QRectF(0.99, 0.99, 0.125, 0.125), Qt::RightEdge | Qt::BottomEdge},
        {QRectF(0.7, -0.5, 0.125, 0.125), Qt::TopEdge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.x());
        view->SetInsetRect(c.requested);
        const QRectF placed = inset->sceneBoundingRect();
        EXPECT_EQ(placed.size(), QSizeF(100, 75));
        EXPECT_TRUE(frame.contains(placed));
        EXPECT_DOUBLE_EQ(placed.left(), c.flush & Qt::LeftEdge    ? frame.left()
                                        : c.flush & Qt::RightEdge ? frame.right() - 100
                                                                  : c.requested.x() * 800);
        EXPECT_DOUBLE_EQ(placed.top(), c.flush & Qt::TopEdge      ? frame.top()
                                       : c.flush & Qt::BottomEdge ? frame.bottom() - 75
                                                                  : c.requested.y() * 600);
        EXPECT_EQ(view->InsetRect(), QRectF(placed.x() / 800, placed.y() / 600, 0.125, 0.125));
    }
    // The document's position: fractions of the main graph's size; a malformed one is ignored.
    const QString position = view->InsetPositionText();
    const QRectF before = inset->geometry();
    view->SetInsetPositionText(QStringLiteral("0.5"));
    EXPECT_EQ(inset->geometry(), before);
    view->SetInsetPositionText(QStringLiteral("0.25,0.5"));
    const QSizeF main = view->MainGraph()->size();
    EXPECT_EQ(inset->pos(), QPointF(0.25 * main.width(), 0.5 * main.height()));
    view->SetInsetPositionText(position);
    EXPECT_NEAR(inset->pos().x(), before.x(), 0.01) << "six digits of a fraction";
    EXPECT_NEAR(inset->pos().y(), before.y(), 0.01);
    EXPECT_EQ(inset->size(), before.size());
}

// A document's graphs are built again in the page's view at the size the view has then: for a
// page not shown, the size it was last laid out at, not the window's. The inset built again
// takes the share of the scene the view's inset had, so at each size of the view it has one
// size (and its spectrum one scale under its label), whatever size the view was built at.
TEST_F(SpectrometerViewTest, AnInsetBuiltAgainKeepsItsShareOfTheScene)
{
    auto view = Build(2, 0, true);
    view->Relayout(QSizeF(800, 600));
    const QSizeF share = view->InsetRect().size();
    ASSERT_FALSE(share.isEmpty());
    // (size the view was last laid out at and the document's graphs are built at, size it is
    // shown at then)
    const struct {
        QSizeF builtAt;
        QSizeF shownAt;
    } cases[] = {
        {QSizeF(1900, 950), QSizeF(1024, 570)},
        {QSizeF(1024, 570), QSizeF(1024, 570)},
        {QSizeF(740, 500), QSizeF(1900, 950)},
        {QSizeF(800, 600), QSizeF(800, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.builtAt.width() << " then " << c.shownAt.width());
        view->SetPreferredSceneSize(c.builtAt);
        view->Relayout(c.builtAt);
        view->Clear();
        BuildInto(*view, 2, 0, true);
        view->Relayout(c.builtAt);
        view->SetPreferredSceneSize(c.shownAt);
        view->Relayout(c.shownAt);
        EXPECT_NEAR(view->InsetRect().width(), share.width(), 1e-9);
        EXPECT_NEAR(view->InsetRect().height(), share.height(), 1e-9);
        EXPECT_NEAR(view->InsetGraph()->size().height(), share.height() * c.shownAt.height(), 1e-6);
        // Still inside the main graph's data.
        const QRectF data =
            view->MainGraph()->GetPlotArea()->GetDataArea()->sceneBoundingRect().adjusted(
                -0.5, -0.5, 0.5, 0.5);
        EXPECT_TRUE(data.contains(view->InsetGraph()->sceneBoundingRect()));
    }
    view->SetPreferredSceneSize(QSizeF(-1, -1));
}

// The inset's place a document gives comes back unchanged however the view is laid out before
// it is saved again (the main graph's data shifts with the room its axes' labels take); a drag
// gives the inset a new place, which the next layouts keep.
TEST_F(SpectrometerViewTest, TheInsetKeepsTheDocumentsPlaceUntilItIsDragged)
{
    auto view = Build(2, 0, true);
    view->Relayout(QSizeF(800, 600));
    SpectrometerLineGraph* inset = view->InsetGraph();
    // A place the inset fits at in each of the layouts below: the tables beside the graph are as
    // wide as their captions, which name their units before any measurement is bound.
    const QString place = QStringLiteral("0.25,0.125");
    view->SetInsetPositionText(place);
    for (const QSizeF size : {QSizeF(640, 480), QSizeF(1024, 700), QSizeF(800, 600)}) {
        SCOPED_TRACE(size.width());
        view->Relayout(size);
        EXPECT_EQ(view->InsetPositionText(), place);
        const QSizeF main = view->MainGraph()->size();
        EXPECT_EQ(inset->pos(), QPointF(0.25 * main.width(), 0.125 * main.height()));
    }

    const QPointF dragged = inset->pos() + QPointF(-20.5, 10);
    inset->setPos(dragged);
    const QSizeF main = view->MainGraph()->size();
    const QString moved = QStringLiteral("%1,%2")
                              .arg(dragged.x() / main.width(), 0, 'g')
                              .arg(dragged.y() / main.height(), 0, 'g');
    view->Relayout(QSizeF(800, 600));
    EXPECT_EQ(inset->pos(), dragged);
    EXPECT_EQ(view->InsetPositionText(), moved);
    view->Relayout(QSizeF(700, 500));
    EXPECT_EQ(view->InsetPositionText(), moved);
}

TEST_F(SpectrometerViewTest, PageDisplaysAndThePresetWavelengthRoundTrip)
{
    auto solution = Build(1, 0);
    solution->MainGraph()->SetSecondAxisEnabled(true);
    solution->SlotWavelengthSpecified(QStringLiteral("525.3"));
    EXPECT_EQ(solution->PresetWavelength(), QStringLiteral("525.3"));
    QDomDocument dom;
    QDomElement element = dom.createElement(QStringLiteral("Page"));
    solution->SavePageDisplays(element);
    EXPECT_EQ(element.attribute(QStringLiteral("PresetWavelength")), QStringLiteral("525.3"));
    const QDomElement display = element.firstChildElement(QStringLiteral("PageDisplay"));
    ASSERT_FALSE(display.isNull());
    EXPECT_EQ(display.attribute(QStringLiteral("PageDisplayType")), QStringLiteral("0"));
    EXPECT_TRUE(display.nextSiblingElement(QStringLiteral("PageDisplay")).isNull());
    EXPECT_FALSE(display.firstChildElement(QStringLiteral("LineGraph")).isNull());

    auto loaded = Build(1, 0);
    loaded->LoadPageDisplays(element);
    EXPECT_TRUE(loaded->MainGraph()->IsSecondAxisEnabled());
    EXPECT_EQ(loaded->PresetWavelength(), QStringLiteral("525.3"));

    // The light page keeps no preset wavelength; the inset graph is display 3.
    auto light = Build(0, 3);
    light->SlotWavelengthSpecified(QStringLiteral("400"));
    QDomElement lightElement = dom.createElement(QStringLiteral("Page"));
    light->SavePageDisplays(lightElement);
    EXPECT_FALSE(lightElement.hasAttribute(QStringLiteral("PresetWavelength")));
    auto concentration = Build(2, 0, true);
    QDomElement both = dom.createElement(QStringLiteral("Page"));
    concentration->SavePageDisplays(both);
    EXPECT_EQ(both.lastChildElement(QStringLiteral("PageDisplay"))
                  .attribute(QStringLiteral("PageDisplayType")),
              QStringLiteral("3"));
}

TEST_F(SpectrometerViewTest, TheCurrentAndDisplayedRunsAreTheLegendsActiveAndSelectedRuns)
{
    auto view = Build(0, 3);
    QUuid current;
    EXPECT_FALSE(view->GetCurrentRun(current));
    const QUuid measurement = QUuid::createUuid();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    QDomDocument dom;
    const QDomElement page = PageWithLegend(dom, measurement, {first, second}, 1, true);
    view->LoadLegend(page);

    ASSERT_TRUE(view->GetCurrentRun(current));
    EXPECT_EQ(current, second);
    QList<QUuid> sources;
    QList<QUuid> runs;
    ASSERT_TRUE(view->GetDisplayedRuns(sources, runs));
    EXPECT_EQ(runs, (QList<QUuid>{first, second}));
    EXPECT_EQ(sources, (QList<QUuid>{measurement, measurement}));
    QDomElement again = dom.createElement(QStringLiteral("Page"));
    view->SaveLegend(again);
    EXPECT_EQ(again.firstChildElement(QStringLiteral("RunLegend"))
                  .attribute(QStringLiteral("ComparsionMode")),
              QStringLiteral("TRUE"));
}

} // namespace
} // namespace ControllerTest
