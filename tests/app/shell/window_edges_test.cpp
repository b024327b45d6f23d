// The main window at its own size as a user first sees it: the graphs' scale labels lie apart,
// the live-scan insets of Concentration and Time lie whole over their graph's data, the
// Concentration tables show their column headers whole beside the graph, and the tool bar's
// menus open inside the window.
#include "app/pages/spectrometer_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/text_item_widget.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace ShellTest;

namespace {

class WindowEdges : public SolutionBenchFixture {
protected:
    // Labels whose boxes touch or overlap, named for the failure message.
    static QString Crowded(ZLinearAxis* axis)
    {
        const QVector<QRectF>& boxes = axis->LabelRectangles();
        QString crowded;
        for (int i = 0; i + 1 < boxes.size(); ++i)
            if (boxes.at(i).adjusted(-1, -1, 1, 1).intersects(boxes.at(i + 1)))
                crowded += QStringLiteral("%1..%2 over %3..%4; ")
                               .arg(boxes.at(i).left())
                               .arg(boxes.at(i).right())
                               .arg(boxes.at(i + 1).left())
                               .arg(boxes.at(i + 1).right());
        return crowded;
    }
};

TEST_F(WindowEdges, TheScaleLabelsOfEveryGraphLieApartAtTheWindowsOwnSize)
{
    ASSERT_TRUE(StartAndCalibrate());
    ASSERT_EQ(Window()->size(), QSize(1024, 768));
    const struct {
        int page;
        const char* name;
    } pages[] = {{SpectrometerTypes::AnalyzeSolutionPage, "Analyze Solution"},
                 {SpectrometerTypes::AnalyzeLightPage, "Analyze Light"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        SpectrometerView* view = ShowPageView(page.page);
        ASSERT_TRUE(view->isVisible());
        // Painted as the screen shows it.
        view->viewport()->grab();
        ZDataArea* data = view->MainGraph()->GetPlotArea()->GetDataArea();
        for (ZLinearAxis* axis : {data->GetIndependentAxis(), data->GetDependentAxis()}) {
            ASSERT_GE(axis->LabelRectangles().size(), 3);
            EXPECT_EQ(Crowded(axis), QString());
        }
    }
}

// The scale labels of the graphs a user first looks at stand on their ticks, and none is left
// out while the ticks leave room for it: "0.0" under Concentration's 0 and "0.5" beside it, "350"
// and "400" under Analyze Solution's wavelengths, at the window's own size and at a large one.
TEST_F(WindowEdges, EveryScaleLabelStandsOnItsTickAndNoneThatFitsIsLeftOut)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    for (const QSize& size : {QSize(1024, 768), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        Window()->resize(size);
        for (const int page :
             {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::ConcentrationPage}) {
            SCOPED_TRACE(page);
            PickSolution(page, solution);
            SpectrometerView* view = Tab(page, SpectrometerTypes::AbsorbanceTransmittanceTab)->View();
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                return view->isVisible() && std::abs(view->width() - size.width()) < 400;
            }));
            const QImage shown = view->viewport()->grab().toImage();
            ZLinearAxis* axis = view->MainGraph()->GetPlotArea()->GetIndependentAxis();
            const QVector<ZLinearAxis::ScaleLabel> labels =
                axis->LayoutScaleLabels(QFontMetricsF(axis->GetFont()));
            ASSERT_GE(labels.size(), 3);
            // The first label is painted whole, its part before the axis' start too.
            const QRect first =
                view->mapFromScene(axis->mapRectToScene(labels.first().box)).boundingRect();
            const int start = view->mapFromScene(axis->mapToScene(axis->rect().topLeft())).x();
            int before = 0;
            for (int x = first.left(); x < start; ++x) {
                for (int y = first.top(); y <= first.bottom(); ++y)
                    before += qGray(shown.pixel(x, y)) < 128;
            }
            if (first.left() < start - 2) {
                EXPECT_GT(before, 0) << labels.first().text;
            }
            // Each label's number is its tick's value, and it stands centred on that tick; one
            // at an end, short of room beside the graph, may move in while its tick stays under
            // the middle half of its text.
            double widest = 0.0;
            for (int i = 0; i < labels.size(); ++i) {
                const ZLinearAxis::ScaleLabel& label = labels[i];
                bool number = false;
                const double value = label.text.toDouble(&number);
                ASSERT_TRUE(number) << label.text;
                const bool end = i == 0 || i == labels.size() - 1;
                EXPECT_NEAR(label.box.center().x(), axis->ValueToPixel(value),
                            end ? label.box.width() / 4 : 0.5)
                    << label.text;
                widest = std::max(widest, label.box.width());
            }
            // Where the ticks lie further apart than the widest label, every tick has its label:
            // the labels follow each other one step apart from the first value on.
            const ZLinearScaleState& scale = axis->ScaleState();
            const double step = scale.MajorDivisionSize;
            if (std::abs(axis->ValueToPixel(step) - axis->ValueToPixel(0.0)) > widest + 8.0) {
                EXPECT_NEAR(labels.first().text.toDouble(), scale.MinimumUnitValue, step / 2);
                for (int i = 1; i < labels.size(); ++i)
                    EXPECT_NEAR(labels[i].text.toDouble() - labels[i - 1].text.toDouble(), step,
                                step / 1000)
                        << labels[i - 1].text << " then " << labels[i].text;
            }
        }
    }
}

TEST_F(WindowEdges, TheLiveScanInsetLiesWholeOverTheGraphsData)
{
    ASSERT_TRUE(StartAndCalibrate());
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    // Built at a quarter or more of the data area's width and height, right of its middle.
    for (const int page : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
        SCOPED_TRACE(page);
        PickSolution(page, solution);
        SpectrometerView* view = Tab(page, SpectrometerTypes::AbsorbanceTransmittanceTab)->View();
        SpectrometerLineGraph* inset = view->InsetGraph();
        ASSERT_NE(inset, nullptr);
        ASSERT_TRUE(inset->isVisible());
        view->viewport()->grab();
        ZDataArea* data = view->MainGraph()->GetPlotArea()->GetDataArea();
        const QRectF area = data->sceneBoundingRect();
        const QRectF placed = inset->sceneBoundingRect();
        EXPECT_TRUE(area.contains(placed));
        EXPECT_GT(placed.width(), 0.2 * area.width());
        EXPECT_GT(placed.height(), 0.2 * area.height());
        EXPECT_GT(placed.left(), area.center().x());
        // Above the spectra and tools of the graph it lies on.
        EXPECT_EQ(inset->parentItem(), data);
        EXPECT_GE(inset->zValue(), 100);
    }
}

TEST_F(WindowEdges, TheConcentrationTablesShowTheirHeadersWholeBesideTheGraph)
{
    ASSERT_TRUE(StartAndCalibrate());
    ASSERT_EQ(Window()->size(), QSize(1024, 768));
    const ZData::ZRunNumber solution = RecordDye();
    ASSERT_TRUE(AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520")));
    PickSolution(SpectrometerTypes::ConcentrationPage, solution);
    SpectrometerView* view =
        Tab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab)
            ->View();
    ASSERT_TRUE(view->isVisible());
    view->viewport()->grab();
    const QRectF graph = view->MainGraph()->sceneBoundingRect();
    for (SpectrometerTable* table : {view->KnownTable(), view->UnknownTable()}) {
        ASSERT_NE(table, nullptr);
        SpectrometerHeaderTable* header = table->Header();
        ASSERT_TRUE(header && header->isVisible());
        const QFontMetricsF metrics(header->TableFont());
        for (int column = 0; column < 2; ++column) {
            ZDataSelectorGraphicsItem* selector = header->GetDataSelector(column);
            ASSERT_NE(selector, nullptr);
            const QString text = selector->Text();
            SCOPED_TRACE(text.toStdString());
            ASSERT_FALSE(text.isEmpty());
            // The caption with the text's margins in the selector, and the selector's in the
            // column.
            const double margins = 2 * selector->TextItem()->document()->documentMargin() +
                                   2 * header->SelectorInset();
            EXPECT_GE(header->ColumnWidth(column), metrics.horizontalAdvance(text) + margins);
            const QRectF cell =
                header->mapRectToScene(header->CellRect(header->SelectorRow(), column));
            const QRectF shown = selector->sceneBoundingRect();
            EXPECT_GE(shown.left(), cell.left() - 0.5);
            EXPECT_LE(shown.right(), cell.right() + 0.5);
            EXPECT_GE(shown.width(), metrics.horizontalAdvance(text) +
                                         2 * selector->TextItem()->document()->documentMargin());
        }
        EXPECT_FALSE(table->sceneBoundingRect().intersects(graph))
            << table->sceneBoundingRect().right() << " over " << graph.left();
    }
    // The graph keeps half the window or more.
    EXPECT_GE(graph.width(), 0.5 * view->sceneRect().width());
}

TEST_F(WindowEdges, TheToolBarsMenusOpenInsideTheWindow)
{
    ASSERT_EQ(core.Start(), 0);
    // The window's right edge well inside the screen's, so that the screen's edge does not hold
    // the menus in (the offscreen screen is narrower than the window: the window starts left of
    // it).
    const QRect screen = Window()->screen()->geometry();
    Window()->move(screen.right() - 250 - Window()->width(), 0);
    QCoreApplication::processEvents();
    const QRect window(Window()->mapToGlobal(QPoint(0, 0)), Window()->size());
    ASSERT_LE(window.right() + 200, screen.right());
    for (QToolButton* button : {static_cast<QToolButton*>(Window()->MainTools()->ShareButton()),
                                static_cast<QToolButton*>(Window()->MainTools()->InfoButton())}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        QRect shown;
        QTimer::singleShot(0, [&] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                shown = menu->geometry();
                menu->close();
            }
        });
        button->showMenu();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(window.contains(shown)) << shown.left() << ".." << shown.right()
                                            << " in " << window.left() << ".." << window.right();
    }
}

} // namespace
