// The in-scene text editor: key signals, validation, cursor notices and its layout geometry.
#include "graph/tools/text_item_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QRegExpValidator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

constexpr double kUnboundedExtent = 16777215.0;

} // namespace

ZTextItemWidget::ZTextItemWidget(QGraphicsItem* parent, bool useEditStack)
    : QGraphicsTextItem(parent), QGraphicsLayoutItem(nullptr, false), m_useEditStack(useEditStack)
{
    setGraphicsItem(this);
    setCursor(Qt::IBeamCursor);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZTextItemWidget::DocumentPageSizeChanged);
}

ZTextItemWidget::~ZTextItemWidget() = default;

void ZTextItemWidget::SetEditingEnabled(bool on)
{
    m_editingEnabled = on;
    setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
}

void ZTextItemWidget::SetValidator(QRegExpValidator* validator)
{
    if (!validator)
        return;
    validator->setParent(this);
    m_validator = validator;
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

QRectF ZTextItemWidget::boundingRect() const
{
    return QRectF(QPointF(0, 0), geometry().size());
}

void ZTextItemWidget::setGeometry(const QRectF& rect)
{
    const QRectF current = geometry();
    if (qFuzzyCompare(rect.x() + 1.0, current.x() + 1.0) &&
        qFuzzyCompare(rect.y() + 1.0, current.y() + 1.0) &&
        qFuzzyCompare(rect.width() + 1.0, current.width() + 1.0) &&
        qFuzzyCompare(rect.height() + 1.0, current.height() + 1.0))
        return;
    prepareGeometryChange();
    setPos(rect.topLeft());
    QGraphicsLayoutItem::setGeometry(rect);
    if (!qFuzzyCompare(rect.width() + 1.0, document()->textWidth() + 1.0))
        document()->setTextWidth(rect.width());
    emit DocumentPageSizeChanged(document()->size());
}

QSizeF ZTextItemWidget::sizeHint(Qt::SizeHint which, const QSizeF&) const
{
    if (which == Qt::MinimumSize)
        return QSizeF(0, 0);
    if (which != Qt::PreferredSize)
        return QSizeF(kUnboundedExtent, kUnboundedExtent);
    document()->size(); // lays the text out
    double height = 0.0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
            height += layout->lineAt(i).height();
    }
    return QSizeF(kUnboundedExtent, height);
}

bool ZTextItemWidget::sceneEvent(QEvent* event)
{
    if (m_editingEnabled && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            emit TabPressed();
            return true;
        }
    }
    return QGraphicsTextItem::sceneEvent(event);
}

void ZTextItemWidget::keyPressEvent(QKeyEvent* event)
{
    const int before = textCursor().position();
    if (m_editingEnabled) {
        switch (event->key()) {
        case Qt::Key_Escape:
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
    if (event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace && m_validator) {
        QString text = event->text();
        int position = 0;
        if (m_validator->validate(text, position) == QValidator::Invalid)
            return;
    }
    QGraphicsTextItem::keyPressEvent(event);
    if (textCursor().position() != before)
        emit CursorPositionChanged();
    emit DocumentPageSizeChanged(document()->size());
    emit copyAvailable(HasSelection());
}

void ZTextItemWidget::focusOutEvent(QFocusEvent* event)
{
    QGraphicsTextItem::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (!m_keepSelection && reason != Qt::ActiveWindowFocusReason &&
        reason != Qt::PopupFocusReason && HasSelection()) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
        emit copyAvailable(false);
    }
    if (reason != Qt::PopupFocusReason)
        emit EditingFinished();
}

void ZTextItemWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressPosition = textCursor().position();
    QGraphicsTextItem::mousePressEvent(event);
}

void ZTextItemWidget::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseMoveEvent(event);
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
