// The in-scene text editor: keys, focus, the line editor's cursor and scrolling, sizes, undo
// steps and the layout geometry.
#include "graph/tools/text_item_widget.h"

#include "foundation/undo/undo_stack.h"
#include "graph/tools/rich_text_limits.h"
#include "widgets/clipboard_manager.h"
#include "widgets/gui_appearance.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneResizeEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QRegExpValidator>
#include <QSignalMapper>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimerEvent>
#include <QTouchEvent>

namespace {

// sizeHint answers with this for the maximum size and the preferred width, so a layout sees no
// upper limit and may give the item all the width it has.
constexpr double kUnboundedExtent = 16777215.0;

// qFuzzyCompare scales its tolerance to the smaller operand, so against 0 it matches nothing but 0
// itself. Adding 1 to both sides gives positions and sizes near zero a usable tolerance: 0 and
// 1e-14 compare as 1 and 1.00000000000001 and count as equal.
bool FuzzyEqual(double a, double b)
{
    return qFuzzyCompare(a + 1.0, b + 1.0);
}

// The line of the cursor's block that holds the cursor.
QTextLine CursorLine(const QTextCursor& cursor)
{
    // The layout counts from the start of its block while the cursor counts from the start of the
    // document: with a block starting at 10 and the cursor at 14, the lookup is for 4. Without a
    // layout the result is an invalid line, which the caller has to test for.
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    if (!layout)
        return QTextLine();
    return layout->lineForTextPosition(cursor.position() - block.position());
}

} // namespace

// These are Qt's names for native Windows clipboard formats. focusInEvent passes both to the
// clipboard manager next to plain text and HTML.
const char* const ZTextItemWidget::MathMLFormat = "application/x-qt-windows-mime;value=\"MathML\"";
const char* const ZTextItemWidget::MathMLPresentationFormat =
    "application/x-qt-windows-mime;value=\"MathML Presentation\"";

ZTextItemWidget::ZTextItemWidget(QGraphicsItem* parent, bool useEditStack)
    : QGraphicsTextItem(parent), QGraphicsLayoutItem(nullptr, false),
      m_useEditStack(useEditStack)
{
    // Before anything connects to it: the item's text names no file it would read.
    setDocument(new ZResourcelessTextDocument(this));
    // Ties the layout half of the object to its graphics half, so that a layout holding this item
    // knows which scene item it places.
    setGraphicsItem(this);
    setCursor(Qt::IBeamCursor);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    // This and the next connection are bound to the document set above and to its layout. Setting
    // another document later would leave them on the old one, and new edits would no longer
    // produce undo steps.
    connect(document(), &QTextDocument::undoCommandAdded, this,
            &ZTextItemWidget::SlotUndoCommandAdded);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZTextItemWidget::DocumentPageSizeChanged);
}

ZTextItemWidget::~ZTextItemWidget()
{
    // Both helpers are created without a parent, so nothing else in this class frees them. Either
    // may still be null, which delete accepts.
    delete m_contextMenu;
    delete m_characterMapper;
}

QMenu* ZTextItemWidget::ContextMenu()
{
    if (!m_contextMenu)
        m_contextMenu = new QMenu;
    return m_contextMenu;
}

QSignalMapper* ZTextItemWidget::CharacterMapper()
{
    if (!m_characterMapper) {
        m_characterMapper = new QSignalMapper;
        // Connected once, at creation. Connecting on each call would insert a mapped character
        // several times.
        connect(m_characterMapper, &QSignalMapper::mappedInt, this,
                &ZTextItemWidget::SlotInsertUnicodeChar);
    }
    return m_characterMapper;
}

// --- Modes and settings --------------------------------------------------------------------

void ZTextItemWidget::SetEditable(bool on)
{
    // Line mode combines editor interaction, no wrapping and the scroll that follows the cursor.
    // Turning it off removes the interaction, restores wrapping and drops the scroll connection,
    // but leaves m_editingEnabled as it was; SetEditingEnabled clears that flag itself.
    m_lineEditor = on;
    QTextOption option = document()->defaultTextOption();
    if (on) {
        m_editingEnabled = true;
        setTextInteractionFlags(Qt::TextEditorInteraction);
        option.setWrapMode(QTextOption::NoWrap);
        // The stored handle prevents a second connection when line mode is switched on twice in a
        // row; the off branch empties it so that the next switch connects again.
        if (!m_ensureVisibleConnection)
            m_ensureVisibleConnection = connect(this, &ZTextItemWidget::EnsureCursorVisible, this,
                                                &ZTextItemWidget::SlotEnsureCursorVisible);
    } else {
        setTextInteractionFlags(Qt::NoTextInteraction);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        disconnect(m_ensureVisibleConnection);
        m_ensureVisibleConnection = QMetaObject::Connection();
    }
    // defaultTextOption returned a copy, so the wrap mode takes effect only once the option is set
    // back.
    document()->setDefaultTextOption(option);
    updateGeometry();
}

void ZTextItemWidget::SetEditingEnabled(bool on)
{
    // Has to be cleared before SetEditable(false) runs, since that call does not touch it.
    // Switching editing on does not enter line mode, but switching it off leaves line mode and so
    // brings wrapping back.
    m_editingEnabled = on;
    setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    if (!on && m_lineEditor)
        SetEditable(false);
}

void ZTextItemWidget::SetReadOnly(bool readOnly)
{
    // Changes the interaction flags alone. m_editingEnabled stays, so Enter, Escape, Tab and Down
    // are still turned into signals if the item receives them while read-only.
    setTextInteractionFlags(readOnly ? Qt::NoTextInteraction : Qt::TextEditorInteraction);
}

bool ZTextItemWidget::IsReadOnly() const
{
    return !IsEditable();
}

void ZTextItemWidget::SetAutoHeight(bool on)
{
    // Turning this off keeps the connection; SlotEditorSizeChanged checks both follow flags and
    // returns when neither is set. Qt::UniqueConnection matters because SetAutoWidth makes the
    // same connection, and the slot should run once per size change.
    m_heightFollowsDocument = on;
    if (on)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, &ZTextItemWidget::SlotEditorSizeChanged, Qt::UniqueConnection);
}

void ZTextItemWidget::SetAutoWidth(bool on)
{
    m_widthFollowsDocument = on;
    if (on)
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, &ZTextItemWidget::SlotEditorSizeChanged, Qt::UniqueConnection);
}

void ZTextItemWidget::SetWrapMode(QTextOption::WrapMode mode)
{
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(mode);
    document()->setDefaultTextOption(option);
}

void ZTextItemWidget::SetAlignment(Qt::Alignment alignment)
{
    // textCursor returns a copy, so the changed cursor is handed back. The merge touches the
    // alignment alone and reaches each block in the selection, or just the cursor's block when
    // nothing is selected.
    QTextCursor cursor = textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
    setTextCursor(cursor);
}

Qt::Alignment ZTextItemWidget::Alignment() const
{
    return textCursor().blockFormat().alignment();
}

void ZTextItemWidget::SetTextColor(const QColor& colour)
{
    QTextCursor cursor = textCursor();
    QTextCharFormat format;
    format.setForeground(QBrush(colour));
    // With a selection the colour is merged into the selected text. Without one it goes into the
    // cursor's own format, which setTextCursor then returns to the item for the text typed next.
    cursor.mergeCharFormat(format);
    setTextCursor(cursor);
}

QColor ZTextItemWidget::TextColor() const
{
    return textCursor().charFormat().foreground().color();
}

void ZTextItemWidget::SetValidator(QRegExpValidator* validator)
{
    if (!validator)
        return;
    validator->setParent(this);
    m_validator = validator;
}

void ZTextItemWidget::SetValidatorRegExp(const QRegExp& expression)
{
    // Without a validator the expression is dropped, not remembered, so SetValidator has to come
    // first.
    if (m_validator)
        m_validator->setRegExp(expression);
}

void ZTextItemWidget::MoveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(operation, mode);
    setTextCursor(cursor);
}

void ZTextItemWidget::ClearSelection()
{
    if (!HasSelection())
        return;
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    emit copyAvailable(false);
}

void ZTextItemWidget::ChangeFontSize(int step)
{
    QFont changed = font();
    IGUIAppearance* appearance = GetGUIAppearance();
    // The step is applied in the unit the appearance uses; with no appearance object, pixels are
    // assumed. A result below 1 leaves the font alone: size 8 with step -8 gives 0 and is ignored.
    const bool points = appearance && appearance->IsUsingLegacyFonts();
    const int size = (points ? changed.pointSize() : changed.pixelSize()) + step;
    if (size < 1)
        return;
    if (points)
        changed.setPointSize(size);
    else
        changed.setPixelSize(size);
    setFont(changed);
    update();
}

QTextCursor ZTextItemWidget::CursorForPosition(const QPointF& point) const
{
    QTextCursor cursor = textCursor();
    // A fuzzy hit picks the nearest text position for a point beside the text. A miss gives -1,
    // which becomes the start of the document. Only the returned copy moves, not the item's own
    // cursor.
    const int position = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    cursor.setPosition(position < 0 ? 0 : position);
    return cursor;
}

// --- Clipboard slots -----------------------------------------------------------------------

bool ZTextItemWidget::CanPaste() const
{
    return CanInsertFromMimeData(QApplication::clipboard()->mimeData());
}

void ZTextItemWidget::cut()
{
    if (!IsEditable() || !HasSelection())
        return;
    // Copying must come first, because the clipboard data is built from the selection that the
    // next lines remove.
    copy();
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
    emit copyAvailable(false);
}

void ZTextItemWidget::copy()
{
    if (!HasSelection())
        return;
    // The clipboard takes ownership of the new mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(CreateMimeDataFromSelection());
}

void ZTextItemWidget::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (CanInsertFromMimeData(data))
        InsertFromMimeData(data);
}

void ZTextItemWidget::selectAll()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    emit copyAvailable(true);
}

void ZTextItemWidget::SlotInsertUnicodeChar(int code)
{
    QTextCursor cursor = textCursor();
    // The code is used as a single UTF-16 unit. Inserting replaces a selection, as typing would.
    cursor.insertText(QString(QChar(code)));
    setTextCursor(cursor);
}

// --- Undo ----------------------------------------------------------------------------------

void ZTextItemWidget::SlotUndoCommandAdded()
{
    // The document keeps its own undo history; for each entry it announces, a step goes onto the
    // application's stack. The step stores no text and later just calls the document's undo or
    // redo, so the two histories have to advance together.
    auto* command = new ZUndoTextEditGraphicsItemCommand(this, UndoText());
    if (m_useEditStack)
        ZUndoStack::Instance()->PushEdit(command);
    else
        ZUndoStack::Instance()->Push(command);
}

ZUndoTextEditGraphicsItemCommand::ZUndoTextEditGraphicsItemCommand(QGraphicsTextItem* item,
                                                                   const QString& text)
    : m_item(item)
{
    setText(text);
}

void ZUndoTextEditGraphicsItemCommand::redo()
{
    // Pushing a step runs redo at once, when the document already holds the edit. Passing that
    // call on would redo something else or nothing, so it only clears the flag.
    if (m_firstRedoPending) {
        m_firstRedoPending = false;
        return;
    }
    if (!m_item || !m_item->document())
        return;
    m_item->document()->redo();
    // The command accepts any QGraphicsTextItem, but only this widget class has the signal, hence
    // the cast.
    if (auto* item = qobject_cast<ZTextItemWidget*>(m_item.data()))
        emit item->UndoRedoOccurred();
}

void ZUndoTextEditGraphicsItemCommand::undo()
{
    if (!m_item || !m_item->document())
        return;
    m_item->document()->undo();
    if (auto* item = qobject_cast<ZTextItemWidget*>(m_item.data()))
        emit item->UndoRedoOccurred();
}

// --- Keys, mouse and touch -----------------------------------------------------------------

bool ZTextItemWidget::sceneEvent(QEvent* event)
{
    // Caught before the base class can dispatch the key, so no tab character reaches the text. Tab
    // and Backtab emit the same signal, which carries no direction.
    if (m_editingEnabled && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            emit TabPressed();
            return true;
        }
    }
    if (TouchToMouse(event))
        return true;
    return QGraphicsTextItem::sceneEvent(event);
}

bool ZTextItemWidget::TouchToMouse(QEvent* event)
{
    QEvent::Type mouseType = QEvent::None;
    switch (event->type()) {
    case QEvent::TouchBegin:
        mouseType = QEvent::GraphicsSceneMousePress;
        break;
    case QEvent::TouchUpdate:
        mouseType = QEvent::GraphicsSceneMouseMove;
        break;
    case QEvent::TouchEnd:
        mouseType = QEvent::GraphicsSceneMouseRelease;
        break;
    default:
        return false;
    }
    auto* touch = static_cast<QTouchEvent*>(event);
    // A touch event without points is still consumed, as there is no position to pass on.
    if (touch->touchPoints().isEmpty())
        return true;
    // Only the first point drives the cursor; further fingers are ignored.
    const QTouchEvent::TouchPoint& point = touch->touchPoints().first();
    QGraphicsSceneMouseEvent mouse(mouseType);
    mouse.setPos(mapFromScene(point.scenePos()));
    mouse.setLastPos(mapFromScene(point.lastScenePos()));
    mouse.setScenePos(point.scenePos());
    mouse.setScreenPos(point.screenPos().toPoint());
    mouse.setLastScenePos(point.lastScenePos());
    mouse.setLastScreenPos(point.lastScreenPos().toPoint());
    mouse.setButtonDownScenePos(Qt::LeftButton, point.startScenePos());
    mouse.setButtonDownScreenPos(Qt::LeftButton, point.startScreenPos().toPoint());
    // Both are needed: mouseMoveEvent tests buttons() while mouseReleaseEvent tests button().
    mouse.setButtons(Qt::LeftButton);
    mouse.setButton(Qt::LeftButton);
    mouse.setModifiers(touch->modifiers());
    mouse.setWidget(qobject_cast<QWidget*>(touch->target()));
    mouse.setAccepted(false);
    if (mouseType == QEvent::GraphicsSceneMousePress)
        mousePressEvent(&mouse);
    else if (mouseType == QEvent::GraphicsSceneMouseMove)
        mouseMoveEvent(&mouse);
    else
        mouseReleaseEvent(&mouse);
    return true;
}

void ZTextItemWidget::keyPressEvent(QKeyEvent* event)
{
    // Taken before the key is handled, so that AfterKey can tell whether the cursor moved.
    const int before = textCursor().position();
    if (m_editingEnabled) {
        switch (event->key()) {
        case Qt::Key_Escape:
            // These keys return before the editor and AfterKey see them: Enter adds no paragraph
            // and Down does not move the cursor. The owner decides what they do.
            emit EscapePressed();
            return;
        case Qt::Key_Down:
            emit DownArrowPressed();
            return;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            emit EnterPressed();
            return;
        default:
            break;
        }
    }
    if (event->matches(QKeySequence::Undo)) {
        // Undo goes through the application's stack, which calls back into the document. Left to
        // the base class, the key would undo the document directly and the stack's steps would no
        // longer match it.
        ZUndoStack::Instance()->Undo();
    } else if (event->matches(QKeySequence::Redo)) {
        ZUndoStack::Instance()->Redo();
    } else if (event->matches(QKeySequence::Paste) && CanPaste()) {
        paste();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else {
        // Only typed text is checked: shortcuts (Ctrl+A and the like) carry a control
        // character that no validator accepts, and must still reach the editor.
        QString text = event->text();
        const bool typed = !text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier |
                                                                      Qt::AltModifier |
                                                                      Qt::MetaModifier));
        // Delete and Backspace can carry control characters as text, so they are exempt from
        // validation.
        if (typed && event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace &&
            m_validator) {
            int position = 0;
            // Judges the text of this key press alone, not the whole document, and only Invalid
            // blocks it. With the pattern [0-9]{3}, "7" is an incomplete match and passes, while
            // "x" is dropped and AfterKey is skipped.
            if (m_validator->validate(text, position) == QValidator::Invalid)
                return;
        }
        QGraphicsTextItem::keyPressEvent(event);
    }
    AfterKey(before);
}

void ZTextItemWidget::AfterKey(int positionBefore)
{
    if (textCursor().position() != positionBefore)
        emit CursorPositionChanged();
    if (!m_lineEditor)
        emit DocumentPageSizeChanged(document()->size());
    if (emitIdealSize)
        emit IdealSizeChanged(QSizeF(document()->idealWidth(), document()->size().height()));
    // Resizing the document comes before EnsureCursorVisible, so the scroll is worked out from the
    // final layout. That signal reaches the scrolling slot only in line mode, where SetEditable
    // connects it.
    if (m_adjustDocumentSize)
        document()->adjustSize();
    emit EnsureCursorVisible();
    emit copyAvailable(HasSelection());
}

void ZTextItemWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Stored before the base class moves the cursor. With the cursor at 3 and a click at 8, the
    // release compares 8 with 3 and reports the move.
    m_pressPosition = textCursor().position();
    QGraphicsTextItem::mousePressEvent(event);
}

void ZTextItemWidget::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseMoveEvent(event);
    // Compares with the position before the press, not with the previous move, so a drag keeps
    // signalling while the cursor is away from where it began.
    if ((event->buttons() & Qt::LeftButton) && textCursor().position() != m_pressPosition)
        emit CursorPositionChanged();
    emit copyAvailable(HasSelection());
}

void ZTextItemWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && textCursor().position() != m_pressPosition)
        emit CursorPositionChanged();
}

// --- Focus -----------------------------------------------------------------------------------

void ZTextItemWidget::focusInEvent(QFocusEvent* event)
{
    QGraphicsTextItem::focusInEvent(event);
    const bool editable = IsEditable();
    // A null slot for cut and paste tells the manager that a read-only item offers copying only.
    ZClipboardManager::Instance()->SetTarget(
        this,
        {QStringLiteral("text/plain"), QStringLiteral("text/html"),
         QString::fromLatin1(MathMLFormat), QString::fromLatin1(MathMLPresentationFormat)},
        SIGNAL(copyAvailable(bool)), editable ? SLOT(cut()) : nullptr, SLOT(copy()),
        editable ? SLOT(paste()) : nullptr);
    emit copyAvailable(!textCursor().selectedText().isEmpty());
    if (m_useEditStack)
        ZUndoStack::Instance()->ActivateEditStack();
    // Half the flash time is one phase: 1000 ms gives a toggle every 500 ms. The test for a
    // negative id keeps a repeated focus-in from starting a second timer.
    if (m_lineEditor && m_blinkTimer < 0)
        m_blinkTimer = startTimer(QApplication::cursorFlashTime() / 2);
    emit focused(true);
}

void ZTextItemWidget::focusOutEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (m_lineEditor) {
        // Without focus the line shows its beginning again, whatever the cursor position; the
        // vertical offset is kept.
        m_horizontalOffset = 0;
        m_cursorOn = false;
        if (m_blinkTimer >= 0)
            killTimer(m_blinkTimer);
        m_blinkTimer = -1;
        ApplyScroll();
    }
    QGraphicsTextItem::focusOutEvent(event);
    // A popup takes the focus only for a while, so the clipboard target, the undo stack and the
    // selection stay as they are and editing does not count as finished.
    const bool toPopup = reason == Qt::PopupFocusReason;
    if (!toPopup)
        ZClipboardManager::Instance()->ClearTarget();
    if (m_useEditStack && !toPopup)
        ZUndoStack::Instance()->ActivateMainStack(true);
    // The selection also survives a switch to another window, and keepSelection lets an owner
    // retain it in every case.
    if (!keepSelection && reason != Qt::ActiveWindowFocusReason && !toPopup && HasSelection()) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
        emit copyAvailable(false);
    }
    // Reads the member directly, since ContextMenu() would create a menu just to ask whether it is
    // visible.
    if ((!m_contextMenu || !m_contextMenu->isVisible()) && !toPopup)
        emit EditingFinished();
    emit focused(false);
}

void ZTextItemWidget::timerEvent(QTimerEvent* event)
{
    // Other timers belong to the base class. While no blink timer runs the member is -1, which
    // matches no running timer.
    if (event->timerId() != m_blinkTimer) {
        QGraphicsTextItem::timerEvent(event);
        return;
    }
    m_cursorOn = !m_cursorOn;
    update();
}

// --- Painting and scrolling ------------------------------------------------------------------

void ZTextItemWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                            QWidget* widget)
{
    QStyleOptionGraphicsItem plain;
    if (option) {
        plain = *option;
        // Removing these states from the copy stops the base class from drawing its frame around a
        // selected or focused item.
        if (!showFocusFrame)
            plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    }
    if (!m_lineEditor) {
        QGraphicsTextItem::paint(painter, option ? &plain : nullptr, widget);
        return;
    }
    QAbstractTextDocumentLayout::PaintContext context;
    // A line that cannot be typed into for the moment (a picture of it being taken) shows no
    // caret.
    const bool caret = m_cursorOn && isEnabled() && (textInteractionFlags() & Qt::TextEditable);
    // A position of -1 makes the layout draw no caret.
    context.cursorPosition = caret ? textCursor().position() : -1;
    context.palette = QPalette();
    context.selections = m_extraSelections;
    if (HasSelection()) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = textCursor();
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    // The painter's clip is saved because the text is limited to the visible window by replacing
    // it. Afterwards the old path returns, or clipping is switched off if there was none.
    const QPainterPath clip = painter->clipPath();
    const bool clipped = painter->hasClipping();
    painter->setClipRect(boundingRect(), Qt::ReplaceClip);
    document()->documentLayout()->draw(painter, context);
    if (clipped)
        painter->setClipPath(clip, Qt::ReplaceClip);
    else
        painter->setClipping(false);
}

void ZTextItemWidget::ApplyScroll()
{
    // The transform moves the text back by the same amount that boundingRect moves the window
    // forward. With an offset of 30 the window starts at x = 30 in the item and lands at 0 in the
    // parent, so it stays put while the text slides.
    setTransform(QTransform::fromTranslate(-m_horizontalOffset, -m_verticalOffset));
}

void ZTextItemWidget::SliderValueChanged(int value)
{
    m_verticalOffset = value;
    ApplyScroll();
    update();
}

void ZTextItemWidget::SlotEnsureCursorVisible()
{
    // Lays the text out at the current width first, so that the line lookup below finds valid
    // lines.
    document()->setTextWidth(boundingRect().width());
    const QTextCursor cursor = textCursor();
    const QTextLine line = CursorLine(cursor);
    if (!line.isValid())
        return;
    const double x = line.cursorToX(cursor.position() - cursor.block().position());
    const double margin = document()->documentMargin();
    const double width = geometry().width();
    // Computed afresh from the start of the line, not added to the previous scroll. With width 100
    // and margin 4, a cursor at 50 gives 54 < 96 and no scroll; at 150 it gives 154 - 96 = 58,
    // which puts the caret at 92.
    m_horizontalOffset = x + margin < width - margin ? 0.0 : (x + margin) - (width - margin);
    ApplyScroll();
}

void ZTextItemWidget::SlotEditorSizeChanged(const QSizeF& size)
{
    if (!m_heightFollowsDocument && !m_widthFollowsDocument)
        return;
    updateGeometry();
    QSizeF target = geometry().size();
    if (m_heightFollowsDocument)
        target.setHeight(size.height());
    if (m_widthFollowsDocument)
        target.setWidth(size.width());
    // Only the followed dimensions change. setGeometry may set a new text width and so cause
    // another size signal; its early return for an equal rectangle stops the repetition once the
    // size has settled.
    setGeometry(QRectF(geometry().topLeft(), target));
}

// --- Geometry --------------------------------------------------------------------------------

QRectF ZTextItemWidget::boundingRect() const
{
    // The visible window over the text, in item coordinates (the scroll moves the text).
    return QRectF(QPointF(m_horizontalOffset, m_verticalOffset), geometry().size());
}

void ZTextItemWidget::setGeometry(const QRectF& rect)
{
    const QRectF current = geometry();
    if (FuzzyEqual(rect.x(), current.x()) && FuzzyEqual(rect.y(), current.y()) &&
        FuzzyEqual(rect.width(), current.width()) && FuzzyEqual(rect.height(), current.height()))
        return;
    // Must precede the changes below: boundingRect is derived from geometry(), and the scene needs
    // the old bounds to update its index.
    prepareGeometryChange();
    setPos(rect.topLeft());
    QGraphicsLayoutItem::setGeometry(rect);
    // Skipping an equal width avoids a needless layout pass and the size signal it could bring.
    if (!FuzzyEqual(rect.width(), document()->textWidth()))
        document()->setTextWidth(rect.width());
    if (!m_lineEditor)
        emit DocumentPageSizeChanged(document()->size());
    // The base class sends no resize event for a plain text item, so one is sent here with the
    // size saved before the change.
    QGraphicsSceneResizeEvent resize;
    resize.setOldSize(current.size());
    resize.setNewSize(rect.size());
    QCoreApplication::sendEvent(this, &resize);
}

QSizeF ZTextItemWidget::sizeHint(Qt::SizeHint which, const QSizeF&) const
{
    if (which == Qt::MinimumSize) {
        // Block mode may be squeezed to nothing, while a line editor keeps its first line visible:
        // a line of 16 with margin 4 needs 16 + 2 * 4 = 24.
        if (!m_lineEditor)
            return QSizeF(0, 0);
        document()->size(); // lays the text out
        const QTextBlock block = document()->begin();
        const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
        const double line = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : 0.0;
        return QSizeF(0, line + 2 * document()->documentMargin());
    }
    if (which != Qt::PreferredSize)
        return QSizeF(kUnboundedExtent, kUnboundedExtent);
    document()->size(); // lays the text out
    double height = 0.0;
    // Each wrapped line counts separately, so the height depends on the current text width: blocks
    // of 3 and 1 lines, each 15 high, give 60.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
            height += layout->lineAt(i).height();
    }
    return QSizeF(kUnboundedExtent, height);
}
