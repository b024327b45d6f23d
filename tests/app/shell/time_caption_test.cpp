// Time names what it draws: after a second Time run, in the same document or one opened again
// between the runs, the caption and the curves agree in every choice of the caption, and the
// curves are those of Time's own runs, never the standards kept on Concentration.
#include "app/graphs/data_selector.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/render_set.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QSet>

using namespace ShellTest;

namespace {

class TimeCaption : public AnalysisBenchFixture {
protected:
    SpectrometerView* TimeView() const { return Tab(SpectrometerTypes::TimePage, 0)->View(); }
    QString CaptionText() const
    {
        QString text = TimeView()->MainGraph()->DependentSelector()->Text();
        text.replace(QChar::LineSeparator, QLatin1Char(' '));
        text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text.simplified();
    }
    // The caption clicked until it names the measurement whose display name it starts with.
    ::testing::AssertionResult ChooseCaption(const QString& name)
    {
        for (int click = 0; click < 3 && !CaptionText().startsWith(name); ++click)
            ClickItem(TimeView(), TimeView()->MainGraph()->DependentSelector());
        if (!CaptionText().startsWith(name))
            return ::testing::AssertionFailure() << "the caption never named " << name;
        return ::testing::AssertionSuccess();
    }

    void SecondRun(bool reopen);

    // What the main graph draws agrees with its caption: every curve shown is of the measurement
    // the caption names (a run's concentration for "Concentration", each run's own
    // calculation), and of one of the runs in Time's legend.
    ::testing::AssertionResult CaptionNamesWhatIsDrawn()
    {
        SpectrometerLineGraph* graph = TimeView()->MainGraph();
        const QString caption = CaptionText();
        ZDataRepository* repository = ZDataRepository::Instance();
        // Time's runs: a recorded run's data set, or the source of its concentration.
        QSet<QUuid> timeRuns;
        for (const auto& item : TimeView()->RunLegend()->Items()) {
            timeRuns.insert(item.dataSetId);
            if (!item.calculationSourceId.isNull())
                timeRuns.insert(item.calculationSourceId);
        }
        const QString concentration = StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
        int shown = 0;
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                if (!renderer->isVisible())
                    continue;
                ++shown;
                const ZDataToken token = renderer->GetDataToken();
                ZData::IDataSource* source = repository->FindDataSource(token.EUID());
                if (!source)
                    return ::testing::AssertionFailure() << "a curve of no source";
                const QString name = source->GetLongName();
                const bool calculation = IsCalculationSourceType(source->GetSourceType());
                const bool agrees = calculation ? caption.startsWith(concentration)
                                                : caption.startsWith(name + QLatin1Char(' '));
                if (!agrees)
                    return ::testing::AssertionFailure()
                           << "\"" << caption.toStdString() << "\" over a curve of "
                           << name.toStdString();
                if (!timeRuns.contains(calculation ? token.EUID() : token.DataSetID())) {
                    ZData::IDataMeasurement* measurement = repository->FindMeasurement(token.EUID());
                    ZData::IDataInfo* info =
                        measurement ? measurement->GetDataSetInfo(token.DataSetID()) : nullptr;
                    return ::testing::AssertionFailure()
                           << "a curve of " << name.toStdString() << " from run "
                           << (info ? info->GetDataGroupNumber() : -1) << ", not one of Time's";
                }
            }
        }
        if (shown == 0)
            return ::testing::AssertionFailure() << "nothing drawn under " << caption.toStdString();
        return ::testing::AssertionSuccess();
    }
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
