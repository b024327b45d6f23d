// The changed mark as a user reads it: a reopened document whose pages are only looked at has
// nothing to save, and words typed into a graph note are a change that New, Open and Quit ask
// about before they are lost.
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_item_widget.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QTimer>

using namespace ShellTest;

namespace {

class ChangedMark : public AnalysisBenchFixture {};

// Every page and tab of a document saved with a Time run shown as concentration, with kept
// standards and a note, is shown after the reopen, twice round: nothing is marked.
TEST_F(ChangedMark, ShowingThePagesOfAReopenedDocumentMarksNothing)
{
    // The pages without a solution say so, and Concentration warns that a fit would replace
    // the typed line: looking at them is all the user does.
    prompts.AnswerAlways(PromptRequest::PageWarning, 0);
    prompts.AnswerAlways(PromptRequest::Warning, 1);
    const ZData::ZRunNumber solution = PrepareSolution();
    ASSERT_FALSE(HasFailure());
    KeepStandards({0.3, 0.55, 0.8}, 0.45);
    Controller()->SetSolutionRunSlopeAndIntercept(solution, 1.25, 0.05,
                                                  SpectrometerTypes::SlopeInterceptEntered);
    PickSolution(SpectrometerTypes::TimePage, solution);
    SpectrometerView* time = Tab(SpectrometerTypes::TimePage, 0)->View();
    RecordSeries(3);
    // The caption's third choice: the concentration through the solution's line.
    ClickItem(time, time->MainGraph()->DependentSelector());
    ClickItem(time, time->MainGraph()->DependentSelector());
    Window()->DisplayTools()->AnnotationButton()->click();
    ASSERT_NE(NoteOf(time), nullptr);
    NoteOf(time)->TextEdit()->SetPlainText(QStringLiteral("warmed up"));
    // Saved on another page: the reopened Time page is first shown by the user.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(SaveAndReopen(QStringLiteral("looked-at.lmx")));
    ASSERT_FALSE(Controller()->IsExperimentModified());

    const int pages[][2] = {
        {SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence500Tab},
        {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence405Tab},
        {SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence500Tab},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [page, tab] : pages) {
            ShowTab(page, tab);
            QCoreApplication::processEvents();
            EXPECT_FALSE(Controller()->IsExperimentModified())
                << "round " << round << " page " << page << " tab " << tab;
            // Each page judged on its own.
            Controller()->SetExperimentModified(false);
        }
        Window()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
        EXPECT_FALSE(Controller()->IsExperimentModified()) << "round " << round << " light";
        Controller()->SetExperimentModified(false);
    }
    // The reopened note is the one saved: one note, its words.
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_EQ(NoteText(NoteOf(time = Tab(SpectrometerTypes::TimePage, 0)->View())),
              QStringLiteral("warmed up"));
}

// Words typed into the note of a reopened document mark it changed: New, Open and Quit ask, and
// Cancel keeps the words.
TEST_F(ChangedMark, WordsTypedIntoANoteAreAChangeTheCommandsAskAbout)
{
    ASSERT_TRUE(StartAndCalibrate());
    RecordDye();
    SpectrometerView* view = SolutionView();
    Window()->DisplayTools()->AnnotationButton()->click();
    ASSERT_NE(NoteOf(view), nullptr);
    NoteOf(view)->TextEdit()->SetPlainText(QStringLiteral("Dye"));
    ASSERT_TRUE(SaveAndReopen(QStringLiteral("note.lmx")));
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ASSERT_TRUE(Activate());
    view = SolutionView();
    SpecTextAnnotationTool* note = NoteOf(view);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(NoteText(note), QStringLiteral("Dye"));
    ASSERT_FALSE(Controller()->IsExperimentModified());

    // A click on the note's words puts the cursor in them; the new ones go in at the end.
    ASSERT_NO_FATAL_FAILURE(TypeIntoNote(view, note, QStringLiteral(" extra")));
    EXPECT_TRUE(Controller()->IsExperimentModified());

    enum Command { New, Open, Quit };
    for (const Command command : {New, Open, Quit}) {
        SCOPED_TRACE(command);
        prompts.shown.clear();
        prompts.Queue(-1);
        switch (command) {
        case New:
            Window()->SlotNewExperiment();
            break;
        case Open:
            Window()->SlotOpenExperiment();
            break;
        case Quit:
            Window()->QuitExperiment();
            break;
        }
        EXPECT_EQ(SaveWarnings(), 1);
        EXPECT_EQ(NoteText(NoteOf(SolutionView())), QStringLiteral("Dye extra"));
    }
}

} // namespace
