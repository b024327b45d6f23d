// The column header: selectors per grid column, their sizes and rows, shared time columns, the
// lock and selection painting, the insertion marker of drags, and column mementos.
#include "tables/data_header_table.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "foundation/data_token.h"
#include "foundation/resource_manager.h"
#include "graph/tools/data_selector_item.h"
#include "widgets/gui_appearance.h"

#include <QGraphicsSceneDragDropEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace {

// A missing source counts as type 0, the value the header also uses for a column without a bundle.
int HeaderSourceType(const ZData::IDataSource* source)
{
    return source ? source->GetSourceType() : 0;
}

// Only whether the data holds a column range matters here. The range itself is thrown away, and
// dropEvent reads it again when it needs it.
bool HeaderHasColumnMove(const QMimeData* mime)
{
    int first = -1;
    int last = -1;
    return ZTableSupport::ColumnRangeMime::Read(mime, first, last);
}

} // namespace

// The selectors are not made here: CreateDataSelector and CreateTopDataSelector are pure virtual,
// and a subclass is not yet there to answer while this constructor runs. They follow once the
// column owner is set or columns are inserted.
ZDataHeaderTable::ZDataHeaderTable(QGraphicsItem* parent, ZData::IDataBundle* bundle)
    : ZTableSection(parent, true, false), m_bundle(bundle)
{
    setFocusPolicy(Qt::NoFocus);
    // Row 0 holds the top selectors and row 1 the selectors, as m_topSelectorRow and m_selectorRow
    // say.
    AppendRows(2);
    if (m_bundle)
        m_bundle->InputDataSourceChanged.AddDelegate(this,
                                                     &ZDataHeaderTable::OnInputDataSourceChanged);
    // Hidden top selectors are expressed as a row height of 0, which a larger minimum would rule
    // out.
    SetMinimumRowHeight(0);
    setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
}

ZDataHeaderTable::~ZDataHeaderTable()
{
    // Owned attached objects go; those a memento holds stay with the memento.
    for (int column = 0; column < ColumnCount(); ++column)
        TakeCellObject(m_topSelectorRow, column);
    // The bundle lives on after the header, so the delegate must not stay behind in it.
    if (m_bundle)
        m_bundle->InputDataSourceChanged.RemoveDelegate(
            this, &ZDataHeaderTable::OnInputDataSourceChanged);
}

// Selectors -----------------------------------------------------------------------------------

ZDataSelectorGraphicsItem* ZDataHeaderTable::SelectorAt(int row, int column) const
{
    // An empty cell and a cell with another kind of item both give null, so callers test the
    // result.
    return qobject_cast<ZDataSelectorGraphicsItem*>(CellItem(row, column));
}

ZDataSelectorGraphicsItem* ZDataHeaderTable::GetDataSelector(int column) const
{
    return SelectorAt(m_selectorRow, column);
}

ZDataSelectorGraphicsItem* ZDataHeaderTable::TopDataSelector(int column) const
{
    return SelectorAt(m_topSelectorRow, column);
}

// Searches from the left, and the first column bound to the input decides. The result is null when
// no column has the input, and also when that column has no top selector.
ZDataSelectorGraphicsItem* ZDataHeaderTable::TopDataSelectorOfInput(int inputIndex) const
{
    for (int column = 0; column < ColumnCount(); ++column) {
        if (ColumnInfo(column).inputIndex == inputIndex)
            return TopDataSelector(column);
    }
    return nullptr;
}

void ZDataHeaderTable::SetColumnObject(int column, QObject* object, bool owned)
{
    // The attached object shares the column's cell in the top selector row but is stored and owned
    // apart from the selector there. ColumnObject, the mementos and the destructor rely on this
    // same cell.
    SetCellObject(m_topSelectorRow, column, object, owned);
}

QObject* ZDataHeaderTable::ColumnObject(int column) const
{
    return CellObject(m_topSelectorRow, column);
}

bool ZDataHeaderTable::HidesTopSelector(int sourceType) const
{
    return (sourceType == DataSourceType::TimeMeasurement && m_sharedTimeColumns) ||
           sourceType == DataSourceType::IndexMeasurement;
}

void ZDataHeaderTable::ResizeSelector(ZDataSelectorGraphicsItem* selector, int column)
{
    // With an inset of 2, a column 80 wide gives a selector of 76. A column 3 wide would give -1,
    // which the next line raises to 0.
    const double width = ColumnWidth(column) - 2.0 * m_selectorInset;
    selector->resize(std::max(0.0, width), selector->size().height());
}

double ZDataHeaderTable::CaptionWidth(int column) const
{
    double widest = 0.0;
    // Visibility is judged relative to the header, so a selector still counts while the header
    // itself is hidden. Shown selectors preferring 60 and 90 give 90 + 4 = 94; with none shown the
    // result is a plain 0, without insets.
    for (ZDataSelectorGraphicsItem* selector : {GetDataSelector(column), TopDataSelector(column)}) {
        if (selector && selector->isVisibleTo(this))
            widest = std::max(widest, selector->effectiveSizeHint(Qt::PreferredSize).width());
    }
    return widest > 0.0 ? widest + 2.0 * m_selectorInset : 0.0;
}

void ZDataHeaderTable::PlaceSelector(ZDataSelectorGraphicsItem* selector, int row, int column,
                                     bool visible)
{
    const ColumnTokenPair binding = ColumnInfo(column);
    selector->setFont(TableFont());
    selector->SetDataBundle(binding.inputIndex, binding.bundle);
    selector->setVisible(visible);
    ResizeSelector(selector, column);
    // The unique connection keeps a selector that is placed again from reporting each size change
    // twice.
    connect(selector, &ZDataSelectorGraphicsItem::SizeChanged, this,
            &ZDataHeaderTable::OnSelectorSizeChanged, Qt::UniqueConnection);
    SetCellItem(row, column, selector, true);
}

void ZDataHeaderTable::CreateColumnSelectors(int column)
{
    // A column without a bundle has nothing to select from and gets no selectors, so the rest of
    // the class has to cope with empty cells.
    if (!ColumnInfo(column).bundle)
        return;
    if (ZDataSelectorGraphicsItem* selector = CreateDataSelector()) {
        PlaceSelector(selector, m_selectorRow, column, true);
        FitRowHeightToContent(m_selectorRow, m_selectorRowMargin);
    }
    if (ZDataSelectorGraphicsItem* top = CreateTopDataSelector()) {
        // A collapsed row must not be fitted to its content: any height above 0 means that top
        // selectors are shown, so fitting it would switch them on.
        const bool shown = TopSelectorsVisible();
        PlaceSelector(top, m_topSelectorRow, column, shown);
        if (shown)
            FitRowHeightToContent(m_topSelectorRow, m_selectorRowMargin);
    }
}

// Binds the selectors again to the input their column has now. This is needed when columns move to
// other indexes, since a selector keeps the input it was last given.
void ZDataHeaderTable::RefreshSelectors()
{
    for (int column = 0; column < ColumnCount(); ++column) {
        const ColumnTokenPair binding = ColumnInfo(column);
        for (ZDataSelectorGraphicsItem* selector : {GetDataSelector(column), TopDataSelector(column)}) {
            if (selector)
                selector->SetDataBundle(binding.inputIndex, binding.bundle);
        }
    }
}

void ZDataHeaderTable::RefitSelectorRow(int row)
{
    // A collapsed top row is left alone, as fitting it would bring the top selectors back.
    if (row == m_selectorRow || (row == m_topSelectorRow && TopSelectorsVisible()))
        FitRowHeightToContent(row, m_selectorRowMargin);
}

bool ZDataHeaderTable::TopSelectorsVisible() const
{
    // The row height is the only record of this state; there is no separate flag to keep in step.
    return RowHeight(m_topSelectorRow) > 0.0;
}

// Hiding collapses the row before the selectors are hidden. Showing does the reverse: the
// selectors get their visibility first, and the row is fitted to them last.
void ZDataHeaderTable::SetTopSelectorsVisible(bool visible)
{
    if (!visible)
        SetRowHeight(m_topSelectorRow, 0, false);
    for (int column = 0; column < ColumnCount(); ++column) {
        ZDataSelectorGraphicsItem* top = TopDataSelector(column);
        if (!top)
            continue;
        const ColumnTokenPair binding = ColumnInfo(column);
        const int type = binding.bundle ? binding.bundle->GetInputSourceType(binding.inputIndex) : 0;
        // Even in a shown row, index columns and shared time columns keep their top selector
        // hidden.
        top->setVisible(visible && !HidesTopSelector(type));
    }
    if (visible)
        FitRowHeightToContent(m_topSelectorRow, m_selectorRowMargin);
}

void ZDataHeaderTable::SelectorSizeChanged(ZDataSelectorGraphicsItem* selector, const QSizeF&)
{
    if (!selector || RowCount() == 0)
        return;
    int row = -1;
    int column = -1;
    // The signal names only the selector, so its cell has to be searched for. A selector that sits
    // in no cell, such as one held by the memento of a removed column, changes no row.
    if (FindCellItem(selector, row, column))
        RefitSelectorRow(row);
}

bool ZDataHeaderTable::FindCellItem(const QGraphicsWidget* item, int& row, int& column) const
{
    for (int r = 0; r < RowCount(); ++r) {
        for (int c = 0; c < ColumnCount(); ++c) {
            // The null test matters: without it a null item would match the first empty cell.
            if (item && CellItem(r, c) == item) {
                row = r;
                column = c;
                return true;
            }
        }
    }
    row = -1;
    column = -1;
    return false;
}

// Shared time columns -------------------------------------------------------------------------

void ZDataHeaderTable::SetSharedTimeColumns(bool on)
{
    // Sharing starts out on, so a first call with true ends here and leaves the inputs as they
    // are.
    if (m_sharedTimeColumns == on)
        return;
    m_sharedTimeColumns = on;
    QUuid runDataSet;
    // The walk goes from right to left so that, when sharing ends, a time column takes the data
    // set of the nearest run-tracking column to its right. With time, X tracking set A, time, Y
    // tracking set B, the walk notes B at column 3, gives it to column 2, notes A at column 1 and
    // gives it to column 0. A time column with no such column to its right gets a null id.
    for (int column = ColumnCount() - 1; column >= 0; --column) {
        const ColumnTokenPair binding = ColumnInfo(column);
        ZData::IDataBundle* bundle = binding.bundle;
        if (!bundle)
            continue;
        const int input = binding.inputIndex;
        const int type = bundle->GetInputSourceType(input);
        ZDataSelectorGraphicsItem* top = TopDataSelector(column);
        if (type == DataSourceType::TimeMeasurement && on) {
            // Under sharing a time input is set to the automatic data set first and then locked to
            // it, so that it no longer follows the runs.
            bundle->SetInputDataSet(input, ZDataMeasurement::kAutomaticDataSetId);
            bundle->LockInputDataSet(input);
            if (top)
                top->hide();
        } else if (type == DataSourceType::TimeMeasurement) {
            bundle->SetInputDataSet(input, runDataSet);
            bundle->TrackInputLatest(input);
            if (top)
                top->setVisible(TopSelectorsVisible());
        } else if (bundle->InputTracksRuns(input)) {
            // Only columns that are not time columns reach this branch, so a time column never
            // passes its own data set on to another one.
            ZDataToken token;
            bundle->GetInputDataToken(token, input);
            runDataSet = token.DataSetID();
        }
    }
}

void ZDataHeaderTable::OnInputDataSourceChanged(ZData::IDataBundle& bundle,
                                                ZData::ZInputDataSourceChangedEventArgs& args)
{
    const int newType = HeaderSourceType(args.NewSource);
    // The new source decides whether the top selector may show, and this is updated whether or not
    // time columns are shared.
    if (ZDataSelectorGraphicsItem* top = TopDataSelectorOfInput(args.Input))
        top->setVisible(!HidesTopSelector(newType) && TopSelectorsVisible());
    if (!m_sharedTimeColumns)
        return;
    // Under sharing an input that becomes a time source is tied to the automatic data set. One
    // that stops being a time source has to track the latest run again, or it would stay locked
    // there. Changes between two other types leave the input alone.
    if (newType == DataSourceType::TimeMeasurement) {
        bundle.SetInputDataSet(args.Input, ZDataMeasurement::kAutomaticDataSetId);
        bundle.LockInputDataSet(args.Input);
    } else if (HeaderSourceType(args.OldSource) == DataSourceType::TimeMeasurement) {
        bundle.TrackInputLatest(args.Input);
    }
}

// Following the grid's columns ----------------------------------------------------------------

void ZDataHeaderTable::OnColumnOwnerSet(ZTableSection*)
{
    // Covers the columns the owner already has; those added later come through
    // OnOwnerColumnsInserted.
    for (int column = 0; column < ColumnCount(); ++column)
        CreateColumnSelectors(column);
}

void ZDataHeaderTable::OnOwnerColumnsInserted(int first, int count)
{
    // The base class goes first so that the new columns are in place before selectors are put into
    // them. With first 2 and count 3, columns 2, 3 and 4 get selectors.
    ZTableSection::OnOwnerColumnsInserted(first, count);
    for (int column = first; column < first + count; ++column)
        CreateColumnSelectors(column);
}

void ZDataHeaderTable::OnOwnerColumnsAboutToBeRemoved(int first, int count)
{
    // The selectors are only hidden here, not deleted, because a memento may hold them for the
    // column's return. It has to happen before the removal, while the old indexes still lead to
    // them.
    for (int column = first; column < first + count; ++column) {
        for (ZDataSelectorGraphicsItem* selector : {GetDataSelector(column), TopDataSelector(column)}) {
            if (selector)
                selector->hide();
        }
    }
}

void ZDataHeaderTable::OnOwnerColumnsRemoved(int first, int count)
{
    // The base class takes the columns out first; only then do the remaining columns have the
    // indexes by which RefreshSelectors looks up their bindings.
    ZTableSection::OnOwnerColumnsRemoved(first, count);
    RefreshSelectors();
}

void ZDataHeaderTable::OnOwnerColumnWidthChanged(int column)
{
    for (int row : {m_selectorRow, m_topSelectorRow}) {
        if (ZDataSelectorGraphicsItem* selector = SelectorAt(row, column))
            ResizeSelector(selector, column);
    }
    // The columns right of it moved as well.
    LayoutCellItems();
    update();
}

void ZDataHeaderTable::OnFontChanged()
{
    for (int column = 0; column < ColumnCount(); ++column) {
        for (ZDataSelectorGraphicsItem* selector : {GetDataSelector(column), TopDataSelector(column)}) {
            if (selector)
                selector->setFont(TableFont());
        }
    }
}

// Mementos ------------------------------------------------------------------------------------

ZTableSupport::ColumnMemento* ZDataHeaderTable::CreateColumnMemento(int column)
{
    // The column must still be in place, since its binding, selectors and attached object are all
    // read from it by index.
    auto* memento = new ZDataHeaderMemento(column, ZTableSupport::ColumnRecord());
    memento->record.binding = ColumnInfo(column);
    memento->record.binding.RefreshToken();
    memento->selector = GetDataSelector(column);
    memento->topSelector = TopDataSelector(column);
    memento->attachedObject = ColumnObject(column);
    // The cells go on pointing at their items but no longer own them, so removing the column
    // leaves the items alive for the memento. ReleaseColumnMemento or a restore settles ownership
    // again.
    SetCellItemOwned(m_selectorRow, column, false);
    SetCellItemOwned(m_topSelectorRow, column, false);
    SetCellObjectOwned(m_topSelectorRow, column, false);
    return memento;
}

void ZDataHeaderTable::RestoreSelector(ZDataSelectorGraphicsItem* selector, int row, int column,
                                       bool visible)
{
    QGraphicsWidget* current = CellItem(row, column);
    // The selector never left its cell, so only the ownership given up in CreateColumnMemento has
    // to come back.
    if (current == selector) {
        SetCellItemOwned(row, column, true);
        return;
    }
    // Without a selector in the memento the cell keeps what it has: deleting it would leave the
    // cell pointing at nothing.
    if (!selector)
        return;
    // An item that a memento holds is the memento's to delete.
    if (IsCellItemOwned(row, column))
        delete current;
    const ColumnTokenPair binding = ColumnInfo(column);
    selector->SetDataBundle(binding.inputIndex, m_bundle);
    selector->setVisible(visible);
    SetCellItem(row, column, selector, true);
    // The returning selector may need another height than the one it replaces; a collapsed top row
    // stays collapsed.
    RefitSelectorRow(row);
}

void ZDataHeaderTable::RestoreColumnMemento(const ZTableSupport::ColumnMemento& memento, bool)
{
    const auto* header = dynamic_cast<const ZDataHeaderMemento*>(&memento);
    if (!header)
        return;
    const int column = memento.column;
    QObject* current = ColumnObject(column);
    // An object still attached only needs its ownership back. Another one in its place is taken
    // out before the memento's goes in, and a memento without an object leaves the cell as it is.
    if (current && current == header->attachedObject) {
        SetCellObjectOwned(m_topSelectorRow, column, true);
    } else if (header->attachedObject) {
        TakeCellObject(m_topSelectorRow, column);
        SetCellObject(m_topSelectorRow, column, header->attachedObject, true);
        OnColumnObjectRestored(column, header->attachedObject);
    }

    // The binding comes from the column as it stands now, not from the memento's record, so the
    // column has to be back with its binding before this is called.
    const ColumnTokenPair binding = ColumnInfo(column);
    const int type = binding.bundle ? binding.bundle->GetInputSourceType(binding.inputIndex) : 0;
    RestoreSelector(header->topSelector, m_topSelectorRow, column,
                    !HidesTopSelector(type) && TopSelectorsVisible());
    RestoreSelector(header->selector, m_selectorRow, column, true);
}

// Ends a memento's hold on its items in one of two ways: they go back to the header, or they are
// deleted. The memento itself is not deleted here. After a restore the header owns the items again
// while the memento still points at them, so deleteItems must then be false.
void ZDataHeaderTable::ReleaseColumnMemento(ZTableSupport::ColumnMemento* memento, bool deleteItems)
{
    if (!memento)
        return;
    auto* header = dynamic_cast<ZDataHeaderMemento*>(memento);
    if (!deleteItems) {
        // Ownership returns by column index, not by item, so the column must still be where it was
        // when the memento was made.
        SetCellItemOwned(m_selectorRow, memento->column, true);
        SetCellItemOwned(m_topSelectorRow, memento->column, true);
        SetCellObjectOwned(m_topSelectorRow, memento->column, true);
        return;
    }
    if (!header)
        return;
    delete header->attachedObject;
    delete header->selector;
    delete header->topSelector;
    // Clearing the pointers keeps a second release of the same memento from deleting the items
    // twice.
    header->attachedObject = nullptr;
    header->selector = nullptr;
    header->topSelector = nullptr;
}

// Painting ------------------------------------------------------------------------------------

void ZDataHeaderTable::PaintCellBackground(QPainter* painter, int row, int column,
                                           const QRectF& cell, const CellDisplayFormat&)
{
    ZTableSection* grid = ColumnOwner();
    // The shading follows the grid's focus: a selection in a grid without focus leaves the header
    // plain.
    if (grid && grid->hasFocus() && grid->ColumnHasSelection(column)) {
        // The gradient spans the whole header, not the cell, so the shade runs on unbroken from
        // the top selector row into the selector row.
        const QRectF area = rect();
        QLinearGradient shade(area.topLeft(), area.bottomLeft());
        shade.setColorAt(0.0, QColor(255, 255, 255, 100));
        shade.setColorAt(1.0, QColor(150, 150, 150, 100));
        painter->fillRect(cell, shade);
    }
    if (row != m_topSelectorRow)
        return;
    const ColumnTokenPair binding = ColumnInfo(column);
    if (!binding.bundle)
        return;
    const int type = binding.bundle->GetInputSourceType(binding.inputIndex);
    // Shared time columns are locked by the header itself, so they show no lock; it marks the
    // other inputs that do not track.
    if ((type == DataSourceType::TimeMeasurement && m_sharedTimeColumns) ||
        binding.bundle->IsInputTracking(binding.inputIndex))
        return;
    QSvgRenderer lock(ZResourceManager::GetImagePath(QStringLiteral("general_Lock.svg")));
    if (!lock.isValid())
        return;
    // The image keeps its own default size, 3 units in from the cell's corner, whatever the size
    // of the cell.
    lock.render(painter, QRectF(cell.topLeft() + QPointF(3, 3), QSizeF(lock.defaultSize())));
}

void ZDataHeaderTable::PaintDecorations(QPainter* painter)
{
    IGUIAppearance* appearance = GetGUIAppearance();
    // A highlighted column takes precedence, so the frame and the insertion marker are never
    // painted together.
    if (m_dropHover && !m_dropHighlight.isEmpty()) {
        painter->setBrush(Qt::NoBrush);
        if (appearance)
            painter->setPen(appearance->GetRedDashedPen());
        painter->drawRect(m_dropHighlight.adjusted(1, 1, -1, -1));
        return;
    }
    // The marker can be on without a place, as ShowInsertionMarker leaves it; nothing is painted
    // until a column is set.
    if (m_markerShown && m_insertionColumn != -1)
        PaintInsertionMarker(painter);
}

void ZDataHeaderTable::PaintInsertionMarker(QPainter* painter)
{
    const int columns = ColumnCount();
    if (columns == 0)
        return;
    // With 4 columns, 0 to 3 mark the left edge of that column, and 4 marks the right edge of
    // column 3.
    const bool atEnd = m_insertionColumn >= columns;
    const double x = atEnd ? ColumnRect(columns - 1).right() : ColumnRect(m_insertionColumn).left() + 1;
    const QRectF area = rect();
    const double top = area.top();
    const double bottom = area.bottom();
    IGUIAppearance* appearance = GetGUIAppearance();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(appearance ? appearance->GetRedBrush() : QBrush(Qt::red));
    painter->drawRect(QRectF(x - 2, top, 3, bottom - top));

    QPolygonF upper;
    QPolygonF lower;
    // At either end of the header the arrowheads lie sideways with their tips on the edge, so
    // their bodies stay within the columns. Between columns they sit centred on the line, the
    // upper one pointing down and the lower one up.
    if (m_insertionColumn == 0) {
        upper << QPointF(6, 0) << QPointF(6, 12) << QPointF(0, 6);
        lower << QPointF(6, -12) << QPointF(6, 0) << QPointF(0, -6);
    } else if (atEnd) {
        upper << QPointF(-6, 0) << QPointF(-6, 12) << QPointF(0, 6);
        lower << QPointF(-6, -12) << QPointF(0, -6) << QPointF(-6, 0);
    } else {
        upper << QPointF(-6, 0) << QPointF(6, 0) << QPointF(0, 6);
        lower << QPointF(-6, 0) << QPointF(0, -6) << QPointF(6, 0);
    }
    QPen pen = appearance ? appearance->GetThinRedPen() : QPen(Qt::red, 1);
    // A cosmetic pen keeps its width when the view is scaled.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawPolygon(upper.translated(x, top));
    painter->drawPolygon(lower.translated(x, bottom));
    painter->restore();
}

// Drags ---------------------------------------------------------------------------------------

int ZDataHeaderTable::InsertionColumnAt(const QPointF& point) const
{
    const Cell cell = CellAt(point);
    if (cell.row < 0 || cell.column < 0)
        return -1;
    // In a column from 100 to 180, a point at 150 means after it, while 130 and the exact centre
    // 140 mean before it. The right half of the last column thus gives ColumnCount(), which the
    // marker paints as the end.
    return point.x() > ColumnRect(cell.column).center().x() ? cell.column + 1 : cell.column;
}

void ZDataHeaderTable::ShowInsertionMarker()
{
    // Repeated calls during a drag leave the marker's place alone; only a newly shown marker
    // starts without one, so SetInsertionMarker has to follow.
    if (m_markerShown)
        return;
    m_markerShown = true;
    m_insertionColumn = -1;
    update();
}

void ZDataHeaderTable::SetInsertionMarker(int column, const QPointF&)
{
    m_insertionColumn = column;
    update();
}

void ZDataHeaderTable::HideInsertionMarker()
{
    if (!m_markerShown)
        return;
    // The column stays as it was, so IsInsertionMarkerShown has to be asked before InsertionColumn
    // is relied on.
    m_markerShown = false;
    update();
}

void ZDataHeaderTable::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // A column move is tested first, so data that carries both a column range and a token counts
    // as a move.
    if (HeaderHasColumnMove(mime)) {
        event->setDropAction(Qt::MoveAction);
    } else if (ZDataToken::IsDroppableToken(mime)) {
        event->setDropAction(Qt::CopyAction);
    } else {
        event->ignore();
        return;
    }
    // The highlight is painted only while this is set, which lasts until the drag leaves or drops.
    m_dropHover = true;
    event->accept();
    update();
}

void ZDataHeaderTable::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const QPointF position = event->pos();
    if (HeaderHasColumnMove(mime)) {
        event->setDropAction(Qt::MoveAction);
        m_dropHighlight = QRectF();
        ShowInsertionMarker();
        SetInsertionMarker(InsertionColumnAt(position), position);
    } else if (mime && mime->hasFormat(ZDataToken::MimeFormat)) {
        event->setDropAction(Qt::CopyAction);
        int border = -1;
        // Near a border the token would go between columns and the marker shows where; elsewhere
        // it is aimed at the column under the pointer, which gets the frame. Each choice clears
        // the other's sign.
        if (ColumnBorderAt(position, border)) {
            m_dropHighlight = QRectF();
            ShowInsertionMarker();
            SetInsertionMarker(border, position);
        } else {
            HideInsertionMarker();
            const Cell cell = CellAt(position);
            m_dropHighlight = cell.column >= 0 ? ColumnRect(cell.column) : QRectF();
        }
    }
    update();
    event->accept();
}

void ZDataHeaderTable::dragLeaveEvent(QGraphicsSceneDragDropEvent*)
{
    // The highlight rectangle keeps its value, but without the hover it is no longer painted.
    m_dropHover = false;
    HideInsertionMarker();
    update();
}

void ZDataHeaderTable::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const QPointF position = event->pos();
    if (HeaderHasColumnMove(mime)) {
        const int target = InsertionColumnAt(position);
        // A drop outside the cells has no insertion column and moves nothing.
        if (target != -1) {
            int first = -1;
            int last = -1;
            if (!ZTableSupport::ColumnRangeMime::Read(mime, first, last))
                first = last = -1;
            OnColumnsDropped(first, last, target);
        }
    } else if (mime && mime->hasFormat(ZDataToken::MimeFormat)) {
        ZDataToken token;
        if (token.FromMimeData(mime)) {
            int border = -1;
            // The flag tells the two kinds of drop apart: false comes with the border to insert
            // at, true with the column dropped on. That column is -1 when the point is in no cell,
            // so an override has to allow for it.
            if (ColumnBorderAt(position, border))
                OnDataTokenDropped(token, border, false);
            else
                OnDataTokenDropped(token, CellAt(position).column, true);
        }
    }
    // The drag's traces are cleared whatever the drop led to, including data that could not be
    // read.
    m_dropHighlight = QRectF();
    m_dropHover = false;
    HideInsertionMarker();
    update();
    event->accept();
}
