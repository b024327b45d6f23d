// Keyboard navigation of a section with a scroll bar, cell items centred in their cells and
// deleted with their rows, and the cursors of the hovered zones.
#include "section_fixture.h"

#include <QGraphicsSceneHoverEvent>
#include <QScrollBar>

using namespace ZTableSupport;

namespace {

class TableKeys : public SectionFixture {};

TEST_F(TableKeys, NavigationKeysStopAtTheEdges)
{
    ZTableSection* grid = MakeGrid(30, 3, 150, 100);
    // Exactly ten rows fit, which gives the page step of 10 that the Page Up and Page Down cases
    // count on.
    grid->resize(150, 10 * grid->DefaultRowHeight());
    grid->SetCellSelectionEnabled(1);
    QScrollBar bar;
    grid->SetScrollBar(&bar);
    ASSERT_EQ(bar.pageStep(), 10);
    grid->SelectCell(0, 0, false);
    struct Case {
        int key;
        Cell after;
    };
    // The entries form one walk, each starting where the one before ended, so their order matters.
    // Page Down goes from row 0 to 10, and from 29 it stays at 29 instead of reaching 39; Page Up
    // then gives 29 - 10 = 19. End keeps column 2, while Home returns to column 0 as well.
    const Case cases[] = {
        {Qt::Key_Up, Cell(0, 0)},       {Qt::Key_Left, Cell(0, 0)},
        {Qt::Key_Right, Cell(0, 1)},    {Qt::Key_Right, Cell(0, 2)},
        {Qt::Key_Right, Cell(0, 2)},    {Qt::Key_PageDown, Cell(10, 2)},
        {Qt::Key_Down, Cell(11, 2)},    {Qt::Key_End, Cell(29, 2)},
        {Qt::Key_Down, Cell(29, 2)},    {Qt::Key_PageDown, Cell(29, 2)},
        {Qt::Key_PageUp, Cell(19, 2)},  {Qt::Key_Home, Cell(0, 0)},
        {Qt::Key_PageUp, Cell(0, 0)},
    };
    int step = 0;
    for (const Case& c : cases) {
        // A navigation key counts as handled even when the cell cannot move any further.
        EXPECT_TRUE(Key(grid, c.key)) << step;
        EXPECT_EQ(grid->CurrentCell(), c.after) << "step " << step;
        ++step;
    }
    EXPECT_FALSE(Key(grid, Qt::Key_F5));
}

TEST_F(TableKeys, CellItemsSitCentredAndOwnedOnesGoWithTheirRow)
{
    ZTableSection* grid = MakeGrid(4, 2, 200, 200);
    auto* owned = new QGraphicsWidget;
    owned->resize(20, 10);
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching the widget.
    QPointer<QGraphicsWidget> watch(owned);
    grid->SetCellItem(2, 1, owned, true);
    EXPECT_EQ(owned->parentItem(), grid);
    EXPECT_EQ(owned->geometry().center(), grid->CellRect(2, 1).center());
    // Column 1 now runs from 60 to 200, so its centre moves from 150 to 130 and the item has to
    // follow.
    grid->SetColumnWidth(0, 60, true);
    EXPECT_EQ(owned->geometry().center(), grid->CellRect(2, 1).center());

    QGraphicsWidget kept;
    kept.resize(8, 8);
    // Passing false leaves the widget with the caller, so removing its row must not delete it; it
    // is a local variable here.
    grid->SetCellItem(3, 0, &kept, false);
    grid->RemoveRows(2, 2);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(grid->CellItem(2, 1), nullptr);
    // A graphics item deletes its children when it is destroyed, so a local widget must not be
    // left under a parent.
    kept.setParentItem(nullptr);
}

TEST_F(TableKeys, HoverTakesTheCursorOfTheClaimingBehaviour)
{
    ZTableSection* grid = MakeGrid(4, 4, 200, 200);
    grid->SetColumnResizeEnabled(true);
    auto hover = [&](const QPointF& pos) {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setPos(pos);
        // The flag is cleared before sending, so the result tells whether the grid itself claimed
        // the hover.
        event.setAccepted(false);
        scene.sendEvent(grid, &event);
        return event.isAccepted();
    };
    // The columns are 50 wide, so x 100 is a border and offers resizing. At 120 the nearest border
    // is 20 away, and the arrow must replace the resize cursor. At y 190 the pointer is below the
    // rows, and the hover is not claimed.
    EXPECT_TRUE(hover(QPointF(100, 10)));
    EXPECT_EQ(grid->cursor().shape(), Qt::SplitHCursor);
    EXPECT_TRUE(hover(QPointF(120, 10)));
    EXPECT_EQ(grid->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(hover(QPointF(120, 190)));
}

} // namespace
