// The in-scene rich-text editor: a text item that graphics layouts can size and place, whose
// Enter, Escape, Tab and Down keys become signals while editing is enabled and whose typed text
// passes a validator. Captions and cell editors edit in place with it.
#pragma once

#include <QGraphicsLayoutItem>
#include <QGraphicsTextItem>
#include <QTextCursor>

class QRegExpValidator;

class ZTextItemWidget : public QGraphicsTextItem, public QGraphicsLayoutItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsLayoutItem)

public:
    ZTextItemWidget(QGraphicsItem* parent, bool useEditStack);
    ~ZTextItemWidget() override;

    // Editor interaction on (selectable, editable) or off; Enter, Escape, Tab and Down become
    // signals while on.
    void SetEditingEnabled(bool on);
    bool IsEditingEnabled() const { return m_editingEnabled; }
    // A non-null validator becomes the item's and a child of it; null is ignored.
    void SetValidator(QRegExpValidator* validator);
    QRegExpValidator* Validator() const { return m_validator; }
    void MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);
    // Clears a selection and announces it.
    void ClearSelection();
    // Whether its undo steps belong on the edit stack while it has focus.
    bool UsesEditStack() const { return m_useEditStack; }
    // A focus loss keeps the selection.
    void SetKeepSelection(bool keep) { m_keepSelection = keep; }

    QRectF boundingRect() const override;
    void setGeometry(const QRectF& rect) override;

signals:
    void DocumentPageSizeChanged(const QSizeF& size);
    void EnterPressed();
    void EscapePressed();
    void TabPressed();
    void DownArrowPressed();
    void EditingFinished();
    void copyAvailable(bool available);
    void CursorPositionChanged();

protected:
    bool sceneEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint) const override;

private:
    bool HasSelection() const { return textCursor().hasSelection(); }

    bool m_useEditStack;
    bool m_editingEnabled = false;
    bool m_keepSelection = false;
    int m_pressPosition = 0;
    QRegExpValidator* m_validator = nullptr;
};
