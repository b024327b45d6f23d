// The data grid following the experiment: the live timer keeping the newest row in view, manual
// entry (the target's cell, Alt+P, Return keeping the sample), playback, the preview and
// manual-entry cells as painted, highlights changed elsewhere brought into view, and the
// highlighted-points query.
#include "section_fixture.h"

#include "data/bundles/data_bundle.h"
#include "fake_experiment_control.h"
#include "fake_nd_bundle.h"
#include "foundation/text_value.h"
#include "foundation/undo/undo_stack.h"
#include "tables/data_content_table.h"
#include "tables/data_grid_experiment.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>

using TableTest::FakeGridExperimentControl;
using TableTest::FakeTableBundle;

namespace {

constexpr int Recording = 2;
constexpr int ManualMode = 2;

QStringList Numbers(int count)
{
    QStringList texts;
    for (int k = 0; k < count; ++k)
        texts << QString::number(k + 1);
    return texts;
}

class DataContentLiveTest : public SectionFixture {
protected:
    // The grids go before the bundle and the control they follow.
    ~DataContentLiveTest() override { scene.clear(); }

    ZDataContentTable* MakeDataGrid(int columns, int rows = 20, double height = 200)
    {
        auto* grid = new ZDataContentTable(nullptr, &bundle, &experiment);
        scene.addItem(grid);
        grid->resize(300, height);
        // The bar scrolls the grid, as the table container wires it.
        bar.disconnect();
        QObject::connect(&bar, &QScrollBar::valueChanged, [grid](int value) {
            grid->ScrollRows(int(-grid->RowsScrolled()) - value);
        });
        grid->SetScrollBar(&bar);
        grid->SetCellSelectionEnabled(2);
        grid->AppendColumns(columns);
        grid->AppendRows(rows);
        for (int input = 0; input < columns; ++input)
            bundle.Bind(input);
        return grid;
    }
    // Recording by hand into column 0, which holds `points` values, the target at `row`.
    ZDataContentTable* RecordByHand(int points, int row, int rows = 20)
    {
        ZDataContentTable* grid = MakeDataGrid(2, rows);
        bundle.Fill(0, Numbers(points));
        bundle.live = true;
        bundle.columns[0].live = true;
        bundle.columns[0].manualTarget = true;
        grid->SelectCell(0, 0, false);
        ZData::SamplingTarget target;
        target.token = ZDataToken(QUuid::createUuid(), QUuid(), 1001, 0);
        target.index = row;
        control.targets = {target};
        control.settings.recordingMode = ManualMode;
        control.MoveTo(Recording);
        return grid;
    }
    void Tick(ZDataContentTable* grid)
    {
        QTimerEvent tick(grid->LiveTimerId());
        QCoreApplication::sendEvent(grid, &tick);
    }
    QImage Render(ZDataContentTable* grid)
    {
        QImage image(grid->size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(QPointF(), grid->size()),
                     grid->mapRectToScene(QRectF(QPointF(), grid->size())));
        return image;
    }
    // Pixels of the colour along the line from (x0, y) to (x1, y).
    static int CountOnLine(const QImage& image, int x0, int x1, int y, const QColor& colour)
    {
        int count = 0;
        for (int x = x0; x <= x1; ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        return count;
    }
    // The darkest channel maximum inside the cell's inner area (255: nothing drawn).
    static int Darkest(const QImage& image, const QRectF& cell)
    {
        const QRect inner = cell.adjusted(5, 5, -5, -5).toRect();
        int darkest = 255;
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
            }
        }
        return darkest;
    }

    FakeTableBundle bundle;
    FakeGridExperimentControl control;
    // The control as the grids see it.
    ZTableSupport::ExperimentControlForGrids experiment{&control};
    QScrollBar bar{Qt::Vertical};
};

} // namespace

TEST_F(DataContentLiveTest, TheLiveTimerRunsOnlyForALiveBundleWhileTheExperimentIsActive)
{
    struct Case {
        bool live;
        int state;
        bool runs;
    };
    const Case cases[] = {{false, 2, false}, {true, 0, false}, {true, 1, true},
                          {true, 2, true},   {true, 3, true},  {true, 4, true}};
    for (const Case& c : cases) {
        ZDataContentTable* grid = MakeDataGrid(1);
        bundle.live = c.live;
        bundle.columns[0].live = c.live;
        control.MoveTo(c.state);
        EXPECT_EQ(grid->IsLiveTimerRunning(), c.runs) << c.live << " " << c.state;
        EXPECT_EQ(grid->LiveColumns(), c.runs ? QList<int>{0} : QList<int>{})
            << c.live << " " << c.state;
        control.MoveTo(0);
        EXPECT_FALSE(grid->IsLiveTimerRunning());
        scene.clear();
        bundle.columns.clear();
        bundle.inputs.clear();
    }
}

TEST_F(DataContentLiveTest, TheTimerKeepsTheNewestRowInViewUntilTheUserLooksElsewhere)
{
    ZDataContentTable* grid = MakeDataGrid(1, 200);
    bundle.Fill(0, Numbers(100));
    bundle.live = true;
    bundle.columns[0].live = true;
    control.MoveTo(Recording);
    ASSERT_TRUE(grid->IsLiveTimerRunning());
    EXPECT_EQ(grid->FollowRow(), 99);

    Tick(grid);
    EXPECT_EQ(grid->LastVisibleRow(false), 99);

    // A picked cell stops the following: new rows arrive out of view.
    grid->SelectCell(10, 0, false);
    const int top = grid->FirstVisibleRow(false);
    bundle.Fill(0, Numbers(150));
    Tick(grid);
    EXPECT_EQ(grid->FirstVisibleRow(false), top);

    // End goes back to the newest row and keeps following it.
    Key(grid, Qt::Key_End);
    EXPECT_TRUE(grid->IsFollowingNewestRow());
    bundle.Fill(0, Numbers(180));
    Tick(grid);
    EXPECT_EQ(grid->LastVisibleRow(false), 179);
}

TEST_F(DataContentLiveTest, PlaybackStopsAndResumesFollowingOnALiveBundleOnly)
{
    ZDataContentTable* grid = MakeDataGrid(1);
    bundle.live = true;
    struct Step {
        int kind;
        bool following;
    };
    for (const Step& step : {Step{1, false}, Step{0, true}, Step{1, false}, Step{2, true}}) {
        control.RaisePlayback(step.kind);
        EXPECT_EQ(grid->IsFollowingNewestRow(), step.following) << step.kind;
    }
    control.RaisePlayback(1);
    Key(grid, Qt::Key_End);
    EXPECT_TRUE(grid->IsFollowingNewestRow());

    bundle.live = false;
    grid->StopFollowingLatest();
    control.RaisePlayback(0);
    EXPECT_FALSE(grid->IsFollowingNewestRow());
}

TEST_F(DataContentLiveTest, RecordingByHandMakesTheTargetsCellCurrentAndCountsItsRowAsUsed)
{
    ZDataContentTable* grid = RecordByHand(3, 7);
    EXPECT_TRUE(grid->IsFollowingManualEntry());
    EXPECT_EQ(grid->CurrentCell(), ZTableSupport::Cell(7, 0));
    EXPECT_EQ(grid->UsedRowCount(), 8);
    EXPECT_TRUE(grid->IsManualEntryCell(7, 0));
    EXPECT_FALSE(grid->IsManualEntryCell(6, 0));
    EXPECT_FALSE(grid->IsManualEntryColumn(1));

    // Picking another row of the column moves the target there.
    grid->SelectCell(4, 0, false);
    ASSERT_EQ(control.targets.size(), 1);
    EXPECT_EQ(control.targets.front().index, 4);

    control.MoveTo(0);
    EXPECT_FALSE(grid->IsFollowingManualEntry());
    EXPECT_EQ(grid->UsedRowCount(), 3);
}

TEST_F(DataContentLiveTest, TheManualEntryRowNeverCountsBeyondTheGridsRows)
{
    ZDataContentTable* grid = RecordByHand(3, 7, 5);
    ASSERT_TRUE(grid->IsFollowingManualEntry());
    EXPECT_EQ(grid->UsedRowCount(), 5);
}

TEST_F(DataContentLiveTest, ReturnKeepsTheSampleWithoutWritingAndTheGridFollowsTheTarget)
{
    ZDataContentTable* grid = RecordByHand(3, 7);
    const QStringList before = bundle.Texts(0);

    EXPECT_TRUE(Key(grid, Qt::Key_Return));
    EXPECT_EQ(control.keptSamples, 1);
    EXPECT_EQ(bundle.Texts(0), before);
    EXPECT_EQ(grid->CellEditor(), nullptr);
    EXPECT_EQ(grid->CurrentCell(), ZTableSupport::Cell(8, 0));

    Key(grid, Qt::Key_Enter);
    EXPECT_EQ(control.keptSamples, 2);
    EXPECT_EQ(grid->CurrentCell(), ZTableSupport::Cell(9, 0));
}

TEST_F(DataContentLiveTest, AltPSwitchesFollowingTheManualEntryOffAndOn)
{
    ZDataContentTable* grid = RecordByHand(3, 7);
    grid->SelectCell(2, 1, false);

    Key(grid, Qt::Key_P, Qt::AltModifier);
    EXPECT_FALSE(grid->IsFollowingManualEntry());
    EXPECT_TRUE(grid->IsFollowingNewestRow());
    // Return is the section's again: it keeps nothing.
    Key(grid, Qt::Key_Return);
    EXPECT_EQ(control.keptSamples, 0);

    grid->SelectCell(2, 0, false);
    Key(grid, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(grid->IsFollowingManualEntry());
    EXPECT_EQ(grid->CurrentCell().row, control.targets.front().index);
}

TEST_F(DataContentLiveTest, TheManualEntryCellIsFramedAndShowsTheCurrentValue)
{
    ZDataContentTable* grid = RecordByHand(3, 7);
    bundle.columns[0].current = ZTextValue(QStringLiteral("88"));
    grid->SelectCell(1, 1, false);
    const QImage image = Render(grid);

    const QRectF target = grid->CellRect(7, 0);
    const QRectF plain = grid->CellRect(5, 0);
    // The dashed frame lies 2 inside the cell's edge.
    const int frameY = int(target.top()) + 2;
    EXPECT_GT(CountOnLine(image, int(target.left()) + 4, int(target.right()) - 4, frameY,
                          QColor(Qt::darkGray)),
              3);
    EXPECT_EQ(CountOnLine(image, int(plain.left()) + 4, int(plain.right()) - 4,
                          int(plain.top()) + 2, QColor(Qt::darkGray)),
              0);
    EXPECT_LT(Darkest(image, target), 128);
}

// What one paint of the grid costs: one read of the value per visible cell that holds one, and
// one read of the manual-entry targets for the whole pass, also while recording by hand.
TEST_F(DataContentLiveTest, APaintReadsEachVisibleCellOnceAndTheTargetsOnce)
{
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "recording by hand" : "idle");
        scene.clear();
        ZDataContentTable* grid = byHand ? RecordByHand(30, 2) : MakeDataGrid(2);
        bundle.Fill(0, Numbers(30));
        bundle.Fill(1, Numbers(30));
        grid->SelectCell(5, 1, false);
        const int visibleRows = grid->LastVisibleRow(true) - grid->FirstVisibleRow(true) + 1;
        ASSERT_GT(visibleRows, 3);
        bundle.valueTextReads = 0;
        control.targetReads = 0;
        Render(grid);
        // The manual-entry cell reads its own value besides the current one; every other
        // visible cell is read once.
        EXPECT_EQ(bundle.valueTextReads, 2 * visibleRows);
        EXPECT_LE(control.targetReads, 1);
    }
}

// Clearing k cells of a word-wrapped column fits the rows to their contents once, not k times.
TEST_F(DataContentLiveTest, DeletingManyCellsFitsTheRowsOnce)
{
    ZUndoStack::Initialize(true);
    ZDataContentTable* grid = MakeDataGrid(1, 40);
    bundle.Fill(0, Numbers(40));
    grid->SetAutoRowHeights(true);
    grid->SetSelectedRanges({ZTableSupport::CellRange(0, 0, 39, 0)});
    bundle.valueTextReads = 0;
    grid->setFocus();
    Key(grid, Qt::Key_Delete);
    ZUndoStack::Shutdown();
    // Saving the 40 values, then one fit of the 40 rows; 40 fits would read 1600 times.
    EXPECT_LE(bundle.valueTextReads, 3 * 40);
    EXPECT_EQ(bundle.Texts(0).join(QString()), QString()) << "every value cleared";
}

TEST_F(DataContentLiveTest, BeforeTheStartConditionOnlyTheTopRowShowsThePreview)
{
    ZDataContentTable* grid = MakeDataGrid(2);
    bundle.Fill(0, Numbers(5));
    bundle.Fill(1, Numbers(5));
    bundle.live = true;
    bundle.columns[0].preview = true;
    ZTextValue current(QStringLiteral("42"));
    current.header |= 0x400;
    bundle.columns[0].current = current;
    control.MoveTo(1);
    ASSERT_TRUE(grid->IsPreviewCellColumn(0));
    const QImage image = Render(grid);

    EXPECT_LT(Darkest(image, grid->CellRect(0, 0)), 128);
    EXPECT_EQ(Darkest(image, grid->CellRect(2, 0)), 255);
    EXPECT_LT(Darkest(image, grid->CellRect(2, 1)), 128);

    // A current value without the preview bit is not a preview: nothing shows.
    bundle.columns[0].current = ZTextValue(QStringLiteral("42"));
    EXPECT_EQ(Darkest(Render(grid), grid->CellRect(0, 0)), 255);
}

TEST_F(DataContentLiveTest, AHighlightChangedElsewhereIsBroughtIntoView)
{
    ZDataContentTable* grid = MakeDataGrid(1, 200);
    bundle.Fill(0, Numbers(200));
    grid->UpdateScrollBar();
    const int shown = grid->LastVisibleRow(false) - grid->FirstVisibleRow(false);
    auto raise = [&](int first, int last) {
        ZData::ZSelectionUpdatedEventArgs args;
        args.NewSelection.SetIndexRange(first, last);
        bundle.SelectionUpdated.Raise(bundle, args);
    };

    raise(120, 124);
    EXPECT_LE(grid->FirstVisibleRow(false), 120);
    EXPECT_GE(grid->LastVisibleRow(false), 124);

    raise(30, 33);
    EXPECT_EQ(grid->FirstVisibleRow(false), 30);
    EXPECT_EQ(grid->LastVisibleRow(false) - grid->FirstVisibleRow(false), shown);

    // While the user makes highlights from the grid, the grid stays where it is.
    grid->SetDataSelectionMode(true);
    raise(150, 152);
    EXPECT_EQ(grid->FirstVisibleRow(false), 30);
}

TEST_F(DataContentLiveTest, HighlightedIncludedPointsNeedAnActiveHighlightAndAnIncludedPoint)
{
    struct Case {
        bool active;
        std::uint32_t bits;
        bool expected;
    };
    const Case cases[] = {{true, 0, true}, {true, 0x20000, false}, {false, 0, false}};
    for (const Case& c : cases) {
        ZDataContentTable* grid = MakeDataGrid(1);
        bundle.Fill(0, Numbers(4), c.bits);
        ZSelection highlight(QUuid::createUuid(), ZDataToken());
        highlight.Active = c.active;
        bundle.columns[0].selections = {highlight};
        grid->SelectCell(0, 0, false);
        EXPECT_EQ(grid->SelectionHasHighlightedIncludedPoints(), c.expected)
            << c.active << " " << c.bits;
        scene.clear();
        bundle.columns.clear();
        bundle.inputs.clear();
    }
}
