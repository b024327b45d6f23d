// The concentration tables: which cells can be typed into, the undoable value edits, the cell
// events reported to the page view, row handling of the unknown-concentration table and the
// tables' document element.
#include "app/pages/tables/spectrometer_table.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/refusal_word.h"
#include "app/graphs/data_selector.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_repository.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/typed_number.h"
#include "foundation/undo/undo_stack.h"
#include "graph/tools/data_selector_item.h"
#include "graph/tools/text_item_widget.h"
#include "tables/index_table.h"
#include "widgets/gui_appearance.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

const QString TableElement = QStringLiteral("Table");
const QString ContentElement = QStringLiteral("Content");
const QString HeaderElement = QStringLiteral("Header");
const QString DataBundleElement = QStringLiteral("DataBundle");
const QString RowCountAttribute = QStringLiteral("RowCount");
// A document never asks the unknown-concentration table for more rows than this.
constexpr int kSpecTableMaxRows = 10000;
// The linear fit of the standards squares and sums the tables' values: beyond these magnitudes
// the squares no longer hold in a double and the fit says nothing.
constexpr double kLargestKeptMagnitude = 1e150;
constexpr double kSmallestKeptMagnitude = 1e-150;

bool IsKeptMagnitude(double value)
{
    const double magnitude = std::abs(value);
    return std::isfinite(value) && (magnitude == 0.0 || (magnitude >= kSmallestKeptMagnitude &&
                                                         magnitude <= kLargestKeptMagnitude));
}

} // namespace

SpectrometerEditableToken::~SpectrometerEditableToken() = default;

// ---- typed values -------------------------------------------------------------------------

SpecChangeCellValueCommand::SpecChangeCellValueCommand(SpectrometerContentTable* section, int row,
                                                       int column, const ZTextValue& oldText,
                                                       const ZTextValue& newText)
    : m_section(section), m_row(row), m_column(column), m_oldText(oldText), m_newText(newText)
{
}

SpecChangeCellValueCommand::~SpecChangeCellValueCommand() = default;

void SpecChangeCellValueCommand::Write(const ZTextValue& text)
{
    if (!m_section)
        return;
    m_section->SelectCell(m_row, m_column, false);
    m_section->SetCellText(m_row, m_column, text);
}

void SpecChangeCellValueCommand::undo()
{
    Write(m_oldText);
}

void SpecChangeCellValueCommand::redo()
{
    Write(m_newText);
}

// ---- content section ----------------------------------------------------------------------

SpectrometerContentTable::SpectrometerContentTable(QGraphicsItem* parent,
                                                   ZData::IDataBundlenD* bundle, bool known)
    : ZDataContentTable(parent, bundle), m_allCellsEditable(known), m_firstColumnEditable(known)
{
}

SpectrometerContentTable::~SpectrometerContentTable() = default;

bool SpectrometerContentTable::HasEditableMarker(int row, int column) const
{
    return CellObject(row, column) == &m_editableMarker;
}

bool SpectrometerContentTable::IsCellEditable(const Cell& cell) const
{
    if (!ZDataContentTable::IsCellEditable(cell))
        return false;
    if (cell.column == 0 && !m_firstColumnEditable)
        return false;
    return m_allCellsEditable || HasEditableMarker(cell.row, cell.column);
}

void SpectrometerContentTable::BeginCellEdit(const Cell& cell, const QString& text, bool selectAll)
{
    ZDataContentTable::BeginCellEdit(cell, text, selectAll);
    if (!IsEditingCell() && cell.IsValid() && cell.column == 1 && !IsCellEditable(cell)) {
        m_refusedCell = cell;
        ShowMeasuredValueNotTyped(cell);
        return;
    }
    if (IsEditingCell() || !cell.IsValid() || !IsCellEditable(cell) || !m_listener)
        return;
    m_editReported = true;
    m_listener->OnCellFocused(nullptr, cell.row, cell.column);
}

void SpectrometerContentTable::EndCellEdit(bool commit)
{
    ZDataContentTable::EndCellEdit(commit);
    if (!m_editReported)
        return;
    m_editReported = false;
    if (m_listener)
        m_listener->OnCellUnfocused(nullptr);
}

void SpectrometerContentTable::ShowMeasuredValueNotTyped(const Cell& cell)
{
    // The word names the button that keeps a reading into the cell.
    ShowRefusal(cell, ZResourceManager::GetString(STR_CONCENTRATION_TABLE_KEPT_READING_MESSAGE));
}

void SpectrometerContentTable::ShowRefusal(const Cell& cell, const QString& text)
{
    Q_UNUSED(cell);
    // Every row around the cell holds values; over the column headings, as wide as the table,
    // the word covers none of them.
    RefusalWord::ShowAbove(*this, QRectF(0.0, 0.0, rect().width(), 1.0), text);
}

// Every value written into a table is a change of the experiment: typed, pasted, cleared or
// undone alike.
void SpectrometerContentTable::ClearCell(int row, int column)
{
    ZDataContentTable::ClearCell(row, column);
    m_lastChangedCell = Cell(row, column);
    PageServices::MarkExperimentModified();
}

QUndoCommand* SpectrometerContentTable::CreateCellTextCommand(const Cell& cell,
                                                              const QString& oldText,
                                                              const QString& newText)
{
    Q_UNUSED(oldText);
    // An emptied cell removes its value.
    if (!newText.trimmed().isEmpty()) {
        double value = 0.0;
        TypedNumber verdict = JudgeTypedNumber(newText, &value);
        if (verdict == TypedNumber::Number && !IsKeptMagnitude(value))
            verdict = TypedNumber::OutOfRange;
        const QString refusal =
            verdict == TypedNumber::Number ? QString() : RefusalWord::ForCell(newText, verdict);
        if (!refusal.isEmpty()) {
            m_refusedCell = cell;
            ShowRefusal(cell, refusal);
            return nullptr;
        }
    }
    RefusalWord::Withdraw();
    return new SpecChangeCellValueCommand(
        this, cell.row, cell.column, CellValueText(cell.row, cell.column), ZTextValue(newText));
}

void SpectrometerContentTable::AdvanceAfterCellEdit()
{
    if (!m_refusedCell.IsValid()) {
        ZDataContentTable::AdvanceAfterCellEdit();
        return;
    }
    const Cell refused = m_refusedCell;
    m_refusedCell = Cell();
    SelectCell(refused.row, refused.column, false);
}

void SpectrometerContentTable::SetCellText(int row, int column, const ZTextValue& text)
{
    ZDataContentTable::SetCellText(row, column, text);
    m_lastChangedCell = Cell(row, column);
    PageServices::MarkExperimentModified();
}

void SpectrometerContentTable::SetCellTextRange(int firstRow, int lastRow, int column,
                                                const ZTextValue& text)
{
    ZDataContentTable::SetCellTextRange(firstRow, lastRow, column, text);
    m_lastChangedCell = Cell(lastRow, column);
    PageServices::MarkExperimentModified();
}

void SpectrometerContentTable::RefreshColumns(ZData::IDataBundle& bundle,
                                              ZData::ZBundleDataChangedEventArgs& args)
{
    ZDataContentTable::RefreshColumns(bundle, args);
    if (!m_reportCellChanges || !m_listener || !m_lastChangedCell.IsValid())
        return;
    const Cell changed = m_lastChangedCell;
    m_lastChangedCell = Cell();
    m_listener->OnCellValueChanged(nullptr, changed.row, changed.column,
                                   CellRect(changed.row, changed.column));
}

void SpectrometerContentTable::UpdateLiveMode()
{
    if (m_followDataEntry)
        ZDataContentTable::UpdateLiveMode();
}

// Replaces the framework's handling, which would move experiment control's keep target to the
// cell: the view places the keep button and the controller chooses the target.
void SpectrometerContentTable::OnSelectionChanged()
{
    StopFollowingLatest();
    const Cell current = CurrentCell();
    if (!(current == m_refusedCell))
        m_refusedCell = Cell();
    if (current.row < 0 || current.row >= RowCount() || ColumnCount() < 2)
        return;
    if (current == m_lastReportedCell && !m_cellChosenByMouse)
        return;
    m_lastReportedCell = current;
    if (m_listener)
        m_listener->OnCellEdited(nullptr, current.row, current.column,
                                 CellRect(current.row, current.column), m_cellChosenByMouse);
    if (m_active)
        if (IPageController* controller = PageServices::Controller())
            controller->SelectMonitorData();
}

void SpectrometerContentTable::PaintBackground(QPainter* painter)
{
    if (m_transparentBackground) {
        painter->setBrush(Qt::transparent);
        return;
    }
    painter->fillRect(rect(), Qt::white);
}

void SpectrometerContentTable::PaintCellBackground(QPainter* painter, int row, int column,
                                                   const QRectF& cell,
                                                   const CellDisplayFormat& format)
{
    // Column 0 of the unknown-concentration table is the program's answer, not an input.
    if (!m_allCellsEditable && column == 0) {
        painter->fillRect(cell, Qt::gray);
        return;
    }
    ZDataContentTable::PaintCellBackground(painter, row, column, cell, format);
}

void SpectrometerContentTable::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_cellChosenByMouse = true;
    ZDataContentTable::mousePressEvent(event);
    m_cellChosenByMouse = false;
}

void SpectrometerContentTable::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    m_cellChosenByMouse = true;
    ZDataContentTable::mouseMoveEvent(event);
    m_cellChosenByMouse = false;
}

void SpectrometerContentTable::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !IsEditingCell() && m_refusedCell.IsValid() && m_refusedCell == CurrentCell()) {
        m_refusedCell = Cell();
        event->accept();
        return;
    }
    ZDataContentTable::keyPressEvent(event);
}

// ---- column header ------------------------------------------------------------------------

SpectrometerHeaderTable::SpectrometerHeaderTable(QGraphicsItem* parent, ZData::IDataBundle* bundle)
    : ZDataHeaderTable(parent, bundle)
{
}

SpectrometerHeaderTable::~SpectrometerHeaderTable() = default;

ZDataSelectorGraphicsItem* SpectrometerHeaderTable::CreateTopDataSelector()
{
    auto* selector = new ZDataSelectorGraphicsItem(this);
    selector->SetMeasurementNameEditable(true);
    return selector;
}

ZDataSelectorGraphicsItem* SpectrometerHeaderTable::CreateDataSelector()
{
    auto* selector = new SpectrometerDataSelector(this, 0);
    selector->SetSelectionMode(SpectrometerDataSelector::HeaderMode);
    selector->SetDisplayOption(true);
    return selector;
}

void SpectrometerHeaderTable::CreateColumnSelectors(int column)
{
    ZDataHeaderTable::CreateColumnSelectors(column);
    for (ZDataSelectorGraphicsItem* selector : {GetDataSelector(column), TopDataSelector(column)}) {
        if (selector && selector->TextItem())
            connect(selector->TextItem()->document(), &QTextDocument::contentsChanged, this,
                    &SpectrometerHeaderTable::FitColumnsToCaptions, Qt::UniqueConnection);
    }
    FitColumnsToCaptions();
}

void SpectrometerHeaderTable::SetTopSelectorsVisible(bool visible)
{
    ZDataHeaderTable::SetTopSelectorsVisible(visible);
    FitColumnsToCaptions();
}

void SpectrometerHeaderTable::OnFontChanged()
{
    ZDataHeaderTable::OnFontChanged();
    FitColumnsToCaptions();
}

void SpectrometerHeaderTable::SelectorSizeChanged(ZDataSelectorGraphicsItem* selector,
                                                  const QSizeF& newSize)
{
    ZDataHeaderTable::SelectorSizeChanged(selector, newSize);
    FitColumnsToCaptions();
}

void SpectrometerHeaderTable::FitColumnsToCaptions()
{
    ZTableSection* grid = ColumnOwner();
    if (!grid)
        return;
    bool changed = false;
    for (int column = 0; column < ColumnCount(); ++column) {
        const double before = grid->MinimumColumnWidth(column);
        SetColumnMinimumWidth(column, CaptionWidth(column));
        changed = changed || grid->MinimumColumnWidth(column) != before;
    }
    if (changed)
        emit CaptionWidthsChanged();
}

void SpectrometerHeaderTable::PaintBackground(QPainter* painter)
{
    if (m_transparentBackground) {
        painter->setBrush(Qt::transparent);
        return;
    }
    painter->fillRect(rect(), Qt::white);
}

// ---- the table ----------------------------------------------------------------------------

SpectrometerTable::SpectrometerTable(bool unknownConcentration)
    : ZDataTable(nullptr), m_unknown(unknownConcentration)
{
    SetContentSection();
    SetColumnHeader(true);
    SetIndexColumn(false);
    SpectrometerContentTable* content = Content();
    if (!content)
        return;
    content->AppendColumns(2);
    content->AppendRows(m_unknown ? 1 : KnownRows);
    content->SelectCell(0, 0, false);
    setAcceptDrops(false);
    content->setFocus();
    if (SpectrometerHeaderTable* header = Header()) {
        header->SetTopSelectorsVisible(false);
        if (ZDataSelectorGraphicsItem* first = header->GetDataSelector(0)) {
            if (m_unknown) {
                first->SetDisplayOption(true);
            } else {
                first->SetDataSetNameEditable(false);
                first->SetUnitEditable(true);
            }
        }
        if (ZDataSelectorGraphicsItem* second = header->GetDataSelector(1))
            second->SetDisplayOption(true);
    }
}

SpectrometerTable::~SpectrometerTable()
{
    if (SpectrometerHeaderTable* header = Header())
        header->SizeChanged.RemoveDelegate(this, &SpectrometerTable::OnHeaderSizeChanged);
}

SpectrometerContentTable* SpectrometerTable::Content() const
{
    return qobject_cast<SpectrometerContentTable*>(ContentSection());
}

SpectrometerHeaderTable* SpectrometerTable::Header() const
{
    return qobject_cast<SpectrometerHeaderTable*>(ColumnHeader());
}

ZDataSelectorGraphicsItem* SpectrometerTable::ColumnSelector(int column) const
{
    SpectrometerHeaderTable* header = Header();
    return header ? header->GetDataSelector(column) : nullptr;
}

ZData::IDataBundle* SpectrometerTable::CreateDataBundle()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataBundle* bundle = repository ? repository->CreateDataBundlenD(this) : nullptr;
    m_bundle = dynamic_cast<ZData::IDataBundlenD*>(bundle);
    if (m_bundle)
        m_bundle->DisableStatistics();
    return bundle;
}

ZTableSection* SpectrometerTable::CreateContentSection()
{
    auto* content = new SpectrometerContentTable(this, m_bundle, !m_unknown);
    content->SetCellSelectionEnabled(2);
    content->SetMinimumRowHeight(5);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        content->SetTableFont(appearance->GetMediumDisplayFont());
    content->StopFollowingLatest();
    content->setFocusPolicy(Qt::StrongFocus);
    return content;
}

ZTableSection* SpectrometerTable::CreateIndexColumn()
{
    return new ZIndexTable(this);
}

ZTableSection* SpectrometerTable::CreateColumnHeader()
{
    auto* header = new SpectrometerHeaderTable(this, m_bundle);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        header->SetTableFont(appearance->GetMediumDisplayFont());
    header->SizeChanged.AddDelegate(this, &SpectrometerTable::OnHeaderSizeChanged);
    // Wider captions need a wider table: the view lays the page out again.
    connect(header, &SpectrometerHeaderTable::CaptionWidthsChanged, this, [this] {
        if (m_listener)
            m_listener->OnTableResized(this, ISpectrometerTableCellListener::CaptionWidths);
    });
    return header;
}

void SpectrometerTable::OnHeaderSizeChanged(ZTableSection&)
{
    if (m_unknown && m_listener)
        m_listener->OnTableResized(this, ISpectrometerTableCellListener::HeaderSize);
}

void SpectrometerTable::VerticalScrollValueChanged(int value)
{
    ZDataTable::VerticalScrollValueChanged(value);
    OnTableScrolled(this);
}

void SpectrometerTable::focusInEvent(QFocusEvent* event)
{
    ZDataTable::focusInEvent(event);
    if (SpectrometerContentTable* content = Content())
        content->setFocus();
}

QString SpectrometerTable::GetOwnerDescription() const
{
    return QStringLiteral("SpectrometerTable");
}

// ---- embedded content ---------------------------------------------------------------------

void SpectrometerTable::SetDependentMeasurement(const ZDataToken& token)
{
    if (m_bundle && m_bundle->GetInputCount() == 2)
        m_bundle->SetInputToken(1, token);
}

bool SpectrometerTable::SetMeasurements(const ZDataToken& column0, const ZDataToken& column1)
{
    if (!m_bundle)
        return false;
    if (!m_unknown && m_bundle->GetInputCount() > 0) {
        ZDataToken shown;
        m_bundle->GetInputToken(shown, 0);
        IPageController* controller = PageServices::Controller();
        if (controller && shown.DataSetID() != column0.DataSetID())
            controller->TableTakesConcentrations(shown, column0);
    }
    for (int input = 0; input < m_bundle->GetInputCount(); ++input)
        m_bundle->SetInputToken(input, input == 0 ? column0 : column1);
    return true;
}

void SpectrometerTable::SetColumnParameters(int first, int second)
{
    if (!m_bundle || m_bundle->GetInputCount() < 2)
        return;
    m_bundle->SetInputTrackingMode(0, first);
    m_bundle->SetInputTrackingMode(1, second);
    m_bundle->RefreshInputStats(0);
    m_bundle->RefreshInputStats(1);
}

bool SpectrometerTable::GetAxisSourceId(bool column1, QUuid& sourceId)
{
    const ZDataToken token = GetAxisToken(column1);
    if (token.EUID().isNull())
        return false;
    sourceId = token.EUID();
    return true;
}

ZDataToken SpectrometerTable::GetAxisToken(bool column1)
{
    ZDataToken token;
    if (m_bundle)
        m_bundle->GetInputToken(token, column1 ? 1 : 0);
    return token;
}

// ---- rows ---------------------------------------------------------------------------------

bool SpectrometerTable::HasValue(int row, int column) const
{
    SpectrometerContentTable* content = Content();
    return content && row >= 0 && !content->CellValueText(row, column).text.isEmpty();
}

int SpectrometerTable::MeasuredRowCount() const
{
    SpectrometerContentTable* content = Content();
    if (!content || !m_bundle || m_bundle->GetInputCount() < 2)
        return 0;
    int rows = std::min(m_bundle->GetInputPointCount(1), content->RowCount());
    while (rows > 0 && !HasValue(rows - 1, 1))
        --rows;
    return rows;
}

bool SpectrometerTable::AddRow()
{
    SpectrometerContentTable* content = Content();
    if (!m_unknown || !content)
        return false;
    const int before = content->RowCount();
    content->AppendRows(1);
    const int after = content->RowCount();
    if (after != before + 1)
        return false;
    OnRowsAdded(this, after);
    return true;
}

bool SpectrometerTable::RemoveRow(int row)
{
    SpectrometerContentTable* content = Content();
    // -1 is the row widgets' "no row": it never reaches the section.
    if (!m_unknown || !content || row < 0 || row >= content->RowCount() || content->RowCount() <= 1)
        return false;
    const int before = content->RowCount();
    content->SelectRow(row, false);
    content->ClearSelectedCells();
    content->RemoveRows(row, 1);
    const int after = content->RowCount();
    if (after != before)
        OnRowsRemoved(this, after);
    return true;
}

void SpectrometerTable::SetRowCount(int rows)
{
    SpectrometerContentTable* content = Content();
    if (!content)
        return;
    rows = std::clamp(rows, 1, kSpecTableMaxRows);
    const int current = content->RowCount();
    if (rows < current) {
        content->RemoveRows(rows, current - rows);
        content->SelectCell(0, 1, false);
    } else if (rows > current) {
        content->AppendRows(rows - current);
    }
}

double SpectrometerTable::HeaderWidth() const
{
    const ZTableSection* content = ContentSection();
    if (!content)
        return 0.0;
    double width = VerticalScrollBar() ? VerticalScrollBar()->sizeHint().width() : 0.0;
    for (int column = 0; column < content->ColumnCount(); ++column)
        width += content->MinimumColumnWidth(column);
    return width;
}

bool SpectrometerTable::GetCellsHeight(double& height)
{
    SpectrometerContentTable* content = Content();
    if (!m_unknown || !content)
        return false;
    height = content->CellsRect().height();
    if (ZTableSection* header = ColumnHeader(); header && header->isVisible())
        height += header->CellsRect().height();
    return true;
}

QRectF SpectrometerTable::ToParent(const QRectF& sectionRect) const
{
    QRectF moved = sectionRect.translated(geometry().topLeft());
    if (ZTableSection* header = ColumnHeader(); header && header->isVisible())
        moved.translate(0, header->size().height());
    return moved;
}

bool SpectrometerTable::GetCellRect(int row, int, QRectF& rect)
{
    SpectrometerContentTable* content = Content();
    if (!content || row < 0 || row >= content->RowCount())
        return false;
    rect = ToParent(content->CellRect(row, 1));
    return true;
}

bool SpectrometerTable::GetRowRect(int row, QRectF& rect)
{
    SpectrometerContentTable* content = Content();
    if (!content || row < 0 || row >= content->RowCount())
        return false;
    const QRectF cell = ToParent(content->CellRect(row, 1));
    rect = QRectF(geometry().x(), cell.y(), geometry().width(), cell.height());
    return true;
}

bool SpectrometerTable::GetLastRowRectWhenComplete(QRectF& rect)
{
    const int measured = MeasuredRowCount();
    if (measured == 0)
        return false;
    for (int row = 0; row < measured; ++row)
        if (!HasValue(row, 0))
            return false;
    return GetRowRect(measured - 1, rect);
}

bool SpectrometerTable::CountCompleteRows(int& count)
{
    const int measured = MeasuredRowCount();
    count = 0;
    for (int row = 0; row < measured; ++row)
        if (HasValue(row, 0) && HasValue(row, 1))
            ++count;
    return true;
}

bool SpectrometerTable::GetRowCount(int& count)
{
    SpectrometerContentTable* content = Content();
    count = content ? content->RowCount() : 0;
    return true;
}

bool SpectrometerTable::GetVisibleRows(int, int& first, int& last)
{
    SpectrometerContentTable* content = Content();
    if (!content)
        return false;
    first = content->FirstVisibleRow(true);
    last = content->LastVisibleRow(true);
    return true;
}

bool SpectrometerTable::GetColumnTokens(ZDataToken& column0, ZDataToken& column1)
{
    column0 = GetAxisToken(false);
    column1 = GetAxisToken(true);
    return true;
}

bool SpectrometerTable::SetCellEditable(int row, int column, bool editable)
{
    SpectrometerContentTable* content = Content();
    if (!content || row < 0 || row >= content->RowCount() || column < 0 ||
        column >= content->ColumnCount())
        return false;
    if (editable)
        content->SetCellObject(row, column, content->EditableMarker(), false);
    else if (content->HasEditableMarker(row, column))
        content->TakeCellObject(row, column);
    return true;
}

// ---- cell events to the view --------------------------------------------------------------

void SpectrometerTable::OnCellEdited(ISpectrometerTable*, int row, int column,
                                     const QRectF& cellRect, bool byMouse)
{
    if (m_listener)
        m_listener->OnCellEdited(this, row, column, ToParent(cellRect), byMouse);
}

void SpectrometerTable::OnCellValueChanged(ISpectrometerTable*, int row, int column,
                                           const QRectF& cellRect)
{
    if (m_listener)
        m_listener->OnCellValueChanged(this, row, column, ToParent(cellRect));
}

void SpectrometerTable::OnRowsAdded(ISpectrometerTable*, int rowCount)
{
    if (m_listener)
        m_listener->OnRowsAdded(this, rowCount);
}

void SpectrometerTable::OnRowsRemoved(ISpectrometerTable*, int rowCount)
{
    if (m_listener)
        m_listener->OnRowsRemoved(this, rowCount);
}

void SpectrometerTable::OnTableReleased(ISpectrometerTable*)
{
    if (m_listener)
        m_listener->OnTableReleased(this);
}

void SpectrometerTable::OnTableResized(ISpectrometerTable*, int argument)
{
    if (m_listener)
        m_listener->OnTableResized(this, argument);
}

void SpectrometerTable::OnTableScrolled(ISpectrometerTable*)
{
    if (m_listener)
        m_listener->OnTableScrolled(this);
}

void SpectrometerTable::OnCellFocused(ISpectrometerTable*, int row, int column)
{
    if (m_listener)
        m_listener->OnCellFocused(this, row, column);
}

void SpectrometerTable::OnCellUnfocused(ISpectrometerTable*)
{
    if (m_listener)
        m_listener->OnCellUnfocused(this);
}

// ---- document -----------------------------------------------------------------------------

void SpectrometerTable::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    QDomElement table = document.createElement(TableElement);
    if (SpectrometerContentTable* content = Content()) {
        QDomElement saved = document.createElement(ContentElement);
        saved.setAttribute(RowCountAttribute, content->RowCount());
        table.appendChild(saved);
    }
    if (SpectrometerHeaderTable* header = Header()) {
        QDomElement saved = document.createElement(HeaderElement);
        header->Save(saved);
        table.appendChild(saved);
    }
    if (m_bundle) {
        QDomElement saved = document.createElement(DataBundleElement);
        m_bundle->Save(saved);
        table.appendChild(saved);
    }
    element.appendChild(table);
}

void SpectrometerTable::Load(const QDomElement& element)
{
    const QDomElement table = element.firstChildElement(TableElement);
    if (table.isNull())
        return;
    const QDomElement content = table.firstChildElement(ContentElement);
    if (!content.isNull() && Content() && m_unknown) {
        bool ok = false;
        const int rows = content.attribute(RowCountAttribute).toInt(&ok);
        if (ok && rows >= 1)
            SetRowCount(rows);
    }
    const QDomElement bundle = table.firstChildElement(DataBundleElement);
    if (!bundle.isNull() && m_bundle)
        m_bundle->Load(bundle);
    const QDomElement header = table.firstChildElement(HeaderElement);
    if (!header.isNull() && Header())
        Header()->Load(header);
}
