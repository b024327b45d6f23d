// Showing a refusal's word at the place the text was typed.
#include "app/core/refusal_word.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/typed_number.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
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

// Where a tool tip shows itself from the point it is given, with a cursor of the usual size.
constexpr QPoint kTipOffset(2, 16);

// The tool tip's label that shows the word, while it shows or fades in. The tool tip puts
// itself a cursor's height below the point it is given, which would lay it over the next row or
// field; the word is moved to its place.
QLabel* TipLabelOf(const QString& word)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* label = qobject_cast<QLabel*>(widget);
        // A word too wide for its place shows in lines.
        if (label && widget->inherits("QTipLabel") &&
            QString(label->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) == word)
            return label;
    }
    return nullptr;
}

// The word in lines no wider than `widest` pixels, broken between words.
QString WrappedTo(const QString& word, const QFontMetrics& metrics, int widest)
{
    QStringList lines;
    QString line;
    for (const QString& part : word.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? part : line + QLatin1Char(' ') + part;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > widest) {
            lines.append(line);
            line = part;
        } else {
            line = longer;
        }
    }
    lines.append(line);
    return lines.join(QLatin1Char('\n'));
}

void ShowWord(const WordPlace& place, const QString& word, QWidget* widget)
{
    // Asked for a point, the tool tip shows itself about a cursor below and right of it; asked
    // so that it first shows near its place, it does not show under the pointer on the way
    // there, which would take it away again.
    const QPoint near = place.side == WordPlace::Below
                            ? place.anchor.bottomLeft()
                            : place.anchor.topLeft() - QPoint(0, 2 * kTipOffset.y());
    const QPoint at = near - kTipOffset;
    QToolTip::showText(at, word, widget);
    QLabel* label = TipLabelOf(word);
    if (!label)
        return;
    int widest = place.widest;
    if (!place.window.isEmpty())
        widest = widest > 0 ? std::min(widest, place.window.width()) : place.window.width();
    if (widest > 0 && label->width() > widest) {
        // The tool tip sizes itself to the lines it is given.
        const int frame = label->width() - label->contentsRect().width();
        const QString wrapped = WrappedTo(word, label->fontMetrics(), widest - frame);
        QToolTip::showText(at, wrapped, widget);
        label = TipLabelOf(word);
        if (!label)
            return;
    }
    QPoint topLeft = place.side == WordPlace::Below
                         ? place.anchor.bottomLeft() + QPoint(0, 1)
                         : place.anchor.topLeft() - QPoint(0, label->height());
    if (!place.window.isEmpty())
        topLeft.setX(std::max(place.window.left(),
                              std::min(topLeft.x(), place.window.right() + 1 - label->width())));
    // The word's text stands at the place; a frame the window system gives it lies around.
    label->move(topLeft - (label->geometry().topLeft() - label->pos()));
}

// A tooltip goes at the next focus change, mouse button or key. An edit is refused in the middle
// of what ended it: a Return whose release is still to come, or a move of the focus (Tab, a click
// elsewhere, the cell's editor closing). So the word is shown at once and again after each of
// those events, until the user presses a key or a button anew, or the moment has passed.
class WordAfterTheMove : public QObject {
public:
    WordAfterTheMove(const WordPlace& place, const QString& word, QWidget* widget)
        : m_place(place), m_word(word), m_widget(widget)
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(0, this, &WordAfterTheMove::Show);
        QTimer::singleShot(kWatchMs, this, &QObject::deleteLater);
    }
    ~WordAfterTheMove() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::WindowActivate:
            if (!IsModifier(*event))
                QTimer::singleShot(0, this, &WordAfterTheMove::Show);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            if (!IsModifier(*event)) {
                qApp->removeEventFilter(this);
                deleteLater();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Long enough for the events of the key or click that ended the edit.
    static constexpr int kWatchMs = 1500;

    static bool IsModifier(const QEvent& event)
    {
        if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease)
            return false;
        const int key = static_cast<const QKeyEvent&>(event).key();
        return key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock;
    }

    void Show()
    {
        if (m_widget && m_widget->isVisible())
            ShowWord(m_place, m_word, m_widget);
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
