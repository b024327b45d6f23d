// A data table on the graphics scene: the container that owns and places its sections (column
// header, data grid, row numbers, statistics band and its labels) and a vertical scroll bar,
// and that hands its data bundle back to the repository when it goes. A derived table decides
// which sections and which bundle it uses through the factory operations.
#pragma once

#include "foundation/events.h"

#include <QEvent>
#include <QGraphicsWidget>

class QGraphicsProxyWidget;
class QScrollBar;
class ZDataToken;
class ZTableSection;

namespace ZData {
class IDataBundle;
}

// Posted by a table to itself so that several size changes in one pass of the event loop cost
// one layout.
class ZUpdateLayoutEvent : public QEvent {
public:
    ZUpdateLayoutEvent() : QEvent(EventType()) {}
    ~ZUpdateLayoutEvent() override;
    static QEvent::Type EventType();
};

class ZDataTable : public QGraphicsWidget, public ZEventHandlerHost {
    Q_OBJECT

public:
    // Something laid out across the top of the table.
    class ITopItem {
    public:
        virtual ~ITopItem() = default;
        virtual bool IsShown() const = 0;
        virtual int Height() const = 0;
        virtual void SetGeometry(int x, int y, int width, int height) = 0;
    };

    explicit ZDataTable(QGraphicsItem* parent = nullptr);
    ~ZDataTable() override;

    void SetContentSection();
    void SetColumnHeader(bool visible);
    void SetIndexColumn(bool visible);
    void SetStatisticsVisible(bool visible);
    void CreateStatisticsSections();
    bool IsColumnHeaderVisible() const;
    bool IsIndexColumnVisible() const;
    bool IsStatisticsSectionVisible() const;
    bool IsStatisticsHeaderVisible() const;
    // The item is not owned; null removes it.
    void SetTopItem(ITopItem* item);
    void UpdateLayout();
    void OnSectionSizeChanged(ZTableSection& section);

    ZTableSection* ContentSection() const { return m_content; }
    ZTableSection* ColumnHeader() const { return m_columnHeader; }
    ZTableSection* StatisticsSection() const { return m_statistics; }
    ZTableSection* IndexColumn() const { return m_indexColumn; }
    ZTableSection* StatisticsHeader() const { return m_statisticsHeader; }
    QScrollBar* VerticalScrollBar() const { return m_scrollBar; }
    QGraphicsProxyWidget* ScrollBarProxy() const { return m_scrollProxy; }
    ZData::IDataBundle* DataBundle() const { return m_bundle; }
    bool IsDropHighlighted() const { return m_dropHighlight; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

public slots:
    void OnVerticalScrollRangeChanged(int min, int max) { VerticalScrollRangeChanged(min, max); }
    void OnVerticalScrollValueChanged(int value) { VerticalScrollValueChanged(value); }

protected:
    virtual ZData::IDataBundle* CreateDataBundle() = 0;
    virtual ZTableSection* CreateContentSection() = 0;
    virtual ZTableSection* CreateIndexColumn() = 0;
    virtual ZTableSection* CreateColumnHeader() = 0;
    virtual ZTableSection* CreateStatisticsSection() = 0;
    virtual ZTableSection* CreateStatisticsHeader() = 0;
    virtual void VerticalScrollRangeChanged(int min, int max);
    virtual void VerticalScrollValueChanged(int value);
    virtual void OnDataTokenDropped(const ZDataToken&) {}

    void customEvent(QEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    bool IsShown(const ZTableSection* section) const;
    double LeftColumnWidth() const;
    double BarWidth() const;
    bool IsBarShown() const;
    void SubscribeSize(ZTableSection* section);
    void UnsubscribeSize(ZTableSection* section);
    void PostLayout();
    void SetDropHighlight(bool on);
    bool IsOwnColumnMove(const QGraphicsSceneDragDropEvent* event) const;

    ZTableSection* m_content = nullptr;
    ZTableSection* m_columnHeader = nullptr;
    ZTableSection* m_statistics = nullptr;
    ZTableSection* m_indexColumn = nullptr;
    ZTableSection* m_statisticsHeader = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    QGraphicsProxyWidget* m_scrollProxy = nullptr;
    int m_lastScrollValue = 0;
    ZData::IDataBundle* m_bundle = nullptr;
    bool m_dropHighlight = false;
    ITopItem* m_topItem = nullptr;
};
