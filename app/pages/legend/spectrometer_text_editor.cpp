// The run-name editor.
#include "app/pages/legend/spectrometer_text_editor.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QColor EditorBlue(67, 127, 192);

} // namespace

SpectrometerTextEditor::SpectrometerTextEditor(QGraphicsItem* parent)
    : ZTextItemWidget(parent, false)
{
}

void SpectrometerTextEditor::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                   QWidget* widget)
{
    QPalette palette;
    palette.setColor(QPalette::Text, EditorBlue);
    palette.setColor(QPalette::HighlightedText, EditorBlue);
    palette.setColor(QPalette::Highlight, Qt::white);
    QStyleOptionGraphicsItem styled(*option);
    styled.palette = palette;
    // The cursor shows only while the item may be edited.
    if (!IsEditingEnabled() || !isEnabled())
        styled.state &= ~QStyle::State_HasFocus;
    painter->save();
    painter->setClipRect(boundingRect());
    QPen pen(EditorBlue, 2);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QSizeF size = m_fixedSize.isValid() ? m_fixedSize : boundingRect().size();
    painter->drawRoundedRect(QRectF(QPointF(0, 0), size), 3, 3);
    painter->restore();
    QGraphicsTextItem::paint(painter, &styled, widget);
}

QVariant SpectrometerTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImMaximumTextLength)
        return kMaxLength;
    return ZTextItemWidget::inputMethodQuery(query);
}

void SpectrometerTextEditor::keyPressEvent(QKeyEvent* event)
{
    ZTextItemWidget::keyPressEvent(event);
    const QString text = toPlainText();
    if (text.size() <= kMaxLength)
        return;
    const int position = qMin(textCursor().position(), kMaxLength);
    setPlainText(text.left(kMaxLength));
    QTextCursor cursor = textCursor();
    cursor.setPosition(position);
    setTextCursor(cursor);
}
