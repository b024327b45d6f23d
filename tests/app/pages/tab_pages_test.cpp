// The tabbed pages and their tabs: what each tab is made of, the fluorescence tabs taken away
// and brought back, what reaches which tab, titles, smoothing and the export columns.
#include "app/core/tab_titles.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/concentration_tab_page.h"
#include "app/pages/export_column.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_factory.h"
#include "app/pages/solution_tab_page.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/time_tab_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/spectrometer_app_core.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/pages_fixture.h"
#include "tests/support/widgets/fake_appearance.h"

#include <QApplication>
#include <QDomDocument>
#include <QTabWidget>

#include <memory>

namespace ControllerTest {
namespace {

class TabPages : public PagesFixture {
protected:
    SpectrometerTabbedPage* Page(int page) const
    {
        return dynamic_cast<SpectrometerTabbedPage*>(manager->GetPage(page));
    }
    SpectrometerTabPage* Tab(int page, int tab) const
    {
        return dynamic_cast<SpectrometerTabPage*>(Page(page)->GetTab(tab));
    }
    // A solution run of the measurement type with an analysis wavelength.
    void AddSolutionWithWavelength(ZData::ZRunNumber run, int measType)
    {
        AddRun(run);
        SetParameter(run, SpectrometerController::SpecMeasTypeParam, measType);
        SetParameter(run, SpectrometerController::SpecRunTypeParam,
                     SpectrometerTypes::SolutionRunType);
        ZDataRepository::ParameterControl()->SetValueByRunNumber(run, RunParameterIds::Name,
                                                                 QStringLiteral("Blue dye"));
        ASSERT_TRUE(controller->SetWavelength(run, 410.0));
    }
    void SetParameter(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter,
                      const QVariant& value)
    {
        ZDataRepository::ParameterControl()->SetValueByRunNumber(
            run, controller->RunParameterId(parameter), value);
    }
};

// A tab of a page's kind that analyses a solution run, as the run picker leaves it.
template <class Kind>
class AnalysingTab : public Kind {
public:
    using Kind::Kind;
    void Analyse(ZData::ZRunNumber run) { this->m_solutionRun = run; }
};

std::unique_ptr<SpectrometerTabPage> MakeTab(int page, int tab)
{
    return std::unique_ptr<SpectrometerTabPage>(PageFactory::CreateTab(page, tab, nullptr));
}

TEST_F(TabPages, EachTabIsMadeOfItsMeasurementToolsAndContent)
{
    TestSupport::FakeAppearance appearance;
    appearance.scaleFactor = 2;
    const struct {
        int page, tab, measurement, toolFlags, runKind, buttons;
        bool legend, inset;
        QRectF inset0;
    } cases[] = {
        {1, 0, 1, 43, SpectrometerTypes::SolutionRunType, 3821, true, false, {}},
        {1, 1, 3, 47, SpectrometerTypes::SolutionRunType, 1765, true, false, {}},
        {1, 2, 4, 47, SpectrometerTypes::SolutionRunType, 1765, true, false, {}},
        {2, 0, 6, 0, -1, 16870, false, true, QRectF(0.6, 0.2, 0.3, 0.3)},
        {2, 2, 9, 0, -1, 16870, false, true, QRectF(0.6, 0.2, 0.3, 0.3)},
        {3, 0, 6, 896, SpectrometerTypes::TimeRunType, 58343, true, true,
         QRectF(0.6, 0.2, 0.25, 0.3)},
        {3, 1, 8, 896, SpectrometerTypes::TimeRunType, 58343, true, true,
         QRectF(0.6, 0.2, 0.25, 0.3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.tab);
        const std::unique_ptr<SpectrometerTabPage> tab = MakeTab(c.page, c.tab);
        EXPECT_EQ(tab->objectName(), QStringLiteral("SpectrometerPage"));
        EXPECT_EQ(tab->GetPageType(), c.page);
        EXPECT_EQ(tab->GetTabType(), c.tab);
        EXPECT_EQ(SpectrometerTabPage::MeasurementTypeOf(c.page, c.tab), c.measurement);
        EXPECT_EQ(SpectrometerPageTools::FlagsOf(c.page, c.tab), c.toolFlags);
        EXPECT_EQ(tab->GetDisplayToolsMask(), c.buttons);
        SpectrometerView* view = tab->View();
        EXPECT_EQ(view->MainGraph()->GetPageType(), c.page);
        EXPECT_EQ(view->MeasurementTypeValue(), SpectrometerTabPage::BaseTypeOf(c.tab));
        ASSERT_EQ(view->RunLegend() != nullptr, c.legend);
        if (c.legend) {
            EXPECT_EQ(view->LegendHeight(), 80.0);
            EXPECT_EQ(view->RunLegend()->MeasurementType(), c.measurement);
        }
        ASSERT_EQ(view->InsetGraph() != nullptr, c.inset);
        if (c.inset) {
            // The inset lies in the main graph's data area, its place a share of that area.
            ZDataArea* data = view->MainGraph()->GetPlotArea()->GetDataArea();
            ASSERT_EQ(view->InsetGraph()->parentItem(), data);
            const QRectF inset = view->InsetGraph()->geometry();
            EXPECT_NEAR(inset.left() / data->size().width(), c.inset0.left(), 1e-6);
            EXPECT_NEAR(inset.width() / data->size().width(), c.inset0.width(), 1e-6);
            EXPECT_NEAR(inset.top() / data->size().height(), c.inset0.top(), 1e-6);
            EXPECT_NEAR(inset.height() / data->size().height(), c.inset0.height(), 1e-6);
        }
        ASSERT_EQ(tab->PageTools() != nullptr, c.toolFlags != 0);
        if (!tab->PageTools())
            continue;
        EXPECT_EQ(tab->PageTools()->MeasurementType(), c.measurement);
        if (c.page == 1) {
            EXPECT_EQ(tab->PageTools()->RunNameTool()->RunKind(), c.runKind);
        }
        EXPECT_EQ(tab->PageTools()->WavelengthTool() != nullptr, (c.toolFlags & 0x2) != 0);
        EXPECT_EQ(tab->PageTools()->IntegrationTool() != nullptr, c.toolFlags == 47);
        EXPECT_EQ(tab->PageTools()->FitTool() != nullptr, c.page == 3);
    }
}

TEST_F(TabPages, TheConcentrationGraphStandsRightOfTheTables)
{
    const std::unique_ptr<SpectrometerTabPage> tab = MakeTab(2, 0);
    tab->resize(1000, 600);
    QResizeEvent resized(QSize(1000, 600), QSize());
    QCoreApplication::sendEvent(tab.get(), &resized);
    EXPECT_EQ(tab->View()->geometry(), QRect(0, 0, 1000, 600));
    const QRectF scene = tab->View()->SceneRect();
    const QRectF graph = tab->View()->MainGraph()->geometry();
    EXPECT_NEAR(graph.left(), scene.width() * 0.3, 0.5);
    EXPECT_NEAR(graph.width(), scene.width() * 0.7, 0.5);
}

TEST_F(TabPages, ARebuiltInsetStandsWhereAFreshOneDoes)
{
    // The live-scan inset of Concentration and Time, built again after a reset (a new
    // experiment, or before an open whose document names no place for it), stands where a
    // fresh page's inset stands at the same size of the window: built again at once, after the
    // first one was dragged or given a document's place, and after the window had another size.
    // The view laid out at the size, as a shown window's resize lays it out.
    const auto resize = [](SpectrometerTabPage* tab, const QSize& size) {
        tab->resize(size);
        QResizeEvent resized(size, QSize());
        QCoreApplication::sendEvent(tab, &resized);
        tab->View()->RelayoutAt(QSizeF(size), false);
    };
    const auto insetInScene = [](SpectrometerTabPage* tab) {
        QGraphicsWidget* inset = tab->View()->InsetGraph();
        return inset ? inset->mapRectToScene(inset->boundingRect()) : QRectF();
    };
    const struct {
        const char* name;
        QPointF dragged;
        QSize before;
        const char* documentPlace;
    } cases[] = {
        {"at once", QPointF(), QSize(1000, 600), nullptr},
        {"after a drag", QPointF(-200, 60), QSize(1000, 600), nullptr},
        {"after another size", QPointF(), QSize(1200, 700), nullptr},
        {"after a document's place", QPointF(), QSize(1000, 600), "0.05,0.5"},
    };
    for (const int page : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
        const std::unique_ptr<SpectrometerTabPage> fresh = MakeTab(page, 0);
        resize(fresh.get(), QSize(1000, 600));
        const QRectF expected = insetInScene(fresh.get());
        ASSERT_FALSE(expected.isEmpty());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(page);
            const std::unique_ptr<SpectrometerTabPage> tab = MakeTab(page, 0);
            resize(tab.get(), c.before);
            tab->View()->InsetGraph()->moveBy(c.dragged.x(), c.dragged.y());
            if (c.documentPlace)
                tab->View()->SetInsetPositionText(QLatin1String(c.documentPlace));
            resize(tab.get(), c.before);
            tab->Reset();
            tab->RebuildContent();
            resize(tab.get(), QSize(1000, 600));
            const QRectF rebuilt = insetInScene(tab.get());
            EXPECT_NEAR(rebuilt.left(), expected.left(), 0.5);
            EXPECT_NEAR(rebuilt.top(), expected.top(), 0.5);
            EXPECT_NEAR(rebuilt.width(), expected.width(), 0.5);
            EXPECT_NEAR(rebuilt.height(), expected.height(), 0.5);
        }
    }
}

TEST_F(TabPages, HidingTheFluorescenceTabsKeepsThemAsHiddenChildrenUntilShown)
{
    auto page = std::make_unique<SpectrometerTabbedPage>(3, nullptr);
    QTabWidget* tabs = page->TabWidget();
    QWidget* tab1 = tabs->widget(1);
    QWidget* tab2 = tabs->widget(2);
    page->SetFluorescenceTabsShown(false);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(page->RemovedTab1(), tab1);
    EXPECT_EQ(page->RemovedTab2(), tab2);
    EXPECT_EQ(tab1->parentWidget(), page.get());
    EXPECT_EQ(tab2->parentWidget(), page.get());
    EXPECT_TRUE(tab1->isHidden());
    EXPECT_EQ(page->GetTab(1), nullptr);
    EXPECT_EQ(page->GetTab(2), nullptr);
    // Hiding again keeps the pages taken first.
    page->SetFluorescenceTabsShown(false);
    EXPECT_EQ(page->RemovedTab1(), tab1);
    EXPECT_EQ(page->RemovedTab2(), tab2);

    // Only the present tab gets a fresh title; the others get theirs when they return.
    tabs->setTabText(0, QStringLiteral("stale"));
    page->UpdateLanguage();
    EXPECT_EQ(tabs->tabText(0), Text(STR_ANALYZE_PAGE_TAB1_TITLE));

    page->SetFluorescenceTabsShown(true);
    page->SetFluorescenceTabsShown(true);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->widget(1), tab1);
    EXPECT_EQ(tabs->widget(2), tab2);
    EXPECT_EQ(page->RemovedTab1(), nullptr);
    EXPECT_EQ(tabs->tabText(2), TabTitleString(STR_ANALYZE_PAGE_TAB3_TITLE));

    // A page closed with its fluorescence tabs removed frees each of them once.
    page->SetFluorescenceTabsShown(false);
    page.reset();
}

TEST_F(TabPages, ResetBringsTheFluorescenceTabsBack)
{
    SpectrometerTabbedPage* time = Page(3);
    time->SetFluorescenceTabsShown(false);
    time->Reset();
    EXPECT_EQ(time->TabWidget()->count(), 3);
    EXPECT_NE(time->GetTab(2), nullptr);
}

TEST_F(TabPages, MeasurementTypesReachTheirTabOnlyWhileItIsPresent)
{
    SpectrometerTabbedPage* solution = Page(1);
    const ZDataToken token(QUuid::createUuid(), QUuid(), 1000, -1);
    const struct {
        bool hidden;
        int type;
        int reachedTab;
    } cases[] = {{false, 2, 0},  {false, 3, 1},   {false, 4, 2}, {false, 5, -1},
                 {false, 0, -1}, {false, 10, -1}, {true, 3, -1}, {true, 4, -1},
                 {true, 8, -1},  {true, 9, -1},   {true, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + 100 * c.hidden);
        solution->SetFluorescenceTabsShown(!c.hidden);
        QList<SpectrometerTabPage*> tabs;
        for (int tab = 0; tab < 3; ++tab) {
            tabs << Tab(1, tab);
            if (tabs.last())
                tabs.last()->View()->MainGraph()->SetSecondAxisMeasurement(ZDataToken());
        }
        EXPECT_FALSE(
            solution->SetGraphMeasurement(SpectrometerTypes::MeasurementType(c.type), 0, token));
        for (int tab = 0; tab < 3; ++tab) {
            if (!tabs[tab])
                continue;
            EXPECT_EQ(tabs[tab]->View()->MainGraph()->SecondAxisMeasurement().EUID() ==
                          token.EUID(),
                      tab == c.reachedTab)
                << tab;
        }
    }
    solution->SetFluorescenceTabsShown(true);
}

TEST_F(TabPages, SelectorChoicesGoToTheNamedTabOfTheirOwnPageOnly)
{
    const ZDataToken a(QUuid::createUuid(), QUuid(), 1000, -1);
    const ZDataToken b(QUuid::createUuid(), QUuid(), 1000, -1);
    EXPECT_FALSE(Page(1)->SetSelectorMeasurements(3, 0, a, b));
    EXPECT_FALSE(Page(1)->SetSelectorMeasurementList(3, 0, {a, b}));
    EXPECT_TRUE(Page(1)->SetSelectorMeasurements(1, 0, a, b));
    EXPECT_TRUE(Page(3)->SetSelectorMeasurementList(3, 0, {a, b}));
    // A tab takes only its own page and tab.
    EXPECT_FALSE(Tab(3, 1)->SetSelectorMeasurements(3, 2, a, b));
    EXPECT_FALSE(Tab(3, 1)->SetGraphMeasurement(SpectrometerTypes::Fluorescence405, 1, a));
}

TEST_F(TabPages, AStoppedRecordingReachesEveryReadyTabOnTimeButOnlyTheCurrentOnAnalyzeSolution)
{
    for (int measType : {1, 3, 4})
        AddSolutionWithWavelength(ZData::ZRunNumber(measType), measType);
    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        SpectrometerTabbedPage* tabbed = Page(page);
        tabbed->SelectTab(1);
        for (int tab = 0; tab < 3; ++tab) {
            ASSERT_TRUE(Tab(page, tab)->IsAnalysisReady());
            Tab(page, tab)->PageTools()->BeginRunRecording(9);
        }
        tabbed->SetRecordingState(false, 9, false);
        for (int tab = 0; tab < 3; ++tab) {
            SpectrometerPageTools* tools = Tab(page, tab)->PageTools();
            const bool told = page == 3 || tab == 1;
            if (page == 3)
                EXPECT_EQ(tools->BandTool()->isEnabled(), told) << tab;
            else
                EXPECT_EQ(tools->ScansTool()->isEnabled(), !told) << tab;
            EXPECT_FALSE(Tab(page, tab)->View()->IsRecording());
        }
    }
}

TEST_F(TabPages, RecordingReachesOnlyTheCurrentTabAndLocksTheOthers)
{
    SpectrometerTabbedPage* solution = Page(1);
    solution->SelectTab(2);
    solution->SetRecordingState(true, 4, false);
    EXPECT_TRUE(Tab(1, 2)->PageTools()->IntegrationTool()->isEnabled());
    EXPECT_FALSE(Tab(1, 1)->PageTools()->IntegrationTool()->isEnabled());
    for (int tab = 0; tab < 3; ++tab)
        EXPECT_TRUE(Tab(1, tab)->View()->IsRecording());
    solution->SetTabsEnabled(2, false);
    EXPECT_FALSE(solution->TabWidget()->isTabEnabled(0));
    EXPECT_TRUE(solution->TabWidget()->isTabEnabled(2));
    solution->SetTabsEnabled(2, true);
    EXPECT_TRUE(solution->TabWidget()->isTabEnabled(0));
}

TEST_F(TabPages, AnalysisTabsNameTheirSolutionAfterTheTabTitle)
{
    AddSolutionWithWavelength(7, 3);
    const QString tabTitle = Text(STR_ANALYZE_PAGE_TAB2_TITLE);
    const struct {
        int page;
        bool rightToLeft;
        QString title;
    } cases[] = {
        {1, false, tabTitle},
        {2, false, tabTitle + QStringLiteral(" Blue dye")},
        {3, false, tabTitle + QStringLiteral(" Blue dye")},
        {3, true, QStringLiteral("Blue dye ") + tabTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.rightToLeft);
        const auto check = [&](auto& tab) {
            QString page;
            QString title;
            ASSERT_TRUE(tab.GetTitles(page, title));
            EXPECT_EQ(title, tabTitle);
            EXPECT_EQ(page, Text(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE + c.page));
            tab.Analyse(7);
            QApplication::setLayoutDirection(c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
            ASSERT_TRUE(tab.GetTitles(page, title));
            QApplication::setLayoutDirection(Qt::LeftToRight);
            EXPECT_EQ(title, c.title);
        };
        if (c.page == SpectrometerTypes::AnalyzeSolutionPage) {
            AnalysingTab<SolutionTabPage> tab(1, nullptr);
            check(tab);
        } else if (c.page == SpectrometerTypes::ConcentrationPage) {
            AnalysingTab<ConcentrationTabPage> tab(1, nullptr);
            check(tab);
        } else {
            AnalysingTab<TimeTabPage> tab(1, nullptr);
            check(tab);
        }
    }
}

TEST_F(TabPages, RunSmoothingTakesTheRunsSpanOrTwentyNine)
{
    AddSolutionWithWavelength(7, 1);
    SetParameter(7, SpectrometerController::SGSmoothingParam, 41);
    AddSolutionWithWavelength(8, 1);
    const struct {
        int page;
        ZData::ZRunNumber run;
        int span;
    } cases[] = {{1, 7, 41}, {1, 8, 29}, {3, 7, 41}, {3, 8, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 10 + int(c.run));
        const std::unique_ptr<SpectrometerTabPage> tab = MakeTab(c.page, 0);
        tab->ApplyRunSmoothing(c.page, 0, c.run);
        // Time smooths its live scan; Analyze Solution its spectra.
        SpectrometerLineGraph* graph =
            c.page == 3 ? tab->View()->InsetGraph() : tab->View()->MainGraph();
        EXPECT_EQ(graph->GetPlotArea()->GetSmoothingSpan(), c.span);
    }
}

TEST_F(TabPages, ActivationClearsTheResumeRunAndHandsTheToolsToTheDevice)
{
    ConnectOnLightPage();
    Kestrom::ISpectrometerSettings* device = controller->SpectrometerSettings();
    ASSERT_NE(device, nullptr);
    SpectrometerTabPage* tab = Tab(1, 1);
    tab->PageTools()->IntegrationTool()->SetValue(50);
    tab->PageTools()->ScansTool()->SetValue(3);
    device->SetIntegrationTime(10000);
    device->SetScansToAverage(1);
    controller->SetResumeRun(true, 5);
    tab->OnActivated(true);
    EXPECT_FALSE(controller->IsResumeRun());
    EXPECT_EQ(device->GetIntegrationTime(), 50000);
    EXPECT_EQ(device->GetScansToAverage(), 3);
}

TEST_F(TabPages, ResetClearsTheViewAndTools)
{
    SpectrometerTabPage* tab = Tab(1, 0);
    tab->PageTools()->SetAnimateToolsWidth(24);
    tab->Reset();
    EXPECT_EQ(tab->View()->MainGraph(), nullptr);
    tab->RebuildContent();
    ASSERT_NE(tab->View()->MainGraph(), nullptr);
    EXPECT_NE(tab->View()->RunLegend(), nullptr);
    EXPECT_EQ(tab->View()->MeasurementTypeValue(), 1);
}

// Puts a quick calculation on the main graph's vertical axis as a document would.
void SetQuickCalculation(SpectrometerLineGraph* graph, int type)
{
    auto* axis = dynamic_cast<SpectrometerLinearAxis*>(graph->DependentAxis());
    ASSERT_NE(axis, nullptr);
    QDomDocument dom;
    QDomElement element = dom.createElement(QStringLiteral("Axis"));
    axis->Save(element);
    element.setAttribute(QStringLiteral("LinearAxisQCType"), type);
    axis->Restore(element);
    ASSERT_EQ(axis->GetQuickCalcType(), type);
}

TEST_F(TabPages, TimeExportsAQuickCalculatedColumnAfterEachRun)
{
    ConnectOnLightPage();
    const QUuid absorbance =
        controller->GetMeasurementToken(SpectrometerTypes::Absorbance, false).EUID();
    const QUuid transmittance =
        controller->GetMeasurementToken(SpectrometerTypes::Transmittance, false).EUID();
    ASSERT_FALSE(absorbance.isNull());
    const QUuid runs[] = {QUuid::createUuid(), QUuid::createUuid()};
    const ZDataToken calculations[] = {ZDataToken(QUuid::createUuid(), QUuid::createUuid(), 1, -1),
                                       ZDataToken(QUuid::createUuid(), QUuid::createUuid(), 1, -1)};
    const struct {
        int quickCalc;
        SpectrometerTypes::MeasurementType axis;
        int extraFlag;
        // The series of each run the extra column repeats: 0 absorbance, 1 transmittance,
        // 2 the calculation; -1 no extra column.
        int position;
    } cases[] = {
        {0, SpectrometerTypes::Transmittance, 0, -1},
        {7, SpectrometerTypes::Transmittance, 0x20000, 1},
        {4, SpectrometerTypes::Absorbance, 0x10000, 0},
        {2, SpectrometerTypes::Absorbance, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quickCalc);
        const std::unique_ptr<SpectrometerTabPage> tab = MakeTab(3, 0);
        QDomDocument dom;
        tab->View()->LoadLegend(PageWithLegend(dom, absorbance, {runs[0], runs[1]}, 0, true));
        tab->View()->RunLegend()->UpdateCalculationTokens({0, 0},
                                                          {calculations[0], calculations[1]});
        SpectrometerLineGraph* graph = tab->View()->MainGraph();
        graph->SetDependentMeasurement(controller->GetMeasurementToken(c.axis, false));
        SetQuickCalculation(graph, c.quickCalc);

        int kind = 0;
        int series = 0;
        QList<ExportColumn> columns;
        ASSERT_TRUE(tab->GetExportColumns(kind, series, &columns));
        EXPECT_EQ(kind, 2);
        QList<ExportColumn> expected;
        for (int run = 0; run < 2; ++run) {
            const ExportColumn own[] = {
                {absorbance, runs[run], 539, QString()},
                {transmittance, runs[run], 539, QString()},
                {calculations[run].EUID(), calculations[run].DataSetID(), 539, QString()}};
            for (const ExportColumn& column : own)
                expected << column;
            if (c.position >= 0) {
                ExportColumn extra = own[c.position];
                extra.flags |= c.extraFlag;
                expected << extra;
            }
        }
        EXPECT_EQ(series, c.position >= 0 ? 4 : 3);
        ASSERT_EQ(columns.size(), expected.size());
        for (int index = 0; index < columns.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(columns[index].sourceId, expected[index].sourceId);
            EXPECT_EQ(columns[index].runId, expected[index].runId);
            EXPECT_EQ(columns[index].flags, expected[index].flags);
        }
    }
}

TEST_F(TabPages, SolutionAndConcentrationExportTheirOwnColumns)
{
    ConnectOnLightPage();
    const QUuid fluorescence = controller->GetPageMeasurementToken(1, 1, false).EUID();
    ASSERT_FALSE(fluorescence.isNull());
    const QUuid run = QUuid::createUuid();
    int kind = 0;
    int series = 0;
    QList<ExportColumn> columns;

    const std::unique_ptr<SpectrometerTabPage> solution = MakeTab(1, 1);
    EXPECT_FALSE(solution->GetExportColumns(kind, series, &columns));
    QDomDocument dom;
    solution->View()->LoadLegend(PageWithLegend(dom, fluorescence, {run}, 0, false));
    ASSERT_TRUE(solution->GetExportColumns(kind, series, &columns));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(series, 1);
    ASSERT_EQ(columns.size(), 1);
    EXPECT_EQ(columns[0].sourceId, fluorescence);
    EXPECT_EQ(columns[0].runId, run);
    EXPECT_EQ(columns[0].flags, 283 | 0x20);
    EXPECT_EQ(columns[0].title, Text(STR_DATA_SOURCE_FLUORESCENCE_DISPLAY_NAME));

    // Without tables the concentration columns read empty tokens.
    const struct {
        int tab;
        int series;
        QList<int> flags;
        QList<QUuid> sources;
    } cases[] = {
        {1, 1, {21, 53, 21, 5}, {QUuid(), QUuid(), QUuid(), QUuid()}},
        {0,
         2,
         // The unknown's readings headed by their own names, as the unknown table shows them.
         {21, 21, 21, 21, 37, 37},
         {QUuid(), controller->GetMeasurementToken(SpectrometerTypes::Absorbance, false).EUID(),
          controller->GetMeasurementToken(SpectrometerTypes::Transmittance, false).EUID(), QUuid(),
          controller->GetMeasurementToken(SpectrometerTypes::Absorbance, true).EUID(),
          controller->GetMeasurementToken(SpectrometerTypes::Transmittance, true).EUID()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        const std::unique_ptr<SpectrometerTabPage> concentration = MakeTab(2, c.tab);
        columns.clear();
        ASSERT_TRUE(concentration->GetExportColumns(kind, series, &columns));
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(series, c.series);
        ASSERT_EQ(columns.size(), c.flags.size());
        for (int index = 0; index < columns.size(); ++index) {
            EXPECT_EQ(columns[index].flags, c.flags[index]) << index;
            EXPECT_EQ(columns[index].sourceId, c.sources[index]) << index;
            EXPECT_EQ(columns[index].title.isEmpty(), (c.flags[index] & 0x20) == 0) << index;
        }
    }
    EXPECT_FALSE(solution->GetExportColumns(kind, series, nullptr));
}

} // namespace
} // namespace ControllerTest
