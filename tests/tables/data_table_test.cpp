// The data table container: where the header, grid, row numbers, statistics band and scroll bar
// go (left to right and mirrored), one layout per pass of the event loop, the bar shown only
// when the rows do not fit, scrolling grid and row numbers together, the wheel, the statistics
// sections a derived table may not have, and the bundle handed back to the repository.
#include "section_fixture.h"

#include "data/bundles/bundle_classes.h"
#include "data/repository/data_repository.h"
#include "fake_nd_bundle.h"
#include "foundation/data_token.h"
#include "tables/data_content_table.h"
#include "tables/data_table.h"
#include "tables/index_table.h"
#include "tables/stats_header_table.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsSceneDragDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <functional>

using TableTest::FakeTableBundle;

namespace {

// A header whose row grows when the header gets narrow, as wrapped captions do.
class WrappingHeader : public ZTableSection {
public:
    // The row has to exist before its height can be set, so the append comes first. The height of
    // 20 is what the tests find as the top edge of the grid while the header is at least 200 wide.
    explicit WrappingHeader(QGraphicsItem* parent) : ZTableSection(parent, true, false)
    {
        AppendRows(1);
        SetRowHeight(0, 20, false);
    }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override
    {
        ZTableSection::resizeEvent(event);
        // Only a change of width picks the height again: 150 wide gives 40, 200 or wider gives 20.
        // A new row height can resize the section in turn, and that resize keeps the width, so it
        // stops here instead of setting the height once more.
        if (event->oldSize().width() != event->newSize().width())
            SetRowHeight(0, size().width() < 200 ? 40 : 20, false);
    }
};

struct TableParts {
    // Not owned here. It points either at the fixture's bundle or at one the repository created,
    // and has to live as long as the table that uses it.
    ZData::IDataBundlenD* bundle = nullptr;
    // The statistics factories answer null unless this is set.
    bool statistics = false;
};

// A concrete table whose factories build the small sections the tests measure. The grid and the
// table itself are given the same bundle, so whatever a test puts into that bundle reaches both.
class TestTable : public ZDataTable {
public:
    // The parts are stored before the content section is asked for, because the factories read
    // m_parts. The request is made in this constructor and not left to the base class, since
    // virtual calls made while a base is being constructed don't reach these overrides.
    explicit TestTable(const TableParts& parts) : m_parts(parts)
    {
        SetContentSection();
        Grid()->SetCellSelectionEnabled(2);
    }
    // The cast is unchecked and holds only because CreateContentSection returns a
    // ZDataContentTable. If that factory returns another type, this accessor has to change with
    // it.
    ZDataContentTable* Grid() const { return static_cast<ZDataContentTable*>(ContentSection()); }

    QList<ZDataToken> dropped;

protected:
    void OnDataTokenDropped(const ZDataToken& token) override { dropped << token; }
    ZData::IDataBundle* CreateDataBundle() override { return m_parts.bundle; }
    ZTableSection* CreateContentSection() override
    {
        return new ZDataContentTable(this, m_parts.bundle);
    }
    ZTableSection* CreateIndexColumn() override { return new ZIndexTable(this); }
    ZTableSection* CreateColumnHeader() override { return new WrappingHeader(this); }
    ZTableSection* CreateStatisticsSection() override
    {
        // Both statistics factories test the same flag, so the band and its labels are either both
        // there or both missing.
        if (!m_parts.statistics)
            return nullptr;
        auto* band = new ZTableSection(this, true, false);
        band->AppendRows(2);
        return band;
    }
    ZTableSection* CreateStatisticsHeader() override
    {
        if (!m_parts.statistics)
            return nullptr;
        auto* labels = new ZDataStatsHeaderTable(this);
        ZDataStatsHeaderTable::StatisticsSettings settings;
        // Entries 0 and 2 are set and 1 is left out, so the labels work with a gap in the
        // numbering. The two entries match the two rows of the band.
        settings.SetStatistic(0, QStringLiteral("Mean"), QStringLiteral("Mean value"), true);
        settings.SetStatistic(2, QStringLiteral("Max"), QStringLiteral("Maximum"), true);
        labels->SetStatisticsSettings(settings);
        return labels;
    }

private:
    TableParts m_parts;
};

class DataTableTest : public SectionFixture {
protected:
    ~DataTableTest() override
    {
        // The layout direction belongs to the whole application. Without this reset the
        // right-to-left test would leave every later test in the process mirrored.
        QApplication::setLayoutDirection(Qt::LeftToRight);
        // The bundle is a member of this class and is destroyed before the base fixture's scene.
        // Clearing the scene here deletes the tables while the bundle they point to still exists.
        scene.clear();
    }

    // A 400 x 300 table with a header and two columns; `points` values in the first column.
    TestTable* MakeTable(int points, bool statistics = false)
    {
        TableParts parts;
        parts.bundle = &bundle;
        parts.statistics = statistics;
        auto* table = new TestTable(parts);
        // The scene owns the table from here on, so the tests use the returned pointer without
        // deleting it.
        scene.addItem(table);
        // The columns come before SetPoints. Appending them adds the inputs to the bundle, and
        // Bind(0) indexes input 0 without checking that it is there.
        table->Grid()->AppendColumns(2);
        table->Grid()->AppendRows(10);
        table->SetColumnHeader(true);
        table->SetIndexColumn(false);
        table->resize(400, 300);
        SetPoints(table, points);
        return table;
    }
    void SetPoints(TestTable* table, int points)
    {
        bundle.Bind(0);
        QStringList texts;
        for (int i = 0; i < points; ++i)
            texts << QString::number(i);
        // Fill replaces the whole list, so SetPoints(table, 0) empties a column that held 100
        // values before.
        bundle.Fill(0, texts);
        ZData::ZBundleDataChangedEventArgs args;
        // Filling the fake bundle raises no event, so the grid is told of the change directly.
        // Without this call it would have no notice of the new values.
        table->Grid()->RefreshColumns(bundle, args);
    }
    void RunPostedLayouts()
    {
        // A null receiver means all objects, and the type restricts the delivery to layout events.
        // This runs the pending layout pass at a point the test chooses, without starting the
        // event loop.
        QCoreApplication::sendPostedEvents(nullptr, ZUpdateLayoutEvent::EventType());
    }
    static double BarWidth(TestTable* table)
    {
        // The width depends on the widget style, so the expected rectangles are computed from this
        // hint instead of a fixed number.
        return table->VerticalScrollBar()->sizeHint().width();
    }

    FakeTableBundle bundle;
};

} // namespace

TEST_F(DataTableTest, HeaderGridAndBarSitSideBySideAndTheBarGoesWhenTheRowsFit)
{
    TestTable* table = MakeTable(100);
    RunPostedLayouts();
    ASSERT_TRUE(table->ScrollBarProxy()->isVisible());
    const double bar = BarWidth(table);
    const QRectF header = table->ColumnHeader()->geometry();
    const QRectF grid = table->ContentSection()->geometry();
    // The header stops where the bar begins although the bar itself starts below it at y 20. The
    // grid gets the remaining 300 - 20 = 280 in height.
    EXPECT_EQ(header, QRectF(0, 0, 400 - bar, 20));
    EXPECT_EQ(grid, QRectF(0, 20, 400 - bar, 280));
    EXPECT_EQ(table->ScrollBarProxy()->geometry(), QRectF(400 - bar, 20, bar, 280));

    // The row numbers take the left column, as wide as the last row number needs.
    table->SetIndexColumn(true);
    const auto* numbers = static_cast<ZIndexTable*>(table->IndexColumn());
    const double left = numbers->RowNumberWidth();
    // No posted layout is run after SetIndexColumn, so this also checks that switching the column
    // on moves the sections at once.
    EXPECT_EQ(table->ContentSection()->geometry(), QRectF(left, 20, 400 - bar - left, 280));
    EXPECT_EQ(numbers->geometry(), QRectF(0, 20, left, 280));

    // No rows beyond the screen: the bar hides at once, the grid widens with the posted layout.
    SetPoints(table, 0);
    EXPECT_EQ(table->VerticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(table->ScrollBarProxy()->isVisible());
    // The width still leaves room for the bar that has just been hidden. Only the posted pass
    // below gives that room to the grid and the header.
    EXPECT_DOUBLE_EQ(table->ContentSection()->geometry().width(), 400 - bar - left);
    RunPostedLayouts();
    EXPECT_DOUBLE_EQ(table->ContentSection()->geometry().width(), 400 - left);
    EXPECT_DOUBLE_EQ(table->ColumnHeader()->geometry().width(), 400 - left);
}

TEST_F(DataTableTest, SectionSizeChangesAreLaidOutOnceByThePostedEvent)
{
    TestTable* table = MakeTable(0);
    RunPostedLayouts();
    // A taller header row is a size change: nothing moves until the posted event arrives.
    table->ColumnHeader()->SetRowHeight(0, 33, false);
    EXPECT_DOUBLE_EQ(table->ContentSection()->geometry().y(), 20);
    RunPostedLayouts();
    EXPECT_DOUBLE_EQ(table->ContentSection()->geometry().y(), 33);
}

TEST_F(DataTableTest, AHeaderThatGrowsWhenTheGridNarrowsPushesTheGridDownInTheSamePass)
{
    TestTable* table = MakeTable(0);
    RunPostedLayouts();
    ASSERT_DOUBLE_EQ(table->ContentSection()->geometry().y(), 20);
    // A 150-wide header wraps its captions.
    table->resize(150, 300);
    EXPECT_DOUBLE_EQ(table->ColumnHeader()->geometry().height(), 40);
    // The resize is checked without running posted layouts. The header has wrapped to 40, so the
    // grid starts at 40 and keeps 300 - 40 = 260; a grid placed from the old header height would
    // start at 20.
    EXPECT_EQ(table->ContentSection()->geometry(), QRectF(0, 40, 150, 260));
}

TEST_F(DataTableTest, ARightToLeftLayoutMirrorsRowNumbersAndBar)
{
    TestTable* table = MakeTable(100);
    table->SetIndexColumn(true);
    RunPostedLayouts();
    QApplication::setLayoutDirection(Qt::RightToLeft);
    table->UpdateLayout();
    const double bar = BarWidth(table);
    const double left = static_cast<ZIndexTable*>(table->IndexColumn())->RowNumberWidth();
    // Everything is mirrored: the bar takes the left edge, the row numbers end at 400, and the
    // grid fills the space between, starting at the bar's width.
    EXPECT_EQ(table->ContentSection()->geometry(), QRectF(bar, 20, 400 - bar - left, 280));
    EXPECT_EQ(table->IndexColumn()->geometry(), QRectF(400 - left, 20, left, 280));
    EXPECT_EQ(table->ScrollBarProxy()->pos(), QPointF(0, 20));
}

TEST_F(DataTableTest, TheBarScrollsGridAndRowNumbersByTheSameRows)
{
    TestTable* table = MakeTable(100);
    table->SetIndexColumn(true);
    RunPostedLayouts();
    QScrollBar* bar = table->VerticalScrollBar();
    bar->setValue(5);
    EXPECT_DOUBLE_EQ(table->ContentSection()->RowsScrolled(), -5);
    EXPECT_DOUBLE_EQ(table->IndexColumn()->RowsScrolled(), -5);
    // Measured while the bar stands at 5. Going back to 2 has to move row 10 down by 5 - 2 = 3 row
    // heights, which is checked below.
    const double gridY = table->ContentSection()->CellRect(10, 0).y();
    bar->setValue(2);
    EXPECT_DOUBLE_EQ(table->ContentSection()->RowsScrolled(), -2);
    EXPECT_DOUBLE_EQ(table->IndexColumn()->RowsScrolled(), -2);
    EXPECT_DOUBLE_EQ(table->ContentSection()->CellRect(10, 0).y(),
                     gridY + 3 * table->ContentSection()->RowHeight(0));
    EXPECT_EQ(table->IndexColumn()->FirstVisibleRow(false),
              table->ContentSection()->FirstVisibleRow(false));
    bar->setValue(2);
    EXPECT_DOUBLE_EQ(table->ContentSection()->RowsScrolled(), -2);
}

TEST_F(DataTableTest, AWheelTurnStopsFollowingAndScrollsByTheBarsWheelStep)
{
    TestTable* table = MakeTable(100);
    RunPostedLayouts();
    // Following has to be on beforehand, or the check after the wheel turn would prove nothing.
    ASSERT_TRUE(table->Grid()->IsFollowingNewestRow());
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setPos(QPointF(100.7, 100.2));
    // One notch of a common wheel is 120, and a negative value scrolls down. With a system setting
    // of 3 lines the bar ends at 3 and the grid at -3.
    wheel.setDelta(-120);
    wheel.setOrientation(Qt::Vertical);
    scene.sendEvent(table, &wheel);
    EXPECT_FALSE(table->Grid()->IsFollowingNewestRow());
    EXPECT_EQ(table->VerticalScrollBar()->value(), QApplication::wheelScrollLines());
    EXPECT_DOUBLE_EQ(table->ContentSection()->RowsScrolled(), -QApplication::wheelScrollLines());

    // A horizontal turn leaves the grid alone.
    wheel.setOrientation(Qt::Horizontal);
    scene.sendEvent(table, &wheel);
    EXPECT_EQ(table->VerticalScrollBar()->value(), QApplication::wheelScrollLines());
}

TEST_F(DataTableTest, StatisticsFactoriesThatAnswerNullLeaveTheTableWithoutABand)
{
    TestTable* table = MakeTable(0);
    table->SetIndexColumn(true);
    RunPostedLayouts();
    // Taken before the null factories are called and compared after a full layout pass, so an
    // empty strip reserved for a missing band would show up.
    const QRectF grid = table->ContentSection()->geometry();
    table->CreateStatisticsSections();
    table->SetStatisticsVisible(true);
    EXPECT_EQ(table->StatisticsSection(), nullptr);
    EXPECT_EQ(table->StatisticsHeader(), nullptr);
    EXPECT_FALSE(table->IsStatisticsSectionVisible());
    EXPECT_FALSE(table->IsStatisticsHeaderVisible());
    RunPostedLayouts();
    EXPECT_EQ(table->ContentSection()->geometry(), grid);
}

TEST_F(DataTableTest, TheStatisticsBandSitsUnderTheGridWithItsLabelsOnTheLeft)
{
    TestTable* table = MakeTable(0, true);
    RunPostedLayouts();
    EXPECT_FALSE(table->IsStatisticsSectionVisible());
    table->SetStatisticsVisible(true);
    RunPostedLayouts();
    ASSERT_TRUE(table->IsStatisticsSectionVisible());
    ASSERT_TRUE(table->IsStatisticsHeaderVisible());
    const auto* labels = static_cast<ZDataStatsHeaderTable*>(table->StatisticsHeader());
    const double left = labels->PreferredWidth();
    const double band = table->StatisticsSection()->size().height();
    ASSERT_GT(band, 0);
    EXPECT_EQ(table->StatisticsSection()->geometry(), QRectF(left, 300 - band, 400 - left, band));
    const QRectF grid = table->ContentSection()->geometry();
    // The band's height comes off the grid. With a band of 40 the grid is 240 high and ends at
    // 260, which is where both the band and its labels start.
    EXPECT_EQ(grid, QRectF(left, 20, 400 - left, 280 - band));
    EXPECT_EQ(labels->geometry(), QRectF(0, grid.bottom(), left, labels->size().height()));

    // With the row numbers the left column is the wider of the two.
    table->SetIndexColumn(true);
    const double numbers = static_cast<ZIndexTable*>(table->IndexColumn())->RowNumberWidth();
    EXPECT_DOUBLE_EQ(table->ContentSection()->geometry().x(), std::max(left, numbers));

    table->SetStatisticsVisible(false);
    EXPECT_FALSE(table->IsStatisticsHeaderVisible());
    // Hiding the band gives its height back to the grid at once, without a posted layout.
    EXPECT_DOUBLE_EQ(table->ContentSection()->geometry().height(), 280);
}

TEST_F(DataTableTest, TheCornerAboveTheRowNumbersIsOutlinedGrey)
{
    TestTable* table = MakeTable(0);
    table->SetIndexColumn(true);
    RunPostedLayouts();
    QImage image(400, 300, QImage::Format_RGB32);
    // The fill gives every pixel a known colour, so a white centre shows that the corner is
    // outlined and not filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Painting the item directly draws only what the table paints itself; its child sections are
    // not rendered into the image.
    table->paint(&painter, nullptr, nullptr);
    painter.end();
    const QRectF corner(0, 0, table->IndexColumn()->size().width(), 20);
    EXPECT_EQ(image.pixelColor(int(corner.center().x()), 0), QColor(Qt::gray));
    EXPECT_EQ(image.pixelColor(int(corner.center().x()), int(corner.center().y())),
              QColor(Qt::white));
}

TEST(DataTableRepositoryTest, DestroyingTheTableHandsItsBundleBackToTheRepository)
{
    RegisterDataBundleClasses();
    // The bundle classes are registered before the repository is started and a bundle is
    // requested. The end of the test undoes the two steps in reverse order.
    ZDataRepository::Initialize();
    ZDataRepository* repository = ZDataRepository::Instance();
    auto* bundle = dynamic_cast<ZData::IDataBundlenD*>(repository->CreateDataBundlenD(nullptr));
    ASSERT_NE(bundle, nullptr);
    {
        QGraphicsScene scene;
        TableParts parts;
        parts.bundle = bundle;
        auto* table = new TestTable(parts);
        scene.addItem(table);
        table->Grid()->AppendColumns(2);
        EXPECT_EQ(bundle->GetInputCount(), 2);
        // The repository has to know the bundle before the table is deleted, otherwise the null
        // answer afterwards would say nothing about the table.
        ASSERT_NE(repository->FindDataBundleDetail(bundle), nullptr);
        // Deleting a graphics item also takes it out of its scene, so the scene doesn't delete it
        // a second time at the end of the block.
        delete table;
        EXPECT_EQ(repository->FindDataBundleDetail(bundle), nullptr);
    }
    ZDataRepository::Shutdown();
    UnregisterDataBundleClasses();
}

TEST_F(DataTableTest, AColumnTokenDraggedOverTheTableIsOutlinedAndHandedOnWhenDropped)
{
    TestTable* table = MakeTable(0);
    table->setAcceptDrops(true);
    auto send = [&](QEvent::Type type, const QMimeData* mime) {
        QGraphicsSceneDragDropEvent event(type);
        event.setMimeData(mime);
        event.setPos(QPointF(100, 100));
        event.setProposedAction(Qt::CopyAction);
        // The event starts as ignored and not accepted, so an accepted result or a copy action in
        // the returned pair comes from its handling and not from the setup.
        event.setDropAction(Qt::IgnoreAction);
        event.setAccepted(false);
        scene.sendEvent(table, &event);
        return std::make_pair(event.isAccepted(), event.dropAction());
    };
    const ZDataToken measurement(QUuid::createUuid(), QUuid::createUuid(), 1001, -1);
    QMimeData columnData;
    measurement.ToMimeData(&columnData);
    QMimeData otherData;
    otherData.setText(QStringLiteral("text"));

    EXPECT_FALSE(send(QEvent::GraphicsSceneDragEnter, &otherData).first);
    EXPECT_FALSE(table->IsDropHighlighted());
    const auto entered = send(QEvent::GraphicsSceneDragEnter, &columnData);
    EXPECT_TRUE(entered.first);
    EXPECT_EQ(entered.second, Qt::CopyAction);
    EXPECT_TRUE(table->IsDropHighlighted());
    send(QEvent::GraphicsSceneDragLeave, &columnData);
    EXPECT_FALSE(table->IsDropHighlighted());

    // The leave above ended the first drag, so the drop needs a new enter. The highlight is then
    // on again, and the drop has to clear it.
    send(QEvent::GraphicsSceneDragEnter, &columnData);
    EXPECT_TRUE(send(QEvent::GraphicsSceneDrop, &columnData).first);
    ASSERT_EQ(table->dropped.size(), 1);
    EXPECT_EQ(table->dropped.front().EUID(), measurement.EUID());
    EXPECT_FALSE(table->IsDropHighlighted());
    EXPECT_FALSE(send(QEvent::GraphicsSceneDrop, &otherData).first);
    EXPECT_EQ(table->dropped.size(), 1);
}
