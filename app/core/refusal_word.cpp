// Showing a refusal's word at the place the text was typed.
#include "app/core/refusal_word.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

namespace {

// A tooltip goes at the next focus change or mouse button. An edit that ends because the focus
// moves (Tab, a click elsewhere) is refused in the middle of that move, so the word is shown at
// once and again when the move is over: after the click's release, or after the events now
// under way.
class WordAfterTheMove : public QObject {
public:
    WordAfterTheMove(const QPoint& at, const QString& word, QWidget* widget)
        : m_at(at), m_word(word), m_widget(widget)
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
            QToolTip::showText(m_at, m_word, m_widget);
        deleteLater();
    }

    QPoint m_at;
    QString m_word;
    QPointer<QWidget> m_widget;
};

QPointer<WordAfterTheMove>& PendingWord()
{
    static QPointer<WordAfterTheMove> pending;
    return pending;
}

void ShowAt(const QPoint& at, const QString& word, QWidget* widget)
{
    delete PendingWord().data();
    QToolTip::showText(at, word, widget);
    PendingWord() = new WordAfterTheMove(at, word, widget);
}

} // namespace

namespace RefusalWord {

QString NotANumber(const QString& typed)
{
    return ZResourceManager::GetString(STR_CONCENTRATION_TABLE_NOT_A_NUMBER_MESSAGE).arg(typed);
}

void ShowBelow(const QGraphicsItem& item, const QRectF& rect, const QString& word)
{
    const QGraphicsScene* shown = item.scene();
    QGraphicsView* view = shown && !shown->views().isEmpty() ? shown->views().first() : nullptr;
    if (!view)
        return;
    const QPoint at =
        view->viewport()->mapToGlobal(view->mapFromScene(item.mapToScene(rect.bottomLeft())));
    ShowAt(at, word, view->viewport());
}

void ShowBelow(QWidget& widget, const QString& word)
{
    ShowAt(widget.mapToGlobal(widget.rect().bottomLeft()), word, &widget);
}

void Withdraw()
{
    delete PendingWord().data();
    QToolTip::hideText();
}

} // namespace RefusalWord
