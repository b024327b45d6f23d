// A data table in an offscreen view over the real repository and a typed-in run: values typed
// into the grid, Delete and its undo, copy, paste back, the wheel; and what other programs read
// from the copied text (pandas), in a language with a decimal point and one with a comma.
#include "data/bundles/bundle_classes.h"
#include "data/bundles/data_bundle.h"
#include "data/measurements/measurement_classes.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_run_control.h"
#include "foundation/locale_settings.h"
#include "foundation/text_value.h"
#include "foundation/undo/undo_stack.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/text_item_widget.h"
#include "tables/data_content_table.h"
#include "tables/data_header_table.h"
#include "tables/data_table.h"
#include "tables/index_table.h"
#include "tables/table_commands.h"
#include "tests/support/fixed_system_locale.h"
#include "tests/support/qt_print.h"
#include "tests/support/worker_sync.h"
#include "tests/support/working_folder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>

#include <limits>
#include <memory>

namespace {

// The smallest header a table can be built with: plain selectors and no reaction to dropped
// columns, since the tests below work on the grid and never drag a column.
class RoadHeader : public ZDataHeaderTable {
public:
    using ZDataHeaderTable::ZDataHeaderTable;
    void OnColumnsDropped(int, int, int) override {}
    ZDataSelectorGraphicsItem* CreateTopDataSelector() override
    {
        return new ZDataSelectorGraphicsItem(this);
    }
    ZDataSelectorGraphicsItem* CreateDataSelector() override
    {
        return new ZDataSelectorGraphicsItem(this);
    }
};

// The grid keeps typed text as an undoable edit, as the pages' grid does.
class RoadGrid : public ZDataContentTable {
public:
    using ZDataContentTable::ZDataContentTable;
    // Receives both the old and the new text, so the command can write either one back on undo and
    // redo.
    QUndoCommand* CreateCellTextCommand(const Cell& cell, const QString& oldText,
                                        const QString& newText) override
    {
        return new ZEditCellTextCommand(this, cell, oldText, newText, QStringLiteral("edit"));
    }
};

// The table as a page builds it: a bundle from the repository, the grid, header and row numbers.
class RoadTable : public ZDataTable {
public:
    // The content section has to come first, because Grid() reads it and would give null before
    // that. The header and the row numbers are added once the grid has its rows.
    RoadTable()
    {
        SetContentSection();
        Grid()->SetCellSelectionEnabled(2);
        Grid()->AppendRows(50);
        SetColumnHeader(true);
        SetIndexColumn(true);
        // A graphics widget can take the keyboard focus only with a focus policy that allows it.
        // Without this, setFocus in ShowTable would do nothing.
        Grid()->setFocusPolicy(Qt::StrongFocus);
    }
    // The cast holds because CreateContentSection makes a RoadGrid and nothing else.
    ZDataContentTable* Grid() const { return static_cast<ZDataContentTable*>(ContentSection()); }
    ZData::IDataBundlenD* Bundle() const { return Grid()->Bundle(); }

protected:
    ZData::IDataBundle* CreateDataBundle() override
    {
        // The bundle comes from the repository's instance, so the repository must be initialized
        // before a RoadTable is built; the fixture's constructor sees to that.
        return ZDataRepository::Instance()->CreateDataBundlenD(nullptr);
    }
    ZTableSection* CreateContentSection() override
    {
        // The table hands its bundle out under the general interface while the grid needs the nD
        // one. The cast succeeds because CreateDataBundle above makes just that kind.
        return new RoadGrid(this, dynamic_cast<ZData::IDataBundlenD*>(DataBundle()));
    }
    ZTableSection* CreateIndexColumn() override { return new ZIndexTable(this); }
    ZTableSection* CreateColumnHeader() override { return new RoadHeader(this, DataBundle()); }
    ZTableSection* CreateStatisticsSection() override { return nullptr; }
    ZTableSection* CreateStatisticsHeader() override { return nullptr; }
};

// Sets up what a table needs around it: a fixed locale, the registered classes, the repository and
// the undo stack. RecordRun makes a column with a run to type into, ShowTable puts a table on it,
// and Key and Type act as the user.
class DataTableRoadTest : public TestSupport::WorkingFolderTest {
protected:
    DataTableRoadTest()
    {
        system.info = TestSupport::EnglishUnitedStatesLocale();
        // Set before the language files are looked up, so that the separators come from the fixed
        // locale and the expected texts do not depend on the machine.
        ZLocaleSettings::Instance().SetSystemLocaleProvider(&system);
        ZLocaleSettings::Instance().FindLanguageFiles(QString(), true);
        // The registrations enclose the repository's life: made before it is initialized and taken
        // back after it has shut down.
        RegisterDataBundleClasses();
        RegisterMeasurementClasses();
        ZDataRepository::Initialize();
        repository = ZDataRepository::Instance();
        ZUndoStack::Initialize(true);
        undoAction.reset(ZUndoStack::Instance()->CreateUndoAction(nullptr));
    }
    ~DataTableRoadTest() override
    {
        // Teardown runs against the order of setup. The view goes before the scene it shows, and
        // both go before the undo stack and the repository that the table's commands and bundle
        // rely on.
        view.reset();
        scene.reset();
        undoAction.reset();
        ZUndoStack::Shutdown();
        ZDataRepository::Shutdown();
        UnregisterMeasurementClasses();
        UnregisterDataBundleClasses();
        // The provider is a member of this fixture while the settings live on, so the pointer is
        // taken back before the member is destroyed.
        ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
    }

    // A typed-in column in `unit` and one recorded run named `runName`; its token.
    ZDataToken RecordRun(const QString& runName, const QString& unit = QString())
    {
        ZDataToken token;
        // Fills the token with the new measurement's id, by which the source is looked up in the
        // next statement.
        repository->CreateUserEnteredDataMeasurement(token, QStringLiteral("Notes"), 3, 1);
        auto* notes = dynamic_cast<ZUserEnteredDataMeasurement*>(
            repository->FindDataSource(token.EUID()));
        // ASSERT macros cannot be used in a function that returns a value. The checks here only
        // record a failure, so each later use of the pointer tests it again.
        EXPECT_NE(notes, nullptr);
        if (notes && !unit.isEmpty())
            notes->SetCustomUnit(unit, 0);
        ZData::IRepositoryRunControl* control = ZDataRepository::RunControl();
        control->BeginRun(1, 1, runName, 1, 0.0, false, std::numeric_limits<double>::max());
        // Read between the begin and the end of the run, while the run state names this run. The
        // id is needed afterwards to find the run's data set.
        runId = repository->GetRunState().runId;
        // The run ends at once, with nothing measured. It leaves an empty data set whose values
        // the tests type in.
        control->EndRun();
        ZDataSet* set = notes ? notes->GetDataSet(runId) : nullptr;
        EXPECT_NE(set, nullptr);
        if (set)
            token.SetDataSetID(set->GetDataSetID());
        return token;
    }
    // The table in a 500 x `height` view, its one column bound to the run.
    RoadTable* ShowTable(const ZDataToken& token, int height = 300)
    {
        scene = std::make_unique<QGraphicsScene>();
        view = std::make_unique<QGraphicsView>(scene.get());
        // The view's own scroll bars are off, so the table's bar is the only thing that can scroll
        // the rows.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(500, height);
        auto* table = new RoadTable;
        scene->addItem(table);
        // The column comes first and its input is bound second: the token is set on input 0, which
        // belongs to this column.
        table->Grid()->AppendColumns(1);
        table->Bundle()->SetInputToken(0, token);
        table->resize(500, height);
        scene->setSceneRect(0, 0, 500, height);
        view->show();
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(scene.get(), &activate);
        table->Grid()->setFocus();
        // Layout is carried out by a posted event. Delivering it now gives the sections their
        // final geometry before the test goes on; other kinds of posted events stay in the queue.
        QCoreApplication::sendPostedEvents(nullptr, ZUpdateLayoutEvent::EventType());
        return table;
    }
    // Sends the key press to the item directly, without modifiers and without passing through the
    // view.
    void Key(QGraphicsItem* item, int key, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        scene->sendEvent(item, &event);
    }
    // Types the text into the current cell and commits it with Return.
    void Type(ZDataContentTable* grid, const QString& text)
    {
        // The first character opens the editor, as typing into a cell does. Its character code
        // serves as the key code, which is right for digits: "1" is 0x31 in both. The text must
        // not be empty.
        Key(grid, text.at(0).unicode(), text.left(1));
        ASSERT_NE(grid->CellEditor(), nullptr) << text.toStdString();
        // The whole text replaces what the first key left in the editor. Return then goes to the
        // editor, not to the grid, and commits the text.
        grid->CellEditor()->setPlainText(text);
        Key(grid->CellEditor(), Qt::Key_Return);
    }
    static QStringList Column(ZDataContentTable* grid, int rows)
    {
        QStringList texts;
        for (int row = 0; row < rows; ++row)
            texts << grid->CellText(row, 0);
        return texts;
    }
    // The first call starts a new selection and the second, with true, extends it, so the rows
    // from first to last end up selected.
    static void Select(ZTableSection* grid, int first, int last)
    {
        grid->SelectCell(first, 0, false);
        grid->SelectCell(last, 0, true);
    }
    static ZUndoStack& Stack() { return *ZUndoStack::Instance(); }

    // The repository's workers (the statistics) hand their results back through it, as to the
    // program's GUI thread, rather than writing them on their own threads.
    TestSupport::CurrentThreadQueue queue;
    TestSupport::FixedSystemLocale system;
    ZDataRepository* repository = nullptr;
    QUuid runId;
    std::unique_ptr<QAction> undoAction;
    std::unique_ptr<QGraphicsScene> scene;
    std::unique_ptr<QGraphicsView> view;
};

} // namespace

TEST_F(DataTableRoadTest, TypeDeleteUndoCopyPasteBackAndWheel)
{
    // The height of 140 matters only at the end of the test, where six rows of data have to be
    // more than the view can show.
    RoadTable* table = ShowTable(RecordRun(QStringLiteral("Run 1")), 140);
    ZDataContentTable* grid = table->Grid();
    ASSERT_TRUE(grid->IsColumnEditable(0));
    ASSERT_TRUE(grid->hasFocus());
    ZTableSupport::ColumnNumberFormat twoDecimals;
    // The column uses its own formatter only once the default is switched off. With two fixed
    // decimals a typed 1.5 shows as 1.50.
    twoDecimals.useDefault = false;
    twoDecimals.formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    twoDecimals.formatter.SetFixedDecimals(2);
    grid->SetColumnNumberFormat(0, twoDecimals);

    // Only the first cell is selected by hand. Each Return moves the current cell down one row, so
    // the three texts fill rows 0 to 2 and the cursor ends in row 3.
    grid->SelectCell(0, 0, false);
    for (const QString& text : {QStringLiteral("1.5"), QStringLiteral("2.25"), QStringLiteral("3")})
        Type(grid, text);
    EXPECT_EQ(Column(grid, 4), QStringList({"1.50", "2.25", "3.00", ""}));
    EXPECT_EQ(grid->UsedRowCount(), 3);
    EXPECT_EQ(grid->CurrentCell(), ZTableSupport::Cell(3, 0));

    // Delete empties the point and keeps the row; undo writes the value back.
    grid->SelectCell(1, 0, false);
    Key(grid, Qt::Key_Delete);
    EXPECT_EQ(Column(grid, 3), QStringList({"1.50", "", "3.00"}));
    // The point is emptied, not taken out: the count stays 3 and the value below does not move up.
    EXPECT_EQ(table->Bundle()->GetInputCommittedCount(0), 3);
    Stack().Undo();
    EXPECT_EQ(Column(grid, 3), QStringList({"1.50", "2.25", "3.00"}));

    // Copy rows 0-2, paste them back below the data.
    Select(grid, 0, 2);
    grid->CopySelection();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // The values format carries the bare numbers as the column shows them, one per line. The plain
    // text puts heading lines in front, which is why it is checked only by its ending.
    EXPECT_EQ(copied->data(QString::fromLatin1(ZDataContentTable::ValuesMimeType)),
              QByteArray("1.50\n2.25\n3.00"));
    EXPECT_TRUE(QString::fromUtf8(copied->data(QStringLiteral("text/plain")))
                    .endsWith(QStringLiteral("\n1.50\n2.25\n3.00")));
    grid->SelectCell(3, 0, false);
    // Pushing the command carries it out. The three values go in from the current cell downwards,
    // into rows 3 to 5.
    Stack().Push(new ZPasteCellDataCommand(grid, QStringLiteral("paste")));
    EXPECT_EQ(Column(grid, 7),
              QStringList({"1.50", "2.25", "3.00", "1.50", "2.25", "3.00", ""}));
    Stack().Undo();
    EXPECT_EQ(Column(grid, 4), QStringList({"1.50", "2.25", "3.00", ""}));
    Stack().Redo();
    // Row 5 holds the last pasted value, so finding it there shows that the redo brought back the
    // whole block.
    EXPECT_EQ(grid->CellText(5, 0), QStringLiteral("3.00"));

    // Rows taken out as one removal come back whole.
    Select(grid, 0, 1);
    grid->RemoveCells(true);
    // The removal closes the gap: the old rows 2 to 5 move up to 0 to 3, and the third value now
    // comes first.
    EXPECT_EQ(Column(grid, 5), QStringList({"3.00", "1.50", "2.25", "3.00", ""}));
    // This goes through the grid itself and not through the undo stack, because the removal above
    // was not pushed as a command.
    grid->UndoRemoveData();
    EXPECT_EQ(Column(grid, 7),
              QStringList({"1.50", "2.25", "3.00", "1.50", "2.25", "3.00", ""}));

    // Six rows do not fit the short view: the wheel scrolls the grid and the row numbers.
    QCoreApplication::sendPostedEvents(nullptr, ZUpdateLayoutEvent::EventType());
    QScrollBar* bar = table->VerticalScrollBar();
    // With no scroll range the wheel checks below would pass without testing anything.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setPos(grid->geometry().center());
    // One notch of an ordinary wheel is 120, and the minus sign turns it towards the user, which
    // scrolls down.
    wheel.setDelta(-120);
    wheel.setOrientation(Qt::Vertical);
    scene->sendEvent(table, &wheel);
    // Scrolling by hand must stop the grid from following its newest row, or the next value would
    // pull the view away again.
    EXPECT_FALSE(grid->IsFollowingNewestRow());
    // One notch moves by the system's number of wheel lines, limited by the end of the range. With
    // 3 lines and a maximum of 2, the bar would stop at 2.
    const int scrolled = std::min(QApplication::wheelScrollLines(), bar->maximum());
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(grid->FirstVisibleRow(false), scrolled);
    // The row numbers are a separate section and must scroll with the grid, or they would label
    // the wrong rows.
    EXPECT_EQ(table->IndexColumn()->FirstVisibleRow(false), scrolled);
}

// The copied numbers are read as numbers whatever the column shows: an E exponent of its own,
// or the display's superscript powers of ten, which the copy writes with an E.
TEST_F(DataTableRoadTest, PandasReadsTheCopiedRangeAsTheGridShowsIt)
{
    struct Case {
        const char* what;
        QString decimal;
        QString thousands;
        QString list;
        QString pandasDecimal;
        bool superscript;
    };
    const Case cases[] = {
        {"decimal point, E exponent", ".", ",", ",", ".", false},
        {"decimal comma, E exponent", ",", ".", ";", ",", false},
        {"decimal point, superscript powers", ".", ",", ",", ".", true},
        {"decimal comma, superscript powers", ",", ".", ";", ",", true},
    };
    // Reads the first two lines as a two-level heading and prints it joined with a bar, then one
    // value per line. Python's repr gives enough digits to read the same double back.
    const char* script = R"(
import sys, pandas
frame = pandas.read_csv(sys.argv[1], sep="\t", header=[0, 1], decimal=sys.argv[2])
for column in frame.columns:
    print("|".join(column))
    for value in frame[column]:
        print(repr(float(value)))
)";
    // A very small, a very large and an ordinary number: the first two need a power of ten, the
    // last does not. They are written with a point so that they also serve as the expected values.
    const QStringList typed = {"0.000123", "-4.5e7", "656.28"};
    for (const Case& c : cases) {
        system.info.decimalSeparator = c.decimal;
        system.info.thousandSeparator = c.thousands;
        system.info.listSeparator = c.list;
        // Looks the language files up again so that the changed separators take effect, before the
        // table and its texts are made.
        ZLocaleSettings::Instance().FindLanguageFiles(QString(), true);
        // The run name contains a comma on purpose: it must arrive as part of the heading and not
        // split it into columns.
        RoadTable* table = ShowTable(RecordRun(QStringLiteral("Run 1, salt"),
                                               QStringLiteral("\u00B5S/cm")));
        ZDataContentTable* grid = table->Grid();
        grid->BeginBatchEdit();
        for (int row = 0; row < typed.size(); ++row) {
            // Works on a copy, because replace changes the string in place and the original is
            // needed for the comparison at the end. With a decimal comma "-4.5e7" is entered as
            // "-4,5e7".
            QString text = typed[row];
            grid->SetCellText(row, 0, text.replace(QLatin1Char('.'), c.decimal));
        }
        grid->EndBatchEdit();
        // Six significant figures: every typed digit is shown.
        ZTableSupport::ColumnNumberFormat format;
        format.useDefault = false;
        format.formatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
        format.formatter.SetSignificantFigures(6);
        // The superscript cases keep the formatter's own exponent style; the others switch to an E
        // and turn superscripts off.
        if (!c.superscript) {
            format.formatter.SetExponentStyle(ZNumberFormatter::ENotationExponent);
            format.formatter.SetSuperscriptExponent(false);
        }
        grid->SetColumnNumberFormat(0, format);
        // The first value, 0.000123, has a negative power of ten. Its text therefore contains a
        // superscript minus, U+207B, exactly when powers are shown as superscripts.
        const QStringList shown = Column(grid, 3);
        ASSERT_FALSE(shown.contains(QString())) << c.what;
        // The grid keeps its own look.
        EXPECT_EQ(shown[0].contains(QChar(0x207B)), c.superscript) << shown[0].toStdString();

        Select(grid, 0, 2);
        grid->CopySelection();
        const QByteArray plain = QGuiApplication::clipboard()->mimeData()->data("text/plain");
        const QString path = m_temp.FilePath(QStringLiteral("copied.tsv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plain);
        // Closed before Python starts, so that everything written has reached the file.
        file.close();
        QProcess process;
        // Error output is merged into the normal output, so that a Python traceback appears in the
        // failure message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(script), path, c.pandasDecimal});
        // Only a missing interpreter skips the test. If Python starts but cannot import pandas, it
        // ends with an error code and the check below fails.
        if (!process.waitForStarted())
            GTEST_SKIP() << "Python 3 is not installed";
        ASSERT_TRUE(process.waitForFinished(120000)) << c.what;
        const QString output = QString::fromUtf8(process.readAll());
        ASSERT_EQ(process.exitCode(), 0) << c.what << "\n" << output.toStdString();
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        // One heading line and three values. A different count means that the text was split into
        // the wrong rows or columns.
        ASSERT_EQ(lines.size(), 4) << output.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Run 1, salt|Notes (\u00B5S/cm)")) << c.what;
        for (int row = 0; row < 3; ++row) {
            // The offset of 1 steps over the heading line. QString reads numbers with a point
            // whatever the locale, which matches what Python prints.
            const double read = lines[row + 1].toDouble();
            EXPECT_DOUBLE_EQ(read, typed[row].toDouble()) << c.what << " row " << row;
        }
        // The table goes before the next case changes the separators it was built with.
        scene.reset();
        view.reset();
    }
}

TEST_F(DataTableRoadTest, ATypedInColumnTurnsBetweenNumbersAndTextsWithItsEntries)
{
    RoadTable* table = ShowTable(RecordRun(QStringLiteral("Run 1")));
    ZDataContentTable* grid = table->Grid();
    grid->SelectCell(0, 0, false);
    Type(grid, QStringLiteral("1.5"));
    // With nothing but a number in it, the column lines its values up on the decimal separator.
    ASSERT_TRUE(grid->ColumnFormat(0).decimalAlignment);

    struct Step {
        int row;
        QString text;
        bool decimal;
        bool wrap;
        int alignment;
    };
    // Both steps write to row 1 and depend on their order. The word turns the whole column into
    // text, with wrapping and no decimal alignment; emptying the cell leaves just the 1.5 in row 0
    // and turns it back.
    const Step steps[] = {{1, QStringLiteral("abc"), false, true, 129},
                          {1, QString(), true, false, 132}};
    for (const Step& step : steps) {
        grid->SetCellText(step.row, 0, ZTextValue(step.text));
        const ZTableSupport::CellDisplayFormat format = grid->ColumnFormat(0);
        EXPECT_EQ(format.decimalAlignment, step.decimal) << step.text;
        EXPECT_EQ(format.wordWrap, step.wrap) << step.text;
        EXPECT_EQ(format.alignment, step.alignment) << step.text;
        // The column must stay editable in both states, or a word typed by mistake could not be
        // removed again.
        EXPECT_TRUE(format.editable) << step.text;
    }
}

TEST_F(DataTableRoadTest, TheBundleNamesTheManualTargetByItsDataSetAndHasNoCurrentValueWhenIdle)
{
    const ZDataToken token = RecordRun(QStringLiteral("Run 1"));
    RoadTable* table = ShowTable(token);
    ZData::IDataBundlenD* bundle = table->Bundle();

    ZDataToken otherSet = token;
    // The same measurement with a data set id that belongs to no run, so that only the data set
    // can make the answer differ.
    otherSet.SetDataSetID(QUuid::createUuid());
    EXPECT_TRUE(bundle->IsInputManualTarget(0, token));
    EXPECT_FALSE(bundle->IsInputManualTarget(0, otherSet));
    EXPECT_FALSE(bundle->IsInputManualTarget(0, ZDataToken()));
    // The bundle has one input. A number beyond it is answered with false, even for a token that
    // would match.
    EXPECT_FALSE(bundle->IsInputManualTarget(5, token));
    // A target without a data set means the set being recorded; this run is over.
    ZDataToken anySet = token;
    anySet.SetDataSetID(QUuid());
    EXPECT_FALSE(bundle->IsInputManualTarget(0, anySet));

    EXPECT_FALSE(bundle->InputHasPreview(0));
    // Filled beforehand, so that the empty text below proves the call cleared it and did not just
    // leave it alone.
    ZTextValue current(QStringLiteral("stale"));
    EXPECT_EQ(bundle->GetCurrentValueText(0, current), 5);
    EXPECT_TRUE(current.text.isEmpty());
    // An input that does not exist gives a different code from an existing input with no current
    // value, so a caller can tell the two apart.
    EXPECT_EQ(bundle->GetCurrentValueText(5, current), 6);
}
