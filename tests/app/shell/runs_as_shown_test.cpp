// How a page shows its runs as a user records several on the solution bench: each curve in the
// colour its legend chip shows, while it is recorded and after.
#include "app/pages/spectrometer_page.h"
#include "graph/framework/plotarea/data_area.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QImage>

using namespace ShellTest;

namespace {

class RunsAsShown : public SolutionBenchFixture {
protected:
    // The view as it is on screen.
    static QImage Screen(SpectrometerView* view) { return view->viewport()->grab().toImage(); }
    // The colour the legend's chip of the item shows on screen.
    static QColor ChipOnScreen(SpectrometerView* view, const QImage& screen, int index)
    {
        SpectrometerRunLegend* legend = view->RunLegend();
        const QRectF name = legend->ItemRects(index).name;
        // The chip stands at the name box's leading edge, 12 pixels wide.
        const QPointF chip(name.left() + 9, name.center().y());
        return screen.pixelColor(view->mapFromScene(legend->mapToScene(chip)));
    }
    // How many pixels of exactly that colour the graph's data area shows.
    static int PixelsInGraph(SpectrometerView* view, const QImage& screen, const QColor& colour)
    {
        const QRectF area =
            view->MainGraph()->GetPlotArea()->GetDataArea()->sceneBoundingRect();
        const QRect onScreen = view->mapFromScene(area).boundingRect() & screen.rect();
        int count = 0;
        for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
            for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                count += screen.pixel(x, y) == colour.rgb() ? 1 : 0;
        return count;
    }
    // The run on show is drawn in its own chip's colour and in no other run's.
    static ::testing::AssertionResult DrawnInItsChipColour(SpectrometerView* view, int shown)
    {
        const QImage screen = Screen(view);
        const int items = view->RunLegend()->Items().size();
        for (int index = 0; index < items; ++index) {
            const QColor chip = ChipOnScreen(view, screen, index);
            const int pixels = PixelsInGraph(view, screen, chip);
            if (index == shown && pixels < 20)
                return ::testing::AssertionFailure()
                       << "run " << index + 1 << " is not drawn in its chip's colour "
                       << chip.name().toStdString() << " (" << pixels << " pixels)";
            if (index != shown && pixels > 0)
                return ::testing::AssertionFailure()
                       << "run " << shown + 1 << " is drawn with run " << index + 1
                       << "'s colour " << chip.name().toStdString() << " (" << pixels
                       << " pixels)";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(RunsAsShown, EachRunIsDrawnInItsLegendColourWhileRecordedAndAfter)
{
    ASSERT_TRUE(StartAndCalibrate());
    struct Case {
        int page;
        int tab;
        QList<QByteArray> contents;
    };
    const Case cases[] = {
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab,
         {"dye 1.5", "dye 0.4", "dye 0.8"}},
        {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab,
         {"dye 1.5", "dye 0.4", "dye 0.8"}},
        {SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab,
         {"blank", "blank", "blank"}},
    };
    for (const Case& c : cases) {
        SpectrometerView* view = nullptr;
        if (c.tab == SpectrometerTypes::NoTab) {
            Window()->MainTools()->PageButton(c.page)->click();
            view = qobject_cast<SpectrometerPage*>(Pages()->widget(c.page))->View();
        } else {
            ShowTab(c.page, c.tab);
            view = Tab(c.page, c.tab)->View();
        }
        SCOPED_TRACE(testing::Message() << "page " << c.page << " tab " << c.tab);
        for (int index = 0; index < c.contents.size(); ++index) {
            PutInCuvette(c.contents[index]);
            StartRecording();
            ASSERT_NE(ShownRenderer(view, [&](ZData::IDataBundle2D*) {
                          return view->RunLegend()->Items().size() == index + 1;
                      }),
                      nullptr);
            EXPECT_TRUE(DrawnInItsChipColour(view, index))
                << "while recording " << c.contents[index].constData();
            StopRecording();
            ASSERT_TRUE(Activate());
            EXPECT_TRUE(DrawnInItsChipColour(view, index))
                << "after recording " << c.contents[index].constData();
        }
        // The chips differ: each run has a colour of its own.
        const QImage screen = Screen(view);
        EXPECT_NE(ChipOnScreen(view, screen, 0), ChipOnScreen(view, screen, 1));
        EXPECT_NE(ChipOnScreen(view, screen, 1), ChipOnScreen(view, screen, 2));
    }
}

} // namespace
