// The box part of the graph tools: a bordered, optionally gradient-filled rectangle (or an arrow
// head, or a callout) with lines of text, that users drag (one undo step per drag) and resize
// through eight handles while it has the focus. Owners drive it through its events.
#pragma once

#include "foundation/events.h"
#include "graph/tools/smart_tool_base.h"

#include <QColor>
#include <QGraphicsWidget>
#include <QLineF>
#include <QLinearGradient>
#include <QList>
#include <QPointer>
#include <QUndoCommand>
#include <QVector>

class QDomNode;
class QGraphicsSceneContextMenuEvent;
class QGraphicsSceneMouseEvent;
class QKeyEvent;
class QStringList;
class ZBoxControlPointWidget;
class ZTextElement;

// The press and release points of a drag, in the box's parent coordinates.
class ZMouseReleaseEventArgs : public ZEventArgs {
public:
    ZMouseReleaseEventArgs(const QPointF& press, const QPointF& release)
        : PressPosition(press), ReleasePosition(release)
    {
    }

    QPointF PressPosition;
    QPointF ReleasePosition;
};

// Lays out and paints one text line of a box itself (the coordinates read-out's expanded line).
class ISmartToolBoxCustomLineRenderer {
public:
    virtual ~ISmartToolBoxCustomLineRenderer() = default;
    // Places what it draws for the line at origin and answers the size it takes.
    virtual QSizeF LayoutLine(ZTextElement* element, const QString& text, const QPointF& origin,
                              const QFont& font) = 0;
    virtual int LineIndex() = 0;
    virtual bool ShowAsFocused() = 0;
    virtual bool IsActive() = 0;
};

// The owner of boxes and lines, told when one of them dies so it forgets its pointer.
class ZSmartToolBaseObjectOwner {
public:
    virtual ~ZSmartToolBaseObjectOwner() = default;
    virtual void OnSmartToolObjectDestroyed(QGraphicsWidget* part) = 0;
};

class ZSmartToolBox : public QGraphicsWidget, public ZSmartToolBase {
    Q_OBJECT

public:
    enum Shape { RectangleShape = 0, ArrowShape = 1, CalloutShape = 2 };
    // Kinds of BoxMovedBy.
    enum MoveKind { DragStep = 0, ControlDragStep = 1, UndoRedoStep = 2, ControlUndoRedoStep = 3 };
    enum AttachmentType { NearestBorderPointType = 0, FixedSpotType = 1, NearestSpotType = 2 };
    static constexpr int FirstControlPointId = 66536;
    static constexpr int ControlPointCount = 8;

    ZSmartToolBox(QGraphicsWidget* parent, bool hideControlPointsOnFocusOut,
                  ZSmartToolBaseObjectOwner* owner);
    ~ZSmartToolBox() override;

    // A "SmartToolBoxElement" child of the node.
    virtual void Save(QDomNode& parent);
    // Reads the first "SmartToolBoxElement" child; without one nothing changes.
    virtual void Restore(const QDomNode& parent);

    void SetShown(bool shown) override;

    // One text element per line; the box takes the size of the text with its border and margins.
    void SetTextLines(const QStringList& lines, const QFont& font);
    void SetText(const QString& text, const QFont& font);
    // One more text element at (x, y) inside the box, in the font and colour; a box whose width
    // follows its text widens to hold it.
    ZTextElement* SetTextAt(const QString& text, double x, double y, const QFont& font,
                            const QColor& colour);
    // The box's width follows its text lines, never below the minimum (true, 0 by default).
    void SetWidthFollowsText(bool follows, double minimumWidth);
    bool WidthFollowsText() const { return m_widthFollowsText; }
    double MinimumTextWidth() const { return m_minimumTextWidth; }
    void SetTextMargins(double x, double y)
    {
        m_textMarginX = x;
        m_textMarginY = y;
    }
    // Owners call it after every resize and repositioning.
    void UpdateBorderLines();

    void CreateControlPoint(int id);
    void SetControlPointsVisible(bool visible);
    bool ContainsItem(QGraphicsItem* item) const;
    bool HasControlPointFocus() const;
    QPointF GeometryCenter() const;

    // Where lines attach and new boxes go; points in the parent's coordinates. Spots run
    // clockwise from the top-left corner (1) to the left edge's middle (8); any other number is
    // the centre. The inner-bound ratio pulls spots 1-8 inwards.
    QPointF AttachmentSpotPosition(int spot) const;
    int NearestAttachmentSpot(const QPointF& p, QPointF& position) const;
    QPointF NearestBorderPoint(const QPointF& p) const;
    // By the attachment type: the nearest border point, the fixed spot or the nearest spot.
    QPointF AttachmentPoint(const QPointF& toward) const;
    // The crossing of the segment with the border nearest to from; false, with crossing
    // untouched, when there is none.
    bool BorderCrossing(const QPointF& from, const QPointF& to, QPointF& crossing) const;
    // The index-th new box of an area: stepped diagonally by step and wrapped back inside. The
    // area's top-left enters twice, as boxes have always been placed.
    static QPointF DefaultBoxOrigin(int index, const QRectF& area, const QSizeF& size, int step);

    const QVector<ZTextElement*>& TextElements() const { return m_textElements; }
    const QList<ZBoxControlPointWidget*>& ControlPoints() const { return m_controlPoints; }
    bool AreControlPointsShown() const { return m_controlPointsShown; }
    // Top, bottom, left, right.
    const QLineF* BorderLines() const { return m_borderLines; }
    const QLineF* CornerSegments() const { return m_cornerSegments; }

    // Null keeps the box from calling back when it dies.
    void SetOwner(ZSmartToolBaseObjectOwner* owner) { m_owner = owner; }
    void SetCustomLineRenderer(ISmartToolBoxCustomLineRenderer* renderer)
    {
        m_customLineRenderer = renderer;
    }
    int GetShape() const { return m_shape; }
    void SetShape(int shape) { m_shape = shape; }
    double GetArrowAngle() const { return m_arrowAngle; }
    void SetArrowAngle(double angle) { m_arrowAngle = angle; }
    bool IsInsetBorder() const { return m_insetBorder; }
    void SetInsetBorder(bool inset) { m_insetBorder = inset; }
    bool IsPlacedByUnits() const { return m_placedByUnits; }
    void SetPlacedByUnits(bool placed) { m_placedByUnits = placed; }
    bool IsAllowResizing() const { return m_allowResizing; }
    void SetAllowResizing(bool allow) { m_allowResizing = allow; }
    bool IsDrawBorder() const { return m_drawBorder; }
    void SetDrawBorder(bool draw) { m_drawBorder = draw; }
    QColor GetActiveBorderColor() const { return m_activeBorderColor; }
    void SetActiveBorderColor(const QColor& colour) { m_activeBorderColor = colour; }
    QColor GetInactiveBorderColor() const { return m_inactiveBorderColor; }
    void SetInactiveBorderColor(const QColor& colour) { m_inactiveBorderColor = colour; }
    int GetFocusedBorderWidth() const { return m_focusedBorderWidth; }
    void SetFocusedBorderWidth(int width) { m_focusedBorderWidth = width; }
    int GetUnfocusedBorderWidth() const { return m_unfocusedBorderWidth; }
    void SetUnfocusedBorderWidth(int width) { m_unfocusedBorderWidth = width; }
    const QString& GetInactiveControlLabel() const { return m_inactiveControlLabel; }
    void SetInactiveControlLabel(const QString& label) { m_inactiveControlLabel = label; }
    QColor GetTextColor() const { return m_textColor; }
    void SetTextColor(const QColor& colour) { m_textColor = colour; }
    QSizeF GetBoxSize() const { return m_boxSize; }
    void SetBoxSize(const QSizeF& size) { m_boxSize = size; }
    bool IsShowText() const { return m_showText; }
    void SetShowText(bool show) { m_showText = show; }
    const QString& GetLabelText() const { return m_labelText; }
    void SetLabelText(const QString& text) { m_labelText = text; }
    bool IsAllowMouseMoving() const { return m_allowMouseMoving; }
    void SetAllowMouseMoving(bool allow) { m_allowMouseMoving = allow; }
    bool IsShowLabel() const { return m_showLabel; }
    void SetShowLabel(bool show) { m_showLabel = show; }
    int GetAttachmentType() const { return m_attachmentType; }
    void SetAttachmentType(int type) { m_attachmentType = type; }
    int GetFixedAttachmentSpot() const { return m_fixedAttachmentSpot; }
    void SetFixedAttachmentSpot(int spot) { m_fixedAttachmentSpot = spot; }
    QRectF GetRectToDraw() const { return m_rectToDraw; }
    void SetRectToDraw(const QRectF& rect) { m_rectToDraw = rect; }
    bool IsAllowAxisMovementX() const { return m_allowAxisMovementX; }
    void SetAllowAxisMovementX(bool allow) { m_allowAxisMovementX = allow; }
    bool IsAllowAxisMovementY() const { return m_allowAxisMovementY; }
    void SetAllowAxisMovementY(bool allow) { m_allowAxisMovementY = allow; }
    bool IsFancySelectionBox() const { return m_fancySelectionBox; }
    void SetFancySelectionBox(bool fancy) { m_fancySelectionBox = fancy; }
    double GetInnerBoundAttachmentRatio() const { return m_innerBoundRatio; }
    void SetInnerBoundAttachmentRatio(double ratio) { m_innerBoundRatio = ratio; }
    double GetTextMarginX() const { return m_textMarginX; }
    double GetTextMarginY() const { return m_textMarginY; }
    bool IsUseGradient() const { return m_useGradient; }
    void SetUseGradient(bool use) { m_useGradient = use; }
    bool IsTouchSeen() const { return m_touchSeen; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    ZEvent<QGraphicsWidget&, const QPointF&> BoxMoved;
    ZEvent<QGraphicsWidget&, const QRectF&> BoxResized;
    ZEvent<QGraphicsWidget*, ZNullTypelist> BoxFocusChanged;
    ZEvent<QGraphicsSceneContextMenuEvent*, ZSmartToolBox*> BoxContextMenu;
    ZEvent<QKeyEvent*, ZNullTypelist> BoxKeyPressed;
    ZEvent<QGraphicsSceneMouseEvent*, ZNullTypelist> BoxMousePressed;
    ZEvent<int*, ZNullTypelist> BoxSizeChanged;
    ZEvent<unsigned int, QPointF> BoxMovedBy;
    // A subscriber sets the flag to keep the drag out of the undo stack.
    ZEvent<bool&, ZMouseReleaseEventArgs&> BoxMouseReleased;
    ZEvent<QPointF&, ZNullTypelist> BoxDragStarted;

signals:
    void SignalShowEvent(bool shown);

protected:
    bool sceneEvent(QEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void moveEvent(QGraphicsSceneMoveEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void FocusChanged(QFocusEvent* event, bool in);
    // Moves by one drag step (unless Ctrl was held at the press) and announces it.
    void DragBy(const QPointF& position, const QPointF& lastPosition);
    // The release of a drag by mouse or touch; pushes the move as one undo step.
    void FinishDrag(const QPointF& releasePoint);
    void PaintShape(QPainter* painter, bool focused);

    ISmartToolBoxCustomLineRenderer* m_customLineRenderer = nullptr;
    Qt::MouseButtons m_pressedButtons = Qt::NoButton;
    QPointF m_pressPosition;
    bool m_insetBorder = false;
    QVector<ZTextElement*> m_textElements;
    int m_shape = RectangleShape;
    // Only the arrow shape reads it; pointing up until an owner turns it.
    double m_arrowAngle = 0.0;
    QList<ZBoxControlPointWidget*> m_controlPoints;
    bool m_placedByUnits = false;
    bool m_touchSeen = false;
    bool m_allowResizing = false;
    bool m_controlPointsShown = false;
    bool m_hideControlPointsOnFocusOut;
    ZSmartToolBaseObjectOwner* m_owner;
    bool m_drawBorder = true;
    QColor m_activeBorderColor = Qt::black;
    QColor m_inactiveBorderColor = Qt::darkGray;
    int m_focusedBorderWidth = 3;
    int m_unfocusedBorderWidth = 1;
    QString m_inactiveControlLabel;
    QColor m_textColor = Qt::black;
    QSizeF m_boxSize;
    bool m_showText = false;
    QString m_labelText;
    bool m_allowMouseMoving = true;
    bool m_showLabel = false;
    int m_attachmentType = FixedSpotType;
    int m_fixedAttachmentSpot = 9;
    QRectF m_rectToDraw;
    QLineF m_borderLines[4];
    QLineF m_cornerSegments[8];
    bool m_allowAxisMovementX = true;
    bool m_allowAxisMovementY = true;
    bool m_fancySelectionBox = false;
    double m_innerBoundRatio = 0.0;
    bool m_controlHeldAtPress = false;
    QPointF m_lastMovePosition;
    QPointF m_pressPoint;
    double m_textMarginX = 4.0;
    double m_textMarginY = 1.0;
    bool m_widthFollowsText = true;
    double m_minimumTextWidth = 0.0;
    QPointer<ZTextElement> m_placedText;
    QLinearGradient m_gradient;
    bool m_useGradient = true;
};

// One drag of a box. The box may be deleted by its owner while the command stays on the stack;
// the command then does nothing.
class UndoSmartToolBoxMouseMove : public QUndoCommand {
public:
    UndoSmartToolBoxMouseMove(ZSmartToolBox* box, const QPointF& newPosition,
                              const QPointF& oldPosition, bool controlHeld);

    void redo() override;
    void undo() override;

private:
    void MoveBetween(const QPointF& from, const QPointF& to);

    bool m_skipFirstRedo = true;
    QPointer<ZSmartToolBox> m_box;
    QPointF m_newPosition;
    QPointF m_oldPosition;
    bool m_controlHeld;
};
