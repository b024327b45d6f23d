// Time's word that a solution's concentrations are computed with the default line, as a user
// meets it with the caption on concentration and a run on Time: said of a solution that has no
// line while Time's fields show that line (1 and 0), never beside another solution's figures.
#include "app/core/prompt_service.h"
#include "app/pages/tab_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/analysis_bench_fixture.h"

using namespace ShellTest;

namespace {

class TimeLineWarning : public AnalysisBenchFixture {
protected:
    LineFitTool* Line() const
    {
        return Tab(SpectrometerTypes::TimePage, 0)->PageTools()->FitTool();
    }
    // The fields as they read while each word of the default line is up.
    QStringList m_fieldsWhileWarned;
    void WatchTheWord()
    {
        const QString word = ZResourceManager::GetString(
            STR_WARNING_PROMPT_SLOPE_INTERCEPT_NOT_SET_FOR_CONCENTRATION_DATA);
        prompts.whileShown = [this, word](const PromptRequest& request) {
            if (request.message == word)
                m_fieldsWhileWarned << Line()->SlopeEdit()->text() + QLatin1Char(' ') +
                                           Line()->InterceptEdit()->text();
        };
    }
};

TEST_F(TimeLineWarning, SaidOfASolutionWithoutALineWhileTheFieldsShowTheDefaults)
{
    ASSERT_TRUE(StartAndCalibrate());
    prompts.AnswerAlways(PromptRequest::PageWarning, 0);

    // The first solution with its line, a run on Time shown as concentration.
    const ZData::ZRunNumber first = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::TimePage, first);
    ASSERT_TRUE(EnterLineOnTime(1.25, 0.05));
    RecordTimeRun("flat 0.5", 0.5, "flat 0.6", 0.6);
    ASSERT_TRUE(ChooseCaption(StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)));

    // A second solution has no line: the word is said while the fields show the default line
    // it is computed with, not the first solution's.
    WatchTheWord();
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    RecordDye("dye 0.5");
    prompts.Queue(0);
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_EQ(m_fieldsWhileWarned, QStringList{QStringLiteral("1 0")});
    prompts.whileShown = nullptr;
}

} // namespace
