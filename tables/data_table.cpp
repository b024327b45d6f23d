// The data table container: section creation through the factories, the layout of header,
// grid, row numbers, statistics band and scroll bar, scrolling the grid and the row numbers
// together, wheel turns passed to the bar, the corner outlines and the drop highlight.
#include "tables/data_table.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_repository.h"
#include "foundation/data_token.h"
#include "tables/data_content_table.h"
#include "tables/index_table.h"
#include "tables/stats_header_table.h"
#include "tables/table_support.h"
#include "widgets/gui_appearance.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

// Wheel events sent on to the bar can come back through the scene; a nested one is dropped.
bool s_tableWheelActive = false;

} // namespace

// Hosts up to five table sections in one graphics item and keeps them aligned around the grid.
// Factory methods of the derived class supply the sections, and the header, row numbers and
// statistics band are linked to the grid, so SetContentSection has to run first. Size changes of
// the surrounding sections and changes of the scroll range end in a posted ZUpdateLayoutEvent,
// while resizing, showing and switching sections call UpdateLayout directly. The bar's value
// drives the scrolling: a wheel turn goes to the bar, whose valueChanged signal then moves grid
// and row numbers by the same step.
ZUpdateLayoutEvent::~ZUpdateLayoutEvent() = default;

QEvent::Type ZUpdateLayoutEvent::EventType()
{
    // registerEventType hands out a new number at each call, so the static keeps the first one;
    // otherwise the type put into a posted event would not match the one customEvent compares
    // with.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

ZDataTable::ZDataTable(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    // The bar is created without a parent because setWidget passes it to the proxy, and the proxy
    // is a child item of the table. Both go with the table, which is why the destructor does not
    // delete them.
    m_scrollBar = new QScrollBar(Qt::Vertical);
    m_scrollBar->setObjectName(QStringLiteral("EmbeddedVerticalScrollBar"));
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollProxy = new QGraphicsProxyWidget(this);
    m_scrollProxy->setFocusPolicy(Qt::NoFocus);
    m_scrollProxy->setWidget(m_scrollBar);
    // The bar starts hidden and stays so until its range spans more than one value, see
    // VerticalScrollRangeChanged.
    m_scrollProxy->hide();
    setAttribute(Qt::WA_NoSystemBackground);
    // The connected slots forward to virtual methods, so a derived table changes the scrolling by
    // overriding those and needs no connection of its own.
    connect(m_scrollBar, &QScrollBar::rangeChanged, this, &ZDataTable::OnVerticalScrollRangeChanged);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &ZDataTable::OnVerticalScrollValueChanged);
}

ZDataTable::~ZDataTable()
{
    // The delegates go first, so that no section can report a size change to a table that is being
    // taken apart. The grid is missing here because its SizeChanged is not subscribed to.
    UnsubscribeSize(m_columnHeader);
    UnsubscribeSize(m_statistics);
    UnsubscribeSize(m_indexColumn);
    UnsubscribeSize(m_statisticsHeader);
    delete m_columnHeader;
    delete m_statistics;
    delete m_indexColumn;
    delete m_statisticsHeader;
    // The grid is deleted after the sections that were given it as their row or column owner.
    delete m_content;
    m_columnHeader = m_statistics = m_indexColumn = m_statisticsHeader = m_content = nullptr;
    if (m_bundle) {
        // The bundle goes back only after the sections are deleted, so none of them outlives the
        // data it may be showing. Without a repository instance just the pointer is cleared.
        if (ZDataRepository* repository = ZDataRepository::Instance())
            repository->DeleteDataBundle(m_bundle);
        m_bundle = nullptr;
    }
}

// Sections ------------------------------------------------------------------------------------

void ZDataTable::SetContentSection()
{
    // The bundle comes before the grid so that DataBundle() already answers when
    // CreateContentSection runs. The other setters pass m_content to the sections they create, so
    // they have to be called after this one.
    m_bundle = CreateDataBundle();
    m_content = CreateContentSection();
    if (m_content)
        m_content->SetScrollBar(m_scrollBar);
}

void ZDataTable::SetColumnHeader(bool visible)
{
    // The header is created at the first call, even one that passes false, and later calls only
    // switch its visibility. If the factory answers null, nothing changes and the next call asks
    // it again.
    if (!m_columnHeader) {
        m_columnHeader = CreateColumnHeader();
        if (!m_columnHeader)
            return;
        m_columnHeader->setObjectName(QStringLiteral("ColumnHeader"));
        m_columnHeader->SetColumnOwner(m_content, true);
        SubscribeSize(m_columnHeader);
    }
    m_columnHeader->setVisible(visible);
    UpdateLayout();
}

void ZDataTable::SetIndexColumn(bool visible)
{
    // Works like SetColumnHeader, but links the new section to the grid by rows, so that the
    // numbers follow the grid's rows.
    if (!m_indexColumn) {
        m_indexColumn = CreateIndexColumn();
        if (!m_indexColumn)
            return;
        m_indexColumn->setObjectName(QStringLiteral("IndexColumn"));
        m_indexColumn->SetRowOwner(m_content, true);
        SubscribeSize(m_indexColumn);
    }
    m_indexColumn->setVisible(visible);
    UpdateLayout();
}

void ZDataTable::SetStatisticsVisible(bool visible)
{
    // Sections that do not exist count as hidden, so asking to hide statistics that were never
    // shown returns here and creates nothing.
    if (IsShown(m_statistics) == visible)
        return;
    CreateStatisticsSections();
    if (m_statistics)
        m_statistics->setVisible(visible);
    if (m_statisticsHeader)
        m_statisticsHeader->setVisible(visible);
    UpdateLayout();
}

// Creates whichever of the two sections is still missing and leaves it hidden, so a caller can
// have them ready before SetStatisticsVisible shows them. Sections that already exist are kept,
// and a factory that answered null is asked again at the next call.
void ZDataTable::CreateStatisticsSections()
{
    // A derived table that shows no statistics answers null: there is nothing to link.
    if (!m_statistics) {
        m_statistics = CreateStatisticsSection();
        if (m_statistics) {
            m_statistics->SetColumnOwner(m_content, false);
            m_statistics->hide();
            SubscribeSize(m_statistics);
        }
    }
    if (!m_statisticsHeader) {
        m_statisticsHeader = CreateStatisticsHeader();
        if (m_statisticsHeader) {
            m_statisticsHeader->hide();
            SubscribeSize(m_statisticsHeader);
        }
    }
}

bool ZDataTable::IsColumnHeaderVisible() const { return IsShown(m_columnHeader); }
bool ZDataTable::IsIndexColumnVisible() const { return IsShown(m_indexColumn); }
bool ZDataTable::IsStatisticsSectionVisible() const { return IsShown(m_statistics); }
bool ZDataTable::IsStatisticsHeaderVisible() const { return IsShown(m_statisticsHeader); }

void ZDataTable::SetTopItem(ITopItem* item)
{
    m_topItem = item;
    UpdateLayout();
}

bool ZDataTable::IsShown(const ZTableSection* section) const
{
    // Visibility is taken relative to the table, so a section counts as shown while the table
    // itself is hidden, and a layout done then still reserves its space.
    return section && section->isVisibleTo(this);
}

void ZDataTable::SubscribeSize(ZTableSection* section)
{
    if (section)
        section->SizeChanged.AddDelegate(this, &ZDataTable::OnSectionSizeChanged);
}

void ZDataTable::UnsubscribeSize(ZTableSection* section)
{
    if (section)
        section->SizeChanged.RemoveDelegate(this, &ZDataTable::OnSectionSizeChanged);
}

void ZDataTable::OnSectionSizeChanged(ZTableSection&)
{
    // The layout is posted and not run here, because UpdateLayout itself resizes sections and
    // their reports would otherwise call it again in the middle of its work.
    PostLayout();
    update();
}

void ZDataTable::PostLayout()
{
    // The event queue takes ownership of the event and deletes it after delivery, so it must be
    // allocated with new.
    QCoreApplication::postEvent(this, new ZUpdateLayoutEvent, Qt::NormalEventPriority);
}

// Layout --------------------------------------------------------------------------------------

double ZDataTable::LeftColumnWidth() const
{
    // Row numbers and statistics labels share one column, so the wider of the two decides: numbers
    // needing 32 and labels needing 90 give 90. A hidden section counts as 0, and with both hidden
    // the grid starts at the table's edge.
    double index = 0.0;
    double labels = 0.0;
    const bool indexShown = IsShown(m_indexColumn);
    const bool labelsShown = IsShown(m_statisticsHeader);
    if (indexShown) {
        // The needed width is asked for where the type offers it. UpdateLayout sets the section to
        // the shared width, so reading size() back would keep the column from shrinking again.
        const auto* numbers = dynamic_cast<const ZIndexTable*>(m_indexColumn);
        index = numbers ? numbers->RowNumberWidth() : m_indexColumn->size().width();
    }
    if (labelsShown) {
        const auto* header = dynamic_cast<const ZDataStatsHeaderTable*>(m_statisticsHeader);
        labels = header ? header->PreferredWidth() : m_statisticsHeader->size().width();
    }
    return std::max(index, labels);
}

double ZDataTable::BarWidth() const
{
    // The size hint does not depend on the proxy's present size, so the width is known even before
    // the bar has been placed.
    return m_scrollBar->sizeHint().width();
}

bool ZDataTable::IsBarShown() const
{
    return m_scrollProxy->isVisibleTo(this);
}

// Places the sections from the outside inwards and gives the grid what remains. With a height of
// 400, a top item of 24, a header of 30 and a band of 40, top becomes 25 and then 55, bottom
// becomes 40, and the grid gets 305. Without a grid nothing is placed. Setting the grid's geometry
// may change the scroll range, which shows or hides the bar during this pass; barShown keeps its
// first value, and the layout posted by VerticalScrollRangeChanged picks up the new one.
void ZDataTable::UpdateLayout()
{
    if (!m_content)
        return;
    const double width = size().width();
    const double height = size().height();
    const bool rightToLeft = QApplication::layoutDirection() == Qt::RightToLeft;
    const bool barShown = IsBarShown();
    const double leftColumn = LeftColumnWidth();

    double left = 0.0;
    double right = 0.0;
    // In a right-to-left layout the two side margins change places: the bar stands at the left and
    // the shared column at the right.
    if (rightToLeft) {
        right += leftColumn;
        left += barShown ? BarWidth() : 0.0;
    } else {
        left += leftColumn;
        right += barShown ? BarWidth() : 0.0;
    }

    double top = 0.0;
    double bottom = 0.0;
    if (m_topItem && m_topItem->IsShown()) {
        const int itemHeight = m_topItem->Height();
        // The item spans the shared column as well as the grid and leaves out only the bar. The
        // extra 1 added to top keeps a gap of one unit below it.
        const double itemWidth = width - (barShown ? BarWidth() : 0.0);
        m_topItem->SetGeometry(rightToLeft ? int(left) : 0, 0, int(itemWidth), itemHeight);
        top = itemHeight + 1;
    }

    double headerHeight = 0.0;
    const bool headerShown = IsShown(m_columnHeader);
    if (headerShown) {
        headerHeight = m_columnHeader->size().height();
        m_columnHeader->setGeometry(QRectF(left, top, width - left - right, headerHeight));
        top += headerHeight;
    }
    if (IsShown(m_statistics)) {
        const double statisticsHeight = m_statistics->size().height();
        m_statistics->setGeometry(
            QRectF(left, height - statisticsHeight, width - left - right, statisticsHeight));
        bottom += statisticsHeight;
    }
    m_content->setGeometry(QRectF(left, top, width - left - right, height - top - bottom));
    // The grid's new width may have refitted the header's rows.
    if (headerShown) {
        const double newHeight = m_columnHeader->size().height();
        // Only top moves and the bottom edge stays: a header growing from 30 to 45 pushes the grid
        // down by 15 and makes it 15 lower in height.
        if (newHeight != headerHeight) {
            top += newHeight - headerHeight;
            m_content->setGeometry(QRectF(left, top, width - left - right, height - top - bottom));
        }
    }

    if (barShown) {
        // Position and size are rounded to whole units because the proxy shows a real widget. The
        // bar starts below the header, after any correction of top, and runs to the table's bottom
        // edge beside the statistics band.
        m_scrollProxy->resize(std::round(BarWidth()), std::round(height - top));
        m_scrollProxy->setPos(std::round(rightToLeft ? 0.0 : width - right), std::round(top));
    }

    const double x = rightToLeft ? width - leftColumn : 0.0;
    // The grid's geometry is read after the possible second placement, so the row numbers get its
    // final top and height. Its bottom edge is also where the band begins, which lines the labels
    // up with the band.
    const QRectF grid = m_content->geometry();
    if (IsShown(m_indexColumn))
        m_indexColumn->setGeometry(QRectF(x, grid.y(), leftColumn, grid.height()));
    if (IsShown(m_statisticsHeader))
        m_statisticsHeader->setGeometry(
            QRectF(x, grid.bottom(), leftColumn, m_statisticsHeader->size().height()));
}

void ZDataTable::customEvent(QEvent* event)
{
    if (event->type() == ZUpdateLayoutEvent::EventType())
        UpdateLayout();
}

void ZDataTable::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    UpdateLayout();
}

void ZDataTable::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    UpdateLayout();
}

// Scrolling -----------------------------------------------------------------------------------

void ZDataTable::VerticalScrollRangeChanged(int min, int max)
{
    // An empty range such as 0 to 0 means that all rows fit, and the bar is hidden; 0 to 5 shows
    // it. Visibility is switched before the layout is posted, since UpdateLayout reserves the
    // bar's width by asking IsBarShown.
    const bool show = min != max;
    if (show == IsBarShown())
        return;
    m_scrollProxy->setVisible(show);
    PostLayout();
    update();
}

void ZDataTable::VerticalScrollValueChanged(int value)
{
    // The step is the old value minus the new one, so moving the bar from 10 to 13 passes -3 to
    // ScrollRows. The new value is stored before the sections scroll, so a change they might cause
    // is measured from it. Both sections get the same step and stay in line.
    const int delta = m_lastScrollValue - value;
    m_lastScrollValue = value;
    if (delta == 0)
        return;
    if (m_content)
        m_content->ScrollRows(delta);
    if (m_indexColumn)
        m_indexColumn->ScrollRows(delta);
}

void ZDataTable::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (s_tableWheelActive || !m_scrollBar || event->orientation() != Qt::Vertical)
        return;
    s_tableWheelActive = true;
    // A wheel turn ends the following of the latest rows first, and only a grid of this type has
    // that mode.
    if (auto* grid = dynamic_cast<ZDataContentTable*>(m_content))
        grid->StopFollowingLatest();
    const QPointF position(std::trunc(event->pos().x()), std::trunc(event->pos().y()));
    // The bar is a widget and needs a QWheelEvent, so the scene event is rebuilt with its delta as
    // the vertical angle. Buttons and modifiers are left out, so a held key does not alter the
    // bar's step.
    QWheelEvent wheel(position, event->screenPos(), QPoint(), QPoint(0, event->delta()),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_scrollBar, &wheel);
    s_tableWheelActive = false;
    event->accept();
}

// Painting ------------------------------------------------------------------------------------

void ZDataTable::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPen grey(Qt::gray);
    const bool indexShown = IsShown(m_indexColumn);
    // Header and row numbers leave a corner that belongs to neither section. Its outline takes x
    // and width from the numbers and y and height from the header, for example 50 by 30 at (0,
    // 25).
    if (IsShown(m_columnHeader) && indexShown) {
        const QRectF numbers = m_indexColumn->geometry();
        const QRectF header = m_columnHeader->geometry();
        painter->setClipping(false);
        painter->setPen(grey);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(numbers.x(), header.y(), numbers.width(), header.height()));
    }
    if (IsShown(m_statistics) && indexShown) {
        const QRectF numbers = m_indexColumn->geometry();
        const QRectF band = m_statistics->geometry();
        painter->setPen(grey);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(numbers.x(), band.y(), numbers.width(), band.height()));
    }
    // Without row numbers the space above the labels is empty, so one outline runs from the
    // header's top to the labels' top: 25 and 360 give a height of 335. The header only has to
    // exist here, as its position is all that is used.
    if (!indexShown && IsShown(m_statisticsHeader) && m_columnHeader) {
        const QRectF labels = m_statisticsHeader->geometry();
        const double headerTop = m_columnHeader->geometry().y();
        painter->setClipping(false);
        painter->setPen(grey);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(labels.x(), headerTop, labels.width(), labels.y() - headerTop));
    }
    if (m_dropHighlight) {
        painter->setBrush(Qt::NoBrush);
        if (IGUIAppearance* appearance = GetGUIAppearance())
            painter->setPen(appearance->GetRedDashedPen());
        // The frame is drawn one unit inside the table's edges, so that it stays within the
        // table's own area.
        painter->drawRect(rect().adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

// Events --------------------------------------------------------------------------------------

void ZDataTable::keyPressEvent(QKeyEvent* event) { event->accept(); }
// Ignored mouse events pass on to the item beneath, so a press on the table's bare area does not
// make it the mouse grabber.
void ZDataTable::mousePressEvent(QGraphicsSceneMouseEvent* event) { event->ignore(); }
void ZDataTable::mouseMoveEvent(QGraphicsSceneMouseEvent* event) { event->ignore(); }
void ZDataTable::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) { event->ignore(); }

void ZDataTable::SetDropHighlight(bool on)
{
    if (m_dropHighlight == on)
        return;
    m_dropHighlight = on;
    update();
}

// Both conditions must hold: the payload carries a column range, and the chain of QObject parents
// from the drag's source reaches this table. A null source ends the loop at once and gives false.
bool ZDataTable::IsOwnColumnMove(const QGraphicsSceneDragDropEvent* event) const
{
    int first = -1;
    int last = -1;
    if (!ZTableSupport::ColumnRangeMime::Read(event->mimeData(), first, last))
        return false;
    const QObject* source = event->source();
    for (const QObject* object = source; object; object = object->parent()) {
        if (object == this)
            return true;
    }
    return false;
}

void ZDataTable::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    // This test comes before the token test because the payload of a column drag carries a data
    // token too, see ColumnMoveBehavior::CreatePayload, and would otherwise be taken for a token
    // to copy.
    if (IsOwnColumnMove(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (ZDataToken::IsDroppableToken(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        SetDropHighlight(true);
        return;
    }
    event->ignore();
}

void ZDataTable::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    // Over the table itself such a move is refused and no highlight is shown.
    if (IsOwnColumnMove(event)) {
        event->ignore();
        return;
    }
    if (event->mimeData() && event->mimeData()->hasFormat(ZDataToken::MimeFormat)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        SetDropHighlight(true);
        return;
    }
    event->ignore();
}

void ZDataTable::dragLeaveEvent(QGraphicsSceneDragDropEvent*)
{
    SetDropHighlight(false);
}

void ZDataTable::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (IsOwnColumnMove(event)) {
        event->ignore();
        return;
    }
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasFormat(ZDataToken::MimeFormat)) {
        event->ignore();
        return;
    }
    ZDataToken token;
    if (token.FromMimeData(mime)) {
        // A derived table reacts through this virtual method, which does nothing by default. The
        // token is a local object, so an override has to copy whatever it wants to keep.
        OnDataTokenDropped(token);
        SetDropHighlight(false);
    }
    event->accept();
}
