// The word a cell or field says where a typed text was refused: below the table's cell, the
// coordinates box's entry line or the tool panel's number field, so the user reads it where the
// eyes are.
#pragma once

class QGraphicsItem;
class QRectF;
class QString;
class QWidget;

namespace RefusalWord {

// "“text” is not a number. The cell keeps its value." for the text as typed.
QString NotANumber(const QString& typed);
// Shows the word below `rect` (in the item's coordinates) in the first view of the item's
// scene; nothing when the item is in no shown scene.
void ShowBelow(const QGraphicsItem& item, const QRectF& rect, const QString& word);
// Shows the word below the widget.
void ShowBelow(QWidget& widget, const QString& word);
// Takes a word still shown away once a text was taken, so that no old refusal stands beside
// the value now held.
void Withdraw();

} // namespace RefusalWord
