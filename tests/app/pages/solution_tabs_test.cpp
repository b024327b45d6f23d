// How the Concentration and Time tabs keep the solution they analyse: picked, handed over by
// another page, replaced or cleared when it is deleted, with its concentration run and group,
// its line typed on Time and the calculations that reach Time's measurement selector.
#include "app/graphs/extended_data_selector.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/common_measurement_page.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "tests/app/pages/pages_fixture.h"

#include <QKeyEvent>

namespace ControllerTest {
namespace {

class SolutionTabs : public PagesFixture {
protected:
    SpectrometerTabPage* Tab(int page, int tab) const
    {
        auto* tabbed = dynamic_cast<SpectrometerTabbedPage*>(manager->GetPage(page));
        return tabbed ? dynamic_cast<SpectrometerTabPage*>(tabbed->GetTab(tab)) : nullptr;
    }
    void Set(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter,
             const QVariant& value)
    {
        ZDataRepository::ParameterControl()->SetValueByRunNumber(
            run, controller->RunParameterId(parameter), value);
    }
    // A solution run of the measurement type; with a wavelength when one is given.
    void AddSolution(ZData::ZRunNumber run, int measType, double wavelength = 410.0)
    {
        AddRun(run);
        Set(run, SpectrometerController::SpecMeasTypeParam, measType);
        Set(run, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::SolutionRunType);
        if (wavelength > 0) {
            ASSERT_TRUE(controller->SetWavelength(run, wavelength));
        }
    }
    static ZData::ZRunNumber Solution(SpectrometerTabPage* tab)
    {
        ZData::ZRunNumber run = 0;
        return tab->GetSolutionRun(run) ? run : 0;
    }
};

TEST_F(SolutionTabs, ADeletedSolutionGivesWayToAnotherOfItsKindOrClearsTheTab)
{
    const struct {
        int page;
        int tab;
        bool another;
    } cases[] = {{2, 1, true}, {2, 2, false}, {3, 1, true}, {3, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.tab);
        // Each case has runs of its own tab's kind: 405 nm on tab 1, 500 nm on tab 2.
        const int kind = c.tab == 1 ? 3 : 4;
        const ZData::ZRunNumber base = ZData::ZRunNumber(c.page * 100 + c.tab * 10);
        AddSolution(base + 1, kind);
        // A solution of another kind, or without its wavelength, is no replacement.
        AddSolution(base + 2, 1);
        AddSolution(base + 3, kind, 0.0);
        if (c.another) {
            AddSolution(base + 4, kind);
            Set(base + 4, SpectrometerController::ConcRunNumParam, unsigned(base + 5));
            Set(base + 4, SpectrometerController::ConcGroupNumParam, unsigned(base + 10000));
        }
        SpectrometerTabPage* tab = Tab(c.page, c.tab);
        tab->SetSolutionRun(base + 1);
        ASSERT_EQ(Solution(tab), base + 1);
        // Another run going changes nothing.
        EXPECT_FALSE(tab->SolutionRunDeleted(base + 2));
        EXPECT_EQ(Solution(tab), base + 1);

        const ZData::ZRunNumber after = c.another ? base + 4 : 0;
        EXPECT_EQ(tab->SolutionRunDeleted(base + 1), !c.another);
        EXPECT_EQ(Solution(tab), after);
        EXPECT_EQ(tab->View()->AnalysisRun(), after);
        if (c.page == 2) {
            EXPECT_EQ(tab->ConcentrationRun(), c.another ? base + 5 : 0u);
            EXPECT_EQ(tab->ConcentrationGroup(), c.another ? int(base) + 10000 : 0);
        }
        // This case's solutions are no solutions for the next ones.
        for (ZData::ZRunNumber run = base + 1; run <= base + 4; ++run)
            Set(run, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::TimeRunType);
    }
}

// The active solution the document names: after it is deleted, the one the shown tab took in its
// place or none; a document that names a run it no longer holds as a solution (a standard took
// the deleted solution's number) hands no page that run.
TEST_F(SolutionTabs, TheActiveSolutionIsNeverARunTheDocumentNoLongerHoldsAsOne)
{
    manager->ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    SpectrometerTabPage* time = Tab(3, 1);
    SpectrometerTabPage* concentration = Tab(2, 1);
    ASSERT_EQ(manager->ActivePage(), static_cast<ISpectrometerPage*>(time));
    const auto saved = [&] {
        QDomDocument document;
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        document.appendChild(workspace);
        manager->Save(workspace);
        return workspace.firstChildElement(QStringLiteral("PageManager"))
            .attribute(QStringLiteral("SolutionRunNumber"));
    };
    for (const bool another : {true, false}) {
        SCOPED_TRACE(another ? "another solution of the kind" : "no other solution");
        const ZData::ZRunNumber run = another ? 701 : 801;
        AddSolution(run, 3);
        if (another)
            AddSolution(run + 1, 3);
        time->SetSolutionRun(run);
        ASSERT_EQ(manager->SolutionRun(), run);

        manager->SlotSolutionRunDeleted(ZData::ZDataSetID(), run);
        const ZData::ZRunNumber after = another ? run + 1 : 0;
        EXPECT_EQ(Solution(time), after);
        EXPECT_EQ(manager->SolutionRun(), after);
        EXPECT_EQ(saved(), QString::number(after));
        for (ZData::ZRunNumber gone = run; gone <= run + 1; ++gone)
            Set(gone, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::TimeRunType);
    }

    // A standard under a number the document still names, a number of no run, a solution.
    const ZData::ZRunNumber standard = 901;
    AddSolution(standard, 3);
    Set(standard, SpectrometerController::SpecRunTypeParam,
        SpectrometerTypes::ConcentrationRunType);
    AddSolution(902, 3);
    const struct {
        ZData::ZRunNumber named;
        ZData::ZRunNumber active;
    } opened[] = {{standard, 0}, {950, 0}, {902, 902}};
    for (const auto& c : opened) {
        SCOPED_TRACE(c.named);
        concentration->SetPendingSolutionRun(0);
        QDomDocument document;
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        document.appendChild(workspace);
        QDomElement element = document.createElement(QStringLiteral("PageManager"));
        element.setAttribute(QStringLiteral("SolutionRunNumber"), c.named);
        workspace.appendChild(element);
        manager->Load(workspace);
        EXPECT_EQ(manager->SolutionRun(), c.active);
        EXPECT_EQ(concentration->PendingSolutionRun(), c.active);
    }
}

// A solution handed over to the tab's other page and deleted before that page is shown: the page
// never takes the run that took its number since (a standard, a light source, a solution of the
// tab nobody chose there), and the document never names that run as the active solution.
TEST_F(SolutionTabs, AHandedOverSolutionDeletedBeforeThePageIsShownIsNeverTaken)
{
    SpectrometerTabPage* time = Tab(3, 1);
    SpectrometerTabPage* concentration = Tab(2, 1);
    const struct {
        ZData::ZRunNumber run;
        bool another;
        int takenBy;
    } cases[] = {{611, true, SpectrometerTypes::ConcentrationRunType},
                 {621, false, SpectrometerTypes::ConcentrationRunType},
                 {631, false, SpectrometerTypes::LightSourceRunType},
                 {641, true, SpectrometerTypes::SolutionRunType}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        manager->ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
        AddSolution(c.run, 3);
        if (c.another)
            AddSolution(c.run + 1, 3);
        time->SetSolutionRun(c.run);
        ASSERT_EQ(concentration->PendingSolutionRun(), c.run);
        ASSERT_EQ(Tab(1, 1)->PendingSolutionRun(), c.run);

        manager->SlotSolutionRunDeleted(ZData::ZDataSetID(), c.run);
        // Analyze Solution, handed the run too, keeps the one its legend shows.
        EXPECT_EQ(Tab(1, 1)->PendingSolutionRun(), 0u);
        Set(c.run, SpectrometerController::SpecRunTypeParam, c.takenBy);
        manager->ShowPage(SpectrometerTypes::ConcentrationPage,
                          SpectrometerTypes::Fluorescence405Tab);
        // It takes the solution the shown page took in its place, or keeps none.
        const ZData::ZRunNumber after = c.another ? c.run + 1 : 0;
        EXPECT_EQ(Solution(concentration), after);
        EXPECT_EQ(concentration->View()->AnalysisRun(), after);
        EXPECT_EQ(manager->SolutionRun(), after);
        // This case's solutions are no solutions for the next ones.
        for (ZData::ZRunNumber gone = c.run; gone <= c.run + 1; ++gone)
            Set(gone, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::TimeRunType);
        concentration->SetSolutionRun(0);
        time->SetSolutionRun(0);
    }
}

TEST_F(SolutionTabs, AConcentrationRunBindsOnlyToTheTabsSolutionWithGroupOneWhenUnknown)
{
    AddSolution(7, 3);
    AddSolution(8, 3);
    Set(8, SpectrometerController::ConcGroupNumParam, 10008u);
    SpectrometerTabPage* tab = Tab(2, 1);
    tab->SetSolutionRun(7);
    tab->AssociateConcentrationRun(20, 8);
    EXPECT_EQ(tab->ConcentrationRun(), 0u);
    tab->AssociateConcentrationRun(20, 7);
    EXPECT_EQ(tab->ConcentrationRun(), 20u);
    EXPECT_EQ(tab->ConcentrationGroup(), 1);

    tab->SetSolutionRun(8);
    tab->AssociateConcentrationRun(21, 8);
    EXPECT_EQ(tab->ConcentrationRun(), 21u);
    EXPECT_EQ(tab->ConcentrationGroup(), 10008);
    // Only its own concentration run going clears it.
    tab->ConcentrationRunDeleted(20);
    EXPECT_EQ(tab->ConcentrationRun(), 21u);
    tab->ConcentrationRunDeleted(21);
    EXPECT_EQ(tab->ConcentrationRun(), 0u);
    // Time has no concentration runs.
    Tab(3, 1)->SetSolutionRun(7);
    Tab(3, 1)->AssociateConcentrationRun(22, 7);
    EXPECT_EQ(Tab(3, 1)->ConcentrationRun(), 0u);
}

TEST_F(SolutionTabs, APickedSolutionWithAConcentrationRunResumesItAlsoAfterTheTabIsActivated)
{
    AddSolution(7, 3);
    Set(7, SpectrometerController::ConcRunNumParam, 12u);
    Set(7, SpectrometerController::ConcGroupNumParam, 10007u);
    AddRun(12);
    Set(12, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::ConcentrationRunType);
    Set(12, SpectrometerController::SolnRunNumParam, 7u);
    SpectrometerTabPage* tab = Tab(2, 1);
    tab->SetSolutionRun(7);
    EXPECT_EQ(tab->ConcentrationRun(), 12u);
    EXPECT_EQ(tab->ConcentrationGroup(), 10007);
    EXPECT_TRUE(controller->IsResumeRun());
    EXPECT_EQ(controller->ResumeRunNumber(), 12u);
    // Shown again, the page goes on with its concentration run.
    tab->OnActivated(true);
    EXPECT_TRUE(controller->IsResumeRun());
    EXPECT_EQ(controller->ResumeRunNumber(), 12u);
    EXPECT_EQ(tab->ConcentrationRun(), 12u);

    // A solution without one resumes nothing.
    AddSolution(8, 3);
    controller->SetResumeRun(true, 12);
    tab->SetSolutionRun(8);
    EXPECT_EQ(tab->ConcentrationRun(), 0u);
    EXPECT_EQ(tab->ConcentrationGroup(), 0);
    EXPECT_FALSE(controller->IsResumeRun());
}

TEST_F(SolutionTabs, AHandedOverSolutionIsTakenOnActivationUnlessItIsTheTabsOwn)
{
    AddSolution(7, 3);
    AddSolution(8, 3);
    QList<ZData::ZRunNumber> selected;
    QObject context;
    QObject::connect(manager.get(), &SpectrometerPageManager::SignalSolutionRunSelected, &context,
                     [&](SolutionRunNumber run) { selected.append(run); });
    SpectrometerTabPage* tab = Tab(3, 1);
    tab->SetSolutionRun(7);
    ASSERT_EQ(selected.count(), 1);

    tab->SetPendingSolutionRun(7);
    tab->OnActivated(true);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(tab->PendingSolutionRun(), 0u);

    tab->SetPendingSolutionRun(8);
    tab->OnActivated(true);
    EXPECT_EQ(Solution(tab), 8u);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.last(), 8u);
    EXPECT_EQ(tab->View()->AnalysisRun(), 8u);
}

TEST_F(SolutionTabs, TheLineTypedOnTimeIsTheSolutionsLineEnteredByTheUser)
{
    AddSolution(7, 3);
    SpectrometerTabPage* tab = Tab(3, 1);
    LineFitTool* line = tab->PageTools()->FitTool();
    ASSERT_NE(line, nullptr);
    // Without a solution the line goes nowhere.
    tab->SlotSlopeInterceptChanged(1.25, 0.05);
    EXPECT_TRUE(controller->SolutionRunInfoMap().isEmpty());

    tab->SetSolutionRun(7);
    line->SlopeEdit()->SetDoubleValue(1.25);
    line->InterceptEdit()->SetDoubleValue(0.05);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(line->SlopeEdit(), &enter);
    double slope = 0.0;
    double intercept = 0.0;
    auto source = SpectrometerTypes::NoSlopeIntercept;
    ASSERT_TRUE(controller->GetSolutionRunSlopeAndIntercept(7, slope, intercept, source));
    EXPECT_EQ(slope, 1.25);
    EXPECT_EQ(intercept, 0.05);
    EXPECT_EQ(int(source), 1);

    // A line stored elsewhere is shown when the tab hears of it.
    controller->SetSolutionRunSlopeAndIntercept(7, 2.5, 0.1,
                                                SpectrometerTypes::SlopeInterceptSource(0));
    tab->SlopeInterceptChanged(7);
    EXPECT_EQ(line->SlopeEdit()->Value(), 2.5);
    EXPECT_EQ(line->InterceptEdit()->Value(), 0.1);
}

TEST_F(SolutionTabs, ANewCalculationTakesTheConcentrationEntryOfTimesSelector)
{
    const ZDataToken calculation(QUuid::createUuid(), QUuid::createUuid(), 0, -1);
    const ZDataToken first(QUuid::createUuid(), QUuid(), 1000, -1);
    const struct {
        int page;
        int tab;
        int entry;
    } cases[] = {{3, 0, 2}, {3, 1, 1}, {3, 2, 1}, {2, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.tab);
        SpectrometerTabPage* tab = Tab(c.page, c.tab);
        SpectrometerLineGraph* graph = tab->View()->MainGraph();
        IExtendedDataSelector* selector = graph ? graph->GetAxisSelector(true) : nullptr;
        ASSERT_NE(selector, nullptr);
        ASSERT_TRUE(selector->SetTokenList({first, ZDataToken(), ZDataToken()}));
        tab->ConcentrationCalculationAdded(calculation, 5, 7);
        for (int entry : {1, 2})
            EXPECT_EQ(selector->IsTokenEmpty(entry), entry != c.entry) << entry;
        EXPECT_FALSE(selector->IsTokenEmpty(0));
    }
}

TEST_F(SolutionTabs, TheConcentrationAbsorbanceTabAnalysesWhatItsGraphShows)
{
    auto* tab = dynamic_cast<SpectrometerCommonMeasurementPage*>(Tab(2, 0));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(dynamic_cast<SpectrometerCommonMeasurementPage*>(Tab(2, 1)), nullptr);
    EXPECT_TRUE(tab->GetAnalysisMeasurementId().isNull());
    const ZDataToken absorbance(QUuid::createUuid(), QUuid(), 1000, -1);
    const ZDataToken transmittance(QUuid::createUuid(), QUuid(), 1000, -1);
    // Only its own page and tab set the pair.
    EXPECT_FALSE(tab->SetSelectorMeasurements(2, 1, absorbance, transmittance));
    EXPECT_TRUE(tab->GetAnalysisMeasurementId().isNull());
    ASSERT_TRUE(tab->SetSelectorMeasurements(2, 0, absorbance, transmittance));
    EXPECT_EQ(tab->GetAnalysisMeasurementId(), absorbance.EUID());
    tab->RouteDataSelectorChange(SpectrometerTypes::Absorbance, 0, ZDataToken(), transmittance);
    EXPECT_EQ(tab->GetAnalysisMeasurementId(), transmittance.EUID());
    EXPECT_EQ(tab->GraphToken(), transmittance);
    // A change request names the graph's measurement too.
    ZDataToken requested = absorbance;
    tab->SlotRequestMeasurementChange(nullptr, requested);
    EXPECT_EQ(tab->GetAnalysisMeasurementId(), absorbance.EUID());
}

} // namespace
} // namespace ControllerTest

namespace ControllerTest {
namespace {

// Concentration's absorbance tab that asks for the same measurement again while it applies
// one, as a selector answering its own change would.
class ReenteringPage : public SpectrometerCommonMeasurementPage {
public:
    using SpectrometerCommonMeasurementPage::SpectrometerCommonMeasurementPage;

    QUuid GetAnalysisMeasurementId() override
    {
        ++asked;
        if (reenter) {
            reenter = false;
            ZDataToken again = token;
            SlotRequestMeasurementChange(nullptr, again);
            if (other) {
                ZDataToken different = *other;
                SlotRequestMeasurementChange(nullptr, different);
            }
        }
        return SpectrometerCommonMeasurementPage::GetAnalysisMeasurementId();
    }

    int asked = 0;
    bool reenter = false;
    ZDataToken token;
    const ZDataToken* other = nullptr;
};

TEST_F(SolutionTabs, ARequestForTheMeasurementBeingAppliedIsIgnoredAnotherIsNot)
{
    AddSolution(7, 1);
    Set(7, SpectrometerController::ConcRunNumParam, 12u);
    Set(7, SpectrometerController::ConcGroupNumParam, 10007u);
    AddRun(12);
    Set(12, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::ConcentrationRunType);
    Set(12, SpectrometerController::SolnRunNumParam, 7u);
    ReenteringPage page(2, 0, nullptr);
    page.SetSolutionRun(7);
    ASSERT_EQ(page.ConcentrationRun(), 12u);
    // Two measurements, as the selector names them.
    const ZDataToken absorbance(QUuid::createUuid(), QUuid(), 1000, 0);
    const ZDataToken transmittance(QUuid::createUuid(), QUuid(), 1000, 0);

    // Applying a request asks for the analysis measurement once; the nested request for the
    // same measurement adds nothing.
    page.token = absorbance;
    ZDataToken request = absorbance;
    page.asked = 0;
    page.SlotRequestMeasurementChange(nullptr, request);
    const int alone = page.asked;
    ASSERT_GT(alone, 0);
    page.asked = 0;
    page.reenter = true;
    page.SlotRequestMeasurementChange(nullptr, request);
    EXPECT_EQ(page.asked, alone);
    EXPECT_EQ(page.GraphToken().EUID(), absorbance.EUID());

    // A nested request for another measurement is applied in its turn.
    page.asked = 0;
    page.reenter = true;
    page.other = &transmittance;
    page.SlotRequestMeasurementChange(nullptr, request);
    EXPECT_GT(page.asked, alone);
}

} // namespace
} // namespace ControllerTest
