// The in-scene rich-text editor: a text item that graphics layouts can size and place. It has a
// one-line editor mode with its own cursor and horizontal scrolling, and a block mode whose size
// may follow the document; its Enter, Escape, Tab and Down keys become signals while editing is
// enabled and typed text passes a validator; it copies and pastes plain text, HTML and MathML
// formulas through the clipboard manager while it has the focus; its edits are undo steps of the
// application's undo stack ("!Text Edit!").
#pragma once

#include <QGraphicsLayoutItem>
#include <QGraphicsTextItem>
#include <QPointer>
#include <QTextCursor>
#include <QUndoCommand>
#include <QVector>
#include <QAbstractTextDocumentLayout>

class QMenu;
class QMimeData;
class QRegExp;
class QRegExpValidator;
class QSignalMapper;

class ZTextItemWidget : public QGraphicsTextItem, public QGraphicsLayoutItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsLayoutItem)

public:
    // The clipboard formats of formulas.
    static const char* const MathMLFormat;
    static const char* const MathMLPresentationFormat;
    // The character format's object type and property of a formula.
    static constexpr int FormulaObjectType = QTextFormat::UserObject + 1;
    static constexpr int FormulaProperty = QTextFormat::UserObject + 1;
    static QString UndoText() { return QStringLiteral("!Text Edit!"); }

    ZTextItemWidget(QGraphicsItem* parent, bool useEditStack);
    ~ZTextItemWidget() override;

    virtual void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    virtual void SetAlignment(Qt::Alignment alignment);
    Qt::Alignment Alignment() const;
    virtual QMimeData* CreateMimeDataFromSelection() const;
    virtual void InsertFromMimeData(const QMimeData* source);
    virtual bool CanInsertFromMimeData(const QMimeData* source) const;

    // Line-editor mode: one line that scrolls sideways, editing enabled.
    void SetEditable(bool on);
    bool IsLineEditor() const { return m_lineEditor; }
    // Editor interaction on (selectable, editable) or off; Enter, Escape, Tab and Down become
    // signals while on.
    void SetEditingEnabled(bool on);
    bool IsEditingEnabled() const { return m_editingEnabled; }
    void SetAutoHeight(bool on);
    void SetAutoWidth(bool on);
    void SetAdjustDocumentSize(bool on) { m_adjustDocumentSize = on; }
    bool IsAdjustDocumentSize() const { return m_adjustDocumentSize; }
    void SetWrapMode(QTextOption::WrapMode mode);
    void SetTextColor(const QColor& colour);
    QColor TextColor() const;
    // A non-null validator becomes the item's and a child of it; null is ignored.
    void SetValidator(QRegExpValidator* validator);
    void SetValidatorRegExp(const QRegExp& expression);
    QRegExpValidator* Validator() const { return m_validator; }
    void MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);
    // Clears a selection and announces it.
    void ClearSelection();
    // Pixel (or, with legacy fonts, point) size by step; nothing below 1.
    void ChangeFontSize(int step);
    QTextCursor CursorForPosition(const QPointF& point) const;
    void PopulateDefaultContextMenu();
    // Whether its undo steps belong on the edit stack while it has focus.
    bool UsesEditStack() const { return m_useEditStack; }
    // Made when first asked for: most items never show a menu, and a document may bring
    // thousands of them.
    QMenu* ContextMenu();
    QSignalMapper* CharacterMapper();
    double HorizontalOffset() const { return m_horizontalOffset; }
    int VerticalOffset() const { return m_verticalOffset; }
    void SetExtraSelections(const QVector<QAbstractTextDocumentLayout::Selection>& selections)
    {
        m_extraSelections = selections;
    }
    void SetKeepSelection(bool keep) { keepSelection = keep; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    void setGeometry(const QRectF& rect) override;

    // Switches owners set directly.
    bool showFocusFrame = false;
    bool emitIdealSize = false;
    bool keepSelection = false;

signals:
    void DocumentPageSizeChanged(const QSizeF& size);
    void IdealSizeChanged(const QSizeF& size);
    void EnsureCursorVisible();
    void EnterPressed();
    void EscapePressed();
    void TabPressed();
    void DownArrowPressed();
    void EditingFinished();
    void copyAvailable(bool available);
    void CursorPositionChanged();
    void AboutToShowContextMenu(QMenu* contextMenu);
    void UndoRedoOccurred();
    void focused(bool on);

public slots:
    bool CanPaste() const;
    void cut();
    void copy();
    void paste();
    void selectAll();
    void SlotInsertUnicodeChar(int code);
    void SliderValueChanged(int value);
    void SlotEnsureCursorVisible();
    void SlotEditorSizeChanged(const QSizeF& size);
    virtual void SlotUndoCommandAdded();

protected:
    void timerEvent(QTimerEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint) const override;

private:
    bool HasSelection() const { return textCursor().hasSelection(); }
    bool IsEditable() const { return textInteractionFlags() & Qt::TextEditable; }
    void ApplyScroll();
    void AfterKey(int positionBefore);
    bool TouchToMouse(QEvent* event);

    bool m_cursorOn = false;
    int m_blinkTimer = -1;
    QMenu* m_contextMenu = nullptr;
    QSignalMapper* m_characterMapper = nullptr;
    bool m_lineEditor = false;
    bool m_useEditStack;
    bool m_editingEnabled = false;
    bool m_heightFollowsDocument = false;
    bool m_widthFollowsDocument = false;
    bool m_adjustDocumentSize = false;
    double m_horizontalOffset = 0.0;
    int m_verticalOffset = 0;
    int m_pressPosition = 0;
    QVector<QAbstractTextDocumentLayout::Selection> m_extraSelections;
    QRegExpValidator* m_validator = nullptr;
    QMetaObject::Connection m_ensureVisibleConnection;
};

// One undo step of a text item's document. Its first redo (the push) only notes that the
// document holds the edit already. The item may go while the step stays on the main stack; the
// step then does nothing.
class ZUndoTextEditGraphicsItemCommand : public QUndoCommand {
public:
    ZUndoTextEditGraphicsItemCommand(QGraphicsTextItem* item, const QString& text);

    void undo() override;
    void redo() override;

private:
    bool m_firstRedoPending = true;
    QPointer<QGraphicsTextItem> m_item;
};
