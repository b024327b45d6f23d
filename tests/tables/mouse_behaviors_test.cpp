// The mouse behaviours of the sections: column and row resizing, cell, row and column selection,
// automatic scrolling while selecting, the column-move payload and the cursors.
#include "section_fixture.h"

#include "foundation/settings.h"
#include "foundation/timer.h"
#include "tests/support/temp_folder.h"
#include "foundation/undo/undo_stack.h"
#include "resources/resources.h"
#include "tests/support/wait.h"
#include "tables/mouse_behaviors.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QGraphicsView>
#include <QFile>
#include <QMimeData>

#include <memory>

using namespace ZTableSupport;

namespace {

class TableMouse : public SectionFixture {
protected:
    TableMouse() { ZUndoStack::Initialize(true); }
    ~TableMouse() override { ZUndoStack::Shutdown(); }
};

TEST_F(TableMouse, ColumnResizeClaimsOnlyInteriorBordersAndStopsAtTheMinimum)
{
    ZTableSection* grid = MakeGrid(3, 4, 200, 100);
    grid->SetColumnResizeEnabled(true);
    ColumnResizeBehavior probe(grid, QStringLiteral("resize"));
    struct Case {
        double x;
        bool claimed;
    };
    const Case cases[] = {{1, false}, {199, false}, {101, true}, {50, true}, {75, false}};
    for (const Case& c : cases)
        EXPECT_EQ(probe.AcceptsPoint(QPointF(c.x, 10)), c.claimed) << c.x;

    Press(grid, QPointF(100, 10));
    Move(grid, QPointF(30, 10));
    EXPECT_DOUBLE_EQ(grid->ColumnWidth(1), 5.0);
    Release(grid, QPointF(30, 10));
    EXPECT_EQ(ZUndoStack::Instance()->Index(), 1);
}

TEST_F(TableMouse, RowResizeTruncatesTheDraggedHeight)
{
    ZTableSection* grid = MakeGrid(4, 2, 200, 200);
    grid->SetRowResizeEnabled(true);
    const double h = grid->DefaultRowHeight();
    Press(grid, QPointF(20, 2 * h));
    Move(grid, QPointF(20, h + 33.8));
    Release(grid, QPointF(20, h + 33.8));
    EXPECT_DOUBLE_EQ(grid->RowHeight(1), 33.0);
    EXPECT_EQ(ZUndoStack::Instance()->Index(), 0);
}

TEST_F(TableMouse, ShiftLeftExtendsAndShiftRightStartsANewCell)
{
    ZTableSection* grid = MakeGrid(6, 3);
    grid->SetCellSelectionEnabled(2);
    grid->SelectCell(1, 0, false);
    Mouse(grid, QEvent::GraphicsSceneMousePress, grid->CellRect(3, 2).center(), Qt::LeftButton,
          Qt::LeftButton, Qt::ShiftModifier);
    Release(grid, grid->CellRect(3, 2).center());
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(1, 0, 3, 2)});
    Mouse(grid, QEvent::GraphicsSceneMousePress, grid->CellRect(5, 1).center(), Qt::RightButton,
          Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(5, 1, 5, 1)});
}

TEST_F(TableMouse, AutoScrollSpeedGrowsWithTheDistanceBelowTheSection)
{
    ZTableSection* grid = MakeGrid(40, 2, 200, 100);
    grid->SetCellSelectionEnabled(2);
    grid->SetCellSelectionAutoScroll(true);
    CellSelectionBehavior* behavior = grid->FindCellSelectionBehavior();
    ASSERT_NE(behavior, nullptr);
    Press(grid, grid->CellRect(1, 0).center());
    struct Case {
        double below;
        int interval;
    };
    const Case cases[] = {{10, 200}, {20, 200}, {30, 100}, {40, 100}, {50, 25}};
    for (const Case& c : cases) {
        Move(grid, QPointF(20, 100 + c.below));
        EXPECT_TRUE(behavior->AutoScrollTimer().IsActive()) << c.below;
        EXPECT_EQ(behavior->AutoScrollTimer().Interval(), c.interval) << c.below;
        EXPECT_TRUE(behavior->ScrollsDown());
    }
    Move(grid, QPointF(20, -30));
    EXPECT_FALSE(behavior->ScrollsDown());
    EXPECT_EQ(behavior->AutoScrollTimer().Interval(), 100);

    Move(grid, QPointF(20, 150));
    const int endBefore = grid->SelectedRanges().back().end.row;
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return grid->SelectedRanges().back().end.row > endBefore; }));
    Move(grid, grid->CellRect(2, 0).center());
    EXPECT_FALSE(behavior->AutoScrollTimer().IsActive());
    Release(grid, grid->CellRect(2, 0).center());
}

TEST_F(TableMouse, AHeaderWithoutMovingSelectsAndExtendsColumns)
{
    ZTableSection* grid = MakeGrid(5, 4, 200, 100);
    grid->SetCellSelectionEnabled(2);
    auto* header = new ZTableSection(nullptr, true, false);
    scene.addItem(header);
    header->resize(200, 0);
    header->SetColumnOwner(grid, true);
    header->AppendRows(1);
    ASSERT_NE(header->FindColumnSelectionBehavior(), nullptr);
    Press(header, header->CellRect(0, 1).center());
    Move(header, header->CellRect(0, 3).center());
    Release(header, header->CellRect(0, 3).center());
    EXPECT_EQ(grid->SelectedRanges(), std::vector<CellRange>{CellRange(0, 1, 4, 3)});
}

TEST_F(TableMouse, TheColumnMovePayloadNamesTheBlockAndItsData)
{
    ZTableSection* header = MakeGrid(1, 4, 200, 40);
    header->SetCellSelectionEnabled(2);
    header->SetColumnMoveEnabled(true);
    ColumnMoveBehavior* move = header->FindColumnMoveBehavior();
    ASSERT_NE(move, nullptr);
    Press(header, header->CellRect(0, 2).center());
    EXPECT_EQ(move->FirstColumn(), 2);
    EXPECT_EQ(header->SelectedRanges(), std::vector<CellRange>{CellRange(0, 2, 0, 2)});
    std::unique_ptr<QMimeData> payload(move->CreatePayload());
    int first = -1, last = -1;
    ASSERT_TRUE(ColumnRangeMime::Read(payload.get(), first, last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
    EXPECT_TRUE(payload->hasFormat(QStringLiteral("ZDataToken")));
    // A move shorter than the start-drag distance starts nothing.
    Move(header, header->CellRect(0, 2).center() + QPointF(1, 0));
    EXPECT_EQ(move->FirstColumn(), 2);
}

// The drag runs an event loop of its own, in which the behaviour or the whole section may be
// deleted (moves switched off, the table rebuilt, the view closed); the move then ends without
// touching any of them.
TEST_F(TableMouse, AColumnDragSurvivesWhatGoesDuringTheDrag)
{
    enum Gone { Nothing, Behaviour, Section, View };
    for (const Gone gone : {Nothing, Behaviour, Section, View}) {
        SCOPED_TRACE(int(gone));
        ZTableSection* header = MakeGrid(1, 4, 200, 40);
        header->SetCellSelectionEnabled(2);
        header->SetColumnMoveEnabled(true);
        ColumnMoveBehavior* move = header->FindColumnMoveBehavior();
        ASSERT_NE(move, nullptr);
        const QPointF start = header->CellRect(0, 1).center();
        Press(header, start);
        ASSERT_EQ(move->FirstColumn(), 1);

        auto view = std::make_unique<QGraphicsView>(&scene);
        int drags = 0;
        ColumnMoveBehavior::SetDragRunner([&](QDrag& drag, Qt::DropActions) {
            ++drags;
            EXPECT_TRUE(drag.mimeData()->hasFormat(ColumnRangeMime::Format()));
            if (gone == Behaviour)
                header->SetColumnMoveEnabled(false);
            else if (gone == Section)
                delete header;
            else if (gone == View)
                view.reset();
        });
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
        event.setWidget(view->viewport());
        event.setPos(start + QPointF(QApplication::startDragDistance() + 20, 0));
        event.setButtons(Qt::LeftButton);
        move->MouseMove(&event);
        ColumnMoveBehavior::SetDragRunner(nullptr);
        EXPECT_EQ(drags, 1);
        if (gone == Nothing || gone == View) {
            EXPECT_EQ(move->FirstColumn(), -1);
        }
        if (gone != Section)
            delete header;
    }
}

// Mouse events sent by code carry no view: no drag starts from them.
TEST_F(TableMouse, AColumnDragNeedsTheViewItStartsFrom)
{
    ZTableSection* header = MakeGrid(1, 4, 200, 40);
    header->SetCellSelectionEnabled(2);
    header->SetColumnMoveEnabled(true);
    ColumnMoveBehavior* move = header->FindColumnMoveBehavior();
    ASSERT_NE(move, nullptr);
    Press(header, header->CellRect(0, 1).center());
    int drags = 0;
    ColumnMoveBehavior::SetDragRunner([&](QDrag&, Qt::DropActions) { ++drags; });
    Move(header, header->CellRect(0, 3).center());
    ColumnMoveBehavior::SetDragRunner(nullptr);
    EXPECT_EQ(drags, 0);
    EXPECT_EQ(move->FirstColumn(), 1) << "the press is still waiting for a real drag";
}

TEST_F(TableMouse, ImageCursorsHaveTheirHotSpotAtTheCentre)
{
    // The program's own drawing, put where the resource folder's images are looked up.
    InitLumetraResources();
    TestSupport::TempFolder folder;
    const QDir previous = GetResourcePath();
    ASSERT_TRUE(QDir(folder.Path()).mkpath(QStringLiteral("Images")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/Resources/Images/CursorSelectCell.png"),
                            folder.Path() + QStringLiteral("/Images/CursorSelectCell.png")));
    SetResourcePath(QDir(folder.Path()));
    struct Restore {
        QDir path;
        ~Restore() { SetResourcePath(path); }
    } restore{previous};
    bool loaded = false;
    const QCursor cursor = ImageCursor(QStringLiteral("CursorSelectCell.png"), &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(cursor.hotSpot(), QPoint(cursor.pixmap().width() / 2, cursor.pixmap().height() / 2));
    const QCursor missing = ImageCursor(QStringLiteral("NoSuchCursor.png"), &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(missing.shape(), Qt::ArrowCursor);
}

} // namespace
