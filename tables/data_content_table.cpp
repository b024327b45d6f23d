// The data grid: column binding to bundle inputs, cell reads and writes through the bundle,
// row extension in blocks, the move after an Enter, and the look of a cell from its point's bits.
#include "tables/data_content_table.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/data_bundle_base.h"
#include "data/bundles/input_number_formatter_event.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/sampling_target.h"
#include "foundation/data_source_types.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"
#include "tables/column_memento.h"
#include "tables/data_grid_experiment.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// Values with this bit are drawn in italics and dark grey. The data layer gives the bit more than
// one meaning (an interpolated value, a value of its own), so it has no shared name.
constexpr std::uint32_t ItalicBit = 0x100;

// Measured, typed-in, calculated and snapshot points: the columns the point operations act on.
bool IsDataColumnSourceType(int type)
{
    return type == DataSourceType::SensorMeasurement || type == DataSourceType::UserEnteredData ||
           type == DataSourceType::DataCalculation || type == DataSourceType::SnapshotMeasurement;
}

} // namespace

// CanPaste accepts a clipboard holding either this format or plain text.
const char* const ZDataContentTable::ValuesMimeType = "DataContentTableData";

ZDataContentTable::ZDataContentTable(QGraphicsItem* parent, ZData::IDataBundlenD* bundle,
                                     ZTableSupport::IDataGridExperiment* experiment)
    : ZTableSection(parent, false, false), m_bundle(bundle), m_experiment(experiment)
{
    // A grid created without an experiment gets one of its own, so later code can use m_experiment
    // without testing it. m_ownExperiment holds the ownership; m_experiment is only a pointer to
    // it.
    if (!m_experiment) {
        m_ownExperiment = std::make_unique<ZTableSupport::ExperimentControlForGrids>();
        m_experiment = m_ownExperiment.get();
    }
    if (!m_bundle)
        return;
    // Each delegate added here has its RemoveDelegate in the destructor. A new subscription needs
    // the same pair, or the bundle would go on calling a grid that no longer exists.
    m_bundle->BundleDataChanged.AddDelegate(this, &ZDataContentTable::RefreshColumns);
    m_bundle->InputDataSetChanged.AddDelegate(this, &ZDataContentTable::OnInputDataSetChanged);
    m_bundle->InputDataSourceChanged.AddDelegate(this,
                                                 &ZDataContentTable::OnInputDataSourceChanged);
    m_bundle->SelectionAdded.AddDelegate(this, &ZDataContentTable::OnSelectionAdded);
    m_bundle->SelectionRemoved.AddDelegate(this, &ZDataContentTable::OnSelectionRemoved);
    m_bundle->SelectionActivated.AddDelegate(this, &ZDataContentTable::OnSelectionActivated);
    m_bundle->SelectionDeactivated.AddDelegate(this, &ZDataContentTable::OnSelectionDeactivated);
    m_bundle->SelectionUpdated.AddDelegate(this, &ZDataContentTable::OnSelectionUpdated);
    m_bundle->InputNumberFormatterChanged.AddDelegate(
        this, &ZDataContentTable::OnInputNumberFormatterChanged);
    SubscribeExperiment();
    UpdateLiveMode();
}

// Undoes the constructor's subscriptions and the ones OnInputDataSourceChanged makes on single
// sources. The bundle is used throughout, so it has to outlive the grid.
ZDataContentTable::~ZDataContentTable()
{
    if (!m_bundle)
        return;
    // The sources are reached through the column bindings, so this loop needs both the columns and
    // the bundle to be still in place.
    for (int column = 0; column < ColumnCount(); ++column) {
        const int input = InputOf(column);
        if (input >= 0)
            UnsubscribeDataType(m_bundle->GetInputSource(input));
    }
    m_bundle->BundleDataChanged.RemoveDelegate(this, &ZDataContentTable::RefreshColumns);
    m_bundle->InputDataSetChanged.RemoveDelegate(this, &ZDataContentTable::OnInputDataSetChanged);
    m_bundle->InputDataSourceChanged.RemoveDelegate(this,
                                                    &ZDataContentTable::OnInputDataSourceChanged);
    m_bundle->SelectionAdded.RemoveDelegate(this, &ZDataContentTable::OnSelectionAdded);
    m_bundle->SelectionRemoved.RemoveDelegate(this, &ZDataContentTable::OnSelectionRemoved);
    m_bundle->SelectionActivated.RemoveDelegate(this, &ZDataContentTable::OnSelectionActivated);
    m_bundle->SelectionDeactivated.RemoveDelegate(this, &ZDataContentTable::OnSelectionDeactivated);
    m_bundle->SelectionUpdated.RemoveDelegate(this, &ZDataContentTable::OnSelectionUpdated);
    m_bundle->InputNumberFormatterChanged.RemoveDelegate(
        this, &ZDataContentTable::OnInputNumberFormatterChanged);
    UnsubscribeExperiment();
}

// The gate between grid columns and bundle inputs. It gives -1 for a column outside the grid, for
// one bound to another bundle and for any column when there is no bundle. Many methods rely on
// this and use m_bundle after testing only that the input is not negative.
int ZDataContentTable::InputOf(int column) const
{
    if (!m_bundle || column < 0 || column >= ColumnCount())
        return -1;
    const ColumnTokenPair binding = ColumnInfo(column);
    if (binding.bundle != static_cast<ZData::IDataBundle*>(m_bundle))
        return -1;
    return binding.inputIndex;
}

// Texts are set to the left and wrapped, numbers are centred and lined up on the decimal point,
// and other kinds are centred without either. The remaining fields of the format are left alone.
void ZDataContentTable::FormatForValues(CellDisplayFormat& format, int values)
{
    format.alignment = values == SourceValues::Texts ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                     : int(Qt::AlignCenter);
    format.decimalAlignment = values == SourceValues::Numbers;
    format.wordWrap = values == SourceValues::Texts;
}

// Cell access --------------------------------------------------------------------------------

QString ZDataContentTable::CellText(int row, int column) const
{
    const int input = InputOf(column);
    if (input < 0)
        return QString();
    ZTextValue value;
    // Zero is the success code of this read; a failed one shows as an empty cell.
    if (m_bundle->GetInputValueText(input, row, value) != 0)
        return QString();
    return value.text;
}

// Returns the value together with its header bits, where CellText gives the text alone. An unbound
// column yields a default-constructed value.
ZTextValue ZDataContentTable::CellValueText(int row, int column) const
{
    ZTextValue value;
    const int input = InputOf(column);
    if (input >= 0)
        m_bundle->GetInputValueText(input, row, value);
    return value;
}

bool ZDataContentTable::IsColumnEditable(int column) const
{
    // Asks the bundle each time and does not consult the editable field stored in the column's
    // format.
    const int input = InputOf(column);
    return input >= 0 && m_bundle->IsInputEditable(input);
}

bool ZDataContentTable::IsDataColumn(int column) const
{
    const int input = InputOf(column);
    return input >= 0 && IsDataColumnSourceType(m_bundle->GetInputSourceType(input));
}

bool ZDataContentTable::IsUserEnteredColumn(int column) const
{
    const int input = InputOf(column);
    return input >= 0 && m_bundle->GetInputSourceType(input) == DataSourceType::UserEnteredData;
}

// Writing ------------------------------------------------------------------------------------

// A write needs the input's source and the data set its token names; anything else is dropped.
bool ZDataContentTable::CanWrite(int input) const
{
    // Has to come first: callers pass what InputOf returned, and a negative input may mean that
    // there is no bundle to ask.
    if (input < 0)
        return false;
    if (!m_bundle->GetInputSource(input))
        return false;
    ZDataToken token;
    m_bundle->GetInputDataToken(token, input);
    return !token.DataSetID().isNull();
}

// This overload checks that the column is editable; the one taking a ZTextValue does not, so its
// callers must have settled that themselves.
void ZDataContentTable::SetCellText(int row, int column, const QString& text)
{
    if (!IsColumnEditable(column))
        return;
    SetCellText(row, column, ZTextValue(text));
}

void ZDataContentTable::SetCellText(int row, int column, const ZTextValue& text)
{
    const int input = InputOf(column);
    if (!CanWrite(input) || row < 0)
        return;
    // Empty text clears the point instead of storing an empty string. Otherwise only the text is
    // written: a fresh ZTextValue is built from it, so header bits carried by the argument are not
    // passed on.
    if (text.text.isEmpty())
        m_bundle->ClearValues(input, row, row);
    else
        m_bundle->SetValueText(input, row, ZDataValue(double(row)), ZTextValue(text.text));
    AfterWrite(column, CellRect(row, column));
}

void ZDataContentTable::SetCellTextRange(int firstRow, int lastRow, int column,
                                         const ZTextValue& text)
{
    const int input = InputOf(column);
    // Rejects a reversed range, so callers have to order the rows first; equal rows write a single
    // cell.
    if (!CanWrite(input) || firstRow < 0 || lastRow < firstRow)
        return;
    if (text.text.isEmpty()) {
        m_bundle->ClearValues(input, firstRow, lastRow);
    } else {
        // Built once and used for every row of the range.
        const ZTextValue written(text.text);
        for (int row = firstRow; row <= lastRow; ++row)
            m_bundle->SetValueText(input, row, ZDataValue(double(row)), written);
    }
    // A null rectangle makes AfterWrite repaint the whole grid rather than one cell.
    AfterWrite(column, QRectF());
}

void ZDataContentTable::AfterWrite(int column, const QRectF& dirty)
{
    // Inside a batch only the column is noted, and EndBatchEdit does the postponed work. The
    // column is both key and value, so 500 writes to column 2 leave one entry and cost one
    // UpdateDecimalOffset.
    if (m_batchEdit) {
        m_batchColumns.insert(column, column);
        return;
    }
    if (dirty.isNull())
        update();
    else
        update(dirty);
    UpdateDecimalOffset(column);
}

void ZDataContentTable::BeginBatchEdit()
{
    // The batch is a plain flag and does not nest: a second call would forget the columns noted so
    // far, and the first EndBatchEdit would end both. Each call needs its EndBatchEdit, since the
    // bundle's updates stay suspended until then.
    m_batchEdit = true;
    m_batchColumns.clear();
    if (m_bundle)
        m_bundle->SuspendUpdates();
}

void ZDataContentTable::EndBatchEdit()
{
    // Cleared before anything else, so that a write triggered from here on is handled at once and
    // not noted for a batch that is already over.
    m_batchEdit = false;
    for (const int column : m_batchColumns.keys())
        UpdateDecimalOffset(column);
    m_batchColumns.clear();
    if (m_bundle)
        m_bundle->ResumeUpdates();
    update();
}

// Delete and undo ----------------------------------------------------------------------------

int ZDataContentTable::MaxCommittedCount() const
{
    int most = 0;
    // The null test sits in the loop condition, so without a bundle the result is 0.
    for (int input = 0; m_bundle && input < m_bundle->GetInputCount(); ++input)
        most = std::max(most, m_bundle->GetInputCommittedCount(input));
    return most;
}

void ZDataContentTable::SaveSelectedCells(CellHash& out) const
{
    const int last = MaxCommittedCount();
    for (const CellRange& range : SelectedRanges()) {
        const int firstRow = std::min(range.start.row, range.end.row);
        // Cutting the range at the longest column's count keeps a selection that reaches far into
        // the empty rows from saving a record for each of them.
        const int lastRow = std::min(std::max(range.start.row, range.end.row), last);
        const int firstColumn = std::min(range.start.column, range.end.column);
        const int lastColumn = std::max(range.start.column, range.end.column);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!IsColumnEditable(column))
                continue;
            for (int row = firstRow; row <= lastRow; ++row) {
                // The record keeps the binding and the full value as well as the plain text;
                // RestoreCells writes back from textValue.
                CellRecord saved;
                saved.binding = ColumnInfo(column);
                saved.textValue = CellValueText(row, column);
                saved.text = saved.textValue.text;
                out.insert(Cell(row, column), saved);
            }
        }
    }
}

void ZDataContentTable::ClearCell(int row, int column)
{
    // Rows at or beyond the longest column's count hold no points, so there is nothing to clear
    // there.
    if (!IsColumnEditable(column) || row < 0 || row >= MaxCommittedCount())
        return;
    const int input = InputOf(column);
    if (!CanWrite(input))
        return;
    m_bundle->ClearValues(input, row, row);
    // Clearing a wrapped text can make its row lower, so the heights are fitted before the cell is
    // repainted.
    FitRowHeightsToContent();
    update(CellRect(row, column));
}

void ZDataContentTable::RestoreCells(const CellHash& cells)
{
    ZTableSection::RestoreCells(cells);
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The batch turns one offset update per cell into one per column and holds back the bundle's
    // updates until all the cells are written.
    BeginBatchEdit();
    // Uses the overload without the editable check; SaveSelectedCells records only cells of
    // editable columns. A cell that was saved empty is cleared again.
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it)
        SetCellText(it.key().row, it.key().column, it.value().textValue);
    EndBatchEdit();
    // Qt keeps override cursors on a stack, so this must match the setOverrideCursor above or the
    // wait cursor would remain.
    QGuiApplication::restoreOverrideCursor();
    update();
}

// Editing the selection as a whole ----------------------------------------------------------

bool ZDataContentTable::CanEditSelection() const
{
    if (RowCount() == 0 || SelectedRanges().empty())
        return false;
    // One editable column with selected cells is enough; the others may be read-only.
    for (int column = 0; column < ColumnCount(); ++column) {
        if (ColumnHasSelection(column) && IsColumnEditable(column))
            return true;
    }
    return false;
}

bool ZDataContentTable::CanPaste() const
{
    if (!CanEditSelection())
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard can return no data object at all, hence the null test before the formats are
    // asked for.
    return data && (data->hasFormat(QString::fromLatin1(ValuesMimeType)) ||
                    data->hasFormat(QStringLiteral("text/plain")));
}

void ZDataContentTable::InsertCells()
{
    for (const CellRange& range : SelectedRanges()) {
        const int firstRow = std::min(range.start.row, range.end.row);
        const int rows = std::abs(range.end.row - range.start.row) + 1;
        const int firstColumn = std::min(range.start.column, range.end.column);
        const int lastColumn = std::max(range.start.column, range.end.column);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int input = InputOf(column);
            if (!IsColumnEditable(column) || !CanWrite(input))
                continue;
            // Inserts as many empty values as the range has rows, all at its first row: rows 4 to
            // 6 make three calls at row 4, in each editable column.
            for (int k = 0; k < rows; ++k)
                m_bundle->InsertValueText(input, firstRow, ZDataValue(double(firstRow)),
                                          ZTextValue(QString()));
        }
    }
    update();
}

// Rows ---------------------------------------------------------------------------------------

int ZDataContentTable::UsedRowCount() const
{
    if (!m_bundle)
        return 0;
    int used = 0;
    bool anyBound = false;
    for (int column = 0; column < ColumnCount(); ++column) {
        const int input = InputOf(column);
        if (input < 0)
            continue;
        anyBound = true;
        used = std::max(used, m_bundle->GetInputCommittedCount(input));
    }
    if (!anyBound)
        return 0;
    ZData::SamplingTarget target;
    // While manual entry is followed, the row waiting for the next value counts as used although
    // it is still empty. With 5 points in 20 rows and a target index of 5, max(5, 6) gives 6. The
    // result is held to the rows the grid has.
    if (IsFollowingManualEntry() && FirstManualTarget(target))
        used = std::min(std::max(used, target.index + 1), RowCount());
    return used;
}

void ZDataContentTable::ExtendRows()
{
    if (!m_extendRows)
        return;
    const int used = UsedRowCount();
    const int rows = RowCount();
    // Integer division rounds down, and the added 1 ensures at least one whole block. With a block
    // of 10, 20 rows and 25 used, 5 / 10 + 1 adds one block; with 30 used, 10 / 10 + 1 adds two,
    // which leaves empty rows at the end.
    if (rows < used)
        AppendRows(((used - rows) / RowBlock + 1) * RowBlock);
}

bool ZDataContentTable::AnyColumnWraps() const
{
    for (int column = 0; column < ColumnCount(); ++column) {
        if (ColumnFormat(column).wordWrap)
            return true;
    }
    return false;
}

void ZDataContentTable::UpdateAutoRowHeights()
{
    // One wrapping column is enough to need heights that follow the content.
    SetAutoRowHeights(AnyColumnWraps());
}

// Columns and the bundle's inputs ------------------------------------------------------------

void ZDataContentTable::OnColumnsInserted(int first, int count)
{
    if (!m_bundle)
        return;
    for (int k = 0; k < count; ++k) {
        // Each new column gets a fresh input with an empty token. The index is whatever AddInput
        // returns, so a column's number and its input's number need not agree; always go through
        // InputOf.
        const int input = m_bundle->AddInput(ZDataToken());
        SetColumnInfo(first + k, ColumnTokenPair(m_bundle, input));
    }
}

void ZDataContentTable::OnColumnsAboutToBeRemoved(int first, int count)
{
    if (!m_bundle)
        return;
    for (int column = first; column < first + count; ++column) {
        // Read anew on every pass, because earlier passes renumber the bindings. If columns 1, 2
        // and 3 show inputs 1, 2 and 3 and the first two are removed, the first pass moves column
        // 2 to input 1 and column 3 to input 2, and the second pass then removes input 1 again.
        const int removed = InputOf(column);
        if (removed < 0)
            continue;
        m_bundle->RemoveInputAndRebuild(removed);
        // The later inputs moved down by one; the columns showing them follow.
        for (int other = 0; other < ColumnCount(); ++other) {
            const int input = InputOf(other);
            // Inputs up to the removed one keep their number. The column being removed is skipped,
            // since its input is already gone.
            if (other == column || input <= removed)
                continue;
            ColumnTokenPair binding = ColumnInfo(other);
            binding.inputIndex = input - 1;
            SetColumnInfo(other, binding);
        }
    }
}

void ZDataContentTable::OnColumnsRemoved(int, int)
{
    update();
    UpdateScrollBar();
}

// Bundle events ------------------------------------------------------------------------------

void ZDataContentTable::RefreshColumns(ZData::IDataBundle&,
                                       ZData::ZBundleDataChangedEventArgs& args)
{
    // Rows are added before the heights are fitted, so that rows just created for new points are
    // there to be fitted.
    ExtendRows();
    FitRowsAfterChange(args);
    // While live data arrives the timer scrolls and repaints.
    if (m_liveTimer != 0) {
        CollectLiveColumns();
        return;
    }
    UpdateScrollBar();
    update();
}

void ZDataContentTable::FitRowsAfterChange(const ZData::ZBundleDataChangedEventArgs& args)
{
    const int inputs = m_bundle ? m_bundle->GetInputCount() : 0;
    QList<int> counts;
    for (int input = 0; input < inputs; ++input)
        counts.append(m_bundle->GetInputPointCount(input));
    // Appended points, and the points a bundle announces once its updates are released (those
    // it has not reported yet), change only the rows from each input's previous count on and the
    // announced rows: refitting every row would make each live point cost as much as the run is
    // long.
    const bool appended = args.RecordKind == ZDataBundle::kInputChangeKind &&
                          args.RecordReason == ZDataBundle::kAppendedReason;
    // Counts are compared input by input, so their number must not have changed since the last
    // fit; otherwise all rows are fitted.
    bool onlyNewRows = args.ChangeKind == ZData::ZBundleDataChangedEventArgs::PointsChanged &&
                       (appended || args.RecordKind == ZDataBundle::UpdatesReleased) &&
                       m_fittedCounts.size() == counts.size();
    // Starts from the announced rows and widens them to cover the new points. If the announcement
    // names row 11 only and an input grew from 10 to 12 points, first becomes 10 and last stays
    // 11.
    int first = args.FirstIndex;
    int last = args.LastIndex;
    for (int input = 0; onlyNewRows && input < inputs; ++input) {
        if (counts[input] < m_fittedCounts[input]) {
            // Fewer points than before means rows were taken out, so rows outside the announced
            // ones may have changed too.
            onlyNewRows = false;
        } else if (counts[input] > m_fittedCounts[input]) {
            first = std::min(first, m_fittedCounts[input]);
            last = std::max(last, counts[input] - 1);
        }
    }
    // Stored whichever way the fit goes, so the next change is measured against the present
    // counts.
    m_fittedCounts = counts;
    if (onlyNewRows)
        FitRowHeightsToContent(first, last);
    else
        FitRowHeightsToContent();
}

void ZDataContentTable::OnInputDataSetChanged(ZData::IDataBundle&,
                                              ZData::ZInputDataSetChangedEventArgs& args)
{
    const int column = ColumnOfInput(args.Input);
    // The column is negative when no column shows the input. The rest still runs, because the
    // change may affect the number of rows used.
    if (column >= 0 && ColumnFormat(column).decimalAlignment)
        UpdateDecimalOffset(column);
    update();
    ExtendRows();
    UpdateScrollBar();
    // Another data set can differ in any row, so all heights are fitted here, unlike the partial
    // fit in FitRowsAfterChange.
    FitRowHeightsToContent();
}

void ZDataContentTable::OnInputDataSourceChanged(ZData::IDataBundle&,
                                                 ZData::ZInputDataSourceChangedEventArgs& args)
{
    const int column = ColumnOfInput(args.Input);
    if (column < 0)
        return;
    // Leaves the old source before the new one is subscribed below, so that the grid does not keep
    // reacting to a source it no longer shows.
    UnsubscribeDataType(args.OldSource);
    CellDisplayFormat format = ColumnFormat(column);
    bool editable = false;
    if (ZData::IDataSource* source = m_bundle->GetInputSource(args.Input)) {
        FormatForValues(format, source->GetDataType());
        editable = source->GetSourceType() == DataSourceType::UserEnteredData;
        // Only an editable source that also offers this interface is subscribed, so that a later
        // change of its data type reaches the grid. UnsubscribeDataType is the counterpart.
        if (auto* measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(source);
            measurement && editable)
            measurement->UserDataTypeChanged.AddDelegate(
                this, &ZDataContentTable::OnUserEnteredDataTypeChanged);
    }
    // Stays false for an input without a source, which makes a column read-only once its source is
    // taken away.
    format.editable = editable;
    SetColumnFormat(column, format);
    if (format.decimalAlignment)
        UpdateDecimalOffset(column);

    // Without wrapping columns, heights that grew for earlier texts are no longer wanted. The
    // reset looks at the new format, so it has to follow SetColumnFormat.
    if (!AnyColumnWraps())
        ResetRowHeights();
    UpdateAutoRowHeights();

    // The cursor moves to the rebound column in each case; only the row differs. It goes to the
    // manual entry target if there is one, to row 0 of an editable input that is still empty, and
    // otherwise stays in the current row.
    const Cell current = CurrentCell();
    ZData::SamplingTarget target;
    if (IsFollowingManualEntry() && IsManualEntryColumn(column) && FirstManualTarget(target)) {
        SelectCell(target.index, column, false);
        // Set after SelectCell, because OnSelectionChanged clears this flag and would undo an
        // earlier assignment.
        m_followingNewestRow = true;
    } else if (editable && m_bundle->GetInputPointCount(args.Input) == 0) {
        SelectCell(0, column, false);
        EnsureCellVisible(0, column);
    } else {
        SelectCell(current.row, column, false);
    }
    update();
    ExtendRows();
    UpdateScrollBar();
}

// Column mementos ----------------------------------------------------------------------------

ZTableSupport::ColumnMemento* ZDataContentTable::CreateColumnMemento(int column)
{
    ZTableSupport::ColumnMemento* memento = ZTableSection::CreateColumnMemento(column);
    const int input = InputOf(column);
    // A null memento from the base class is handed on as it is, and for an unbound column the base
    // class's memento goes back without a DataInput element.
    if (!memento || input < 0)
        return memento;
    QDomElement element = memento->document.createElement(QStringLiteral("DataInput"));
    m_bundle->SaveInputAt(input, element);
    memento->document.appendChild(element);
    return memento;
}

void ZDataContentTable::RestoreColumnMemento(const ZTableSupport::ColumnMemento& memento,
                                             bool withData)
{
    // The base class goes first, so that InputOf below sees the column as restored. With withData
    // false the input's saved content is not loaded.
    ZTableSection::RestoreColumnMemento(memento, withData);
    if (!m_bundle || !withData)
        return;
    // The element name must stay the same as in CreateColumnMemento, or the saved input is not
    // found and nothing is loaded.
    const QDomElement element = memento.document.firstChildElement(QStringLiteral("DataInput"));
    const int input = InputOf(memento.column);
    if (!element.isNull() && input >= 0)
        m_bundle->LoadInputAt(input, element);
}

// Selection and keys -------------------------------------------------------------------------

// A user who picks a cell wants to stay there rather than be carried to the newest row.
void ZDataContentTable::OnSelectionChanged()
{
    m_followingNewestRow = false;
    const Cell current = CurrentCell();
    ZData::SamplingTarget target;
    // The manual target follows the cursor in two cases: the cell lies in a manual entry column,
    // or its whole row is selected while manual entry is being followed.
    const bool followsTarget = IsManualEntryColumn(current.column) ||
                               (IsRowFullySelected(current.row) && IsFollowingManualEntry());
    if (followsTarget && FirstManualTarget(target)) {
        // FirstManualTarget fills in the whole target; only its row is replaced, so the next
        // manual value goes to the row the user picked.
        target.index = current.row;
        m_experiment->SetActiveManualTarget(target);
    }
    if (m_dataSelectionMode)
        ApplyDataSelection();
}

void ZDataContentTable::OnSelectionAdded(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    // A new highlight stops the grid from following the newest row, and so does an activated one;
    // removing or deactivating a highlight leaves the following as it was.
    m_followingNewestRow = false;
    update();
}

void ZDataContentTable::OnSelectionActivated(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    m_followingNewestRow = false;
    update();
}

void ZDataContentTable::OnSelectionRemoved(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    update();
}

void ZDataContentTable::OnSelectionDeactivated(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    update();
}

// The rows of a highlight that changed elsewhere (a graph's range tool) are brought into view:
// above the window its first row goes to the top, below it as much of it as the window holds.
void ZDataContentTable::OnSelectionUpdated(ZData::IDataBundle&,
                                           ZData::ZSelectionUpdatedEventArgs& args)
{
    // In data-selection mode the grid itself moves the highlight through ApplyDataSelection, and
    // scrolling in answer to that would shift the rows during the user's drag.
    if (!m_dataSelectionMode) {
        std::int32_t first = -1;
        std::int32_t last = -1;
        args.NewSelection.GetIndexRange(first, last);
        const int top = FirstVisibleRow(false);
        const int bottom = LastVisibleRow(false);
        // A bound of -1 stands for no index range, and then nothing is scrolled.
        if (first != -1 && last != -1) {
            if (first < top)
                EnsureCellVisible(first, 0);
            else if (first > bottom || (top < first && first < bottom))
                EnsureCellVisible(std::min(int(last), bottom + first - top + 1), 0);
        }
    }
    update();
}

void ZDataContentTable::OnInputNumberFormatterChanged(
    ZData::IDataBundle&, ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    update();
    // The input may have no column here, in which case only the repaint is needed.
    const int column = ColumnOfInput(args.inputIndex);
    if (column >= 0)
        UpdateDecimalOffset(column);
}

// Editing ------------------------------------------------------------------------------------

void ZDataContentTable::EndCellEdit(bool commit)
{
    // Tested before the base class call, after which the editor is closed. Ending an edit stops
    // the following whether or not the text is committed.
    if (IsEditingCell())
        m_followingNewestRow = false;
    ZTableSection::EndCellEdit(commit);
}

// The direction of the move after an edit follows how the user walked between the last two
// Enters: down a column goes on down, along a row goes on right.
void ZDataContentTable::CellTextEditEnterPressed()
{
    const Cell current = CurrentCell();
    const Cell last = m_lastEnterCell;
    // Direction 1 means down and 0 means right. Enter at row 3 and then at row 4 of column 1 sets
    // down; Enter in column 1 and then in column 2 of row 3 sets right. Any other step, such as a
    // diagonal or backward one, keeps the direction as it was. With a single visible row it is
    // always right.
    if (last.IsValid()) {
        if (VisibleRowCount() == 1)
            m_enterDirection = 0;
        else if (last.row < current.row && last.column == current.column)
            m_enterDirection = 1;
        else if (last.column < current.column && last.row == current.row)
            m_enterDirection = 0;
    } else if (VisibleRowCount() == 1) {
        m_enterDirection = 0;
    }
    // Recorded before the base class carries on, because the move that follows an Enter changes
    // the current cell.
    m_lastEnterCell = current;
    ZTableSection::CellTextEditEnterPressed();
}

void ZDataContentTable::AdvanceAfterCellEdit()
{
    const Cell current = CurrentCell();
    if (m_enterDirection == 1) {
        SelectCell(current.row + 1, current.column, false);
    } else {
        // Unbound columns are accepted as well as editable ones; calculated or measured columns
        // are stepped over.
        auto accepts = [this](int column) {
            const int input = InputOf(column);
            return (m_bundle && m_bundle->IsInputUnbound(input)) || IsColumnEditable(column);
        };
        int target = -1;
        for (int column = current.column + 1; column < ColumnCount() && target < 0; ++column) {
            if (accepts(column))
                target = column;
        }
        if (target >= 0) {
            SelectCell(current.row, target, false);
        } else {
            // Nothing suitable is left on the right, so the search starts again at column 0 and
            // the move goes to the next row. If only columns 0 and 2 accept, Enter leads from row
            // 5, column 0 to column 2, and from there to row 6, column 0. If no column accepts,
            // the cursor stays.
            for (int column = 0; column < ColumnCount() && target < 0; ++column) {
                if (accepts(column))
                    target = column;
            }
            if (target >= 0)
                SelectCell(current.row + 1, target, false);
        }
    }
    UpdateScrollBar();
    // Read again because SelectCell has changed the current cell; the one stored at the top is the
    // cell just edited.
    const Cell now = CurrentCell();
    EnsureCellVisible(now.row, now.column);
}

// Painting -----------------------------------------------------------------------------------

void ZDataContentTable::PaintCellText(QPainter* painter, int row, int column, const QRectF& inner,
                                      const CellDisplayFormat& format)
{
    const int input = InputOf(column);
    if (input < 0) {
        ZTableSection::PaintCellText(painter, row, column, inner, format);
        return;
    }
    // True means that the cell has been drawn as a live one, so the stored value must not be
    // painted over it.
    if (PaintLiveCell(painter, row, column, inner))
        return;
    // One read per cell: the text drawn is the one whose bits chose the look.
    ZTextValue value;
    if (m_bundle->GetInputValueText(input, row, value) != 0)
        return;
    const std::uint32_t bits = value.header;
    // The first matching bit decides the whole look: italic comes before highlight, and highlight
    // before exclusion. A point that is both highlighted and excluded is therefore yellow without
    // a strike-through. Each styled branch saves and restores the painter so that its font, pen or
    // background does not carry over to the next cell.
    if (bits & ItalicBit) {
        painter->save();
        QFont font = painter->font();
        font.setItalic(true);
        painter->setFont(font);
        painter->setPen(Qt::darkGray);
        DrawCellText(painter, row, column, inner, format, value.text);
        painter->restore();
    } else if (bits & ZDataValue::SelectedFlag) {
        painter->save();
        painter->setBackground(QBrush(Qt::yellow));
        painter->setBackgroundMode(Qt::OpaqueMode);
        DrawCellText(painter, row, column, inner, format, value.text);
        painter->restore();
    } else if (bits & ZDataValue::ExcludedFlag) {
        painter->save();
        QFont font = painter->font();
        font.setStrikeOut(true);
        painter->setFont(font);
        painter->setPen(Qt::darkGray);
        DrawCellText(painter, row, column, inner, format, value.text);
        // Reached only when none of the three bits above is set. A value that then carries the
        // preview bit is left blank.
        painter->restore();
    } else if (!(bits & ZDataValue::PreviewFlag)) {
        DrawCellText(painter, row, column, inner, format, value.text);
    }
}
