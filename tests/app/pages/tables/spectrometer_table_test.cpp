// The concentration tables in a Concentration tab's view: which cells take typing, undoable
// values, the rows of the unknown-concentration table, the rectangles the row buttons stand
// by, the refusal of the row widgets' "no row", and the tables' document element.
#include "app/pages/concentration_tab_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/view/spectrometer_view.h"
#include "data/measurements/measurement_classes.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_repository.h"
#include "foundation/undo/undo_stack.h"
#include "tests/app/pages/pages_fixture.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QRegularExpression>

namespace ControllerTest {
namespace {

// Records what a table tells its listener.
class TableEvents : public ISpectrometerTableCellListener {
public:
    void OnCellEdited(ISpectrometerTable* table, int row, int column, const QRectF&, bool) override
    {
        Note(table, QStringLiteral("cell %1,%2").arg(row).arg(column));
    }
    void OnCellValueChanged(ISpectrometerTable* table, int row, int column, const QRectF&) override
    {
        Note(table, QStringLiteral("value %1,%2").arg(row).arg(column));
    }
    void OnRowsAdded(ISpectrometerTable* table, int rows) override
    {
        Note(table, QStringLiteral("added %1").arg(rows));
    }
    void OnRowsRemoved(ISpectrometerTable* table, int rows) override
    {
        Note(table, QStringLiteral("removed %1").arg(rows));
    }
    void OnTableReleased(ISpectrometerTable* table) override { Note(table, "released"); }
    void OnTableResized(ISpectrometerTable* table, int) override { Note(table, "resized"); }
    void OnTableScrolled(ISpectrometerTable* table) override { Note(table, "scrolled"); }
    void OnCellFocused(ISpectrometerTable* table, int, int) override { Note(table, "focused"); }
    void OnCellUnfocused(ISpectrometerTable* table) override { Note(table, "unfocused"); }

    // Each call appends once to both lists, so notes[i] is what happened and tables[i] is the
    // table that reported it. Callbacks that append to one list alone would break that pairing.
    void Note(ISpectrometerTable* table, const QString& what)
    {
        notes.append(what);
        tables.append(table);
    }
    QStringList notes;
    QList<ISpectrometerTable*> tables;
};

// Builds one SpectrometerView per test. The two table pointers are borrowed from the view, so they
// must not be used once TearDown has reset it.
class ConcentrationTables : public PagesFixture {
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        RegisterMeasurementClasses();
        // The undo stack is set up before the view is built and shut down after the view is gone,
        // so the tables live wholly within the stack's lifetime.
        ZUndoStack::Initialize(true);
        view = std::make_unique<SpectrometerView>(&page, 2, 0, true,
                                                  ConcentrationTabPage::ViewProfileOfPage());
        // The rectangles are shares of the whole that fill it exactly: one takes the right 0.7 at
        // full height, and the left 0.3 is split into 0.8 above and 0.2 below.
        view->BuildContent(
            {QRectF(0.3, 0, 0.7, 1), QRectF(0, 0, 0.3, 0.8), QRectF(0, 0.8, 0.3, 0.2)}, 6, 1, 0, 0);
        known = view->KnownTable();
        unknown = view->UnknownTable();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use both
        // pointers without checking them again.
        ASSERT_NE(known, nullptr);
        ASSERT_NE(unknown, nullptr);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: first the view with its tables, then the
        // undo stack, then the base fixture.
        view.reset();
        ZUndoStack::Shutdown();
        PagesFixture::TearDown();
    }
    // A typed-in column of its own, with one data set.
    ZDataToken UserColumn(const QString& name)
    {
        ZDataRepository* repository = ZDataRepository::Instance();
        ZDataToken token;
        // Creation fills the token, and its EUID is then used to find the measurement again. The
        // data set's id is added to the token last, so the caller gets one token that names both
        // the measurement and the set.
        repository->CreateUserEnteredDataMeasurement(token, name, 1, 0);
        auto* measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(
            repository->FindMeasurement(token.EUID()));
        // ASSERT_NE returns from the function without a value and so cannot be used in one that
        // returns a token. After a failed cast the test is marked as failed and the token carries
        // a null set id.
        EXPECT_NE(measurement, nullptr);
        QUuid set;
        if (measurement)
            measurement->CreateRunDataSet(set, name, 5);
        token.SetDataSetID(set);
        return token;
    }
    static void Write(SpectrometerTable* table, int row, int column, const QString& text)
    {
        // Rows and columns count from 0. Column 0 holds the concentration and column 1 the
        // reading, in the order in which SetMeasurements takes its two tokens.
        table->Content()->SetCellText(row, column, ZTextValue(text));
    }
    static QString Cell(SpectrometerTable* table, int row, int column)
    {
        return table->Content()->CellValueText(row, column).text;
    }

    // Declared before the view that is built on it, so it is destroyed after the view.
    QWidget page;
    std::unique_ptr<SpectrometerView> view;
    SpectrometerTable* known = nullptr;
    SpectrometerTable* unknown = nullptr;
};

TEST_F(ConcentrationTables, KnownTableHasFiftyRowsTheUnknownOneAndBothTwoColumns)
{
    int rows = 0;
    ASSERT_TRUE(known->GetRowCount(rows));
    EXPECT_EQ(rows, 50);
    ASSERT_TRUE(unknown->GetRowCount(rows));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(known->Content()->ColumnCount(), 2);
    EXPECT_EQ(unknown->Content()->ColumnCount(), 2);
    EXPECT_FALSE(known->IsUnknownTable());
    EXPECT_TRUE(unknown->IsUnknownTable());
    EXPECT_EQ(known->GetOwnerDescription(), QStringLiteral("SpectrometerTable"));
    // Rows come and go on the unknown table only.
    EXPECT_FALSE(known->AddRow());
    EXPECT_FALSE(known->RemoveRow(0));
    // Starting from 0 lets the last check show that the successful call wrote a real height.
    double height = 0;
    EXPECT_FALSE(known->GetCellsHeight(height));
    EXPECT_TRUE(unknown->GetCellsHeight(height));
    EXPECT_GT(height, 0);
}

// In the unknown table a marker is needed in both columns, and column 0 needs
// SetFirstColumnEditable as well. The known table needs neither.
TEST_F(ConcentrationTables, OnlyMarkedCellsOfTheUnknownTableTakeTypingAndColumnZeroNeedsItsFlag)
{
    for (SpectrometerTable* table : {known, unknown})
        table->SetMeasurements(UserColumn(QStringLiteral("Concentration")),
                               UserColumn(QStringLiteral("Reading")));
    using Cell = ZTableSupport::Cell;
    SpectrometerContentTable* knownGrid = known->Content();
    SpectrometerContentTable* grid = unknown->Content();
    EXPECT_TRUE(knownGrid->IsCellEditable(Cell(3, 0)));
    EXPECT_TRUE(knownGrid->IsCellEditable(Cell(3, 1)));

    // With the flag off, marking column 0 opens nothing; with it on, the same marker opens column
    // 0. The flag alone, with no column marked (-1), opens nothing either. Column 1 follows its
    // marker whatever the flag says.
    const struct {
        bool firstColumnOpen;
        int markedColumn;
        bool column0;
        bool column1;
    } cases[] = {
        {false, -1, false, false}, {false, 0, false, false}, {false, 1, false, true},
        {true, -1, false, false},  {true, 0, true, false},   {true, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("open %1 marked %2")
                         .arg(c.firstColumnOpen)
                         .arg(c.markedColumn)
                         .toStdString());
        grid->SetFirstColumnEditable(c.firstColumnOpen);
        // Both columns are written in each case, so a marker left by the case before is cleared.
        // When column 1 is marked after column 0, for example, column 0 gets false.
        for (int column = 0; column < 2; ++column)
            ASSERT_TRUE(unknown->SetCellEditable(0, column, column == c.markedColumn));
        EXPECT_EQ(grid->IsCellEditable(Cell(0, 0)), c.column0);
        EXPECT_EQ(grid->IsCellEditable(Cell(0, 1)), c.column1);
    }
}

TEST_F(ConcentrationTables, UndoOfATypedValueRestoresTheOldTextAndSelectsTheCell)
{
    known->SetMeasurements(UserColumn(QStringLiteral("Concentration")),
                           UserColumn(QStringLiteral("Reading")));
    // Whole numbers read back the same in any column format.
    SpectrometerContentTable* grid = known->Content();
    ZUndoStack& stack = *ZUndoStack::Instance();
    // Push also carries the command out: the cell reads 6 straight afterwards with no further
    // call.
    stack.Push(grid->CreateCellTextCommand(ZTableSupport::Cell(2, 0), QString(), "6"));
    EXPECT_EQ(Cell(known, 2, 0), QStringLiteral("6"));
    stack.Push(grid->CreateCellTextCommand(ZTableSupport::Cell(2, 0), QString(), "8"));
    EXPECT_EQ(Cell(known, 2, 0), QStringLiteral("8"));
    // The selection is moved to row 7 first; otherwise the later check of the current cell would
    // pass even if undo selected nothing.
    grid->SelectCell(7, 1, false);
    stack.Undo();
    EXPECT_EQ(Cell(known, 2, 0), QStringLiteral("6"));
    EXPECT_EQ(grid->CurrentCell(), ZTableSupport::Cell(2, 0));
    // The first value had nothing before it: its undo removes the value.
    stack.Undo();
    EXPECT_TRUE(Cell(known, 2, 0).isEmpty());
    // Both commands are undone by now, so one redo brings back the first value, 6, and not 8.
    stack.Redo();
    EXPECT_EQ(Cell(known, 2, 0), QStringLiteral("6"));
}

// The table starts with one row, which cannot be removed. Two additions make three rows, numbered
// 0 to 2, so row 3 is refused, and removing row 1 leaves two.
TEST_F(ConcentrationTables, TheLastUnknownRowStaysAndRowChangesReachTheListener)
{
    // The numbers in the notes are the row counts after each change, not the row touched. The two
    // refused removals must leave no note.
    TableEvents events;
    unknown->SetCellListener(&events);
    EXPECT_FALSE(unknown->RemoveRow(0));
    ASSERT_TRUE(unknown->AddRow());
    ASSERT_TRUE(unknown->AddRow());
    EXPECT_FALSE(unknown->RemoveRow(3));
    ASSERT_TRUE(unknown->RemoveRow(1));
    // Removing a row selects it first, which reports the current cell.
    EXPECT_EQ(events.notes.filter(QRegularExpression("added|removed")),
              (QStringList{"added 2", "added 3", "removed 2"}));
    for (ISpectrometerTable* table : events.tables)
        EXPECT_EQ(table, unknown);
    int rows = 0;
    unknown->GetRowCount(rows);
    EXPECT_EQ(rows, 2);
}

TEST_F(ConcentrationTables, TheWidgetsNoRowNeverReachesTheSections)
{
    // With two rows the rule that protects the last row does not apply, so the refusal of -1 below
    // has to come from the row number itself.
    ASSERT_TRUE(unknown->AddRow());
    // The rectangle starts with a value of its own, so that a refused call which still wrote to it
    // would show.
    QRectF rect(1, 2, 3, 4);
    const QRectF untouched = rect;
    EXPECT_FALSE(unknown->RemoveRow(-1));
    EXPECT_FALSE(unknown->GetCellRect(-1, 1, rect));
    EXPECT_FALSE(unknown->GetRowRect(-1, rect));
    EXPECT_FALSE(unknown->SetCellEditable(-1, 1, true));
    EXPECT_EQ(rect, untouched);
    int rows = 0;
    unknown->GetRowCount(rows);
    EXPECT_EQ(rows, 2);
    // Refusing the call is not enough: no marker may have been stored under row -1 either.
    EXPECT_FALSE(unknown->Content()->HasEditableMarker(-1, 1));
}

TEST_F(ConcentrationTables, CellAndRowRectanglesStandInTheTablesParentBelowTheHeader)
{
    known->setGeometry(40, 70, 200, 300);
    QRectF cell;
    QRectF band;
    ASSERT_TRUE(known->GetCellRect(3, 0, cell));
    ASSERT_TRUE(known->GetRowRect(3, band));
    // GetCellRect counts data columns from 0 while the content's CellRect has that same cell at
    // column 1, hence the differing arguments.
    const QRectF inner = known->Content()->CellRect(3, 1);
    const double header = known->ColumnHeader()->size().height();
    EXPECT_GT(header, 0);
    // The cell moves from the content's coordinates to the parent's: right by the table's x of 40,
    // and down by its y of 70 plus the height of the header.
    EXPECT_EQ(cell, inner.translated(40, 70 + header));
    // The row's band takes its top and height from the cell but spans the table's full width of
    // 200.
    EXPECT_EQ(band, QRectF(40, cell.y(), 200, cell.height()));
    // The fifty rows are numbered 0 to 49, so 50 is the first one out of range.
    EXPECT_FALSE(known->GetRowRect(50, band));
}

TEST_F(ConcentrationTables, TheLastRowIsCompleteOnlyWhenEveryMeasuredRowHasItsConcentration)
{
    known->SetMeasurements(UserColumn(QStringLiteral("Concentration")),
                           UserColumn(QStringLiteral("Reading")));
    QRectF rect;
    int complete = -1;
    // With no readings there is no last measured row, so the call fails on an empty table.
    EXPECT_FALSE(known->GetLastRowRectWhenComplete(rect));
    Write(known, 0, 1, "0.30");
    Write(known, 1, 1, "0.55");
    Write(known, 0, 0, "0.2");
    // Rows 0 and 1 have readings but only row 0 has a concentration, so one row is complete and
    // the last measured row is not.
    EXPECT_FALSE(known->GetLastRowRectWhenComplete(rect));
    ASSERT_TRUE(known->CountCompleteRows(complete));
    EXPECT_EQ(complete, 1);
    Write(known, 1, 0, "0.4");
    ASSERT_TRUE(known->GetLastRowRectWhenComplete(rect));
    QRectF second;
    known->GetRowRect(1, second);
    EXPECT_EQ(rect, second);
    known->CountCompleteRows(complete);
    EXPECT_EQ(complete, 2);
    // A concentration without a reading below does not count.
    Write(known, 4, 0, "1.0");
    known->CountCompleteRows(complete);
    EXPECT_EQ(complete, 2);
}

TEST_F(ConcentrationTables, TheTableElementHoldsContentHeaderAndBundleAndComesBack)
{
    const ZDataToken concentration = UserColumn(QStringLiteral("Concentration"));
    const ZDataToken reading = UserColumn(QStringLiteral("Reading"));
    unknown->SetMeasurements(concentration, reading);
    unknown->AddRow();
    unknown->AddRow();
    QDomDocument dom;
    QDomElement display = dom.createElement(QStringLiteral("PageDisplay"));
    dom.appendChild(display);
    // QDomElement is a shared handle, so what Save appends to its argument is visible through
    // display here.
    unknown->Save(display);
    const QDomElement table = display.firstChildElement(QStringLiteral("Table"));
    ASSERT_FALSE(table.isNull());
    QStringList children;
    for (QDomElement child = table.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children << child.tagName();
    EXPECT_EQ(children, (QStringList{"Content", "Header", "DataBundle"}));

    SpectrometerTable restored(true);
    // Load takes the parent element, just as Save does, and looks for the Table element inside it.
    restored.Load(display);
    int rows = 0;
    restored.GetRowCount(rows);
    // The one row a table starts with and the two added make three; a fresh table would report
    // one.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(restored.GetAxisToken(false).EUID(), concentration.EUID());
    EXPECT_EQ(restored.GetAxisToken(true).DataSetID(), reading.DataSetID());
}

TEST_F(ConcentrationTables, HostileTableElementsLeaveTheTableUsable)
{
    // In turn: a row count far too large, a negative one with an empty header, a bundle with an
    // element that does not belong there, and a table with no children. 2000000000 still fits a
    // 32-bit int, so reading it as a number succeeds and only a limit can stop it.
    const QString documents[] = {
        QStringLiteral(
            "<PageDisplay><Table><Content RowCount=\"2000000000\"/></Table></PageDisplay>"),
        QStringLiteral(
            "<PageDisplay><Table><Content RowCount=\"-4\"/><Header/></Table></PageDisplay>"),
        QStringLiteral("<PageDisplay><Table><DataBundle><x/></DataBundle></Table></PageDisplay>"),
        QStringLiteral("<PageDisplay><Table/></PageDisplay>"),
    };
    for (const QString& text : documents) {
        SCOPED_TRACE(text.toStdString());
        QDomDocument dom;
        ASSERT_TRUE(dom.setContent(text));
        SpectrometerTable table(true);
        table.Load(dom.documentElement());
        int rows = 0;
        table.GetRowCount(rows);
        // Whatever the document says, at least one row must exist and no more than 10000 may be
        // made.
        EXPECT_GE(rows, 1);
        EXPECT_LE(rows, 10000);
        // The row count that Load settles on must leave room for one more row, even after the
        // oversized document.
        EXPECT_TRUE(table.AddRow());
    }
}

} // namespace
} // namespace ControllerTest
