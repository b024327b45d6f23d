// The scrollable multi-line text editor of the graphics scene: a rich-text item in a horizontal
// layout with a vertical scroll bar beside it while the document is taller than the editor. Its
// owner either lets it follow the document's size (no scroll bar) or scroll. The free-text
// annotation places one in its box.
#pragma once

#include <QGraphicsWidget>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextOption>

class QDomNode;
class QGraphicsLinearLayout;
class QGraphicsProxyWidget;
class QMenu;
class QMimeData;
class ZTextItemWidget;

// A scroll bar that the layout may shrink without limit.
class ZScrollBar : public QScrollBar {
    Q_OBJECT

public:
    using QScrollBar::QScrollBar;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

class ZTextEditGraphicsItem : public QGraphicsWidget {
    Q_OBJECT

public:
    ZTextEditGraphicsItem(QGraphicsItem* parent, bool useEditStack);
    ~ZTextEditGraphicsItem() override;

    virtual QColor TextColor() const;
    virtual QFont Font() const;
    virtual void SetFont(const QFont& font);
    // Saving and loading of the text belong to derived editors.
    virtual void SaveContent(QDomNode&) {}
    virtual void LoadContent(const QDomNode&) {}
    virtual QTextCursor TextCursor() const;
    virtual void SetAlignment(Qt::Alignment alignment);
    virtual void SetReadOnly(bool readOnly);
    // Markup from a document; what Qt could not lay out in reasonable time comes in as its
    // words (see HeldHtml).
    virtual void SetHtml(const QString& html);
    virtual void SetPlainText(const QString& text);
    // The markup of a text whose words were too many to show whole: shown cut and read only,
    // it is what the text is, to be saved as it came. Null for any other text.
    const QString& HeldHtml() const { return m_heldHtml; }
    virtual QMimeData* CreateMimeDataFromSelection() const;
    virtual void InsertFromMimeData(const QMimeData* source);
    virtual bool CanInsertFromMimeData(const QMimeData* source) const;

    void SetWordWrapMode(QTextOption::WrapMode mode);
    void SetAdjustDocumentSize(bool on);
    // The inner document's own undo history, not the application's.
    void Undo();
    void Redo();
    void SetTextColor(const QColor& colour);
    Qt::Alignment Alignment() const;
    bool IsReadOnly() const;
    void SetContentsMargins(qreal left, qreal top, qreal right, qreal bottom);

    ZTextItemWidget* TextItem() const { return m_textItem; }
    // The scroll bar and the proxy that places it, made when first needed: an editor that
    // follows its document never shows one, and a document may bring thousands of editors.
    ZScrollBar* ScrollBar();
    QGraphicsProxyWidget* ScrollBarProxy();
    QGraphicsLinearLayout* Layout() const { return m_layout; }

    // Set by the owner: the editor's height (width) follows the document.
    bool heightFollowsDocument = false;
    bool widthFollowsDocument = false;

signals:
    void EnterPressed();
    void EscapePressed();
    void CursorPositionChanged();
    void AboutToShowContextMenu(QMenu* contextMenu);
    void TextChanged();
    void DocumentSizeChanged(const QSizeF& size);

public slots:
    void DocumentPageSizeChanged(const QSizeF& size);
    void EnsureCursorVisible();
    void SlotContentsChanged();
    virtual void OnTextBoxFocusChanged(bool) {}

protected:
    bool event(QEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void UpdateScrollBar();
    void ReleaseHeldText();

    ZScrollBar* m_scrollBar = nullptr;
    QGraphicsProxyWidget* m_proxy = nullptr;
    // The document was found to fit before any bar was made: one made later scrolls nowhere.
    bool m_fitsWithoutBar = false;
    ZTextItemWidget* m_textItem;
    QGraphicsLinearLayout* m_layout;
    QString m_heldHtml;
    bool m_readOnlyBeforeHeld = false;
};
