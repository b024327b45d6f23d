// Every page and tab on the solution bench as a user sets it up to read from it: a solution of
// the tab's kind recorded on "Analyze Solution" and given 520 nm (or a second one recorded after
// it), picked on Concentration or Time (on Time with the README's line typed in, its caption
// perhaps chosen before any solution existed), each caption of the main graph's measurement
// selector clicked through, and the window at the sizes a user meets.
#pragma once

#include "app/graphs/data_selector.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/pages/display_tools.h"
#include "graph/framework/plotarea/data_area.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QWindow>

#include <string>

namespace ShellTest {

// A page and one of its tabs (the tab is 0 on Analyze Light), and the order the user set it up
// in: the solution the page shows recorded first, or after one given its wavelength; the
// caption chosen once the solution is there, or before any solution exists.
struct PageTab {
    const char* name;
    int page;
    int tab;
    bool secondSolution = false;
    bool captionBeforeSolution = false;
    // On Time, no line typed in: the page calculates with the line it is given by default.
    bool noLine = false;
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
            {"time_fluorescence_500", TimePage, Fluorescence500Tab},
            {"time_absorbance_second_solution_no_line", TimePage, AbsorbanceTransmittanceTab, true,
             false, true},
            {"time_fluorescence_405_second_solution", TimePage, Fluorescence405Tab, true},
            {"time_absorbance_caption_before_solution", TimePage, AbsorbanceTransmittanceTab, false,
             true},
            {"time_fluorescence_500_caption_before_solution", TimePage, Fluorescence500Tab, false,
             true}};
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
    // 1.25 / 0.05 typed in), or a second one recorded after it and picked; the page shown.
    ::testing::AssertionResult SetUpPage()
    {
        if (::testing::AssertionResult started = StartAndCalibrate(); !started)
            return started;
        if (GetParam().captionBeforeSolution) {
            // The page asks for a solution first; the user closes the word and stays.
            prompts.AnswerAlways(PromptRequest::PageWarning, 0);
            SpectrometerView* view = CaseView();
            if (CaptionCount(view) < 2)
                return ::testing::AssertionFailure() << "no caption to choose before a solution";
            NextCaption(view);
        }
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
            ZData::ZRunNumber shown = solution;
            if (GetParam().secondSolution) {
                // The second solution, recorded after the first and given its own wavelength.
                ShowTab(SpectrometerTypes::AnalyzeSolutionPage, tab);
                shown = StartRecording();
                if (!ShownRenderer(solutionView))
                    return ::testing::AssertionFailure() << "no second solution's spectrum";
                StopRecording();
                if (::testing::AssertionResult active = Activate(); !active)
                    return active;
                // Each solution has its read-out on the page: the one shown is the second's.
                SpecCoordinatesTool* own = nullptr;
                for (ZGraphTool* tool : solutionView->MainGraph()->ToolList()) {
                    auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
                    if (!own && coordinates && coordinates->ReadOutBox() &&
                        coordinates->ReadOutBox()->isVisible())
                        own = coordinates;
                }
                if (::testing::AssertionResult given =
                        AcceptWavelength(solutionView, own, QStringLiteral("520"));
                    !given)
                    return given;
            }
            PickSolutionOnTab(shown);
            if (OnTime() && !GetParam().noLine) {
                LineFitTool* line = Tab(SpectrometerTypes::TimePage, tab)->PageTools()->FitTool();
                if (!line)
                    return ::testing::AssertionFailure() << "Time has no line tools";
                line->SlopeEdit()->SetDoubleValue(1.25);
                line->InterceptEdit()->SetDoubleValue(0.05);
                line->SlotTextEntered();
            }
        }
        SpectrometerView* view = CaseView();
        if (GetParam().noLine) {
            // The default line is warned of; the first run starts under the last caption.
            prompts.AnswerAlways(PromptRequest::Warning, 0);
            for (int click = 1; click < CaptionCount(view); ++click)
                NextCaption(view);
        }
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
