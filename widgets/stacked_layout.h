// A graphics layout that shows one of its items at a time, like a stacked widget for graphics
// widgets; every item gets the layout's whole rectangle.
#pragma once

#include <QGraphicsLayout>
#include <QList>

class QGraphicsWidget;

class ZStackedLayout : public QGraphicsLayout {
public:
    // 0: only the current item is visible; 1: the others stay visible too.
    enum StackingMode { StackOne = 0, StackAll = 1 };

    explicit ZStackedLayout(QGraphicsLayoutItem* parent = nullptr);
    ~ZStackedLayout() override;

    // Append or insert a widget (the layout does not become its parent layout item) and make it
    // current; the current index is returned.
    int addItem(QGraphicsWidget* widget);
    int insertWidget(int index, QGraphicsWidget* widget);
    // Append or insert any layout item, which the layout then parents, and make it current.
    void appendItem(QGraphicsLayoutItem* item);
    void insertItem(int index, QGraphicsLayoutItem* item);
    void removeItem(QGraphicsLayoutItem* item);

    QGraphicsWidget* currentItem() const;
    QGraphicsWidget* widget(int index) const;
    void setCurrentIndex(int index);
    void setCurrentWidget(QGraphicsWidget* widget);
    int currentIndex() const { return m_currentIndex; }
    void setStackingMode(int mode);
    int stackingMode() const { return m_stackingMode; }

    void setGeometry(const QRectF& rect) override;
    void updateGeometry() override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
    int count() const override;
    QGraphicsLayoutItem* itemAt(int index) const override;
    void removeAt(int index) override;

private:
    // Where an insertion at `index` goes: out-of-range positions append.
    int InsertPosition(int index) const;
    QGraphicsWidget* WidgetAt(int index) const;
    // Shows the item at `index` in place of the one at the current index.
    void SwitchTo(int index);

    QList<QGraphicsLayoutItem*> m_items;
    int m_currentIndex = -1;
    int m_stackingMode = StackOne;
};
