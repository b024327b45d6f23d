// The column header over a data grid: a selector and a top selector per column, hiding and
// fitting the top row, time and index columns without a top selector, shared time columns on
// and off, mementos that keep a removed column's selectors, the grey shading of the grid's
// selected columns, and the insertion marker's triangles.
#include "section_fixture.h"

#include "data/measurements/data_measurement.h"
#include "fake_nd_bundle.h"
#include "foundation/data_source_types.h"
#include "foundation/data_token.h"
#include "tables/table_support.h"
#include "graph/tools/data_selector_item.h"
#include "tables/data_content_table.h"
#include "tables/data_header_table.h"

#include <QApplication>
#include <QGraphicsSceneDragDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <memory>

using TableTest::FakeTableBundle;

namespace {

// The header under test. Its overrides record what a drop would do instead of doing it, and they
// build selectors of known size, so the tests can work out row heights and read drop targets back.
class TestHeader : public ZDataHeaderTable {
public:
    using ZDataHeaderTable::ZDataHeaderTable;

    void OnColumnsDropped(int first, int last, int target) override
    {
        // Holds only the latest drop, in the order first, last, target. An empty list means no
        // column drop has reached the header.
        dropped = {first, last, target};
    }
    ZDataSelectorGraphicsItem* CreateTopDataSelector() override
    {
        auto* selector = new ZDataSelectorGraphicsItem(this);
        // Captions on two lines, as tables show them: the selector takes any size.
        selector->SetOrientation(1, true);
        // The two factories use different heights, 18 here and 26 for the lower selectors, so a
        // mix-up of the two rows shows up in the row heights.
        selector->resize(40, 18);
        return selector;
    }
    ZDataSelectorGraphicsItem* CreateDataSelector() override
    {
        auto* selector = new ZDataSelectorGraphicsItem(this);
        selector->SetOrientation(1, true);
        selector->resize(40, 26);
        return selector;
    }
    void OnDataTokenDropped(const ZDataToken&, int column, bool replace) override
    {
        // Drops are appended as texts such as "1 replace", so one comparison covers several drops
        // and their order.
        tokenDrops << QStringLiteral("%1 %2").arg(column).arg(replace ? "replace" : "insert");
    }
    // Draws straight into the caller's painter, so a test can render into an image without a view.
    // The option and the widget are null.
    void Paint(QPainter* painter) { paint(painter, nullptr, nullptr); }

    QList<int> dropped;
    QStringList tokenDrops;
};

class DataHeaderTableTest : public SectionFixture {
protected:
    // The grid and the header point at the bundle member, which is destroyed before the base
    // fixture and its scene. Clearing the scene here deletes both items while the bundle is still
    // alive.
    ~DataHeaderTableTest() override { scene.clear(); }

    // A 400-wide grid of `columns` columns with the header linked above it.
    void MakeTable(int columns)
    {
        grid = new ZDataContentTable(nullptr, &bundle);
        scene.addItem(grid);
        grid->resize(400, 200);
        grid->SetCellSelectionEnabled(2);
        grid->AppendColumns(columns);
        grid->AppendRows(20);
        header = new TestHeader(nullptr, &bundle);
        scene.addItem(header);
        // Linked once the grid already has its columns, so the header takes them over in one go.
        // Later changes come through the same link: removing a grid column also lowers the
        // header's column count.
        header->SetColumnOwner(grid, true);
        // Only the width is set, to match the grid. The height stays the one the header worked out
        // from its two rows.
        header->resize(400, header->size().height());
    }
    // Reads the pointers afresh on each call, in column order, so the list stays right after
    // columns or selectors change.
    std::vector<ZDataSelectorGraphicsItem*> TopSelectors() const
    {
        std::vector<ZDataSelectorGraphicsItem*> tops;
        for (int column = 0; column < header->ColumnCount(); ++column)
            tops.push_back(header->TopDataSelector(column));
        return tops;
    }

    FakeTableBundle bundle;
    ZDataContentTable* grid = nullptr;
    TestHeader* header = nullptr;
};

} // namespace

TEST_F(DataHeaderTableTest, EveryColumnGetsBothSelectorsAndTheTopRowHidesAndFits)
{
    MakeTable(3);
    // Row 0 holds the top selectors and row 1 the data selectors. The row heights checked below
    // rely on this order.
    ASSERT_EQ(header->RowCount(), 2);
    ASSERT_EQ(header->ColumnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        ASSERT_NE(header->GetDataSelector(column), nullptr) << column;
        ASSERT_NE(header->TopDataSelector(column), nullptr) << column;
        // A selector fills its column but for the margin of 2 on either side, hence the column
        // width minus 4.
        EXPECT_DOUBLE_EQ(header->GetDataSelector(column)->size().width(),
                         grid->ColumnWidth(column) - 4) << column;
    }
    EXPECT_EQ(header->TopDataSelectorOfInput(2), header->TopDataSelector(2));
    // No column is bound to input 7, and the lookup answers null instead of falling back to some
    // other column.
    EXPECT_EQ(header->TopDataSelectorOfInput(7), nullptr);
    // Each row fits its tallest selector plus twice the margin of 2, also when one grows.
    const double selectorHeight = header->GetDataSelector(0)->size().height();
    EXPECT_DOUBLE_EQ(header->RowHeight(1), selectorHeight + 4);
    ZDataSelectorGraphicsItem* tall = header->TopDataSelector(1);
    // One selector grown to 37 outdoes its neighbours' 18, so the whole row must follow it and
    // become 41 high.
    tall->resize(tall->size().width(), 37);
    EXPECT_DOUBLE_EQ(header->RowHeight(0), 37 + 4);

    header->SetTopSelectorsVisible(false);
    EXPECT_DOUBLE_EQ(header->RowHeight(0), 0);
    EXPECT_FALSE(header->TopSelectorsVisible());
    for (ZDataSelectorGraphicsItem* top : TopSelectors())
        EXPECT_FALSE(top->isVisible());
    // A hidden top row takes no space at all: what is left is the data selector row with its two
    // margins.
    EXPECT_DOUBLE_EQ(header->size().height(), selectorHeight + 4);

    header->SetTopSelectorsVisible(true);
    // The tall selector kept its height of 37 while hidden, so showing the row again gives 41 and
    // not the height it started with.
    EXPECT_DOUBLE_EQ(header->RowHeight(0), 41);
    for (ZDataSelectorGraphicsItem* top : TopSelectors())
        EXPECT_TRUE(top->isVisible());

    // A wider column widens its selectors.
    grid->SetColumnWidth(1, 180, true);
    // Compared with the width read back from the grid, not with the 180 asked for, so the check
    // holds whatever width the grid settles on.
    EXPECT_DOUBLE_EQ(header->GetDataSelector(1)->size().width(), grid->ColumnWidth(1) - 4);
    EXPECT_DOUBLE_EQ(header->TopDataSelector(1)->size().width(), grid->ColumnWidth(1) - 4);
}

TEST_F(DataHeaderTableTest, TimeAndIndexColumnsShowNoTopSelectorWhereTheSettingSaysSo)
{
    struct Case {
        const char* what;
        int sourceType;
        bool shared;
        bool topShown;
    };
    // A time column loses its top selector only while time columns are shared. An index column has
    // none either way, and a data column keeps its own.
    const Case cases[] = {
        {"data, shared", 1001, true, true},
        {"time, shared", DataSourceType::TimeMeasurement, true, false},
        {"time, not shared", DataSourceType::TimeMeasurement, false, true},
        {"index, shared", DataSourceType::IndexMeasurement, true, false},
        {"index, not shared", DataSourceType::IndexMeasurement, false, false},
    };
    for (const Case& c : cases) {
        MakeTable(1);
        bundle.Bind(0, true, c.sourceType);
        header->SetSharedTimeColumns(c.shared);
        // The selectors were made before the source type was bound. Switching the row off and on
        // makes the header decide each column's visibility again, now with the type and the
        // sharing of this case.
        header->SetTopSelectorsVisible(false);
        header->SetTopSelectorsVisible(true);
        EXPECT_EQ(header->TopDataSelector(0)->isVisible(), c.topShown) << c.what;

        // A source arriving on the input decides the same way.
        ZData::ZInputDataSourceChangedEventArgs args;
        // Only the input is filled in and no new source is named. The header then has no time or
        // index type to go by and shows the top selector in every case, even where it was hidden a
        // moment ago.
        args.Input = 0;
        bundle.InputDataSourceChanged.Raise(bundle, args);
        EXPECT_TRUE(header->TopDataSelector(0)->isVisible()) << c.what << ", no source";
        // Deletes the grid and header of this case and empties the fake bundle, so the next
        // MakeTable starts again with column 0 on input 0. Both pointers dangle until then.
        scene.clear();
        bundle.inputs.clear();
        bundle.columns.clear();
    }
}

TEST_F(DataHeaderTableTest, SharedTimeColumnsBindTimeToTheSharedSetOrToTheNearestRunOnTheRight)
{
    // Columns: time, data of run 3, time, data without runs.
    MakeTable(4);
    const int time = DataSourceType::TimeMeasurement;
    bundle.Bind(0, false, time);
    bundle.Bind(1, true, 1000);
    bundle.Bind(2, false, time);
    bundle.Bind(3, true, 1001);
    // Only column 1 follows runs. It is therefore the one column a time column to its left can
    // take its data set from.
    bundle.columns[1].tracksRuns = true;
    const QUuid run3 = bundle.inputs[1].token.DataSetID();
    // Looks the token up on every call, so the checks see what the header has written into the
    // bundle since.
    auto dataSet = [&](int input) { return bundle.inputs[size_t(input)].token.DataSetID(); };

    // Without sharing, each time column searches to its right for a column with runs. Column 0
    // finds column 1 and takes over its data set and its tracking; column 2 finds only column 3,
    // which has no runs, and ends with a null id.
    header->SetSharedTimeColumns(false);
    EXPECT_EQ(dataSet(0), run3);
    EXPECT_TRUE(bundle.IsInputTracking(0));
    // Nothing run-based right of column 2.
    EXPECT_TRUE(dataSet(2).isNull());
    EXPECT_TRUE(header->TopDataSelector(0)->isVisible());

    // With sharing, both time columns get the automatic data set and stop tracking, whatever they
    // had before. The data column between them keeps its run.
    header->SetSharedTimeColumns(true);
    for (int input : {0, 2}) {
        EXPECT_EQ(dataSet(input), ZDataMeasurement::kAutomaticDataSetId) << input;
        EXPECT_FALSE(bundle.IsInputTracking(input)) << input;
        EXPECT_FALSE(header->TopDataSelector(input)->isVisible()) << input;
    }
    EXPECT_EQ(dataSet(1), run3);

    // A time source bound later is shared and locked; replacing it unlocks the input.
    bundle.Bind(3, true, time);
    ZData::ZInputDataSourceChangedEventArgs args;
    args.Input = 3;
    // The plain source that replaces the time source further down. TimeSource differs from it only
    // in the type it reports. The arguments hold plain pointers to both, so both must live until
    // the last Raise.
    TestSupport::PlainMeasurement clock;
    struct TimeSource : TestSupport::PlainMeasurement {
        qint32 GetSourceType() const override { return DataSourceType::TimeMeasurement; }
    } timeSource;
    args.NewSource = &timeSource;
    bundle.InputDataSourceChanged.Raise(bundle, args);
    EXPECT_EQ(dataSet(3), ZDataMeasurement::kAutomaticDataSetId);
    EXPECT_FALSE(bundle.IsInputTracking(3));
    args.NewSource = &clock;
    args.OldSource = &timeSource;
    // The old source tells the header that a time source has left the input, which is why tracking
    // comes back on.
    bundle.InputDataSourceChanged.Raise(bundle, args);
    EXPECT_TRUE(bundle.IsInputTracking(3));
}

TEST_F(DataHeaderTableTest, AMementoKeepsARemovedColumnsSelectorsAndPutsTheSameOnesBack)
{
    MakeTable(3);
    // A QPointer turns null when its object is deleted, so the test can tell a selector that is
    // merely hidden from one that is gone.
    QPointer<ZDataSelectorGraphicsItem> selector = header->GetDataSelector(1);
    QPointer<ZDataSelectorGraphicsItem> top = header->TopDataSelector(1);
    auto* attached = new QObject;
    QPointer<QObject> attachedGuard = attached;
    header->SetColumnObject(1, attached, true);

    // Taken while column 1 still exists. The memento is what holds the two selectors and the
    // attached object once the grid drops the column.
    std::unique_ptr<ZTableSupport::ColumnMemento> memento(header->CreateColumnMemento(1));
    grid->RemoveColumns(1, 1);
    ASSERT_FALSE(selector.isNull());
    ASSERT_FALSE(top.isNull());
    ASSERT_FALSE(attachedGuard.isNull());
    EXPECT_FALSE(selector->isVisible());
    EXPECT_EQ(header->ColumnCount(), 2);

    // The inserted column arrives with selectors of its own, which the restore has to replace.
    grid->InsertColumns(1, 1);
    // The new column's own attached object gives way to the memento's.
    QPointer<QObject> fresh = new QObject;
    header->SetColumnObject(1, fresh, true);
    QPointer<ZDataSelectorGraphicsItem> freshSelector = header->GetDataSelector(1);
    ASSERT_FALSE(freshSelector.isNull());
    // Restoring swaps the contents of the column: the fresh object and the fresh selector are
    // deleted, and the kept ones return as the same pointers, visible again.
    header->RestoreColumnMemento(*memento, false);
    EXPECT_TRUE(fresh.isNull());
    EXPECT_TRUE(freshSelector.isNull());
    EXPECT_EQ(header->GetDataSelector(1), selector.data());
    EXPECT_EQ(header->TopDataSelector(1), top.data());
    EXPECT_EQ(header->ColumnObject(1), attached);
    EXPECT_TRUE(selector->isVisible());
    // With false the release leaves the objects alone, because the restored column is using them
    // again. Passing true, as at the end of this test, deletes them.
    header->ReleaseColumnMemento(memento.get(), false);

    // Restoring the same memento again keeps the objects and owns them.
    header->RestoreColumnMemento(*memento, false);
    EXPECT_EQ(header->GetDataSelector(1), selector.data());

    // A memento released with its items deletes them.
    std::unique_ptr<ZTableSupport::ColumnMemento> second(header->CreateColumnMemento(2));
    QPointer<ZDataSelectorGraphicsItem> last = header->GetDataSelector(2);
    grid->RemoveColumns(2, 1);
    ASSERT_FALSE(last.isNull());
    // Column 2 is gone from the grid and nothing was restored, so the memento is the last holder
    // of the selector, and the release must delete it.
    header->ReleaseColumnMemento(second.get(), true);
    EXPECT_TRUE(last.isNull());
}

TEST_F(DataHeaderTableTest, OnlyTheGridsSelectedColumnIsShadedAndOnlyWhileTheGridHasFocus)
{
    MakeTable(3);
    header->SetTopSelectorsVisible(false);
    for (int column = 0; column < 3; ++column) {
        // The selectors would cover the spots probed below, so they are hidden and only the
        // header's own painting is left.
        header->GetDataSelector(column)->hide();
        bundle.inputs[size_t(column)].dataSetLocked = false;
    }
    grid->SelectColumn(2, false);
    // Each call paints onto a new white image, so two calls can be compared pixel by pixel and
    // nothing carries over.
    auto render = [&] {
        QImage image(header->size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        header->Paint(&painter);
        return image;
    };
    auto probe = [&](int column) {
        // Probes the lower row in the middle of the column, 3 pixels above its bottom edge.
        const QRectF cell = header->CellRect(1, column);
        return QPoint(int(cell.center().x()), int(cell.bottom()) - 3);
    };
    // The selection's own fill is there either way; the grey gradient comes only with focus.
    const QImage unfocused = render();
    EXPECT_EQ(unfocused.pixelColor(probe(1)), QColor(Qt::white));

    // An item counts as focused only while its scene is active. The event activates the scene
    // without needing a real window.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&scene, &activate);
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    const QImage focused = render();
    // Comparing the same pixel with and without focus cancels out the selection's fill. The drop
    // of more than 20 in red must then come from the shading.
    EXPECT_LT(focused.pixelColor(probe(2)).red(), unfocused.pixelColor(probe(2)).red() - 20);
    EXPECT_EQ(focused.pixelColor(probe(1)), QColor(Qt::white));
    EXPECT_EQ(focused.pixelColor(probe(0)), QColor(Qt::white));
}

TEST_F(DataHeaderTableTest, TheInsertionMarkersTrianglesPointByWhereTheColumnGoes)
{
    struct Case {
        const char* what;
        int column;
        // Offsets from the marker's top point: one inside the top triangle, one outside it.
        QPoint inside;
        QPoint outside;
        // Where the bar shows, from the marker's x (the section's border and clip hide its edges).
        int bar;
    };
    // With three columns, 3 means the place after the last one. In the last case the triangle is
    // wide at the top and narrows downwards: 4 pixels to the right is inside at a depth of 1 but
    // outside at 9.
    const Case cases[] = {
        {"first column, pointing left", 0, {4, 6}, {-5, 6}, 0},
        {"after the last, pointing right", 3, {-4, 6}, {5, 6}, -1},
        {"between, pointing down", 1, {4, 1}, {4, 9}, 0},
    };
    for (const Case& c : cases) {
        MakeTable(3);
        header->SetTopSelectorsVisible(false);
        for (int column = 0; column < 3; ++column)
            header->GetDataSelector(column)->hide();
        header->ShowInsertionMarker();
        header->SetInsertionMarker(c.column, QPointF());
        // The place after the last column has no column rectangle of its own, so the marker's x
        // comes from the right edge of column 2. Elsewhere it is one pixel right of the column's
        // left edge.
        const double x = c.column == 3 ? header->ColumnRect(2).right()
                                       : header->ColumnRect(c.column).left() + 1;
        // The image is 20 wider than the header and the painter is shifted by 10, which leaves 10
        // pixels on each side. Offsets beyond the header's edges can then be read without leaving
        // the image.
        QImage image(header->size().toSize() + QSize(20, 0), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(10, 0);
        header->Paint(&painter);
        painter.end();
        auto isRed = [&](const QPoint& offset) {
            const QColor colour = image.pixelColor(int(x) + 10 + offset.x(), offset.y());
            // White has full red as well, so the low green is what tells the marker from the
            // background. Limits instead of one exact colour allow for smoothed edges.
            return colour.red() > 200 && colour.green() < 80;
        };
        EXPECT_TRUE(isRed(c.inside)) << c.what;
        EXPECT_FALSE(isRed(c.outside)) << c.what;
        // The bar runs the full height on the border.
        EXPECT_TRUE(isRed(QPoint(c.bar, int(header->size().height()) / 2))) << c.what;
        scene.clear();
        bundle.inputs.clear();
        bundle.columns.clear();
    }
}

TEST_F(DataHeaderTableTest, DropsMoveColumnsOrHandTokensOnByWhereTheyLand)
{
    MakeTable(3);
    header->setAcceptDrops(true);
    // Hands the event straight to the header, in its own coordinates. The event starts out
    // unaccepted and with no action, so an accepted result can only come from the header's
    // handler.
    auto send = [&](QEvent::Type type, const QMimeData* mime, const QPointF& pos) {
        QGraphicsSceneDragDropEvent event(type);
        event.setMimeData(mime);
        event.setPos(pos);
        event.setDropAction(Qt::IgnoreAction);
        event.setAccepted(false);
        scene.sendEvent(header, &event);
        return event.isAccepted();
    };
    const double y = header->size().height() / 2;
    const QRectF second = header->ColumnRect(1);
    QMimeData moved;
    // The range 0 to 0 stands for column 0 alone being dragged.
    ZTableSupport::ColumnRangeMime::Write(0, 0, &moved);
    // Right of column 1's centre: the block goes before column 2.
    EXPECT_TRUE(send(QEvent::GraphicsSceneDragEnter, &moved, QPointF(second.center().x() + 5, y)));
    send(QEvent::GraphicsSceneDragMove, &moved, QPointF(second.center().x() + 5, y));
    EXPECT_TRUE(header->IsInsertionMarkerShown());
    EXPECT_EQ(header->InsertionColumn(), 2);
    send(QEvent::GraphicsSceneDrop, &moved, QPointF(second.center().x() + 5, y));
    // First 0, last 0, target 2: the target is the column the block goes in front of, counted
    // before anything moves. The drop also takes the marker away.
    EXPECT_EQ(header->dropped, QList<int>({0, 0, 2}));
    EXPECT_FALSE(header->IsInsertionMarkerShown());

    QMimeData token;
    ZDataToken(QUuid::createUuid(), QUuid::createUuid(), 1000, -1).ToMimeData(&token);
    EXPECT_TRUE(send(QEvent::GraphicsSceneDragEnter, &token, second.center()));
    send(QEvent::GraphicsSceneDragMove, &token, QPointF(second.center().x(), y));
    // Over the middle of a column, the whole column is marked as the one whose token would be
    // replaced.
    EXPECT_EQ(header->DropHighlight(), second);
    send(QEvent::GraphicsSceneDrop, &token, QPointF(second.center().x(), y));
    // The same token at the column's left edge is inserted in front of it instead. No move comes
    // before this drop, so the header must judge by the drop's own position, not by the last
    // highlight.
    send(QEvent::GraphicsSceneDrop, &token, QPointF(second.left(), y));
    EXPECT_EQ(header->tokenDrops, QStringList({"1 replace", "1 insert"}));
    EXPECT_TRUE(header->DropHighlight().isEmpty());

    QMimeData text;
    text.setText(QStringLiteral("x"));
    // Plain text is neither a column range nor a data token, so it is refused as soon as it
    // enters.
    EXPECT_FALSE(send(QEvent::GraphicsSceneDragEnter, &text, second.center()));
}
