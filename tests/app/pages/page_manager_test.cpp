// The page manager with its four pages and the display tool bar: page and tab switching, the
// measurements the controller finds, recording state, resetting and rebuilding the pages, and
// the run picker's text.
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/display_tools.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/run_item_picker.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "tests/app/graphs/line_graph_request_log.h"
#include "tests/app/pages/pages_fixture.h"
#include "tests/support/wait.h"
#include "widgets/tool_button.h"

#include <QDomDocument>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace ControllerTest {
namespace {

class PageManagerTest : public PagesFixture {
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        tools = std::make_unique<SpectrometerDisplayTools>(controller.get(), nullptr);
        manager->SetDisplayTools(tools.get());
        QObject::connect(manager.get(), &SpectrometerPageManager::SignalPageTabSelected,
                         [this](int page, int tab) {
                             selected.append({page, tab});
                         });
    }
    void TearDown() override
    {
        manager->SetDisplayTools(nullptr);
        tools.reset();
        PagesFixture::TearDown();
    }

    std::unique_ptr<SpectrometerDisplayTools> tools;
    QList<QPair<int, int>> selected;
};

TEST_F(PageManagerTest, SelectingAnalyzeLightShowsItsButtonsAndTellsTheController)
{
    manager->SlotPageSelected(SpectrometerTypes::TimePage);
    // Time without an analysed solution sends the user to Analyze Solution first.
    EXPECT_EQ(prompts.shown.size(), 1);
    prompts.shown.clear();
    selected.clear();
    manager->SlotPageSelected(SpectrometerTypes::AnalyzeLightPage);

    EXPECT_EQ(selected, (QList<QPair<int, int>>{{0, 3}}));
    EXPECT_EQ(manager->currentIndex(), 0);
    EXPECT_EQ(manager->ActivePage(), manager->GetPage(0));
    EXPECT_EQ(controller->CurrentPage(), SpectrometerTypes::AnalyzeLightPage);
    // Mask 5877: wavelength calibration, scale, coordinates, annotation, comparison, colour
    // background, reference spectra; no calibration, run picker, linear fit or selection.
    EXPECT_FALSE(tools->WavelengthButton()->isHidden());
    EXPECT_FALSE(tools->ComparisonButton()->isHidden());
    EXPECT_FALSE(tools->ColorBackgroundButton()->isHidden());
    EXPECT_TRUE(tools->DarkButton()->isHidden());
    EXPECT_TRUE(tools->LinearFitButton()->isHidden());
    EXPECT_TRUE(tools->SelectionButton()->isHidden());
    EXPECT_TRUE(tools->RunPicker()->isHidden());
    // The page's colour background is on; the button shows it.
    EXPECT_TRUE(tools->IsToolChecked(SpectrometerTypes::ColorSpectrumBackground));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(PageManagerTest, TabsRestoreTheLastSelectedTabAcrossPages)
{
    manager->ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence500Tab);
    EXPECT_EQ(selected.last(), qMakePair(3, 2));
    EXPECT_EQ(manager->GetLastSelectedTab(), 2);
    // Another page opens on the tab last selected anywhere.
    manager->SlotPageSelected(SpectrometerTypes::AnalyzeSolutionPage);
    EXPECT_EQ(selected.last(), qMakePair(1, 2));
    EXPECT_EQ(manager->TabWidgetOf(1)->currentIndex(), 2);
    EXPECT_EQ(manager->ActivePage(), manager->GetTabPage(1, 2));
    // A tab chosen by the user becomes the last selected one.
    manager->TabWidgetOf(1)->setCurrentIndex(1);
    EXPECT_EQ(selected.last(), qMakePair(1, 1));
    EXPECT_EQ(manager->GetLastSelectedTab(), 1);
    manager->SlotPageSelected(SpectrometerTypes::AnalyzeLightPage);
    manager->SlotPageSelected(SpectrometerTypes::ConcentrationPage);
    EXPECT_EQ(selected.last(), qMakePair(2, 1));

    // While ResetTabs moves the tabs, the current page stays.
    ISpectrometerPage* before = manager->ActivePage();
    manager->ResetTabs(true);
    for (int page : {1, 2, 3})
        EXPECT_EQ(manager->TabWidgetOf(page)->currentIndex(), 0) << page;
    EXPECT_EQ(selected.last(), qMakePair(2, 0));
    EXPECT_EQ(manager->ActivePage(), before);
    manager->ResetTabs(false);
    EXPECT_EQ(manager->ActivePage(), before);
}

TEST_F(PageManagerTest, TheFoundIntensitySpectrumReachesTheLightGraphAndItsLegend)
{
    ConnectOnLightPage();
    const ZDataToken wavelength =
        controller->GetIndependentToken(SpectrometerTypes::IntensitySpectrum);
    ASSERT_FALSE(wavelength.EUID().isNull());
    auto requests = std::make_unique<LineGraphRequestLog>(LightGraph());
    manager->SlotMeasurementTypeFound(SpectrometerTypes::IntensitySpectrum,
                                      controller->IntensitySpectrumID());
    const QVector<LineGraphRequestLog::Call> calls = requests->calls;
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].name, QStringLiteral("SetMeasurements"));
    EXPECT_EQ(calls[0].sourceId, wavelength.EUID());
    EXPECT_EQ(calls[0].runId, controller->IntensitySpectrumID());
    EXPECT_EQ(LightGraph()->GetAxisToken(true).EUID(), controller->IntensitySpectrumID());
    EXPECT_EQ(LightLegend()->MeasurementId(), controller->IntensitySpectrumID());

    // Types without a page route nothing.
    requests = std::make_unique<LineGraphRequestLog>(LightGraph());
    manager->SlotMeasurementTypeFound(SpectrometerTypes::Intensity, controller->IntensityID());
    EXPECT_TRUE(requests->calls.isEmpty());
}

TEST_F(PageManagerTest, RecordingReachesTheCurrentPageAndItsEndReachesEveryPage)
{
    manager->SlotPageSelected(SpectrometerTypes::AnalyzeLightPage);
    auto* concentration = dynamic_cast<SpectrometerTabbedPage*>(manager->GetPage(2));
    ASSERT_NE(concentration, nullptr);
    auto recording = [concentration] {
        auto* tab =
            dynamic_cast<SpectrometerTabPage*>(concentration->GetTab(concentration->GetTabType()));
        return tab && tab->View()->IsRecording();
    };
    manager->SetRecordingState(true, 4, false);
    EXPECT_TRUE(LightView()->IsRecording());
    EXPECT_FALSE(recording());
    manager->SetRecordingState(false, 4, false);
    EXPECT_FALSE(LightView()->IsRecording());

    manager->SlotPageSelected(SpectrometerTypes::ConcentrationPage);
    manager->SetRecordingState(true, 5, false);
    EXPECT_FALSE(LightView()->IsRecording());
    EXPECT_TRUE(recording());
    manager->SetTabsLocked(true);
    EXPECT_FALSE(manager->TabWidgetOf(2)->isTabEnabled(1));
    manager->SetTabsLocked(false);
    EXPECT_TRUE(manager->TabWidgetOf(2)->isTabEnabled(1));
    manager->SetRecordingState(false, 5, false);
    EXPECT_FALSE(recording());
}

TEST_F(PageManagerTest, ResetPagesEmptiesTheViewsAndRebuildPagesBuildsThemAgain)
{
    manager->ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    manager->ResetPages();
    EXPECT_EQ(manager->ActivePage(), nullptr);
    EXPECT_EQ(manager->GetLastSelectedTab(), 0);
    EXPECT_EQ(LightGraph(), nullptr);
    EXPECT_EQ(LightLegend(), nullptr);

    manager->RebuildPages();
    ASSERT_NE(LightGraph(), nullptr);
    ASSERT_NE(LightLegend(), nullptr);
    EXPECT_FALSE(LightView()->IsRecording());
    EXPECT_EQ(LightGraph()->geometry().top(), 40.0);
}

// Each tab's insets on Concentration and Time draw the solution as their own tab of Analyze
// Solution does, whichever tab's switch is toggled, and again once the pages are built anew.
TEST_F(PageManagerTest, EachTabsInsetsFollowTheColourSpectrumOfItsOwnSolutionTab)
{
    const auto container = [&](int page, int tab) {
        ISpectrometerPage* shown = manager->GetTabPage(page, tab);
        return shown ? shown->GetDisplayContainer() : nullptr;
    };
    const auto insetsAgree = [&](int tab) {
        ISpectrometerPageDisplayContainer* solution =
            container(SpectrometerTypes::AnalyzeSolutionPage, tab);
        if (!solution)
            return ::testing::AssertionFailure() << "no solution tab " << tab;
        const bool drawn = solution->DisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground);
        for (int page : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
            auto* analysis = dynamic_cast<SpectrometerTabPage*>(manager->GetTabPage(page, tab));
            SpectrometerLineGraph* inset = analysis ? analysis->View()->InsetGraph() : nullptr;
            if (!inset || inset->IsVisibleSpectrumShown() != drawn)
                return ::testing::AssertionFailure()
                       << "page " << page << " tab " << tab << " differs from " << drawn;
        }
        return ::testing::AssertionSuccess();
    };
    for (int tab : {SpectrometerTypes::AbsorbanceTransmittanceTab,
                    SpectrometerTypes::Fluorescence405Tab, SpectrometerTypes::Fluorescence500Tab}) {
        SCOPED_TRACE(tab);
        manager->ShowPage(SpectrometerTypes::AnalyzeSolutionPage, tab);
        for (int turn = 0; turn < 2; ++turn) {
            const bool on = !container(SpectrometerTypes::AnalyzeSolutionPage, tab)
                                 ->DisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground);
            manager->SlotDisplayToolToggled(SpectrometerTypes::ColorSpectrumBackground, on);
            for (int each = 0; each < 3; ++each)
                EXPECT_TRUE(insetsAgree(each)) << "after turn " << turn;
        }
    }
    // One tab's colour spectrum off, then the pages built anew.
    manager->SlotDisplayToolToggled(SpectrometerTypes::ColorSpectrumBackground, false);
    manager->ResetPages();
    manager->RebuildPages();
    for (int each = 0; each < 3; ++each)
        EXPECT_TRUE(insetsAgree(each)) << "rebuilt";
}

TEST_F(PageManagerTest, TheRunPickerShowsTheRunNameWithItsAmpersandsDoubled)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    const QUuid id = AddRun(6);
    parameters->SetParameterValue(id, RunParameterIds::Name, QStringLiteral("Salt & Pepper"), true);
    parameters->SetParameterValue(
        id, controller->RunParameterId(SpectrometerController::SpecMeasTypeParam), 1, true);
    parameters->SetParameterValue(
        id, controller->RunParameterId(SpectrometerController::SpecRunTypeParam),
        SpectrometerTypes::SolutionRunType, true);

    ASSERT_TRUE(manager->SetRunPickerRun(6));
    EXPECT_EQ(tools->RunPicker()->SelectedRun(), 6u);
    EXPECT_EQ(tools->RunPicker()->Button()->text(), QStringLiteral("Salt && Pepper"));
    // A run of another kind is selected but names nothing.
    EXPECT_FALSE(manager->SetRunPickerRun(7));
    EXPECT_EQ(tools->RunPicker()->SelectedRun(), 7u);
    manager->SetDisplayTools(nullptr);
    EXPECT_FALSE(manager->SetRunPickerRun(6));
}

TEST_F(PageManagerTest, OnlyToolsWithACheckStateAreCheckedThroughTheManager)
{
    for (auto type : {SpectrometerTypes::LinearFit, SpectrometerTypes::ComparisonMode,
                      SpectrometerTypes::DualYAxes, SpectrometerTypes::Selection,
                      SpectrometerTypes::LiveScan, SpectrometerTypes::Monitor}) {
        SCOPED_TRACE(int(type));
        manager->SetDisplayToolChecked(type, true);
        EXPECT_TRUE(manager->IsDisplayToolChecked(type));
        manager->SetDisplayToolChecked(type, false);
        EXPECT_FALSE(manager->IsDisplayToolChecked(type));
    }
    manager->SetDisplayToolChecked(SpectrometerTypes::ScaleToFit, true);
    EXPECT_FALSE(manager->IsDisplayToolChecked(SpectrometerTypes::ScaleToFit));
    // The display tool bar's toggles reach the current page's view.
    manager->SlotPageSelected(SpectrometerTypes::AnalyzeLightPage);
    manager->SlotDisplayToolToggled(SpectrometerTypes::DualYAxes, true);
    EXPECT_TRUE(LightGraph()->IsSecondAxisEnabled());
    manager->SlotDisplayToolToggled(SpectrometerTypes::ComparisonMode, true);
    EXPECT_TRUE(LightLegend()->IsComparisonMode());
}

// The document keeps each page in a fixed order, the display before the run legend; opening it
// brings the legend and the reference spectrum back, and skips what it does not know.
TEST_F(PageManagerTest, TheDocumentKeepsThePagesWithTheirLegendAndReferenceSpectrum)
{
    tools->ReferenceSpectra()->SetCurrentIndex(3);
    QDomDocument saved;
    QDomElement workspace = saved.createElement(QStringLiteral("Workspace"));
    saved.appendChild(workspace);
    manager->Save(workspace);
    const QDomElement written = workspace.firstChildElement(QStringLiteral("PageManager"));
    ASSERT_FALSE(written.isNull());
    QList<QPair<int, int>> pages;
    for (QDomElement page = written.firstChildElement(QStringLiteral("Page")); !page.isNull();
         page = page.nextSiblingElement(QStringLiteral("Page")))
        pages.append({page.attribute(QStringLiteral("PageType")).toInt(),
                      page.attribute(QStringLiteral("TabType")).toInt()});
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.first(), qMakePair(0, 3));
    EXPECT_TRUE(std::is_sorted(pages.begin() + 1, pages.end())) << "the tabs follow in order";
    const QDomElement light = written.firstChildElement(QStringLiteral("Page"));
    EXPECT_EQ(light.attribute(QStringLiteral("RefSpectrum")), QStringLiteral("3"));
    const QDomElement legend = light.firstChildElement(QStringLiteral("RunLegend"));
    ASSERT_FALSE(legend.isNull());
    EXPECT_TRUE(legend.nextSiblingElement().isNull()) << "the legend comes after the display";

    struct Case {
        const char* refSpectrum; // null: absent
        int expectedIndex;
    };
    for (const Case& c : {Case{"12", 5}, Case{"7", 7}, Case{nullptr, 0}}) {
        tools->ReferenceSpectra()->SetCurrentIndex(5);
        QDomDocument opened;
        QDomElement root = opened.createElement(QStringLiteral("Workspace"));
        opened.appendChild(root);
        QDomElement managerElement = opened.createElement(QStringLiteral("PageManager"));
        root.appendChild(managerElement);
        for (const QPair<int, int>& unknown : {qMakePair(2, 3), qMakePair(4, 0)}) {
            QDomElement skipped = PageWithLegend(
                opened, QUuid::createUuid(), {QUuid::createUuid(), QUuid::createUuid()}, 0, false);
            skipped.setAttribute(QStringLiteral("PageType"), unknown.first);
            skipped.setAttribute(QStringLiteral("TabType"), unknown.second);
            managerElement.appendChild(skipped);
        }
        const QUuid run = QUuid::createUuid();
        QDomElement page = PageWithLegend(opened, QUuid::createUuid(), {run}, 0, false);
        page.setAttribute(QStringLiteral("PageType"), 0);
        page.setAttribute(QStringLiteral("TabType"), 3);
        if (c.refSpectrum)
            page.setAttribute(QStringLiteral("RefSpectrum"), QString::fromLatin1(c.refSpectrum));
        managerElement.appendChild(page);

        manager->Load(root);
        ASSERT_EQ(LightLegend()->Items().size(), 1) << c.expectedIndex;
        EXPECT_EQ(LightLegend()->Items().first().dataSetId, run);
        EXPECT_EQ(LightLegend()->ActiveItemIndex(), 0);
        EXPECT_EQ(tools->ReferenceSpectra()->CurrentIndex(), c.expectedIndex);
    }
}

SpectrometerTabPage* TabOf(SpectrometerPageManager& manager, int page, int tab)
{
    return dynamic_cast<SpectrometerTabPage*>(manager.GetTabPage(page, tab));
}

QDomElement SavedPage(const QDomElement& managerElement, int pageType, int tabType)
{
    for (QDomElement page = managerElement.firstChildElement(QStringLiteral("Page"));
         !page.isNull(); page = page.nextSiblingElement(QStringLiteral("Page"))) {
        if (page.attribute(QStringLiteral("PageType")).toInt() == pageType &&
            page.attribute(QStringLiteral("TabType")).toInt() == tabType)
            return page;
    }
    return QDomElement();
}

TEST_F(PageManagerTest, EachTabKeepsItsToolsInTheDocumentAndRemovedTabsAreLeftOut)
{
    TabOf(*manager, 1, 1)->PageTools()->IntegrationTool()->SetValue(50);
    TabOf(*manager, 1, 0)->PageTools()->ScansTool()->SetValue(3);
    TabOf(*manager, 3, 1)->PageTools()->BandTool()->SetValue(20);
    TabOf(*manager, 3, 1)->PageTools()->SetAnimateToolsWidth(24);
    QDomDocument dom;
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    manager->Save(workspace);
    const QDomElement written = workspace.firstChildElement(QStringLiteral("PageManager"));
    const struct {
        int page, tab;
        bool toolsShownAttribute;
        QStringList toolAttributes;
    } cases[] = {
        {0, 3, true, {"PageToolIntegrationTime", "PageToolNumScansToAvg"}},
        {1, 0, true, {"PageToolWavelength", "PageToolNumScansToAvg"}},
        {1, 1, true, {"PageToolWavelength", "PageToolIntegrationTime", "PageToolNumScansToAvg"}},
        {2, 0, false, {}},
        {2, 2, false, {}},
        {3, 1, true, {"PageToolBandwidth"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.tab);
        const QDomElement page = SavedPage(written, c.page, c.tab);
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.hasAttribute(QStringLiteral("PageToolsShown")), c.toolsShownAttribute);
        const QDomElement info = page.firstChildElement(QStringLiteral("PageToolsInfo"));
        EXPECT_EQ(info.isNull(), c.toolAttributes.isEmpty());
        QStringList attributes;
        for (int index = 0; index < info.attributes().count(); ++index)
            attributes << info.attributes().item(index).nodeName();
        attributes.sort();
        QStringList expected = c.toolAttributes;
        expected.sort();
        EXPECT_EQ(attributes, expected);
        EXPECT_EQ(page.hasAttribute(QStringLiteral("LiveScanPos")), c.page > 1);
    }
    EXPECT_EQ(SavedPage(written, 3, 1).attribute(QStringLiteral("PageToolsShown")),
              QStringLiteral("FALSE"));

    // Read back into fresh values; a page whose fluorescence tabs are away reads none of them.
    TabOf(*manager, 1, 1)->PageTools()->IntegrationTool()->SetValue(10);
    TabOf(*manager, 1, 0)->PageTools()->ScansTool()->SetValue(1);
    TabOf(*manager, 3, 1)->PageTools()->BandTool()->SetValue(10);
    TabOf(*manager, 3, 1)->PageTools()->SetAnimateToolsWidth(284);
    manager->GetPage(1)->SetFluorescenceTabsShown(false);
    manager->Load(workspace);
    EXPECT_EQ(TabOf(*manager, 1, 0)->PageTools()->ScansTool()->Value(), 3);
    EXPECT_EQ(TabOf(*manager, 3, 1)->PageTools()->BandTool()->Value(), 20);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return !TabOf(*manager, 3, 1)->PageTools()->RunningAnimation(); }));
    EXPECT_FALSE(TabOf(*manager, 3, 1)->IsPageToolsExpanded());
    manager->GetPage(1)->SetFluorescenceTabsShown(true);
    EXPECT_EQ(TabOf(*manager, 1, 1)->PageTools()->IntegrationTool()->Value(), 10);

    QDomDocument without;
    QDomElement again = without.createElement(QStringLiteral("Workspace"));
    manager->GetPage(2)->SetFluorescenceTabsShown(false);
    manager->Save(again);
    const QDomElement rewritten = again.firstChildElement(QStringLiteral("PageManager"));
    EXPECT_TRUE(SavedPage(rewritten, 2, 1).isNull());
    EXPECT_TRUE(SavedPage(rewritten, 2, 2).isNull());
    EXPECT_FALSE(SavedPage(rewritten, 3, 2).isNull());
}

TEST_F(PageManagerTest, AMalformedLiveScanPositionLeavesTheInsetWhereItIs)
{
    SpectrometerView* view = TabOf(*manager, 3, 0)->View();
    view->SetInsetPositionText(QStringLiteral("0.25,0.5"));
    const QString start = view->InsetPositionText();
    const struct {
        const char* text;
        bool moves;
    } cases[] = {{"0.5", false},
                 {"0.1,0.2,0.3", false},
                 {"nan,inf", false},
                 {"0.5,inf", false},
                 {"1e308,-1e308", false},
                 {"0.1,0.2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        view->SetInsetPositionText(start);
        QDomDocument dom;
        QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
        QDomElement managerElement = dom.createElement(QStringLiteral("PageManager"));
        workspace.appendChild(managerElement);
        QDomElement page = dom.createElement(QStringLiteral("Page"));
        page.setAttribute(QStringLiteral("PageType"), 3);
        page.setAttribute(QStringLiteral("TabType"), 0);
        page.setAttribute(QStringLiteral("LiveScanPos"), QLatin1String(c.text));
        managerElement.appendChild(page);
        manager->Load(workspace);
        EXPECT_EQ(view->InsetPositionText() != start, c.moves) << view->InsetPositionText();
    }
}

TEST_F(PageManagerTest, ASelectedRunRestoresTheSmoothingOnAnalyzeSolutionButNotOnAnalyzeLight)
{
    auto addRun = [this](ZData::ZRunNumber run, int measType, int runKind, int span) {
        AddRun(run);
        auto* parameters = ZDataRepository::ParameterControl();
        parameters->SetValueByRunNumber(
            run, controller->RunParameterId(SpectrometerController::SpecMeasTypeParam), measType);
        parameters->SetValueByRunNumber(
            run, controller->RunParameterId(SpectrometerController::SpecRunTypeParam), runKind);
        parameters->SetValueByRunNumber(
            run, controller->RunParameterId(SpectrometerController::SGSmoothingParam), span);
        parameters->SetValueByRunNumber(run, RunParameterIds::Name, QStringLiteral("Run"));
    };
    // Spans the graphs do not have: on Analyze Light one its slider cannot show, on Analyze
    // Solution one its slider shows (33) and one below its first span (7, the device's span
    // Analyze Light left), drawn with that first span.
    addRun(3, 0, SpectrometerTypes::LightSourceRunType, 1);
    addRun(4, 1, SpectrometerTypes::SolutionRunType, 33);
    addRun(5, 1, SpectrometerTypes::SolutionRunType, 7);
    SpectrometerLineGraph* solutionGraph = TabOf(*manager, 1, 0)->View()->MainGraph();
    LightGraph()->SetSmoothingSpan(77);
    solutionGraph->SetSmoothingSpan(77);

    QDomDocument dom;
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    QDomElement managerElement = dom.createElement(QStringLiteral("PageManager"));
    workspace.appendChild(managerElement);
    for (const auto& [pageType, tabType, run] : {std::tuple{0, 3, 3u}, std::tuple{1, 0, 4u}}) {
        QDomElement page = dom.createElement(QStringLiteral("Page"));
        page.setAttribute(QStringLiteral("PageType"), pageType);
        page.setAttribute(QStringLiteral("TabType"), tabType);
        page.setAttribute(QStringLiteral("SelectedRunNumber"), run);
        managerElement.appendChild(page);
    }
    manager->Load(workspace);
    ZData::ZRunNumber selected = 0;
    ASSERT_TRUE(manager->GetPage(0)->GetSelectedRun(selected));
    EXPECT_EQ(selected, 3u);
    EXPECT_EQ(LightGraph()->GetPlotArea()->GetSmoothingSpan(), 77);
    ASSERT_TRUE(TabOf(*manager, 1, 0)->GetSelectedRun(selected));
    EXPECT_EQ(selected, 4u);
    EXPECT_EQ(solutionGraph->GetPlotArea()->GetSmoothingSpan(), 33);

    solutionGraph->SetSmoothingSpan(77);
    TabOf(*manager, 1, 0)->ApplyRunSmoothing(1, 0, 5);
    EXPECT_EQ(solutionGraph->GetPlotArea()->GetSmoothingSpan(),
              SpectrometerTabPage::kDefaultSmoothingSpan);
}

} // namespace
} // namespace ControllerTest
