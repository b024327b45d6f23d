// The smoothing of a page's runs as a user meets it on the solution bench: the number the page
// tools' "Smoothing" slider shows is the smoothing the run is recorded with, drawn with,
// exported with and noted beside the journal's picture of the page, on Analyze Light from before
// its first recording and on Analyze Solution after the slider moves.
#include "app/pages/legend/run_legend.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "widgets/snapshot_manager.h"

#include <QLabel>
#include <QSlider>

using namespace ShellTest;

namespace {

class SmoothingShown : public AnalysisBenchFixture {
protected:
    SmoothingShown() { ZSnapshotManager::Instance()->Clear(); }
    ~SmoothingShown() override { ZSnapshotManager::Instance()->Clear(); }

    SpectrometerPage* LightPage() const
    {
        return qobject_cast<SpectrometerPage*>(Pages()->widget(SpectrometerTypes::AnalyzeLightPage));
    }
    // The number the page's "Smoothing" slider shows.
    static int Shown(SavitzkyGolaySmoothingTool* tool)
    {
        bool ok = false;
        const int value = tool->ValueLabel()->text().toInt(&ok);
        return ok ? value : -1;
    }
    // The value beside "Smoothing" in the run information of the exported file, for its first
    // run; -1 when there is none.
    int ExportedSmoothing(const QString& file)
    {
        const QList<QStringList> rows = ExportShownPage(file);
        const QString smoothing = ZResourceManager::GetString(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL);
        for (const QStringList& row : rows) {
            const int at = row.indexOf(smoothing);
            if (at >= 0 && at + 1 < row.size()) {
                bool ok = false;
                const int value = row.at(at + 1).toInt(&ok);
                return ok ? value : -1;
            }
        }
        return -1;
    }
    // The value beside "Smoothing" in the note of a journal picture taken of the page; -1 when
    // there is none.
    int JournalSmoothing()
    {
        ZSnapshotManager* journal = ZSnapshotManager::Instance();
        QString annotation;
        if (TakeJournalPicture().isNull() ||
            !journal->GetSnapshotAnnotation(journal->Count() - 1, annotation))
            return -1;
        const QString label =
            ZResourceManager::GetString(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL) + " = ";
        const int at = annotation.indexOf(label);
        bool ok = false;
        const int value =
            at < 0 ? -1
                   : annotation.mid(at + label.size()).section(QStringLiteral("<br>"), 0, 0).toInt(&ok);
        return ok ? value : -1;
    }
    // What the page's current run is drawn with, stored with, exported with and noted in the
    // journal all equal the number its slider shows.
    ::testing::AssertionResult OneSmoothing(SpectrometerView* view,
                                            SavitzkyGolaySmoothingTool* tool,
                                            ZData::ZRunNumber run, const QString& file)
    {
        const int shown = Shown(tool);
        SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
        const int drawn = renderer ? renderer->DataSmoothingSpan : -1;
        int stored = -1;
        if (!Controller()->GetSGSmoothing(run, stored))
            stored = -1;
        const int exported = ExportedSmoothing(file);
        const int noted = JournalSmoothing();
        // A span of 0 or 1 smooths nothing: the renderer's 0 and a stored 0 say the same.
        if (shown >= 0 && drawn == shown && stored == shown && exported == shown && noted == shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the slider shows " << shown << ", the curve is drawn with " << drawn
               << ", the run stores " << stored << ", the export says " << exported
               << " and the journal says " << noted;
    }
};

TEST_F(SmoothingShown, TheSliderShowsTheSmoothingOfTheRunOnEachPage)
{
    // A solution recorded first leaves its page's smoothing with the spectrometer.
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerTabPage* solutionTab = Tab(SpectrometerTypes::AnalyzeSolutionPage, 0);
    SavitzkyGolaySmoothingTool* solutionTool = solutionTab->PageTools()->SGTool();
    const ZData::ZRunNumber solution = RecordDye();
    EXPECT_TRUE(OneSmoothing(SolutionView(), solutionTool, solution, "solution-default.csv"))
        << "Analyze Solution by default";
    // Moved by the user to 77 points.
    solutionTool->Slider()->setValue(24);
    EXPECT_EQ(Shown(solutionTool), 77);
    EXPECT_TRUE(OneSmoothing(SolutionView(), solutionTool, solution, "solution-77.csv"))
        << "Analyze Solution at 77";

    // Analyze Light shows its own smoothing before its first recording, and that is the one
    // its run gets.
    Window()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    SpectrometerPage* light = LightPage();
    SavitzkyGolaySmoothingTool* lightTool = light->PageTools()->SGTool();
    const int before = Shown(lightTool);
    const ZData::ZRunNumber source = StartRecording();
    ASSERT_NE(ShownRenderer(light->View()), nullptr);
    EXPECT_EQ(Shown(lightTool), before) << "the slider changed when the recording started";
    StopRecording();
    ASSERT_TRUE(Activate());
    EXPECT_EQ(Shown(lightTool), before);
    EXPECT_TRUE(OneSmoothing(light->View(), lightTool, source, "light-default.csv"))
        << "Analyze Light by default";
    // Moved by the user: 7 points.
    lightTool->Slider()->setValue(1);
    EXPECT_EQ(Shown(lightTool), 7);
    EXPECT_TRUE(OneSmoothing(light->View(), lightTool, source, "light-7.csv"))
        << "Analyze Light at 7";
}

// Analyze Solution's smoothing moved before what it belongs to exists, then at each later moment
// of a user's way: what the slider shows is what the solution shown is drawn, stored, exported
// and noted with.
TEST_F(SmoothingShown, ASmoothingChosenBeforeTheSolutionIsTheSolutions)
{
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerTabPage* solutionTab = Tab(SpectrometerTypes::AnalyzeSolutionPage, 0);
    SavitzkyGolaySmoothingTool* tool = solutionTab->PageTools()->SGTool();
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    // Before any solution: 61 points.
    tool->Slider()->setValue(16);
    ASSERT_EQ(Shown(tool), 61);
    const ZData::ZRunNumber first = RecordDye();
    EXPECT_TRUE(OneSmoothing(SolutionView(), tool, first, "before-any.csv"))
        << "moved before any solution";
    // A second solution recorded as the slider stands, then moved for it alone: 37 points.
    const ZData::ZRunNumber second = RecordDye("dye 0.4");
    EXPECT_TRUE(OneSmoothing(SolutionView(), tool, second, "second.csv"))
        << "a second solution as the slider stood";
    tool->Slider()->setValue(4);
    ASSERT_EQ(Shown(tool), 37);
    EXPECT_TRUE(OneSmoothing(SolutionView(), tool, second, "second-moved.csv"))
        << "moved on the second solution";
    // The first picked again shows its own.
    const auto pick = [&](ZData::ZRunNumber run) {
        const QList<SpectrometerRunLegend::RunItem>& items = SolutionView()->RunLegend()->Items();
        for (int index = 0; index < items.size(); ++index)
            if (items.at(index).runNumber == int(run))
                SolutionView()->RunLegend()->SetActiveItem(index, false);
    };
    pick(first);
    EXPECT_TRUE(OneSmoothing(SolutionView(), tool, first, "first-again.csv"))
        << "the first solution picked again";
    // The reopened document, each solution in turn.
    ASSERT_TRUE(SaveAndReopen(QStringLiteral("smoothing.lmx")));
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    tool = Tab(SpectrometerTypes::AnalyzeSolutionPage, 0)->PageTools()->SGTool();
    for (const ZData::ZRunNumber run : {second, first}) {
        pick(run);
        EXPECT_TRUE(OneSmoothing(SolutionView(), tool, run,
                                 QStringLiteral("reopened-%1.csv").arg(run)))
            << "reopened, solution run " << run;
    }
}

} // namespace
