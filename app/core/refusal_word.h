// The word a cell or field says where a typed text was refused: at the concentration table's
// cell, the coordinates box's entry line or the tool panel's number field, so the user reads it
// where the eyes are, over no value the user reads.
#pragma once

class QGraphicsItem;
class QRectF;
class QString;
class QWidget;
enum class TypedNumber;

namespace RefusalWord {

// "“text” is not a number. The cell keeps its value." for the text as typed, or "text is too
// large or too small to be kept. The cell keeps its value." for a number the cell cannot keep.
QString ForCell(const QString& typed, TypedNumber why);
// The same words for a field, which is no cell: "… The field keeps its value."
QString ForField(const QString& typed, TypedNumber why);
// Shows the word just below `rect` (in the item's coordinates) in the first view of the item's
// scene; nothing when the item is in no shown scene.
void ShowBelow(const QGraphicsItem& item, const QRectF& rect, const QString& word);
// Shows the word just above `rect`, no wider than it: wrapped to its width.
void ShowAbove(const QGraphicsItem& item, const QRectF& rect, const QString& word);
// Shows the word just below the widget, or just above it where below it would cover another
// field of the window.
void ShowBeside(QWidget& widget, const QString& word);
// Takes a word still shown away once a text was taken, so that no old refusal stands beside
// the value now held.
void Withdraw();

} // namespace RefusalWord
