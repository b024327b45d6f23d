// The row-number column: numbers from 1, a width fitted to the last row's number when rows come
// and kept when they go, and the shading of selected rows' numbers only while the grid is focused.
#include "section_fixture.h"

#include "tables/index_table.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

namespace {

class IndexTableTest : public SectionFixture {
protected:
    // The numbers beside a grid of `rows` rows, chained to it as the table container does.
    ZIndexTable* NumbersFor(ZTableSection* grid)
    {
        auto* numbers = new ZIndexTable(nullptr);
        scene.addItem(numbers);
        numbers->resize(40, grid->size().height());
        numbers->SetRowOwner(grid, true);
        return numbers;
    }
    double WidthOf(ZIndexTable* numbers, const QString& text) const
    {
        return QFontMetricsF(numbers->TableFont()).boundingRect(text).width() + 10.0;
    }
    QImage Render(ZTableSection* section)
    {
        QImage image(section->size().toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        section->paint(&painter, nullptr, nullptr);
        return image;
    }
};

} // namespace

TEST_F(IndexTableTest, TheColumnWidensForLongerNumbersAndKeepsItsWidthWhenRowsGo)
{
    ZTableSection* grid = MakeGrid(9, 2);
    ZIndexTable* numbers = NumbersFor(grid);
    ASSERT_EQ(numbers->RowCount(), 9);
    EXPECT_EQ(numbers->CellText(0, 0), QStringLiteral("1"));
    EXPECT_EQ(numbers->CellText(8, 0), QStringLiteral("9"));
    EXPECT_DOUBLE_EQ(numbers->ColumnWidth(0), WidthOf(numbers, QStringLiteral("9")));

    grid->AppendRows(1);
    const double wide = WidthOf(numbers, QStringLiteral("10"));
    ASSERT_GT(wide, WidthOf(numbers, QStringLiteral("9")));
    EXPECT_DOUBLE_EQ(numbers->ColumnWidth(0), wide);
    // The section's own width follows its one column.
    EXPECT_DOUBLE_EQ(numbers->size().width(), wide);

    grid->RemoveRows(0, 5);
    EXPECT_EQ(numbers->RowCount(), 5);
    EXPECT_DOUBLE_EQ(numbers->ColumnWidth(0), wide);
}

TEST_F(IndexTableTest, WithoutRowsTheWidthIsMeasuredForZeroAndTheColumnTakesNoFocus)
{
    ZIndexTable numbers(nullptr);
    EXPECT_EQ(numbers.ColumnCount(), 1);
    EXPECT_DOUBLE_EQ(numbers.RowNumberWidth(), WidthOf(&numbers, QStringLiteral("0")));
    EXPECT_EQ(numbers.focusPolicy(), Qt::NoFocus);
}

TEST_F(IndexTableTest, SelectedRowsAreShadedOnlyWhileTheGridHasTheFocus)
{
    ZTableSection* grid = MakeGrid(5, 2);
    grid->SetCellSelectionEnabled(2);
    ZIndexTable* numbers = NumbersFor(grid);
    grid->SelectCell(1, 0, false);

    // Near the right edge, where the shade is darkest and no digit is drawn.
    auto probe = [&](int row) {
        const QRectF cell = numbers->CellRect(row, 0);
        return QPoint(int(cell.right()) - 3, int(cell.center().y()));
    };
    const QImage unfocused = Render(numbers);
    EXPECT_EQ(unfocused.pixelColor(probe(1)), QColor(Qt::white));

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&scene, &activate);
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    const QImage focused = Render(numbers);
    const QPoint at = probe(1);
    const QColor shaded = focused.pixelColor(at);
    // White to grey 150 across the column, at alpha 100 over white.
    const double t = (at.x() + 0.5) / numbers->size().width();
    EXPECT_NEAR(shaded.red(), 255 - (255 - 150) * t * 100.0 / 255, 3);
    EXPECT_EQ(shaded.red(), shaded.blue());
    EXPECT_LT(shaded.red(), focused.pixelColor(QPoint(1, at.y())).red());
    EXPECT_EQ(focused.pixelColor(probe(3)), QColor(Qt::white));
}
