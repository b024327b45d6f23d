// The keep, add-row and remove-row buttons of the concentration tables and where they stand.
#include "app/pages/tables/table_row_widgets.h"

#include "app/pages/tables/table_interfaces.h"
#include "experiment/control/experiment_control.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "widgets/gui_appearance.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr double kRowButtonSize = 32.0;
constexpr double kRowButtonGap = 2.0;

double RowButtonScale()
{
    IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetScaleFactor() : 1.0;
}

} // namespace

// ---- buttons ------------------------------------------------------------------------------

SpectrometerTableRowButton::SpectrometerTableRowButton(const QString& iconName, int tooltipId,
                                                       double hiddenZ, double shownZ,
                                                       ISpectrometerTable* table)
    : QGraphicsWidget(nullptr),
      m_icon(std::make_unique<QSvgRenderer>(ZResourceManager::GetImagePath(iconName))),
      m_hiddenZ(hiddenZ), m_shownZ(shownZ), m_table(table)
{
    const double scale = RowButtonScale();
    QSizeF icon = m_icon->isValid() ? QSizeF(m_icon->defaultSize())
                                    : QSizeF(kRowButtonSize - 2, kRowButtonSize - 2);
    m_iconRect = QRectF(1, 1, scale * icon.width(), scale * icon.height());
    setToolTip(ZResourceManager::GetString(tooltipId));
    setVisible(false);
    setZValue(m_hiddenZ);
}

SpectrometerTableRowButton::~SpectrometerTableRowButton() = default;

void SpectrometerTableRowButton::SetHidden(bool hidden, bool force)
{
    if (hidden == m_hidden && !force)
        return;
    m_hidden = hidden;
    setVisible(!hidden);
    setZValue(hidden ? m_hiddenZ : m_shownZ);
}

void SpectrometerTableRowButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    m_icon->render(painter, m_iconRect);
}

void SpectrometerTableRowButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
}

void SpectrometerTableRowButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    Released();
}

QSizeF SpectrometerTableRowButton::sizeHint(Qt::SizeHint, const QSizeF&) const
{
    return QSizeF(m_iconRect.width() + 2, m_iconRect.height() + 2);
}

SpectrometerTableKeepWidget::SpectrometerTableKeepWidget(
    ISpectrometerTableKeepWidgetListener* listener, ISpectrometerTable* table)
    : SpectrometerTableRowButton(QStringLiteral("acceptTool.svg"),
                                 STR_BUTTON_WIDGET_KEEP_VALUE_TOOLTIP, -1.0, 1.0, table),
      m_listener(listener)
{
}

SpectrometerTableKeepWidget::~SpectrometerTableKeepWidget() = default;

void SpectrometerTableKeepWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                        QWidget* widget)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QColor(QStringLiteral("#0066B0")));
    painter->setBrush(Qt::white);
    painter->drawEllipse(IconRect());
    SpectrometerTableRowButton::paint(painter, option, widget);
}

void SpectrometerTableKeepWidget::Released()
{
    using ExperimentControls::ZExperimentControl;
    if (ZExperimentControl::HasInstance())
        ZExperimentControl::Instance().KeepManualTargets();
    if (m_listener)
        m_listener->OnKeepRequested(Table(), Row(), m_column);
}

SpectrometerTableAddUnknown::SpectrometerTableAddUnknown(ISpectrometerTable* table)
    : SpectrometerTableRowButton(QStringLiteral("AddUnknown.svg"),
                                 STR_BUTTON_WIDGET_ADD_UNKNOWN_ROW_TOOLTIP, -0.5, 0.5, table)
{
}

SpectrometerTableAddUnknown::~SpectrometerTableAddUnknown() = default;

void SpectrometerTableAddUnknown::Released()
{
    if (Table() && Table()->IsUnknownTable())
        Table()->AddRow();
}

SpectrometerTableRemoveUnknown::SpectrometerTableRemoveUnknown(ISpectrometerTable* table)
    : SpectrometerTableRowButton(QStringLiteral("RemoveUnknown.svg"),
                                 STR_BUTTON_WIDGET_REMOVE_UNKNOWN_ROW_TOOLTIP, -0.5, 0.5, table)
{
}

SpectrometerTableRemoveUnknown::~SpectrometerTableRemoveUnknown() = default;

void SpectrometerTableRemoveUnknown::Released()
{
    if (Table() && Table()->IsUnknownTable() && Row() >= 0)
        Table()->RemoveRow(Row());
}

// ---- the holder ---------------------------------------------------------------------------

SpectrometerTableRowWidgets::SpectrometerTableRowWidgets(
    ISpectrometerTable* knownTable, ISpectrometerTable* unknownTable,
    ISpectrometerTableKeepWidgetListener* keepListener, QGraphicsScene* scene)
    : m_knownTable(knownTable), m_unknownTable(unknownTable), m_scene(scene)
{
    m_keep = new SpectrometerTableKeepWidget(keepListener, knownTable);
    m_add = new SpectrometerTableAddUnknown(unknownTable);
    m_remove = new SpectrometerTableRemoveUnknown(unknownTable);
    for (QGraphicsWidget* widget :
         {static_cast<QGraphicsWidget*>(m_keep.data()), static_cast<QGraphicsWidget*>(m_add.data()),
          static_cast<QGraphicsWidget*>(m_remove.data())}) {
        if (m_scene)
            m_scene->addItem(widget);
        widget->setGeometry(0, 0, kRowButtonSize, kRowButtonSize);
        widget->setFlag(QGraphicsItem::ItemClipsToShape);
        widget->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    }
}

SpectrometerTableRowWidgets::~SpectrometerTableRowWidgets()
{
    // Buttons that still stand in no scene are ours to delete.
    for (QGraphicsWidget* widget :
         {static_cast<QGraphicsWidget*>(m_keep.data()), static_cast<QGraphicsWidget*>(m_add.data()),
          static_cast<QGraphicsWidget*>(m_remove.data())})
        if (widget && !widget->scene())
            delete widget;
}

bool SpectrometerTableRowWidgets::OnCurrentCellChanged(ISpectrometerTable* table, int row,
                                                       int column, const QRectF& rowRect,
                                                       bool byMouse, bool recording)
{
    if (m_keep) {
        const QPointF beside(rowRect.right() + kRowButtonGap, rowRect.top());
        if (byMouse) {
            m_keep->SetTable(table);
            m_keep->SetRow(row);
            m_keep->SetColumn(column);
            m_keep->setPos(beside);
        } else {
            m_keep->SetRow(row);
            m_keep->SetColumn(column);
            if (table == m_keep->Table()) {
                m_keep->setPos(beside);
            } else {
                ISpectrometerTable* own =
                    m_keep->Table() == m_unknownTable ? m_unknownTable : m_knownTable;
                QRectF cell;
                if (own && own->GetCellRect(row, 1, cell))
                    m_keep->setPos(cell.right() + kRowButtonGap, cell.top());
            }
        }
        m_keep->SetHidden(!(column == 1 && recording));
    }
    if (m_remove && table && table == m_unknownTable) {
        m_remove->SetRow(row);
        m_remove->setPos(rowRect.right() + kRowButtonGap, rowRect.top());
        if (recording) {
            m_remove->SetHidden(true);
        } else {
            int rows = 0;
            m_remove->SetHidden(m_unknownTable->GetRowCount(rows) && rows <= 1);
        }
    }
    return true;
}

bool SpectrometerTableRowWidgets::PositionAddUnknownWidget(ISpectrometerTable* table)
{
    if (!m_add || !table || table != m_unknownTable)
        return false;
    QRectF last;
    if (table->GetLastRowRectWhenComplete(last)) {
        m_add->setPos(0, last.top());
        m_add->SetHidden(false);
    } else {
        m_add->SetHidden(true);
    }
    return true;
}

void SpectrometerTableRowWidgets::PositionRowWidgets(bool force)
{
    if (m_keep && (force || !m_keep->IsHidden()) && m_keep->Row() >= 0) {
        ISpectrometerTable* own = m_keep->Table() == m_unknownTable ? m_unknownTable : m_knownTable;
        QRectF band;
        if (own && own->GetRowRect(m_keep->Row(), band))
            m_keep->setPos(band.right() + kRowButtonGap, band.top());
    }
    if (m_add && m_unknownTable && (force || !m_add->IsHidden())) {
        QRectF last;
        if (m_unknownTable->GetLastRowRectWhenComplete(last))
            m_add->setPos(0, last.top());
    }
    PositionRemoveWidget();
}

void SpectrometerTableRowWidgets::PositionRemoveWidget()
{
    if (!m_remove || m_remove->IsHidden() || m_remove->Row() < 0 || !m_unknownTable)
        return;
    const int row = m_remove->Row();
    int first = 0;
    int last = 0;
    const bool known = m_unknownTable->GetVisibleRows(0, first, last);
    if (!known || (row >= first && row <= last)) {
        QRectF band;
        if (!m_unknownTable->GetRowRect(row, band))
            return;
        m_remove->setPos(band.right() + kRowButtonGap, band.top());
        m_remove->setVisible(true);
    } else {
        m_remove->setVisible(false);
    }
}

void SpectrometerTableRowWidgets::ApplyRecording(bool recording)
{
    if (m_keep) {
        const bool keeping = m_keep->Column() == 1 && m_keep->Row() >= 0;
        if (keeping)
            m_keep->SetHidden(!recording);
        else
            m_keep->SetHidden(true);
    }
    if (m_remove) {
        int rows = 0;
        if (recording)
            m_remove->SetHidden(true);
        else
            m_remove->SetHidden(m_unknownTable && m_unknownTable->GetRowCount(rows) && rows <= 1);
    }
    // The page may have been laid out again while a button was hidden: one shown again stands
    // beside its row as it is now, not over the cells.
    PositionRowWidgets(false);
}

void SpectrometerTableRowWidgets::ValidateKeepRow()
{
    if (!m_keep || m_keep->Row() < 0)
        return;
    ISpectrometerTable* own = m_keep->Table() == m_unknownTable ? m_unknownTable : m_knownTable;
    int rows = 0;
    if (!own || !own->GetRowCount(rows) || m_keep->Row() >= rows) {
        m_keep->SetRow(-1);
        m_keep->SetHidden(true);
    }
}
