// The display tool bar at the bottom of the window and the page bar at its top, on every page and
// tab, at the program's own least size and at 800x600, where a window system without a window
// manager may put it: every control lies wholly inside its bar beside the next one, and every
// text shows whole.
#include "app/pages/display_tools.h"
#include "app/pages/run_item_picker.h"
#include "app/shell/toolbars/main_tools.h"
#include "widgets/tool_button.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

using namespace ShellTest;

namespace {

class BottomBarFit : public SolutionBenchFixture {
protected:
    // The window made the size, below its own least size too, as the window system may do.
    void ForceWindowSize(const QSize& size)
    {
        Window()->setMinimumSize(std::min(size.width(), MainWindow::WindowWidth),
                                 std::min(size.height(), MainWindow::MinimumHeight));
        Window()->resize(size);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // What of the bar's shown controls runs past its edge, lies over another or shows less
    // than its whole size; "" when nothing does.
    static std::string Misfits(QWidget* bar)
    {
        std::vector<QWidget*> shown;
        for (QWidget* control : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (control->isVisible())
                shown.push_back(control);
        std::sort(shown.begin(), shown.end(),
                  [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        const auto name = [](QWidget* control) {
            return std::string(control->metaObject()->className()) + " at " +
                   std::to_string(control->x());
        };
        if (shown.empty())
            return "no control shown";
        for (std::size_t i = 0; i < shown.size(); ++i) {
            QWidget* control = shown[i];
            if (!bar->contentsRect().contains(control->geometry()))
                return name(control) + " runs past the bar's edge at " +
                       std::to_string(bar->width());
            if (i > 0 && control->x() <= shown[i - 1]->geometry().right())
                return name(control) + " lies over " + name(shown[i - 1]);
            // Icons keep their size; texts (the solution picker's) show whole.
            if (control->width() < control->sizeHint().width())
                return name(control) + " is " + std::to_string(control->width()) + " wide of " +
                       std::to_string(control->sizeHint().width());
            for (QWidget* part : control->findChildren<QWidget*>())
                if (part->isVisible() && part->width() < part->sizeHint().width())
                    return name(control) + ": a " + part->metaObject()->className() + " shows " +
                           std::to_string(part->width()) + " of " +
                           std::to_string(part->sizeHint().width());
        }
        return {};
    }
};

TEST_F(BottomBarFit, EveryControlShowsWholeInsideTheBarOnEveryPageAndTab)
{
    ASSERT_TRUE(StartAndCalibrate());
    RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    // The pages without a solution of their tab's kind say what to do first.
    prompts.AnswerAlways(PromptRequest::PageWarning, 0);
    prompts.AnswerAlways(PromptRequest::Warning, 0);
    SpectrometerDisplayTools* bar = Window()->DisplayTools();
    const struct {
        int page;
        int tab;
    } places[] = {
        {SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence500Tab},
        {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence405Tab},
        {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence500Tab},
        {SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab},
        {SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab},
        {SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence500Tab},
    };
    for (const QSize& size : {QSize(800, 600), QSize(MainWindow::WindowWidth, 768)}) {
        ForceWindowSize(size);
        ASSERT_EQ(Window()->width(), size.width());
        for (const auto& place : places) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " page "
                                            << place.page << " tab " << place.tab);
            if (place.tab == SpectrometerTypes::NoTab)
                ShowPageView(place.page);
            else
                ShowTab(place.page, place.tab);
            // The bar is laid out again once the page has given the picker its run.
            TestSupport::WaitUntil([&] { return Misfits(bar).empty(); }, 2000);
            EXPECT_EQ(bar->width(), size.width());
            EXPECT_EQ(Misfits(bar), "");
            EXPECT_EQ(Misfits(Window()->MainTools()), "");
        }
    }
    // At the program's own size every page's title is on one line, and at 800 still.
    for (const QSize& size : {QSize(MainWindow::WindowWidth, 768), QSize(800, 600)}) {
        ForceWindowSize(size);
        for (int page = 0; page < 4; ++page)
            EXPECT_EQ(Window()->MainTools()->PageButton(page)->text().count(QLatin1Char('\n')), 0)
                << size.width() << " page " << page;
    }
    // Narrower still, a title of two words takes two lines rather than being cut.
    ForceWindowSize(QSize(700, 600));
    EXPECT_EQ(Misfits(Window()->MainTools()), "");
    EXPECT_EQ(Window()->MainTools()->PageButton(SpectrometerTypes::AnalyzeSolutionPage)->text(),
              QStringLiteral("Analyze\nSolution"));
}

} // namespace
