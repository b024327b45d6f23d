// Key handling, clipboard registration and the context menu of the tool panels' text fields.
#include "widgets/line_edit.h"

#include "widgets/clipboard_manager.h"
#include "widgets/view_scene_transformer.h"
#include "widgets/widget_workspace.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalMapper>

// Extends Qt's line edit with key signals, a text to return to on Escape, clipboard registration
// and a context menu. Both constructors go through SetUp, which creates the menu and the mapper
// that contextMenuEvent hands to the workspace. With restoring switched on, m_rememberedText is
// renewed by Enter and by focus changes, and Escape puts it back.
ZLineEdit::ZLineEdit(QWidget* parent) : QLineEdit(parent)
{
    SetUp();
}

ZLineEdit::ZLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    SetUp();
}

// Defined here because the header only declares QMenu and QSignalMapper, and deleting them needs
// the full types.
ZLineEdit::~ZLineEdit() = default;

void ZLineEdit::SetUp()
{
    m_contextMenu = std::make_unique<QMenu>();
    m_characterMapper = std::make_unique<QSignalMapper>();
    setFocusPolicy(Qt::StrongFocus);
    connect(m_characterMapper.get(), &QSignalMapper::mappedInt, this,
            &ZLineEdit::SlotInsertUnicodeChar);
    connect(this, &QLineEdit::selectionChanged, this, &ZLineEdit::SlotSelectionChanged);
}

void ZLineEdit::AddSpecialKey(int key)
{
    if (!m_specialKeys.contains(key))
        m_specialKeys.append(key);
}

void ZLineEdit::SlotInsertUnicodeChar(int hexValue)
{
    insert(QString(QChar(static_cast<ushort>(hexValue & 0xFFFF))));
}

void ZLineEdit::SlotSelectionChanged()
{
    emit copyAvailable(hasSelectedText());
}

void ZLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Claimed keys come first and go no further: if Escape is claimed, the text is not restored
    // and EscapePressed is not emitted.
    if (m_specialKeys.contains(event->key())) {
        emit specialKeyPressed(static_cast<Qt::Key>(event->key()));
        return;
    }
    // Returning early keeps the field's own undo and redo from running as well.
    if (m_reportUndoRedo) {
        if (event->matches(QKeySequence::Undo)) {
            emit invokedUndoRedo(true);
            return;
        }
        if (event->matches(QKeySequence::Redo)) {
            emit invokedUndoRedo(false);
            return;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit EnterPressed();
        // Remembered after the signal, so a change that a directly connected slot makes to the
        // text is included.
        if (m_restoreOnEscape)
            m_rememberedText = text();
    } else if (event->key() == Qt::Key_Escape) {
        if (m_restoreOnEscape)
            setText(m_rememberedText);
        emit EscapePressed();
    }
    QLineEdit::keyPressEvent(event);
}

void ZLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    const bool writable = !isReadOnly();
    // A read-only field registers only copy; cut and paste are passed as null.
    ZClipboardManager::Instance()->SetTarget(
        this, {QStringLiteral("text/plain")}, SIGNAL(copyAvailable(bool)),
        writable ? SLOT(cut()) : nullptr, SLOT(copy()), writable ? SLOT(paste()) : nullptr);
    emit copyAvailable(hasSelectedText());
    if (m_restoreOnEscape)
        m_rememberedText = text();
}

void ZLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A popup such as the context menu borrows the focus, so the field stays the clipboard target
    // for the actions chosen there.
    if (event->reason() != Qt::PopupFocusReason)
        ZClipboardManager::Instance()->ClearTarget();
    if (m_restoreOnEscape)
        m_rememberedText = text();
}

void ZLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    IWidgetWorkspace* workspace = GetWidgetWorkspace();
    if (!workspace) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    workspace->PrepareEditContextMenu(this, m_contextMenu.get(), m_characterMapper.get());
    emit AboutToShowContextMenu(m_contextMenu.get());
    ZViewSceneTransformer* transformer = ZViewSceneTransformer::Instance();
    // The menu is run directly only when there is no transformer or it declines. The transformer
    // gets the position within the widget, exec the global one.
    if (!transformer || !transformer->ShowMenuForWidget(this, m_contextMenu.get(), event->pos()))
        m_contextMenu->exec(event->globalPos());
    event->accept();
}
