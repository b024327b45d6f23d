// Where a section's cells lie, which rows show, scrolling by rows and the scroll bar, decimal
// offsets, and a few painted pixels.
#include "section_fixture.h"

#include "foundation/locale_settings.h"
#include "tests/support/fixed_system_locale.h"
#include "graph/tools/text_item_widget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

using namespace ZTableSupport;

namespace {

class TableGeometry : public SectionFixture {
protected:
    // Calls the section's own paint directly, with no view, so child items do not appear in the
    // image. One pixel stands for one unit of the section's coordinates, and pixels that paint
    // leaves alone stay white.
    QImage Render(ZTableSection* section)
    {
        QImage image(section->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        section->paint(&painter, nullptr, nullptr);
        return image;
    }
    // An item reports focus only while its scene is active. No view activates the scene here, so
    // the event is sent by hand, and it must come before setFocus is checked.
    void Activate()
    {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
    }
};

TEST_F(TableGeometry, VisibleRowsWithUniformAndVariableHeights)
{
    // Ten rows five and a half rows high: the sixth row shows in part.
    for (bool variable : {false, true}) {
        ZTableSection* grid = MakeGrid(10, 2, 100, 100);
        double h = grid->DefaultRowHeight();
        if (variable) {
            h = 20;
            for (int row = 0; row < 10; ++row)
                grid->SetRowHeight(row, 20, true);
        }
        // With rows of 20 the section is 110 high: rows 0 to 4 show whole, and row 5, from 100 to
        // 120, shows half. Passing true counts the partly shown row, false does not.
        grid->resize(100, 5.5 * h);
        EXPECT_EQ(grid->LastVisibleRow(true), 5) << variable;
        EXPECT_EQ(grid->LastVisibleRow(false), 4) << variable;
        EXPECT_EQ(grid->FirstVisibleRow(false), 0) << variable;
        EXPECT_EQ(grid->VisibleRowCount(), 5) << variable;
        // Row 7 starts at 140 when rows are 20 high, below the visible 110, yet its rectangle and
        // the hit test still work there.
        EXPECT_DOUBLE_EQ(grid->CellRect(7, 1).top(), 7 * h) << variable;
        EXPECT_EQ(grid->CellAt(QPointF(60, 7.5 * h)), Cell(7, 1)) << variable;
    }
    ZTableSection* tall = MakeGrid(3, 1, 100, 50);
    // The only row in view is 80 high in a section of 50, so no row fits whole, and the partly
    // shown row 0 must still be found.
    tall->SetRowHeight(0, 80, true);
    EXPECT_EQ(tall->LastVisibleRow(true), 0);
}

TEST_F(TableGeometry, InvalidCellsAndBorders)
{
    // Four columns share 200, which puts the inner borders at x 50, 100 and 150.
    ZTableSection* grid = MakeGrid(3, 4, 200, 100);
    EXPECT_TRUE(grid->CellRect(-1, 0).isEmpty());
    EXPECT_TRUE(grid->CellRect(0, 4).isEmpty());
    EXPECT_EQ(grid->CellAt(QPointF(-3, 5)).column, -1);
    int border = -1;
    // A border carries the number of the column on its right, so the one at x 50 is 1. A point 1.5
    // away still hits it, and one 2.5 away misses.
    EXPECT_TRUE(grid->ColumnBorderAt(QPointF(50 + 1.5, 10), border));
    EXPECT_EQ(border, 1);
    EXPECT_FALSE(grid->ColumnBorderAt(QPointF(50 + 2.5, 10), border));
    const double h = grid->DefaultRowHeight();
    // The point lies 1 above the line between rows 1 and 2, which is reported by the number of the
    // lower row.
    EXPECT_TRUE(grid->RowBorderAt(QPointF(10, 2 * h - 1), border, 2));
    EXPECT_EQ(border, 2);
}

// Replaces the system's locale with a fixed one, so the decimal point does not depend on the
// machine that runs the test.
class TableDecimalOffset : public SectionFixture {
protected:
    TableDecimalOffset()
    {
        system.info = TestSupport::EnglishUnitedStatesLocale();
        ZLocaleSettings::Instance().SetSystemLocaleProvider(&system);
        ZLocaleSettings::Instance().FindLanguageFiles(QString(), true);
    }
    // The settings hold a plain pointer to a member of this fixture. The destructor body runs
    // before members are destroyed, so the pointer is cleared while the provider still exists.
    ~TableDecimalOffset() override { ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr); }

    TestSupport::FixedSystemLocale system;
};

TEST_F(TableDecimalOffset, PutsTheLongestTextsPointWhereCentringWould)
{
    const QString point = ZLocaleSettings::Instance().GetDecimalPoint();
    // With an empty decimal point the first case would hold no point at all and would check
    // nothing about alignment.
    ASSERT_FALSE(point.isEmpty());
    // The expected offsets are measured with this font, so it must match the one the grid measures
    // with; the tolerance is only 1e-9.
    const QFont font(QStringLiteral("DejaVu Sans"), 8);
    QFontMetricsF metrics(font);
    struct Case {
        QStringList texts;
        QString longest;
        QString upToPoint;
    };
    const QString withPoint = "123" + point + "45";
    // The first case has a longest text with a point, and the offset falls just after that point.
    // In the second no text has a point, so the offset is the right end of the centred longest
    // text.
    const Case cases[] = {
        {{"1" + point + "5", withPoint, "7"}, withPoint, "123" + point},
        {{"12", "12345", "1"}, "12345", QString()},
    };
    for (const Case& c : cases) {
        ZTableSection* grid = MakeGrid(3, 1, 100, 100);
        CellDisplayFormat format;
        format.decimalAlignment = true;
        grid->SetColumnFormat(0, format);
        for (int row = 0; row < c.texts.size(); ++row)
            grid->SetCellText(row, 0, c.texts[row]);
        const double L = metrics.horizontalAdvance(c.longest);
        // The column is 100 wide, so a text of width L starts at 50 - L / 2 when centred. If L
        // were 30 and the part up to the point 20, the offset would be 35 + 20 = 55; without a
        // point it would be 50 + 15 = 65.
        const double expected = c.upToPoint.isEmpty()
                                    ? 50 + L / 2
                                    : metrics.horizontalAdvance(c.upToPoint) + (50 - L / 2);
        EXPECT_NEAR(grid->DecimalOffset(0), expected, 1e-9) << c.longest.toStdString();
    }
}

TEST_F(TableGeometry, ScrollingByRowsMovesTheCellsByTheirHeights)
{
    ZTableSection* grid = MakeGrid(3, 1, 100, 100);
    grid->SetRowHeight(0, 20, true);
    grid->SetRowHeight(1, 30, true);
    grid->SetRowHeight(2, 40, true);
    // A negative count moves the cells up, here by the height of row 0, which is 20. The rows add
    // up to only 90 in a section of 100, so scrolling happens even though everything fits.
    grid->ScrollRows(-1);
    EXPECT_DOUBLE_EQ(grid->CellRect(0, 0).top(), -20);
    EXPECT_DOUBLE_EQ(grid->CellRect(1, 0).top(), 0);
    // The position is counted in rows, not in units of height, and is negative once the cells have
    // moved up.
    EXPECT_DOUBLE_EQ(grid->RowsScrolled(), -1);
    grid->ScrollRows(1);
    EXPECT_DOUBLE_EQ(grid->CellRect(0, 0).top(), 0);
    EXPECT_DOUBLE_EQ(grid->RowsScrolled(), 0);
}

TEST_F(TableGeometry, ScrollBarRangeAndPage)
{
    ZTableSection* grid = MakeGrid(30, 1, 100, 100);
    // Ten whole rows fit and the half row does not count, so the page is 10 and the largest value
    // is 30 - 10 = 20.
    grid->resize(100, 10.5 * grid->DefaultRowHeight());
    QScrollBar bar;
    grid->SetScrollBar(&bar);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 20);
    EXPECT_EQ(bar.pageStep(), 10);

    // A height of 5 is less than one row, so no whole row fits. The range must still end at 0, as
    // there is no second row to scroll to.
    ZTableSection* single = MakeGrid(1, 1, 100, 5);
    QScrollBar shown;
    shown.show();
    single->SetScrollBar(&shown);
    EXPECT_EQ(shown.maximum(), 0);
}

TEST_F(TableGeometry, EnsureCellVisibleScrollsTheRowToTheTopOrTheBottom)
{
    ZTableSection* grid = MakeGrid(30, 1, 100, 100);
    grid->resize(100, 10 * grid->DefaultRowHeight());
    QScrollBar bar;
    // Turns a bar value into a row scroll by taking the difference from the present position. From
    // 0 to 6 this gives ScrollRows(-6), and from 6 back to 2 it gives ScrollRows(4).
    QObject::connect(&bar, &QScrollBar::valueChanged, [&](int value) {
        grid->ScrollRows(int(-grid->RowsScrolled()) - value);
    });
    grid->SetScrollBar(&bar);
    grid->EnsureCellVisible(3, 0);
    // Row 3 is already among the ten visible rows, so the bar must stay where it is.
    EXPECT_EQ(bar.value(), 0);
    grid->EnsureCellVisible(15, 0);
    // A row below the view is brought in at the bottom: rows 6 to 15 show now.
    EXPECT_EQ(grid->LastVisibleRow(false), 15);
    grid->EnsureCellVisible(2, 0);
    // A row above the view is brought in at the top, so the bar takes the row's own number.
    EXPECT_EQ(bar.value(), 2);
    EXPECT_EQ(grid->FirstVisibleRow(false), 2);
}

TEST_F(TableGeometry, SelectionFillIsOpaqueOnlyWithFocusAndOutlinesASingleRange)
{
    ZTableSection* grid = MakeGrid(4, 3, 150, 100);
    grid->SetCellSelectionEnabled(2);
    grid->SelectCell(0, 0, false);
    // Passing true extends the selection, which now covers rows 0 to 2 and columns 0 to 1.
    grid->SelectCell(2, 1, true);
    // Cell (1, 1) lies within the range but is neither its first nor its last selected cell, so
    // the sample shows the plain fill.
    const QRectF inside = grid->CellRect(1, 1);
    const QPoint fill = inside.center().toPoint() + QPoint(0, 8);

    const QImage unfocused = Render(grid);
    const QColor faint = unfocused.pixelColor(fill);
    // Red 222 laid over white with an alpha of 80 gives 255 - 33 * 80 / 255, about 244.6. The
    // tolerance of 2 allows for rounding, and blue stays at 255 because the fill's blue is 255
    // too.
    const double blend = 255 + (222 - 255) * 80.0 / 255;
    EXPECT_NEAR(faint.red(), blend, 2);
    EXPECT_EQ(faint.blue(), 255);

    Activate();
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    const QImage focused = Render(grid);
    EXPECT_EQ(focused.pixelColor(fill), QColor(222, 230, 255));
    // The outline straddles the range's right edge, beside the grid line on it.
    const QRectF range = grid->RangeRect(CellRange(0, 0, 2, 1));
    const QPoint edge(int(range.right()) + 1, int(range.center().y()) + 3);
    EXPECT_EQ(focused.pixelColor(edge), QColor(80, 80, 80));
    // Equal red and blue mean that the fill's tint does not reach this pixel, and a value above 80
    // means that the outline is missing without focus.
    EXPECT_EQ(unfocused.pixelColor(edge).red(), unfocused.pixelColor(edge).blue());
    EXPECT_GT(unfocused.pixelColor(edge).red(), 80);

    // The grid still has the focus here, so a white pixel shows that the outline goes with the
    // selection.
    grid->ClearSelection(true);
    EXPECT_EQ(Render(grid).pixelColor(edge), QColor(Qt::white));
}

TEST_F(TableGeometry, TheEditedCellIsFramedAndItsTextNotPainted)
{
    ZTableSection* grid = MakeGrid(3, 2, 200, 100);
    CellDisplayFormat format;
    format.editable = true;
    grid->SetColumnFormat(0, format);
    grid->SetCellText(1, 0, QStringLiteral("WWWWW"));
    grid->SetCellSelectionEnabled(1);
    grid->SelectCell(1, 0, false);
    const QRectF cell = grid->CellRect(1, 0);
    // Counts pixels darker than mid grey, leaving out a margin of 5 to 6 pixels on each side so
    // that the frame and the grid lines are not taken for text.
    auto darkPixels = [&](const QImage& image) {
        int dark = 0;
        for (int y = int(cell.top()) + 6; y < int(cell.bottom()) - 5; ++y)
            for (int x = int(cell.left()) + 6; x < int(cell.right()) - 5; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // The text must show before the edit, or the later count of zero would prove nothing.
    ASSERT_GT(darkPixels(Render(grid)), 0);

    grid->BeginCellEdit(Cell(1, 0), grid->CellText(1, 0), true);
    ASSERT_TRUE(grid->IsEditingCell());
    const QImage editing = Render(grid);
    EXPECT_EQ(darkPixels(editing), 0);
    EXPECT_EQ(editing.pixelColor(QPoint(int(cell.center().x()), int(cell.top()))),
              QColor(100, 100, 100));
}

} // namespace

namespace {

class TableRowIndex : public SectionFixture {};

// Row positions with variable heights come from an index kept up to date as heights change and
// rows come and go; they must always equal the plain sum of the heights above.
TEST_F(TableRowIndex, TopsAndHitsMatchThePlainSumThroughChanges)
{
    ZTableSection* grid = MakeGrid(40, 2, 200, 300);
    // Adds up RowHeight from the top and compares each row's position and hit test with the
    // running sum. The ASSERT leaves only this lambda, so later steps of the test still run.
    auto check = [&](const char* step) {
        double top = 0.0;
        for (int row = 0; row < grid->RowCount(); ++row) {
            const QRectF cell = grid->CellRect(row, 0);
            ASSERT_DOUBLE_EQ(cell.top(), top) << step << " row " << row;
            EXPECT_EQ(grid->CellAt(QPointF(10, top + cell.height() / 2)).row, row) << step;
            top += grid->RowHeight(row);
        }
        EXPECT_DOUBLE_EQ(grid->CellsRect().height(), top) << step;
        // The running sum is now the bottom of the last row, so a point 1 below it belongs to no
        // row.
        EXPECT_EQ(grid->CellAt(QPointF(10, top + 1)).row, -1) << step;
    };
    // Rows 0, 7, 14 and so on to 35 get heights from 30 to 65 and the others keep the default, so
    // both kinds enter the sums.
    for (int row = 0; row < 40; row += 7)
        grid->SetRowHeight(row, 30 + row, true);
    check("heights set");
    // One height is a fraction and the next shrinks row 14 from 44 to 8, so the rows below have to
    // move both down and up.
    grid->SetRowHeight(3, 61.9, true);
    grid->SetRowHeight(14, 8, true);
    check("heights changed");
    // Rows 5 to 8 go, among them row 7 with its own height of 37, and the heights set further down
    // must move up with their rows.
    grid->RemoveRows(5, 4);
    check("rows removed");
    grid->InsertRows(2, 3);
    check("rows inserted");
    // A new font changes the default height, so every row without a height of its own moves the
    // rows below it.
    grid->SetTableFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    check("font changed");
}

} // namespace

namespace {

class TableScrollBar : public SectionFixture {};

TEST_F(TableScrollBar, ABarDeletedFirstIsForgotten)
{
    ZTableSection* grid = MakeGrid(30, 1, 100, 100);
    auto* bar = new QScrollBar;
    grid->SetScrollBar(bar);
    // The bar goes while the grid still lives, so the grid must drop its pointer. The calls that
    // follow are ones that would otherwise use the bar.
    delete bar;
    EXPECT_EQ(grid->ScrollBar(), nullptr);
    grid->AppendRows(5);
    grid->SetCellSelectionEnabled(1);
    grid->SelectCell(0, 0, false);
    Key(grid, Qt::Key_PageDown);
    grid->EnsureCellVisible(20, 0);
    // Without a bar Page Down leaves the current cell alone, and bringing row 20 into view does
    // not select it.
    EXPECT_EQ(grid->CurrentCell(), Cell(0, 0));
}

} // namespace
