// The connecting line of a smart tool, from the annotated point (anchor) to its box, clipped to
// the parent's rectangle. It hides itself when both ends leave the parent; its owner shows it
// again.
#pragma once

#include "graph/tools/smart_tool_base.h"

#include <QGraphicsWidget>
#include <QLineF>

class QDomNode;
class ZSmartToolBaseObjectOwner;

class ZSmartToolLine : public QGraphicsWidget, public ZSmartToolBase {
public:
    ZSmartToolLine(QGraphicsWidget* parent, ZSmartToolBaseObjectOwner* owner);
    ~ZSmartToolLine() override;

    void SetShown(bool shown) override;
    // Recomputes the drawn part from the anchor and box points and repaints.
    void UpdateDrawnSegment();

    // A "SmartToolLineElement" child of the node.
    void Save(QDomNode& parent);
    // Reads the first "SmartToolLineElement" child; without one nothing changes.
    void Restore(const QDomNode& parent);

    // Null keeps the line from calling back when it dies.
    void SetOwner(ZSmartToolBaseObjectOwner* owner) { m_owner = owner; }
    QPointF GetAnchorPoint() const { return m_anchorPoint; }
    void SetAnchorPoint(const QPointF& point) { m_anchorPoint = point; }
    QPointF GetBoxPoint() const { return m_boxPoint; }
    void SetBoxPoint(const QPointF& point) { m_boxPoint = point; }
    // In the parent's coordinates.
    QLineF GetDrawnSegment() const { return m_drawnSegment; }
    int GetFocusedWidth() const { return m_focusedWidth; }
    void SetFocusedWidth(int width) { m_focusedWidth = width; }
    int GetUnfocusedWidth() const { return m_unfocusedWidth; }
    void SetUnfocusedWidth(int width) { m_unfocusedWidth = width; }
    bool IsOverrideStyle() const { return m_overrideStyle; }
    void SetOverrideStyle(bool override) { m_overrideStyle = override; }
    int GetPenStyle() const { return m_penStyle; }
    void SetPenStyle(int style) { m_penStyle = style; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

private:
    ZSmartToolBaseObjectOwner* m_owner;
    QLineF m_drawnSegment;
    QPointF m_anchorPoint;
    QPointF m_boxPoint;
    int m_focusedWidth = 3;
    int m_unfocusedWidth = 1;
    bool m_overrideStyle = false;
    int m_penStyle = Qt::SolidLine;
};
