// Showing a refusal's word at the place the text was typed.
#include "app/core/refusal_word.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/typed_number.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace {

// Where the word goes: against which side of a rectangle on the screen, and at most how wide
// (0: as wide as its text).
struct WordPlace {
    enum Side { Below, Above };
    QRect anchor;
    Side side = Below;
    int widest = 0;
    // The window the word belongs to, on the screen: the word stays within its width.
    QRect window;
};

// The tool tip's label that shows the word, while it shows or fades in. The tool tip puts
// itself a cursor's height below the point it is given, which would lay it over the next row or
// field; the word is moved to its place.
QLabel* TipLabelOf(const QString& word)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && widget->inherits("QTipLabel") && label->text() == word)
            return label;
    }
    return nullptr;
}

void PlaceShownWord(const WordPlace& place, const QString& word)
{
    QLabel* label = TipLabelOf(word);
    if (!label)
        return;
    int widest = place.widest;
    if (!place.window.isEmpty())
        widest = widest > 0 ? std::min(widest, place.window.width()) : place.window.width();
    if (widest > 0 && label->width() > widest) {
        label->setWordWrap(true);
        label->resize(widest, label->heightForWidth(widest));
    }
    QPoint at = place.side == WordPlace::Below ? place.anchor.bottomLeft() + QPoint(0, 1)
                                               : place.anchor.topLeft() - QPoint(0, label->height());
    if (!place.window.isEmpty())
        at.setX(std::max(place.window.left(),
                         std::min(at.x(), place.window.right() + 1 - label->width())));
    // The word's text stands at the place; a frame the window system gives it lies around.
    label->move(at - (label->geometry().topLeft() - label->pos()));
}

void ShowWord(const WordPlace& place, const QString& word, QWidget* widget)
{
    QToolTip::showText(place.side == WordPlace::Below ? place.anchor.bottomLeft()
                                                      : place.anchor.topLeft(),
                       word, widget);
    PlaceShownWord(place, word);
}

// A tooltip goes at the next focus change or mouse button. An edit that ends because the focus
// moves (Tab, a click elsewhere) is refused in the middle of that move, so the word is shown at
// once and again when the move is over: after the click's release, or after the events now
// under way.
class WordAfterTheMove : public QObject {
public:
    WordAfterTheMove(const WordPlace& place, const QString& word, QWidget* widget)
        : m_place(place), m_word(word), m_widget(widget)
    {
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            qApp->installEventFilter(this);
        else
            QTimer::singleShot(0, this, &WordAfterTheMove::Show);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, &WordAfterTheMove::Show);
        }
        return false;
    }

private:
    void Show()
    {
        if (m_widget && m_widget->isVisible())
            ShowWord(m_place, m_word, m_widget);
        deleteLater();
    }

    WordPlace m_place;
    QString m_word;
    QPointer<QWidget> m_widget;
};

QPointer<WordAfterTheMove>& PendingWord()
{
    static QPointer<WordAfterTheMove> pending;
    return pending;
}

void ShowAt(const WordPlace& place, const QString& word, QWidget* widget)
{
    delete PendingWord().data();
    ShowWord(place, word, widget);
    PendingWord() = new WordAfterTheMove(place, word, widget);
}

QString Refusal(const QString& typed, TypedNumber why, int notANumber, int outOfRange)
{
    return ZResourceManager::GetString(why == TypedNumber::OutOfRange ? outOfRange : notANumber)
        .arg(typed);
}

QGraphicsView* ViewOf(const QGraphicsItem& item)
{
    const QGraphicsScene* shown = item.scene();
    return shown && !shown->views().isEmpty() ? shown->views().first() : nullptr;
}

QRect WindowOnScreen(const QWidget& widget)
{
    const QWidget* window = widget.window();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// The rectangle on the screen of an item's rectangle, in the view.
QRect OnScreen(const QGraphicsView& view, const QGraphicsItem& item, const QRectF& rect)
{
    const QRect inView = view.mapFromScene(item.mapToScene(rect)).boundingRect();
    return QRect(view.viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

void ShowBy(const QGraphicsItem& item, const QRectF& rect, WordPlace::Side side,
            const QString& word)
{
    QGraphicsView* view = ViewOf(item);
    if (!view)
        return;
    WordPlace place;
    place.anchor = OnScreen(*view, item, rect);
    place.side = side;
    place.window = WindowOnScreen(*view);
    if (side == WordPlace::Above)
        place.widest = place.anchor.width();
    ShowAt(place, word, view->viewport());
}

// Whether a word of the size laid at the place would cover a field of the window other than
// the one refused.
bool CoversAnotherField(const QWidget& refused, const QRect& word)
{
    for (const QLineEdit* field : refused.window()->findChildren<QLineEdit*>()) {
        if (field == &refused || !field->isVisible())
            continue;
        const QRect shown(field->mapToGlobal(QPoint(0, 0)), field->size());
        if (shown.intersects(word))
            return true;
    }
    return false;
}

} // namespace

namespace RefusalWord {

QString ForCell(const QString& typed, TypedNumber why)
{
    return Refusal(typed, why, STR_CONCENTRATION_TABLE_NOT_A_NUMBER_MESSAGE,
                   STR_CONCENTRATION_TABLE_OUT_OF_RANGE_MESSAGE);
}

QString ForField(const QString& typed, TypedNumber why)
{
    return Refusal(typed, why, STR_FIELD_NOT_A_NUMBER_MESSAGE, STR_FIELD_OUT_OF_RANGE_MESSAGE);
}

void ShowBelow(const QGraphicsItem& item, const QRectF& rect, const QString& word)
{
    ShowBy(item, rect, WordPlace::Below, word);
}

void ShowAbove(const QGraphicsItem& item, const QRectF& rect, const QString& word)
{
    ShowBy(item, rect, WordPlace::Above, word);
}

void ShowBeside(QWidget& widget, const QString& word)
{
    WordPlace place;
    place.anchor = QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    place.window = WindowOnScreen(widget);
    ShowAt(place, word, &widget);
    // The word's size is known once it is shown.
    const QLabel* label = TipLabelOf(word);
    if (!label)
        return;
    const QRect below(place.anchor.bottomLeft() + QPoint(0, 1), label->size());
    if (!CoversAnotherField(widget, below))
        return;
    place.side = WordPlace::Above;
    ShowAt(place, word, &widget);
}

void Withdraw()
{
    delete PendingWord().data();
    QToolTip::hideText();
}

} // namespace RefusalWord
