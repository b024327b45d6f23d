// The scrollable editor: following the document or managing its scroll bar, keeping the cursor
// in view, the wheel, and forwarding to the inner text item.
#include "graph/tools/text_edit_graphics_item.h"

#include "graph/tools/rich_text_limits.h"
#include "graph/tools/text_item_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDebug>
#include <QCursor>
#include <QGraphicsLinearLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneWheelEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

// The inner text item is the only thing in the layout at first; the scroll bar joins it later,
// once UpdateScrollBar finds the document too tall. Signals of the text item are either relayed
// under the same name or handled by a slot here.
ZTextEditGraphicsItem::ZTextEditGraphicsItem(QGraphicsItem* parent, bool useEditStack)
    : QGraphicsWidget(parent)
{
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_textItem = new ZTextItemWidget(this, useEditStack);
    m_textItem->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_textItem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Spacing and margins are zero so that the text item fills the editor and a scroll bar would
    // touch it. setLayout hands the layout to this widget, which deletes it.
    m_layout = new QGraphicsLinearLayout(Qt::Horizontal);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addItem(m_textItem);
    setLayout(m_layout);

    // Focus given to the editor lands in the text item, where the typing happens.
    setFocusProxy(m_textItem);

    // Size reports drive both ways of working: the slot either resizes the editor or brings the
    // scroll bar up to date.
    connect(m_textItem, &ZTextItemWidget::DocumentPageSizeChanged, this,
            &ZTextEditGraphicsItem::DocumentPageSizeChanged);
    connect(m_textItem, &ZTextItemWidget::EnsureCursorVisible, this,
            &ZTextEditGraphicsItem::EnsureCursorVisible);
    connect(m_textItem, &ZTextItemWidget::EnterPressed, this,
            &ZTextEditGraphicsItem::EnterPressed);
    connect(m_textItem, &ZTextItemWidget::EscapePressed, this,
            &ZTextEditGraphicsItem::EscapePressed);
    connect(m_textItem, &ZTextItemWidget::CursorPositionChanged, this,
            &ZTextEditGraphicsItem::CursorPositionChanged);
    // This listens to the document object the item has now; if another document were set on the
    // item, the connection would have to be made again.
    connect(m_textItem->document(), &QTextDocument::contentsChanged, this,
            &ZTextEditGraphicsItem::SlotContentsChanged);
    connect(m_textItem, &ZTextItemWidget::AboutToShowContextMenu, this,
            &ZTextEditGraphicsItem::AboutToShowContextMenu);
    connect(m_textItem, &ZTextItemWidget::focused, this,
            &ZTextEditGraphicsItem::OnTextBoxFocusChanged);

    m_textItem->setInputMethodHints(m_textItem->inputMethodHints() | Qt::ImhNoPredictiveText |
                                    Qt::ImhMultiLine);
}

ZTextEditGraphicsItem::~ZTextEditGraphicsItem()
{
    // A focused text item loses its focus as it goes, and whoever watches it (the note that
    // filters its focus events) may then ask for this editor: it goes while the editor is still
    // whole, not later among the base class's children, and without signalling into it.
    if (ZTextItemWidget* item = m_textItem) {
        item->disconnect(this);
        // The member is cleared before the delete, so that a call coming back during it takes the
        // null branch of the methods below, as TextColor does, and does not touch a half-destroyed
        // item.
        m_textItem = nullptr;
        delete item;
    }
}

// --- Following or scrolling ------------------------------------------------------------------

ZScrollBar* ZTextEditGraphicsItem::ScrollBar()
{
    // Bar and proxy are made together, so m_proxy is set exactly when m_scrollBar is.
    if (m_scrollBar)
        return m_scrollBar;
    m_scrollBar = new ZScrollBar(Qt::Vertical);
    m_scrollBar->setObjectName(QStringLiteral("EmbeddedVerticalScrollBar"));
    m_proxy = new QGraphicsProxyWidget(this);
    // The proxy takes ownership of the bar, and the editor owns the proxy as its child item;
    // neither needs deleting here.
    m_proxy->setWidget(m_scrollBar);
    m_proxy->setMinimumHeight(0);
    m_proxy->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    // The proxy starts hidden and outside the layout, the state in which UpdateScrollBar expects
    // to find it before showing it.
    m_proxy->hide();
    // A click on the bar leaves the keyboard focus with the text.
    m_proxy->setFocusProxy(m_textItem);
    // A new QScrollBar has the range 0 to 99. Without this, a value set on a bar made late would
    // scroll a document that fits.
    if (m_fitsWithoutBar)
        m_scrollBar->setRange(0, 0);
    // Connected last, so that setting up the bar sends nothing to the text item.
    connect(m_scrollBar, &QScrollBar::valueChanged, m_textItem,
            &ZTextItemWidget::SliderValueChanged);
    return m_scrollBar;
}

QGraphicsProxyWidget* ZTextEditGraphicsItem::ScrollBarProxy()
{
    // Called for its side effect: it makes the proxy too.
    ScrollBar();
    return m_proxy;
}

void ZTextEditGraphicsItem::DocumentPageSizeChanged(const QSizeF& size)
{
    if (heightFollowsDocument || widthFollowsDocument) {
        QSizeF target = geometry().size();
        if (heightFollowsDocument)
            target.setHeight(size.height());
        if (widthFollowsDocument)
            target.setWidth(size.width());
        qreal left = 0;
        qreal top = 0;
        qreal right = 0;
        qreal bottom = 0;
        // The reported size covers the document alone, so the layout's margins are added to leave
        // the text item the full document size. With both sides following, a document of 180 by 80
        // and margins of 5 all round give an editor of 190 by 90.
        m_layout->getContentsMargins(&left, &top, &right, &bottom);
        const QSizeF grown(target.width() + left + right, target.height() + top + bottom);
        setGeometry(QRectF(geometry().topLeft(), grown));
        // Sent after the geometry is set, so a listener that asks the editor for its geometry
        // finds the new one. It is sent even if the size did not change.
        emit DocumentSizeChanged(grown);
        return;
    }
    UpdateScrollBar();
}

void ZTextEditGraphicsItem::UpdateScrollBar()
{
    if (!m_textItem)
        return;
    const QSizeF visible = m_textItem->geometry().size();
    const QSizeF document = m_textItem->document()->size();
    // A bar never needed is not made for nothing to show.
    if (!m_scrollBar && visible.height() >= document.height()) {
        // Remembered for ScrollBar(), which then gives a bar made later an empty range.
        m_fitsWithoutBar = true;
        return;
    }
    ScrollBar();
    if (visible.height() < document.height()) {
        if (!m_proxy->isVisible()) {
            // Once in the layout, the proxy takes its width from the text item.
            m_proxy->show();
            m_layout->addItem(m_proxy);
        }
    } else {
        // The proxy leaves the layout as well as being hidden, so that the text gets the whole
        // width back.
        m_layout->removeItem(m_proxy);
        m_proxy->hide();
        // Going to 0 sends the text back to its top through SliderValueChanged.
        m_scrollBar->setValue(0);
    }
    // A document 500 high in a view of 200 gives the range 0 to 300 and a page step of 200.
    // Fractions are cut off, so an excess of less than one unit gives an empty range.
    m_scrollBar->setRange(0, qMax(0, int(document.height() - visible.height())));
    m_scrollBar->setPageStep(int(visible.height()));
}

// Scrolls so that the bottom of the cursor's line meets the bottom edge of the text item, as far
// as the bar's range allows. Line editors are left alone.
void ZTextEditGraphicsItem::EnsureCursorVisible()
{
    if (!m_textItem || m_textItem->IsLineEditor())
        return;
    const QTextCursor cursor = m_textItem->textCursor();
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    if (!layout)
        return;
    // The layout counts positions from the start of its block, not of the document. A block not
    // laid out yet has no valid line, and nothing scrolls.
    const QTextLine line = layout->lineForTextPosition(cursor.position() - block.position());
    if (!line.isValid())
        return;
    const double blockTop =
        m_textItem->document()->documentLayout()->blockBoundingRect(block).top();
    // With a block top of 300, a line at 20 in the block, a line height of 15 and a view of 200,
    // the value is 135. A negative value, for a line near the top, is raised by the bar to its
    // minimum.
    const int value = int(blockTop + line.y() + line.height() - m_textItem->geometry().height());
    // A bar not made yet stands at its least value, where this would leave it.
    if (!m_scrollBar && value <= 0)
        return;
    ScrollBar()->setValue(value);
}

void ZTextEditGraphicsItem::SlotContentsChanged()
{
    emit TextChanged();
}

// Rewrites the scene's wheel event as a widget's and sends it to the bar, which does the
// scrolling. The bar is made if it is missing; for a document known to fit, its range is empty and
// nothing moves.
void ZTextEditGraphicsItem::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    const QPoint angle = event->orientation() == Qt::Vertical ? QPoint(0, event->delta())
                                                              : QPoint(event->delta(), 0);
    QWheelEvent wheel(event->pos(), event->screenPos(), QPoint(), angle, event->buttons(),
                      event->modifiers(), Qt::NoScrollPhase, false);
    QApplication::sendEvent(ScrollBar(), &wheel);
}

bool ZTextEditGraphicsItem::event(QEvent* event)
{
    // A font set on the editor as a widget is passed on to the text item. The base class still
    // gets this event, like every other.
    if (event->type() == QEvent::FontChange) {
        if (m_textItem)
            m_textItem->setFont(font());
        update();
    }
    return QGraphicsWidget::event(event);
}

// --- Forwarding to the inner item -----------------------------------------------------------

QColor ZTextEditGraphicsItem::TextColor() const
{
    return m_textItem ? m_textItem->textCursor().charFormat().foreground().color() : QColor();
}

QFont ZTextEditGraphicsItem::Font() const
{
    return m_textItem ? m_textItem->textCursor().charFormat().font() : QFont();
}

// Merges the font into the selection, or without one into the format for text typed next;
// properties the font does not cover, such as the colour, stay.
void ZTextEditGraphicsItem::SetFont(const QFont& font)
{
    if (!m_textItem)
        return;
    QTextCursor cursor = m_textItem->textCursor();
    QTextCharFormat format;
    format.setFont(font);
    cursor.mergeCharFormat(format);
    // textCursor() returned a copy, so the changed cursor has to be handed back.
    m_textItem->setTextCursor(cursor);
}

QTextCursor ZTextEditGraphicsItem::TextCursor() const
{
    return m_textItem ? m_textItem->textCursor() : QTextCursor();
}

void ZTextEditGraphicsItem::SetAlignment(Qt::Alignment alignment)
{
    if (m_textItem)
        m_textItem->SetAlignment(alignment);
}

void ZTextEditGraphicsItem::SetReadOnly(bool readOnly)
{
    if (m_textItem)
        m_textItem->SetReadOnly(readOnly);
}

void ZTextEditGraphicsItem::SetHtml(const QString& html)
{
    if (!m_textItem)
        return;
    // This comes first: otherwise a second held text would record the forced read-only state as
    // the one to restore, and an ordinary text would stay locked.
    ReleaseHeldText();
    // Text from a document: what Qt could not import and lay out in reasonable time is shown,
    // and saved again, without its formatting, never lost. Words too many to lay out in
    // reasonable time are shown cut, and the text is kept whole to be saved as it came; it is
    // read only, so nothing typed into the cut words stands in for the rest.
    const RichTextLimits::Checked checked = RichTextLimits::Check(html);
    if (!checked.fault.isEmpty()) {
        bool cut = false;
        const QString words = RichTextLimits::ShownWords(html, cut);
        qWarning().noquote() << QStringLiteral("Text shown %1: %2")
                                    .arg(cut ? QStringLiteral("cut and without its formatting")
                                             : QStringLiteral("without its formatting"),
                                         checked.fault);
        m_textItem->setPlainText(words);
        if (cut) {
            m_heldHtml = html;
            // The state is recorded before it is overridden on the next line; ReleaseHeldText puts
            // it back.
            m_readOnlyBeforeHeld = m_textItem->IsReadOnly();
            m_textItem->SetReadOnly(true);
        }
        return;
    }
    // What goes in is the markup the check returned, not the string passed in.
    m_textItem->setHtml(checked.markup);
}

void ZTextEditGraphicsItem::SetPlainText(const QString& text)
{
    if (!m_textItem)
        return;
    ReleaseHeldText();
    m_textItem->setPlainText(text);
}

void ZTextEditGraphicsItem::ReleaseHeldText()
{
    // A null string means that nothing is held. Without this test, every new text would overwrite
    // the editor's read-only setting with a stale value.
    if (m_heldHtml.isNull())
        return;
    m_heldHtml = QString();
    if (m_textItem)
        m_textItem->SetReadOnly(m_readOnlyBeforeHeld);
}

// The caller owns the data returned; it is null without a text item.
QMimeData* ZTextEditGraphicsItem::CreateMimeDataFromSelection() const
{
    return m_textItem ? m_textItem->CreateMimeDataFromSelection() : nullptr;
}

void ZTextEditGraphicsItem::InsertFromMimeData(const QMimeData* source)
{
    if (m_textItem)
        m_textItem->InsertFromMimeData(source);
}

bool ZTextEditGraphicsItem::CanInsertFromMimeData(const QMimeData* source) const
{
    return m_textItem && m_textItem->CanInsertFromMimeData(source);
}

void ZTextEditGraphicsItem::SetWordWrapMode(QTextOption::WrapMode mode)
{
    if (m_textItem)
        m_textItem->SetWrapMode(mode);
}

void ZTextEditGraphicsItem::SetAdjustDocumentSize(bool on)
{
    if (m_textItem)
        m_textItem->SetAdjustDocumentSize(on);
}

void ZTextEditGraphicsItem::Undo()
{
    if (m_textItem)
        m_textItem->document()->undo();
}

void ZTextEditGraphicsItem::Redo()
{
    if (m_textItem)
        m_textItem->document()->redo();
}

void ZTextEditGraphicsItem::SetTextColor(const QColor& colour)
{
    if (m_textItem)
        m_textItem->SetTextColor(colour);
}

Qt::Alignment ZTextEditGraphicsItem::Alignment() const
{
    return m_textItem ? m_textItem->Alignment() : Qt::AlignLeft;
}

bool ZTextEditGraphicsItem::IsReadOnly() const
{
    return m_textItem && m_textItem->IsReadOnly();
}

void ZTextEditGraphicsItem::SetContentsMargins(qreal left, qreal top, qreal right, qreal bottom)
{
    // The margins live in the layout, where DocumentPageSizeChanged reads them back to size the
    // editor.
    m_layout->setContentsMargins(left, top, right, bottom);
}
