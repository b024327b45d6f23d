// Every page and tab on the solution bench as a user sets it up to read from it: a solution of
// the tab's kind recorded on "Analyze Solution" and given 520 nm, picked on Concentration or Time
// (on Time with the README's line typed in), each caption of the main graph's measurement selector
// clicked through, and the window at the sizes a user meets.
#pragma once

#include "app/graphs/data_selector.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/pages/display_tools.h"
#include "graph/framework/plotarea/data_area.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QWindow>

#include <string>

namespace ShellTest {

// A page and one of its tabs (the tab is 0 on Analyze Light).
struct PageTab {
    const char* name;
    int page;
    int tab;
};

// Every page and tab.
inline std::vector<PageTab> EveryPageTab()
{
    using namespace SpectrometerTypes;
    return {{"light", AnalyzeLightPage, 0},
            {"solution_absorbance", AnalyzeSolutionPage, AbsorbanceTransmittanceTab},
            {"solution_fluorescence_405", AnalyzeSolutionPage, Fluorescence405Tab},
            {"solution_fluorescence_500", AnalyzeSolutionPage, Fluorescence500Tab},
            {"concentration_absorbance", ConcentrationPage, AbsorbanceTransmittanceTab},
            {"concentration_fluorescence_405", ConcentrationPage, Fluorescence405Tab},
            {"concentration_fluorescence_500", ConcentrationPage, Fluorescence500Tab},
            {"time_absorbance", TimePage, AbsorbanceTransmittanceTab},
            {"time_fluorescence_405", TimePage, Fluorescence405Tab},
            {"time_fluorescence_500", TimePage, Fluorescence500Tab}};
}

inline std::string PageTabName(const ::testing::TestParamInfo<PageTab>& info)
{
    return info.param.name;
}

class EveryPageFixture : public AnalysisBenchFixture,
                         public ::testing::WithParamInterface<PageTab> {
protected:
    bool OnTime() const { return GetParam().page == SpectrometerTypes::TimePage; }
    bool OnConcentration() const { return GetParam().page == SpectrometerTypes::ConcentrationPage; }
    bool Analysed() const { return OnTime() || OnConcentration(); }
    bool Absorbance() const
    {
        return GetParam().tab == SpectrometerTypes::AbsorbanceTransmittanceTab;
    }

    // The view of the page and tab the case is about; its page shown.
    SpectrometerView* CaseView()
    {
        if (GetParam().page == SpectrometerTypes::AnalyzeLightPage)
            return ShowPageView(SpectrometerTypes::AnalyzeLightPage);
        ShowTab(GetParam().page, GetParam().tab);
        return Tab(GetParam().page, GetParam().tab)->View();
    }

    // The program started and calibrated; on Concentration and Time a solution of the tab's kind
    // recorded on Analyze Solution, given 520 nm and picked on the page (on Time with the line
    // 1.25 / 0.05 typed in); the page shown.
    ::testing::AssertionResult SetUpPage()
    {
        if (::testing::AssertionResult started = StartAndCalibrate(); !started)
            return started;
        if (Analysed()) {
            const int tab = GetParam().tab;
            ShowTab(SpectrometerTypes::AnalyzeSolutionPage, tab);
            PutInCuvette("dye");
            SpectrometerView* solutionView =
                Tab(SpectrometerTypes::AnalyzeSolutionPage, tab)->View();
            const ZData::ZRunNumber solution = StartRecording();
            if (!ShownRenderer(solutionView))
                return ::testing::AssertionFailure() << "no solution spectrum";
            StopRecording();
            if (::testing::AssertionResult active = Activate(); !active)
                return active;
            if (::testing::AssertionResult given =
                    AcceptWavelength(solutionView, PageTool(solutionView), QStringLiteral("520"));
                !given)
                return given;
            PickSolutionOnTab(solution);
            if (OnTime()) {
                LineFitTool* line = Tab(SpectrometerTypes::TimePage, tab)->PageTools()->FitTool();
                if (!line)
                    return ::testing::AssertionFailure() << "Time has no line tools";
                line->SlopeEdit()->SetDoubleValue(1.25);
                line->InterceptEdit()->SetDoubleValue(0.05);
                line->SlotTextEntered();
            }
        }
        CaseView();
        return Activate();
    }

    // The solution picked in the run picker of the case's page and tab.
    void PickSolutionOnTab(ZData::ZRunNumber solution)
    {
        ShowTab(GetParam().page, GetParam().tab);
        SpectrometerRunItemPickerTool* picker = Window()->DisplayTools()->RunPicker();
        picker->SlotOnAboutToShowMenu();
        QAction* chosen = nullptr;
        for (QAction* action : picker->Menu()->actions())
            if (action->data().toUInt() == solution)
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        picker->SlotMenuTriggered(chosen);
    }

    // The captions the main graph's measurement selector offers, by how many it holds; 1 for a
    // graph whose caption names one measurement.
    static int CaptionCount(SpectrometerView* view)
    {
        auto* selector =
            dynamic_cast<SpectrometerDataSelector*>(view->MainGraph()->DependentSelector());
        int count = 0;
        for (int i = 0; selector && i < selector->Tokens().size(); ++i)
            count += selector->IsTokenEmpty(i) ? 0 : 1;
        return std::max(count, 1);
    }
    // The main graph's caption as one line.
    static QString Caption(SpectrometerView* view)
    {
        QString text = view->MainGraph()->DependentSelector()->Text();
        for (const QChar separator :
             {QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator), QChar('\n')})
            text.replace(separator, QLatin1Char(' '));
        return text.simplified();
    }
    // The caption clicked on to the next measurement.
    static void NextCaption(SpectrometerView* view)
    {
        ClickItem(view, view->MainGraph()->DependentSelector());
    }

    // The cuvette holds the absorbance until the run being recorded shows it: on Time in its
    // values, elsewhere in its spectra (a fluorescence tab's run: two more values).
    void Fill(ZData::ZRunNumber run, double absorbance)
    {
        // Time reads the dye's band at the wavelength; the spectra are read across them.
        PutInCuvette((OnTime() ? "dye " : "flat ") + QByteArray::number(absorbance));
        if (OnTime()) {
            // Time's run of the tab: the absorbance at the wavelength, or the intensity there.
            const QUuid measurement =
                Absorbance() ? Controller()->AbsorbanceID() : Controller()->IntensityID();
            const int before = RunValues(measurement, run).size();
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&] {
                    const QVector<double> values = RunValues(measurement, run);
                    return values.size() >= before + 2 &&
                           (!Absorbance() || std::abs(values.last() - absorbance) < 0.05);
                },
                30000));
        } else if (Absorbance() && GetParam().page != SpectrometerTypes::AnalyzeLightPage) {
            LetSpectraPass(absorbance);
        }
    }

    // The window at that size, as the screen or the window manager gives it, below the size the
    // window asks for as well.
    void ResizeWindow(const QSize& size)
    {
        Window()->resize(size);
        Window()->windowHandle()->resize(size);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Window()->size() == size; }))
            << Window()->size().width() << "x" << Window()->size().height();
    }
};

} // namespace ShellTest
