// Each page draws only what is its own: the Time page, shown after the Concentration page was
// used, has no concentration tables or their labels over its graph, and its line's slope and
// intercept fields show their whole numbers.
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "foundation/number_formatter.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QFontMetrics>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFrame>

using namespace ShellTest;

namespace {

class PageDrawing : public SolutionBenchFixture {
protected:
    // The texts the view's scene shows.
    static QStringList ShownTexts(SpectrometerView* view)
    {
        QStringList texts;
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
                if (text->isVisible() && !text->toPlainText().isEmpty())
                    texts.append(text->toPlainText());
        return texts;
    }
    // Whether the line edit shows its whole text within its frame.
    static ::testing::AssertionResult ShowsWholeText(QLineEdit* edit)
    {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        const QRect inner = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                                .marginsRemoved(edit->textMargins());
        const int needed = edit->fontMetrics().horizontalAdvance(edit->text()) + 4;
        if (needed <= inner.width())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << edit->text().toStdString() << "\" needs "
                                             << needed << " pixels, the field shows " << inner.width();
    }
};

TEST_F(PageDrawing, TheTimePageShowsNoConcentrationTablesAndItsLineWhole)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* concentration = Tab(SpectrometerTypes::ConcentrationPage, 0)->View();
    const QString known = concentration->KnownTable() ? StringText(11065) : QString();
    const QString unknown = concentration->UnknownTable() ? StringText(11066) : QString();
    ASSERT_TRUE(ShownTexts(concentration).contains(known));
    ASSERT_TRUE(ShownTexts(concentration).contains(unknown));

    // A line the fit of tiny absorbances gives, then Time following the solution.
    Controller()->SetSolutionRunSlopeAndIntercept(solution, -0.00147123456, 0.00146234567,
                                                  SpectrometerTypes::SlopeInterceptFromFit);
    PickSolution(SpectrometerTypes::TimePage, solution);
    SpectrometerView* time = Tab(SpectrometerTypes::TimePage, 0)->View();
    RecordSeries(2);
    EXPECT_EQ(time->KnownTable(), nullptr);
    EXPECT_EQ(time->UnknownTable(), nullptr);
    const QStringList texts = ShownTexts(time);
    EXPECT_FALSE(texts.contains(known)) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(unknown));
    // Nothing of a table lies over the Time graph.
    for (QGraphicsItem* item : time->scene()->items())
        EXPECT_EQ(dynamic_cast<SpectrometerTable*>(item), nullptr);

    LineFitTool* line = Tab(SpectrometerTypes::TimePage, 0)->PageTools()->FitTool();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(ShowsWholeText(line->SlopeEdit()));
    EXPECT_TRUE(ShowsWholeText(line->InterceptEdit()));
    bool invalid = false;
    EXPECT_NEAR(ZNumberFormatter::ParseNumber(line->SlopeEdit()->text(), &invalid), -0.00147123456,
                1e-6);
    EXPECT_FALSE(invalid);
}

} // namespace
