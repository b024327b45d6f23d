// How a page shows its runs as a user records several on the solution bench: each curve in the
// colour its legend chip shows, while it is recorded and after; a name typed for a run shown as
// typed wherever it appears.
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/plotarea/data_area.h"
#include "tests/app/shell/analysis_bench_fixture.h"

#include <QImage>
#include <QLabel>

using namespace ShellTest;

namespace {

class RunsAsShown : public AnalysisBenchFixture {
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
        SpectrometerView* view = ShowPageView(c.page);
        if (c.tab != SpectrometerTypes::NoTab) {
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

// A name with markup in it, typed into the legend, is text wherever the run's name is shown:
// the page tools' title, the legend, the question before the run is deleted, the run picker of
// the analysis pages and the exported file.
TEST_F(RunsAsShown, ARunsNameIsShownAsTypedEverywhere)
{
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerView* view = SolutionView();
    const ZData::ZRunNumber run = RecordDye();
    const QString name = QStringLiteral("A<br>B <b>1</b> & co");
    SpectrometerRunLegend* legend = view->RunLegend();
    ASSERT_EQ(legend->Items().size(), 1);
    legend->StartRename(0);
    ASSERT_TRUE(legend->IsEditing());
    Press(view, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
    Type(view, name);
    Press(view, Qt::Key_Return);
    ASSERT_FALSE(legend->IsEditing());

    QString legendName;
    ASSERT_TRUE(legend->GetRunName(0, legendName));
    EXPECT_EQ(legendName, name);

    // The page tools' title: the name on one line, its tags as text.
    RunNameEditorTool* tool =
        Tab(SpectrometerTypes::AnalyzeSolutionPage, 0)->PageTools()->RunNameTool();
    ASSERT_NE(tool, nullptr);
    QLabel* title = tool->TitleLabel();
    EXPECT_EQ(title->text(), name);
    EXPECT_LT(title->heightForWidth(2000), 2 * title->fontMetrics().lineSpacing())
        << "the title breaks the name where it says <br>";

    // The question before deleting names it as typed (the dialog shows its message as text).
    prompts.Queue(-1);
    legend->ConfirmDelete(0);
    ASSERT_FALSE(prompts.shown.isEmpty());
    EXPECT_TRUE(prompts.shown.last().message.contains(name))
        << prompts.shown.last().message.toStdString();
    ASSERT_EQ(legend->Items().size(), 1);

    // The exported file's heading carries it unchanged.
    const QList<QStringList> rows = ExportShownPage(QStringLiteral("named.csv"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.first().join(QLatin1Char('|')).contains(name))
        << rows.first().join(QLatin1Char('|')).toStdString();

    // The run picker of the Concentration page offers it as typed: a menu shows "&&" as "&".
    ASSERT_TRUE(AcceptWavelength(view, PageTool(view), QStringLiteral("520")));
    ShowTab(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    SpectrometerRunItemPickerTool* picker = Window()->DisplayTools()->RunPicker();
    picker->SlotOnAboutToShowMenu();
    QString offered;
    for (QAction* action : picker->Menu()->actions())
        if (action->data().toUInt() == run)
            offered = action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    EXPECT_EQ(offered, name);
}

} // namespace
