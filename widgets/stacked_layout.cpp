// Switching, insertion and removal of the stacked layout's items, and its size hints.
#include "widgets/stacked_layout.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsWidget>

#include <algorithm>

namespace {

const char kInvalidIndexMessage[] = "ZStackedLayout: invalid index in setCurrentIndex";

QGraphicsWidget* AsWidget(QGraphicsLayoutItem* item)
{
    if (!item || item->isLayout())
        return nullptr;
    QGraphicsItem* graphicsItem = item->graphicsItem();
    return graphicsItem && graphicsItem->isWidget() ? static_cast<QGraphicsWidget*>(graphicsItem)
                                                    : nullptr;
}

constexpr qreal kLargestSize = 16777215;

} // namespace

ZStackedLayout::ZStackedLayout(QGraphicsLayoutItem* parent) : QGraphicsLayout(parent) {}

ZStackedLayout::~ZStackedLayout()
{
    for (int index = m_items.size() - 1; index >= 0; --index) {
        QGraphicsLayoutItem* item = m_items.at(index);
        removeAt(index);
        item->setParentLayoutItem(nullptr);
        if (item->ownedByLayout())
            delete item;
    }
}

int ZStackedLayout::InsertPosition(int index) const
{
    return index < 0 || index > m_items.size() ? m_items.size() : index;
}

int ZStackedLayout::addItem(QGraphicsWidget* widget)
{
    m_items.append(widget);
    setCurrentIndex(m_items.size() - 1);
    invalidate();
    return m_currentIndex;
}

int ZStackedLayout::insertWidget(int index, QGraphicsWidget* widget)
{
    const int position = InsertPosition(index);
    m_items.insert(position, widget);
    setCurrentIndex(position);
    invalidate();
    return m_currentIndex;
}

void ZStackedLayout::appendItem(QGraphicsLayoutItem* item)
{
    item->setParentLayoutItem(this);
    m_items.append(item);
    setCurrentIndex(m_items.size() - 1);
    invalidate();
}

void ZStackedLayout::insertItem(int index, QGraphicsLayoutItem* item)
{
    const int position = InsertPosition(index);
    item->setParentLayoutItem(this);
    m_items.insert(position, item);
    setCurrentIndex(position);
    invalidate();
}

void ZStackedLayout::removeItem(QGraphicsLayoutItem* item)
{
    const int index = m_items.indexOf(item);
    if (index < 0)
        return;
    removeAt(index);
    invalidate();
}

QGraphicsWidget* ZStackedLayout::WidgetAt(int index) const
{
    return index >= 0 && index < m_items.size() ? AsWidget(m_items.at(index)) : nullptr;
}

QGraphicsWidget* ZStackedLayout::currentItem() const
{
    return WidgetAt(m_currentIndex);
}

QGraphicsWidget* ZStackedLayout::widget(int index) const
{
    if (m_items.isEmpty() || index < 0)
        return nullptr;
    return WidgetAt(std::min(index, int(m_items.size()) - 1));
}

void ZStackedLayout::SwitchTo(int index)
{
    QGraphicsWidget* previous = WidgetAt(m_currentIndex);
    QGraphicsWidget* next = WidgetAt(std::min(index, int(m_items.size()) - 1));
    if (!next || next == previous)
        return;

    // Whether the parent widget's focus lies in the item going away, taken before it loses it.
    QGraphicsLayoutItem* parent = parentLayoutItem();
    QGraphicsWidget* parentWidget = AsWidget(parent);
    bool focusWasInPrevious = false;
    if (previous && parentWidget) {
        QGraphicsWidget* focus = parentWidget->focusWidget();
        focusWasInPrevious = focus && (focus == previous || previous->isAncestorOf(focus));
    }

    if (previous) {
        previous->clearFocus();
        if (m_stackingMode == StackOne)
            previous->hide();
        next->stackBefore(previous);
    }
    next->show();
    if (focusWasInPrevious)
        next->setFocus(Qt::OtherFocusReason);
}

void ZStackedLayout::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_items.size()) {
        qDebug().noquote() << kInvalidIndexMessage;
        return;
    }
    SwitchTo(index);
    m_currentIndex = index;
    invalidate();
}

void ZStackedLayout::setCurrentWidget(QGraphicsWidget* widget)
{
    const int index = m_items.indexOf(widget);
    if (index < 0) {
        qDebug().noquote() << "ZStackedWidget: invalid widget in setCurrentWidget";
        return;
    }
    setCurrentIndex(index);
}

void ZStackedLayout::setStackingMode(int mode)
{
    if (mode == m_stackingMode)
        return;
    m_stackingMode = mode;
    invalidate();
}

void ZStackedLayout::setGeometry(const QRectF& rect)
{
    QGraphicsLayout::setGeometry(rect);
    for (QGraphicsLayoutItem* item : qAsConst(m_items)) {
        if (QGraphicsWidget* widget = AsWidget(item))
            widget->setGeometry(rect);
    }
}

void ZStackedLayout::updateGeometry()
{
    QGraphicsLayout::updateGeometry();
}

QSizeF ZStackedLayout::sizeHint(Qt::SizeHint which, const QSizeF& constraint) const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_items.size())
        return QSizeF();
    QGraphicsLayoutItem* current = m_items.at(m_currentIndex);
    switch (which) {
    case Qt::MinimumSize:
        return QSizeF(0, 0);
    case Qt::PreferredSize:
        return current->effectiveSizeHint(Qt::PreferredSize, constraint);
    case Qt::MaximumSize:
        return QSizeF(kLargestSize, kLargestSize);
    case Qt::MinimumDescent: {
        const QGraphicsWidget* widget = AsWidget(current);
        if (!widget)
            return QSizeF(1, 1);
        return QSizeF(widget->size().width(), QFontMetricsF(widget->font()).descent());
    }
    case Qt::NSizeHints:
        return QSizeF(0, 0);
    }
    return QSizeF();
}

int ZStackedLayout::count() const
{
    return m_items.size();
}

QGraphicsLayoutItem* ZStackedLayout::itemAt(int index) const
{
    if (index < 0 || index >= m_items.size()) {
        qDebug().noquote() << QStringLiteral("ZStackedLayout::itemAt: invalid index ") +
                                  QString::number(index);
        return nullptr;
    }
    return m_items.at(index);
}

void ZStackedLayout::removeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        qDebug().noquote()
            << QStringLiteral("ZStackedLayout::removeAt: invalid index %1").arg(index);
        return;
    }
    m_items.removeAt(index);

    if (index == m_currentIndex) {
        // The neighbour takes the current index but is not shown by this.
        m_currentIndex = std::max(index == m_items.size() ? index - 1 : index, -1);
    } else {
        const int current =
            m_currentIndex < 0 ? -1 : std::min(m_currentIndex, int(m_items.size()) - 1);
        m_currentIndex = current;
        if (current >= 0)
            SwitchTo(current);
        else
            qDebug().noquote() << kInvalidIndexMessage;
    }
    invalidate();
}
