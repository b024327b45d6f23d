// The Time page as a user reads it: the caption's third choice is the concentration calculated
// from the solution's line, named and in its unit, drawn and scaled to; the export names its run
// as the legend does; the run's plot symbol stands beside the caption's text; and the quick
// calculations name the axis and rescale it.
#include "app/graphs/data_selector.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_quick_calc_button.h"
#include "data/bundles/quick_calc_adapter.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

using namespace ShellTest;

namespace {

constexpr double kSlope = 1.25;
constexpr double kIntercept = 0.05;

class TimeConcentration : public AnalysisBenchFixture {
protected:
    // A solution of dye with its wavelength and line, picked on Time.
    ZData::ZRunNumber PrepareTime()
    {
        EXPECT_TRUE(StartAndCalibrate());
        const ZData::ZRunNumber solution = RecordDye();
        EXPECT_TRUE(
            AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
        Controller()->SetSolutionRunSlopeAndIntercept(solution, kSlope, kIntercept,
                                                      SpectrometerTypes::SlopeInterceptEntered);
        PickSolution(SpectrometerTypes::TimePage, solution);
        return solution;
    }
    SpectrometerDataSelector* Caption() const
    {
        return dynamic_cast<SpectrometerDataSelector*>(TimeView()->MainGraph()->DependentSelector());
    }
    // The y values the renderer of that data set reads.
    QVector<double> DrawnValues(const QUuid& dataSetId) const
    {
        QVector<double> values;
        SpectrometerTwoDimensionDataRender* renderer =
            TimeView()->MainGraph()->FindRunRenderer(dataSetId);
        auto* points = renderer ? dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle())
                                : nullptr;
        if (!renderer || !renderer->isVisible() || !points)
            return values;
        for (int i = 0; i < points->GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            if (points->GetPoint(i, x, y) == 0 && y.IsValid())
                values.append(y.ToDouble());
        }
        return values;
    }
};

// The caption's third choice is the concentration the solution's line gives: named and in its
// unit, drawn, scaled to, and exported under the run's name as the legend shows it.
TEST_F(TimeConcentration, TheCaptionsThirdChoiceShowsTheConcentrationScaledAndExportedByItsRun)
{
    const ZData::ZRunNumber solution = PrepareTime();
    ASSERT_FALSE(HasFailure());
    const ZData::ZRunNumber run = RecordTimeRun("flat 0.675", 0.675, "flat 0.3", 0.3);
    SpectrometerView* view = TimeView();
    ASSERT_EQ(view->RunLegend()->Items().size(), 1);
    const QString unit = Controller()->GetConcentrationUnitText(/*labelOnly*/ true);
    const QString concentration = StringText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
    EXPECT_TRUE(CaptionText().startsWith(StringText(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME)))
        << CaptionText().toStdString();
    ClickItem(view, Caption());
    ClickItem(view, Caption());
    const ZDataToken shown = view->MainGraph()->GetAxisToken(true);
    ZDataToken calculation;
    ASSERT_TRUE(Controller()->GetCalculationToken(solution, run, calculation));
    ASSERT_EQ(shown.EUID(), calculation.EUID());
    EXPECT_EQ(CaptionText(), concentration + QStringLiteral(" (") + unit + QLatin1Char(')'));

    // The curve is the run's absorbance through the line, and the axis scales to it.
    QVector<double> expected;
    for (double absorbance : RunValues(Controller()->AbsorbanceID(), run))
        expected.append((absorbance - kIntercept) / kSlope);
    ZLinearAxis* axis = view->MainGraph()->DependentAxis();
    const auto drawnAndScaled = [&] {
        const QVector<double> drawn = DrawnValues(calculation.DataSetID());
        if (drawn.size() != expected.size())
            return false;
        for (int i = 0; i < drawn.size(); ++i)
            if (std::abs(drawn[i] - expected[i]) > 1e-9)
                return false;
        const auto [low, high] = std::minmax_element(drawn.begin(), drawn.end());
        const double span = *high - *low;
        return axis->GetMinimum() <= *low && axis->GetMaximum() >= *high &&
               axis->GetMaximum() - axis->GetMinimum() < 2 * span;
    };
    EXPECT_TRUE(TestSupport::WaitUntil(drawnAndScaled, 60000))
        << DrawnValues(calculation.DataSetID()).size() << " of " << expected.size()
        << " points drawn; axis " << axis->GetMinimum() << " .. " << axis->GetMaximum();
    EXPECT_NEAR(expected.first(), 0.5, 0.05);
    EXPECT_NEAR(expected.last(), 0.2, 0.05);

    // The export heads the column with the name and unit, and the run as the legend names it.
    QString runName;
    ASSERT_TRUE(view->RunLegend()->GetRunName(0, runName));
    ASSERT_FALSE(runName.isEmpty());
    const QList<QStringList> rows = ExportShownPage(QStringLiteral("time.csv"));
    ASSERT_GE(rows.size(), 2);
    const QStringList heading = rows.first();
    const int column = heading.indexOf(QRegularExpression(QStringLiteral(".*\\(") +
                                                          QRegularExpression::escape(unit) +
                                                          QStringLiteral("\\).*")));
    ASSERT_GE(column, 0) << heading.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(heading[column],
              concentration + QStringLiteral(" (") + unit + QStringLiteral(") ") + runName);
    EXPECT_NEAR(rows[1][column].toDouble(), expected.first(), 0.0005);

    // Shown again after another page, and in the document opened again, the caption names it
    // still.
    ShowTab(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_EQ(CaptionText(), concentration + QStringLiteral(" (") + unit + QLatin1Char(')'));
    ASSERT_TRUE(SaveAndReopen(QStringLiteral("time.lmx")));
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_EQ(CaptionText(), concentration + QStringLiteral(" (") + unit + QLatin1Char(')'));

    // Back on the run's absorbance the caption reads the run's data set and shows its plot
    // symbol: beside the text, not over its first letter.
    view = TimeView();
    ClickItem(view, Caption());
    ASSERT_EQ(view->MainGraph()->GetAxisToken(true).EUID(), Controller()->AbsorbanceID());
    ZData::IDataMeasurement* measurement =
        ZDataRepository::Instance()->FindMeasurement(Controller()->AbsorbanceID());
    ZData::IDataInfo* runSet = measurement ? measurement->FindDataSetInfo(1, qint32(run)) : nullptr;
    ASSERT_TRUE(runSet && runSet->GetDataSymbol());
    const QColor symbol = QColor::fromRgb(runSet->GetDataSymbol()->Color());
    const QRectF area = Caption()->sceneBoundingRect();
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->scene()->render(&painter, QRectF(QPointF(0, 0), area.size()), area);
    painter.end();
    const QRect text =
        Caption()->TextItem()->sceneBoundingRect().translated(-area.topLeft()).toAlignedRect()
            .adjusted(2, 2, -2, -2);
    int inText = 0;
    int beside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - symbol.red()) > 12 ||
                std::abs(pixel.green() - symbol.green()) > 12 ||
                std::abs(pixel.blue() - symbol.blue()) > 12)
                continue;
            (text.contains(x, y) ? inText : beside) += 1;
        }
    }
    EXPECT_EQ(inText, 0);
    EXPECT_GT(beside, 0);
}

// A Time run starts at 0 s, and so does Time's horizontal axis when the run begins, under every
// choice of the caption, though a caption chosen before any run left it at the range of a graph
// without data (-1 to 10 s).
TEST_F(TimeConcentration, ARunBeginsOnATimeAxisFromZeroUnderEveryCaption)
{
    PrepareTime();
    ASSERT_FALSE(HasFailure());
    ShowTab(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    ZLinearAxis* time = TimeView()->MainGraph()->GetPlotArea()->GetIndependentAxis();
    PutInCuvette("flat 0.675");
    for (const int caption : {STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME,
                              STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME}) {
        SCOPED_TRACE(StringText(caption).toStdString());
        ASSERT_TRUE(ChooseCaption(StringText(caption)));
        StartRecording();
        EXPECT_DOUBLE_EQ(time->GetMinimum(), 0.0)
            << time->GetMinimum() << " .. " << time->GetMaximum();
        EXPECT_GE(time->GetMaximum(), 10.0);
        StopRecording();
        ASSERT_TRUE(Activate());
    }
}

// Each click of the quick-calculation button names the axis after the calculation ("ln(...)",
// "1/..." with its unit) and scales it to the new values.
TEST_F(TimeConcentration, AQuickCalculationNamesTheAxisAndScalesItToTheNewValues)
{
    PrepareTime();
    ASSERT_FALSE(HasFailure());
    const ZData::ZRunNumber run = RecordTimeRun("flat 0.675", 0.675, "flat 0.3", 0.3);
    SpectrometerView* view = TimeView();
    auto* axis = dynamic_cast<SpectrometerLinearAxis*>(view->MainGraph()->DependentAxis());
    ASSERT_NE(axis, nullptr);
    SpectrometerQuickCalcButtonWidget* button = axis->GetQuickCalcButton();
    ASSERT_NE(button, nullptr);
    const ZData::IDataSource* absorbance =
        ZDataRepository::Instance()->FindDataSource(Controller()->AbsorbanceID());
    ASSERT_NE(absorbance, nullptr);
    const QString name = absorbance->GetShortName();
    const QString unit = absorbance->GetUnitName();
    ZData::IDataMeasurement* measurement =
        ZDataRepository::Instance()->FindMeasurement(Controller()->AbsorbanceID());
    const QUuid runSet = measurement->FindDataSetInfo(1, qint32(run))->GetDataSetID();
    const QVector<double> recorded = RunValues(Controller()->AbsorbanceID(), run);

    const struct {
        int kind;
        double (*function)(double);
    } clicks[] = {
        {SpectrometerLinearAxis::NaturalLog, [](double a) { return std::log(a); }},
        {SpectrometerLinearAxis::Reciprocal, [](double a) { return 1.0 / a; }},
        {SpectrometerLinearAxis::NoQuickCalc, [](double a) { return a; }},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.kind);
        ClickItem(view, button);
        ASSERT_EQ(axis->GetQuickCalcType(), click.kind);
        QString caption = ZQuickCalcAdapter::FormatQuickCalcName(click.kind, name, false);
        const QString shownUnit = ZQuickCalcAdapter::FormatQuickCalcName(click.kind, unit, true);
        if (!shownUnit.isEmpty())
            caption += QStringLiteral(" (") + shownUnit + QLatin1Char(')');
        EXPECT_EQ(CaptionText(), caption);

        QVector<double> expected;
        for (double a : recorded)
            expected.append(click.function(a));
        const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
        const double span = *high - *low;
        const auto drawnAndScaled = [&] {
            const QVector<double> drawn = DrawnValues(runSet);
            if (drawn.size() != expected.size())
                return false;
            for (int i = 0; i < drawn.size(); ++i)
                if (std::abs(drawn[i] - expected[i]) > 1e-9)
                    return false;
            return axis->GetMinimum() <= *low && axis->GetMaximum() >= *high &&
                   axis->GetMaximum() - axis->GetMinimum() < 2 * span;
        };
        EXPECT_TRUE(TestSupport::WaitUntil(drawnAndScaled, 60000))
            << "values " << *low << " .. " << *high << ", axis " << axis->GetMinimum() << " .. "
            << axis->GetMaximum();
    }
}

} // namespace
