// The units a page's coordinates box gives each value: a concentration names its unit on Time
// and on Concentration, as absorbance names AU and transmittance %, and as the axis caption and
// the export's headings name it.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/pages/display_tools.h"
#include "tests/app/shell/analysis_bench_fixture.h"
#include "widgets/tool_button.h"

using namespace ShellTest;

namespace {

class ReadOutUnits : public AnalysisBenchFixture {
protected:
    // A coordinates tool added to the page shown, as the tool bar's button adds it.
    SpecCoordinatesTool* AddedTool(SpectrometerView* view)
    {
        Window()->DisplayTools()->CoordinatesButton()->click();
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        return tools.isEmpty() ? nullptr : qobject_cast<SpecCoordinatesTool*>(tools.last());
    }
    // Each line of the box ends with its unit, after the value.
    static ::testing::AssertionResult LinesEndWith(SpecCoordinatesTool* tool,
                                                   const QStringList& units)
    {
        const QStringList lines = tool->ReadOutLines();
        const QString all = lines.join(QStringLiteral(" | "));
        if (lines.size() != units.size())
            return ::testing::AssertionFailure() << all.toStdString();
        for (int i = 0; i < lines.size(); ++i)
            if (!lines.at(i).trimmed().endsWith(QLatin1Char(' ') + units.at(i)))
                return ::testing::AssertionFailure()
                       << "\"" << lines.at(i).toStdString() << "\" names no "
                       << units.at(i).toStdString() << " in " << all.toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ReadOutUnits, AConcentrationNamesItsUnitAsTheOtherValuesDo)
{
    const ZData::ZRunNumber solution = PrepareSolution();
    KeepStandards({0.3, 0.55}, 0.4);
    const QString molar = Controller()->GetConcentrationUnitText(true);
    ASSERT_FALSE(molar.isEmpty());

    // Concentration: the standards' concentration against their absorbance.
    SpecCoordinatesTool* tool = AddedTool(ConcentrationView());
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(LinesEndWith(tool, {molar, QStringLiteral("AU")}));
    // The export's headings name the same unit.
    const QList<QStringList> standards = ExportShownPage(QStringLiteral("standards.csv"));
    ASSERT_FALSE(standards.isEmpty());
    EXPECT_TRUE(standards.first().value(0).endsWith(QStringLiteral("(") + molar + ')'));

    // Time: absorbance, transmittance and concentration over the run's time.
    PickSolution(SpectrometerTypes::TimePage, solution);
    RecordTimeRun("flat 0.5", 0.5, "flat 0.6", 0.6);
    SpecCoordinatesTool* time = AddedTool(TimeView());
    ASSERT_NE(time, nullptr);
    const QString seconds = QStringLiteral("s");
    ASSERT_TRUE(ChooseCaption(StringText(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME)));
    EXPECT_TRUE(LinesEndWith(time, {seconds, QStringLiteral("AU")}));
    ASSERT_TRUE(ChooseCaption(StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)));
    EXPECT_TRUE(LinesEndWith(time, {seconds, molar}));
    const QList<QStringList> run = ExportShownPage(QStringLiteral("time.csv"));
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(run.first().filter(QStringLiteral("(") + molar + ')').size() == 1)
        << run.first().join(QLatin1Char(',')).toStdString();
}

} // namespace
