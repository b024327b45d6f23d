// Time names what it draws: after a second Time run, in the same document or one opened again
// between the runs, the caption and the curves agree in every choice of the caption, and the
// curves are those of Time's own runs, never the standards kept on Concentration.
#include "foundation/string_ids.h"
#include "tests/app/shell/analysis_bench_fixture.h"

using namespace ShellTest;

namespace {

class TimeCaption : public AnalysisBenchFixture {
protected:
    void SecondRun(bool reopen);
};

// A first run shown as its concentration, the document saved and opened again when asked, a
// second run recorded: the caption names what is drawn after the run and in every choice of the
// caption, twice round.
void TimeCaption::SecondRun(bool reopen)
{
    const ZData::ZRunNumber solution = PrepareSolution();
    ASSERT_FALSE(HasFailure());
    // Standards kept on Concentration: their run holds transmittances too.
    KeepStandards({0.3, 0.55, 0.8}, std::nan(""));
    Controller()->SetSolutionRunSlopeAndIntercept(solution, 1.25, 0.05,
                                                  SpectrometerTypes::SlopeInterceptEntered);
    PickSolution(SpectrometerTypes::TimePage, solution);
    RecordTimeRun("flat 0.675", 0.675, "flat 0.3", 0.3);
    const QString concentration = StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
    ASSERT_TRUE(ChooseCaption(concentration));
    EXPECT_TRUE(CaptionNamesWhatIsDrawn());
    if (reopen) {
        ASSERT_TRUE(SaveAndReopen(QStringLiteral("time.lmx")));
        ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
        EXPECT_TRUE(CaptionText().startsWith(concentration));
        EXPECT_TRUE(CaptionNamesWhatIsDrawn());
    }
    RecordTimeRun("flat 0.55", 0.55, "flat 0.8", 0.8);
    EXPECT_TRUE(CaptionNamesWhatIsDrawn());
    for (int click = 0; click < 6; ++click) {
        SCOPED_TRACE(click);
        ClickItem(TimeView(), TimeView()->MainGraph()->DependentSelector());
        EXPECT_TRUE(CaptionNamesWhatIsDrawn());
    }
}

TEST_F(TimeCaption, ASecondRunKeepsTheCaptionAndTheCurvesTogether)
{
    SecondRun(false);
}

TEST_F(TimeCaption, ASecondRunInADocumentOpenedAgainKeepsTheCaptionAndTheCurvesTogether)
{
    SecondRun(true);
}

} // namespace
