// The page view's layout: where the legend, the graphs and the tables go for a scene size,
// and the live-scan inset's place over the main graph's data.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/page_services.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "widgets/gui_appearance.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The inset's place for its position over a main graph of that size, as fractions of the size.
QPointF InsetPlace(const QSizeF& main, const QPointF& position)
{
    return QPointF(main.width() != 0 ? position.x() / main.width() : 0.0,
                   main.height() != 0 ? position.y() / main.height() : 0.0);
}

} // namespace

void SpectrometerView::Relayout(const QSizeF& size)
{
    if (!scene() || !m_mainGraph)
        return;
    FollowInsetDrag();
    const QRectF r0 = m_regions.value(0);
    // An inset not yet placed (its data area had no size when it was built) takes its
    // rectangle in fractions of the data area once the main graph is laid out.
    const bool insetPlaced = m_insetGraph && !m_insetGraph->geometry().isEmpty();
    QRectF inset = insetPlaced ? InsetRect() : m_regions.value(3);
    if (insetPlaced && m_insetDefaultPending) {
        inset.moveTopLeft(m_insetDefaultPlace);
        m_insetDefaultPending = false;
    }
    const double width = size.width();
    const double height = size.height();
    const QRectF area(0, 0, width, height);
    setSceneRect(area);
    scene()->setSceneRect(area);
    const double legend = m_legend ? m_legendHeight : 0.0;
    FitTableHeaders(width);
    const double left = GraphLeft(width);
    m_mainGraph->setGeometry(left, height * r0.y() + legend, width * (r0.x() + r0.width()) - left,
                             height * r0.height() - legend);
    if (m_legend) {
        const QRectF current = m_legend->geometry();
        m_legend->setGeometry(m_mainGraph->geometry().x(), current.y(),
                              m_mainGraph->geometry().width(), current.height());
    }
    if (m_knownTable || m_unknownTable)
        LayoutTables(size);
    if (m_insetGraph && (insetPlaced || !m_insetGraph->parentItem())) {
        SetInsetRect(inset);
    } else if (m_insetGraph) {
        const QSizeF frame = InsetFrame().size();
        m_insetGraph->setGeometry(inset.x() * frame.width(), inset.y() * frame.height(),
                                  inset.width() * frame.width(), inset.height() * frame.height());
        if (!m_insetDefaultPlaceKnown && !frame.isEmpty()) {
            m_insetDefaultPlace = InsetRect().topLeft();
            m_insetDefaultPlaceKnown = true;
        }
    }
    PutInsetAtPlace();
    // At another size the points lie elsewhere, and the boxes have another room.
    m_mainGraph->KeepReadablesInSight();
    if (m_rowWidgets)
        m_rowWidgets->PositionRowWidgets(false);
}

double SpectrometerView::TableWidth(const QRectF& region, double sceneWidth) const
{
    const double d = 32 * PageServices::ScaleFactor();
    double headers = 0.0;
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable})
        if (table)
            headers = std::max(headers, table->HeaderWidth());
    const double share = sceneWidth * region.width() - 2 * d;
    const double limit = sceneWidth / 2 - sceneWidth * region.x() - 2 * d;
    return std::max(share, std::min(headers, limit));
}

void SpectrometerView::FitTableHeaders(double sceneWidth)
{
    IGUIAppearance* appearance = GetGUIAppearance();
    QVector<QPair<SpectrometerTable*, QRectF>> tables;
    if (m_knownTable && m_knownTable->Header())
        tables.append({m_knownTable, m_regions.value(1)});
    if (m_unknownTable && m_unknownTable->Header())
        tables.append({m_unknownTable, m_regions.value(2)});
    if (!appearance || tables.isEmpty())
        return;
    const double d = 32 * PageServices::ScaleFactor();
    const QFont usual = appearance->GetMediumDisplayFont();
    const bool points = usual.pointSizeF() > 0;
    const double usualSize = points ? usual.pointSizeF() : usual.pixelSize();
    const QFont current = tables.first().first->Header()->TableFont();
    const double currentSize = points ? current.pointSizeF() : current.pixelSize();
    if (!(usualSize > 0) || !(currentSize > 0))
        return;
    // The share of the usual size that fits every table's room; the captions' widths follow the
    // type's size, the scroll bar's width does not.
    double share = 1.0;
    for (const auto& [table, region] : tables) {
        const double room = sceneWidth / 2 - sceneWidth * region.x() - 2 * d;
        const double bar =
            table->VerticalScrollBar() ? table->VerticalScrollBar()->sizeHint().width() : 0.0;
        const double captions = (table->HeaderWidth() - bar) * usualSize / currentSize;
        if (captions > 0 && room > bar)
            share = std::min(share, (room - bar) / captions);
    }
    // No smaller than 70 % of the usual type, in steps of a twentieth: a caption still too wide
    // then is cut rather than made unreadable.
    share = std::max(0.7, std::floor(share * 20.0) / 20.0);
    QFont fitted = usual;
    if (points)
        fitted.setPointSizeF(usualSize * share);
    else
        fitted.setPixelSize(int(std::floor(usualSize * share)));
    if (fitted == current)
        return;
    m_fittingTableHeaders = true;
    for (const auto& table : qAsConst(tables))
        table.first->Header()->SetTableFont(fitted);
    m_fittingTableHeaders = false;
}

double SpectrometerView::GraphLeft(double sceneWidth) const
{
    const double d = 32 * PageServices::ScaleFactor();
    double left = sceneWidth * m_regions.value(0).x();
    if (m_knownTable)
        left = std::max(left, sceneWidth * m_regions.value(1).x() + 2 * d +
                                  TableWidth(m_regions.value(1), sceneWidth));
    if (m_unknownTable)
        left = std::max(left, sceneWidth * m_regions.value(2).x() + 2 * d +
                                  TableWidth(m_regions.value(2), sceneWidth));
    return left;
}

double SpectrometerView::TableLabelSpace() const
{
    // 22 pixels at the scale, or more where the labels' font needs more for a whole line:
    // a table drawn over its label's descenders cuts them off.
    double space = 22 * PageServices::ScaleFactor();
    for (QGraphicsTextItem* label : {m_knownLabel, m_unknownLabel}) {
        if (label)
            space = std::max(space, std::ceil(label->document()->documentMargin() +
                                              QFontMetricsF(label->font()).height()));
    }
    return space;
}

void SpectrometerView::LayoutTables(const QSizeF& size)
{
    const double width = size.width();
    const double height = size.height();
    const double scale = PageServices::ScaleFactor();
    const double d = 32 * scale;
    const double e = TableLabelSpace();
    const double c = 15 * scale;
    const QRectF r1 = m_regions.value(1);
    const QRectF r2 = m_regions.value(2);
    double unknownLabelY = height * r2.y() - c;
    if (m_unknownTable && m_unknownLabel) {
        QRectF table(width * r2.x() + d, height * r2.y() + (e - c), TableWidth(r2, width),
                     height * r2.height() - (e - c));
        double cells = 0.0;
        if (m_unknownTable->GetCellsHeight(cells)) {
            table.setY(table.y() + table.height() - cells - c);
            table.setHeight(cells);
            unknownLabelY = table.y() - e;
            if (unknownLabelY < height / 2) {
                unknownLabelY = height / 2;
                table.setY(height / 2 + e);
                table.setHeight(height - (height / 2 + e));
            }
        }
        m_unknownLabel->setPos(width * r2.x() + d, unknownLabelY);
        m_unknownTable->setGeometry(table);
    }
    if (m_knownTable && m_knownLabel) {
        const double labelY = double(int(height * r1.y()));
        m_knownLabel->setPos(width * r1.x() + d, labelY);
        m_knownTable->setGeometry(width * r1.x() + d, labelY + e, TableWidth(r1, width),
                                  unknownLabelY - labelY - e - c);
    }
}

bool SpectrometerView::viewportEvent(QEvent* event)
{
    const bool handled = ApplicationView::viewportEvent(event);
    if (event->type() == QEvent::Paint && !m_readablesHeld)
        m_readablesShown = true;
    if (event->type() == QEvent::Paint && !m_readablesLayoutPending) {
        m_readablesLayoutPending = true;
        QTimer::singleShot(0, this, [this] {
            m_readablesLayoutPending = false;
            if (m_mainGraph)
                m_mainGraph->KeepReadablesInSight();
        });
    }
    return handled;
}

void SpectrometerView::HoldReadablesLayout(bool held)
{
    m_readablesHeld = held;
    if (held)
        m_readablesShown = false;
    if (m_mainGraph)
        m_mainGraph->SetReadablesHeld(held);
    // The next paint lays them out at the size the user sees.
    if (!held)
        viewport()->update();
}

void SpectrometerView::LayOutShownReadables()
{
    // A view not painted since it was made or opened keeps the places it has: it was laid out at
    // no size the user saw.
    if (m_readablesShown && m_mainGraph)
        m_mainGraph->KeepReadablesInSight();
}

void SpectrometerView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    Relayout(PreferredSceneSize());
    FitSceneIntoView();
}

void SpectrometerView::RelayoutAt(const QSizeF& size, bool temporary)
{
    if (!temporary) {
        Relayout(size);
        return;
    }
    SetPreferredSceneSize(size);
    Relayout(size);
    SetPreferredSceneSize(QSizeF(-1, -1));
}

void SpectrometerView::RevealWidget(QGraphicsWidget* item, bool reveal)
{
    if (item && reveal)
        return;
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

QRectF SpectrometerView::InsetFrame() const
{
    // The rectangle the inset lives in, in scene coordinates: the main graph's data area it is a
    // child of, or the main graph itself for an inset placed in the scene.
    if (!m_mainGraph)
        return {};
    if (QGraphicsItem* parent = m_insetGraph ? m_insetGraph->parentItem() : nullptr)
        return parent->mapRectToScene(parent->boundingRect());
    return m_mainGraph->geometry();
}

QRectF SpectrometerView::InsetRect()
{
    if (!m_insetGraph || !m_mainGraph)
        return {};
    const QRectF scene = sceneRect();
    const QRectF frame = InsetFrame();
    const QRectF inset = m_insetGraph->geometry();
    if (scene.width() <= 0 || scene.height() <= 0)
        return {};
    return QRectF((frame.x() + inset.x()) / scene.width(), (frame.y() + inset.y()) / scene.height(),
                  inset.width() / scene.width(), inset.height() / scene.height());
}

void SpectrometerView::SetInsetRect(const QRectF& rect)
{
    if (!m_insetGraph || !m_mainGraph)
        return;
    const QRectF scene = sceneRect();
    const QRectF frame = InsetFrame();
    double x = scene.width() * rect.x();
    double y = scene.height() * rect.y();
    const double w = scene.width() * rect.width();
    const double h = scene.height() * rect.height();
    if (x < frame.x())
        x = frame.x();
    else if (x + w > frame.x() + frame.width())
        x = frame.x() + frame.width() - w;
    if (y < frame.y())
        y = frame.y();
    else if (y + h > frame.y() + frame.height())
        y = frame.y() + frame.height() - h;
    m_insetGraph->setGeometry(x - frame.x(), y - frame.y(), w, h);
}

void SpectrometerView::FollowInsetDrag()
{
    if (!m_insetGraph || !m_mainGraph || !m_insetPlaceKnown || m_insetGraph->pos() == m_insetPutAt)
        return;
    m_insetPlace = InsetPlace(m_mainGraph->size(), m_insetGraph->pos());
    m_insetPutAt = m_insetGraph->pos();
}

void SpectrometerView::PutInsetAtPlace()
{
    if (!m_insetGraph || !m_mainGraph || !m_insetPlaceKnown)
        return;
    const QSizeF main = m_mainGraph->size();
    const QRectF frame(QPointF(0, 0), InsetFrame().size());
    const QSizeF size = m_insetGraph->size();
    QPointF position(m_insetPlace.x() * main.width(), m_insetPlace.y() * main.height());
    position.setX(std::max(frame.left(), std::min(position.x(), frame.right() - size.width())));
    position.setY(std::max(frame.top(), std::min(position.y(), frame.bottom() - size.height())));
    m_insetGraph->setPos(position);
    m_insetPutAt = position;
}

QString SpectrometerView::InsetPositionText()
{
    if (!m_insetGraph || !m_mainGraph)
        return {};
    FollowInsetDrag();
    if (!m_insetPlaceKnown)
        m_insetPlace = InsetPlace(m_mainGraph->size(), m_insetGraph->pos());
    return QStringLiteral("%1,%2").arg(m_insetPlace.x(), 0, 'g').arg(m_insetPlace.y(), 0, 'g');
}

void SpectrometerView::SetInsetPositionText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (!m_insetGraph || !m_mainGraph || parts.size() < 2)
        return;
    // A document's position that is no finite number, or lies beyond any, would put the inset
    // nowhere.
    const QSizeF main = m_mainGraph->size();
    const QPointF place(parts[0].toDouble(), parts[1].toDouble());
    const QPointF position(place.x() * main.width(), place.y() * main.height());
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return;
    m_insetGraph->setGeometry(QRectF(position, m_insetGraph->size()));
    m_insetPlace = place;
    m_insetPlaceKnown = true;
    m_insetDefaultPending = false;
    m_insetPutAt = m_insetGraph->pos();
}
