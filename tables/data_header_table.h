// The column header of a data table: per grid column a data selector naming the column's data
// and a top selector above it, a lock on columns fixed to one run, shading of the columns the
// grid has selected, time columns tied to the right data set, and column mementos that keep the
// selectors of a removed column alive so that it can come back whole.
#pragma once

#include "foundation/savable.h"
#include "tables/column_memento.h"
#include "tables/table_section.h"

#include <QRectF>
#include <QSizeF>

class ZDataSelectorGraphicsItem;
class ZDataToken;

namespace ZData {
class IDataBundle;
class ZInputDataSourceChangedEventArgs;
} // namespace ZData

// A header column's memento: the column record plus the selectors and the attached object,
// which the header does not own while the memento holds them.
class ZDataHeaderMemento : public ZTableSupport::ColumnMemento {
public:
    using ColumnMemento::ColumnMemento;

    ZDataSelectorGraphicsItem* selector = nullptr;
    ZDataSelectorGraphicsItem* topSelector = nullptr;
    QObject* attachedObject = nullptr;
};

class ZDataHeaderTable : public ZTableSection, public ISavable {
    Q_OBJECT

public:
    // The bundle is not owned and must outlive the header.
    ZDataHeaderTable(QGraphicsItem* parent, ZData::IDataBundle* bundle);
    ~ZDataHeaderTable() override;

    // The header keeps no state of its own in documents.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}

    ZDataSelectorGraphicsItem* GetDataSelector(int column) const;
    ZDataSelectorGraphicsItem* TopDataSelector(int column) const;
    ZDataSelectorGraphicsItem* TopDataSelectorOfInput(int inputIndex) const;
    void SetColumnObject(int column, QObject* object, bool owned);
    QObject* ColumnObject(int column) const;
    void RefreshSelectors();
    void RefitSelectorRow(int row);
    int InsertionColumnAt(const QPointF& point) const;
    bool FindCellItem(const QGraphicsWidget* item, int& row, int& column) const;
    void ShowInsertionMarker();
    void SetInsertionMarker(int column, const QPointF& position);
    void HideInsertionMarker();
    bool IsInsertionMarkerShown() const { return m_markerShown; }
    int InsertionColumn() const { return m_insertionColumn; }
    int TopSelectorRow() const { return m_topSelectorRow; }
    int SelectorRow() const { return m_selectorRow; }
    // The space a selector keeps from its column's edges on either side.
    int SelectorInset() const { return m_selectorInset; }
    // The width the column needs to show its shown selectors' captions whole.
    double CaptionWidth(int column) const;
    QRectF DropHighlight() const { return m_dropHighlight; }
    bool IsDropHovering() const { return m_dropHover; }

    ZTableSupport::ColumnMemento* CreateColumnMemento(int column) override;
    void RestoreColumnMemento(const ZTableSupport::ColumnMemento& memento, bool withData) override;

    virtual void ReleaseColumnMemento(ZTableSupport::ColumnMemento* memento, bool deleteItems);
    virtual void SetSharedTimeColumns(bool on);
    virtual bool SharedTimeColumns() const { return m_sharedTimeColumns; }
    virtual void SetTopSelectorsVisible(bool visible);
    virtual bool TopSelectorsVisible() const;
    virtual void CreateColumnSelectors(int column);
    virtual void OnDataTokenDropped(const ZDataToken&, int, bool) {}
    virtual void OnColumnsDropped(int first, int last, int target) = 0;
    virtual void OnInputDataSourceChanged(ZData::IDataBundle& bundle,
                                          ZData::ZInputDataSourceChangedEventArgs& args);
    virtual ZDataSelectorGraphicsItem* CreateTopDataSelector() = 0;
    virtual ZDataSelectorGraphicsItem* CreateDataSelector() = 0;
    virtual void OnColumnObjectRestored(int, QObject*) {}

public slots:
    void OnSelectorSizeChanged(ZDataSelectorGraphicsItem* selector, QSizeF newSize)
    {
        SelectorSizeChanged(selector, newSize);
    }

protected:
    virtual void SelectorSizeChanged(ZDataSelectorGraphicsItem* selector, const QSizeF& newSize);

    void OnOwnerColumnsInserted(int first, int count) override;
    void OnOwnerColumnsAboutToBeRemoved(int first, int count) override;
    void OnOwnerColumnsRemoved(int first, int count) override;
    void OnOwnerColumnWidthChanged(int column) override;
    void OnColumnOwnerSet(ZTableSection* owner) override;
    void OnFontChanged() override;
    void PaintDecorations(QPainter* painter) override;
    void PaintCellBackground(QPainter* painter, int row, int column, const QRectF& cell,
                             const CellDisplayFormat& format) override;

    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    ZDataSelectorGraphicsItem* SelectorAt(int row, int column) const;
    // Time columns under shared time columns and index columns never show a top selector.
    bool HidesTopSelector(int sourceType) const;
    void PlaceSelector(ZDataSelectorGraphicsItem* selector, int row, int column, bool visible);
    void RestoreSelector(ZDataSelectorGraphicsItem* selector, int row, int column, bool visible);
    void ResizeSelector(ZDataSelectorGraphicsItem* selector, int column);
    void PaintInsertionMarker(QPainter* painter);

    ZData::IDataBundle* m_bundle = nullptr;
    qint32 m_topSelectorRow = 0;
    qint32 m_selectorRow = 1;
    bool m_dropHover = false;
    QRectF m_dropHighlight;
    bool m_markerShown = false;
    qint32 m_insertionColumn = -1;
    qint32 m_selectorInset = 2;
    qint32 m_selectorRowMargin = 2;
    bool m_sharedTimeColumns = true;
};
