// The stacked layout: which item is current and visible after adds, switches, insertions and
// removals, its messages, geometry, size hints, focus and what it deletes.
#include "tests/support/log_capture.h"
#include "widgets/stacked_layout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets its own scene with one form, whose layout starts out empty, and three child
// widgets of that form that the test still has to add. The tests drive the layout through its
// public calls and then compare three separate things: the current index, the item that index
// names, and the widgets' real visibility as Visible() reads it. These can differ, since removing
// items or inserting at the current position moves items past the index without showing or hiding
// them. The scene owns the form, and through it the layout and the widgets, so the plain pointers
// need no delete.
class StackedLayout : public ::testing::Test {
protected:
    StackedLayout()
    {
        scene.addItem(form);
        form->setLayout(layout);
        for (QGraphicsWidget*& widget : widgets)
            widget = new QGraphicsWidget(form);
    }

    // Which of the three widgets are visible, as a text such as "--x".
    QString Visible() const
    {
        QString text;
        for (const QGraphicsWidget* widget : widgets)
            text += widget->isVisible() ? QLatin1Char('x') : QLatin1Char('-');
        return text;
    }

    // Afterwards the last widget is current, at index 2, and Visible() gives "--x"; several tests
    // start from that state.
    void AddAll()
    {
        for (QGraphicsWidget* widget : widgets)
            layout->addItem(widget);
    }

    QGraphicsScene scene;
    QGraphicsWidget* form = new QGraphicsWidget;
    ZStackedLayout* layout = new ZStackedLayout;
    QGraphicsWidget* widgets[3] = {};
};

TEST_F(StackedLayout, AddingMakesTheLastCurrentAndSwitchingShowsOneAtATime)
{
    EXPECT_EQ(layout->addItem(widgets[0]), 0);
    EXPECT_EQ(layout->addItem(widgets[1]), 1);
    EXPECT_EQ(layout->addItem(widgets[2]), 2);
    EXPECT_EQ(Visible(), QStringLiteral("--x"));
    EXPECT_EQ(layout->currentItem(), widgets[2]);
    EXPECT_EQ(widgets[2]->parentLayoutItem(), nullptr); // added widgets are not parented

    layout->setCurrentIndex(0);
    EXPECT_EQ(Visible(), QStringLiteral("x--"));
    EXPECT_EQ(layout->currentIndex(), 0);

    // Choosing by widget must have the same effect as choosing by index: the widget is looked up
    // in the list and the one shown before it, here the first, is hidden.
    layout->setCurrentWidget(widgets[2]);
    EXPECT_EQ(Visible(), QStringLiteral("--x"));
    // The new item is stacked just below the one it replaces.
    EXPECT_EQ(form->childItems().indexOf(widgets[2]) + 1, form->childItems().indexOf(widgets[0]));
}

TEST_F(StackedLayout, InStackingModeOneTheOthersStayVisible)
{
    layout->setStackingMode(ZStackedLayout::StackAll);
    AddAll();
    // In this mode a switch changes only which item is current, so none of the three is hidden.
    layout->setCurrentIndex(1);
    EXPECT_EQ(Visible(), QStringLiteral("xxx"));
    EXPECT_EQ(layout->stackingMode(), 1);
}

TEST_F(StackedLayout, InvalidRequestsChangeNothingAndSayWhy)
{
    AddAll();
    // Never added to the layout, so setCurrentWidget() cannot find it and must keep the present
    // item.
    QGraphicsWidget stranger;
    struct Case {
        const char* message;
        std::function<void()> request;
    };
    const Case cases[] = {
        {"ZStackedLayout: invalid index in setCurrentIndex", [&] { layout->setCurrentIndex(5); }},
        {"ZStackedLayout: invalid index in setCurrentIndex", [&] { layout->setCurrentIndex(-1); }},
        {"ZStackedWidget: invalid widget in setCurrentWidget",
         [&] { layout->setCurrentWidget(&stranger); }},
        {"ZStackedLayout::itemAt: invalid index -1",
         [&] { EXPECT_EQ(layout->itemAt(-1), nullptr); }},
        {"ZStackedLayout::itemAt: invalid index 3", [&] { EXPECT_EQ(layout->itemAt(3), nullptr); }},
        {"ZStackedLayout::removeAt: invalid index 7", [&] { layout->removeAt(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new capture for each request, so the comparison below holds only if that request logs
        // exactly one message.
        TestSupport::LogCapture log;
        c.request();
        EXPECT_EQ(log.Texts(), QStringList(QString::fromLatin1(c.message)));
        EXPECT_EQ(layout->count(), 3);
        EXPECT_EQ(layout->currentIndex(), 2);
        EXPECT_EQ(Visible(), QStringLiteral("--x"));
    }
    // Unlike itemAt(), widget() answers an index past the end with the last widget; only a
    // negative one gives null here.
    EXPECT_EQ(layout->widget(9), widgets[2]);
    EXPECT_EQ(layout->widget(-1), nullptr);
}

// After a removal the index may name a widget that is hidden, while the one seen before stays on
// screen. With item 1 current, removing item 0 leaves the list as widgets 1 and 2 and the index at
// 1, so widget 2 is current although widget 1 is the visible one. Removing the current last item
// takes the index from 2 to 1, and the removed widget stays visible.
TEST_F(StackedLayout, RemovalsMoveTheCurrentIndexWithoutShowingAnything)
{
    struct Case {
        const char* name;
        int current;
        int removed;
        int currentAfter;
        int namesWidget; // of the three, -1 for none
        const char* visibleAfter;
    };
    const Case cases[] = {
        {"the current last item", 2, 2, 1, 1, "--x"},
        {"the current first item", 0, 0, 0, 1, "x--"},
        {"an item before the current one", 1, 0, 1, 2, "-x-"},
        {"an item after the current one", 0, 2, 0, 0, "x--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZStackedLayout* fresh = new ZStackedLayout;
        form->setLayout(fresh); // deletes the previous layout
        // The member pointed to the layout just deleted, and AddAll() and the checks below go
        // through it.
        layout = fresh;
        // Undoes the hiding left by the previous case, so that each case starts with all three
        // visible.
        for (QGraphicsWidget* widget : widgets)
            widget->show();
        AddAll();
        layout->setCurrentIndex(c.current);
        TestSupport::LogCapture log;
        layout->removeAt(c.removed);
        EXPECT_TRUE(log.Texts().isEmpty()) << log.Texts().join('\n').toStdString();
        EXPECT_EQ(layout->count(), 2);
        EXPECT_EQ(layout->currentIndex(), c.currentAfter);
        EXPECT_EQ(layout->currentItem(), c.namesWidget < 0 ? nullptr : widgets[c.namesWidget]);
        EXPECT_EQ(Visible(), QString::fromLatin1(c.visibleAfter));
    }

    // The last case took out widget 2, so widgets 0 and 1 are listed here and one removal leaves a
    // count of 1.
    layout->removeItem(widgets[1]);
    layout->removeItem(widgets[1]); // no longer listed: nothing happens
    EXPECT_EQ(layout->count(), 1);
}

TEST_F(StackedLayout, RemovingTheLastItemLeavesNoCurrentItem)
{
    layout->addItem(widgets[0]);
    layout->removeAt(0);
    EXPECT_EQ(layout->currentIndex(), -1);
    EXPECT_EQ(layout->currentItem(), nullptr);
    // With no current item there is nothing to take a hint from, and the answer is an invalid size
    // rather than a zero one.
    EXPECT_FALSE(layout->sizeHint(Qt::PreferredSize).isValid());
}

TEST_F(StackedLayout, InsertingAtTheCurrentIndexChangesNoVisibility)
{
    AddAll();
    layout->setCurrentIndex(1);
    auto* inserted = new QGraphicsWidget(form);
    // Hidden beforehand, so that the check below would notice if the layout showed it.
    inserted->hide();
    EXPECT_EQ(layout->insertWidget(1, inserted), 1);
    // The current index stays at 1 and now names the newcomer; the widget pushed to position 2
    // remains the visible one.
    EXPECT_EQ(layout->currentItem(), inserted);
    EXPECT_FALSE(inserted->isVisible());
    EXPECT_EQ(Visible(), QStringLiteral("-x-"));

    auto* item = new QGraphicsWidget(form);
    item->hide();
    layout->insertItem(1, item);
    EXPECT_EQ(layout->currentItem(), item);
    // insertItem() makes the layout the item's parent, whereas addItem() leaves a widget's layout
    // parent null.
    EXPECT_EQ(item->parentLayoutItem(), layout);
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(Visible(), QStringLiteral("-x-"));

    // Elsewhere the inserted item is shown; a position past the end appends.
    auto* appended = new QGraphicsWidget(form);
    // Three widgets and two insertions make five items, so the appended one gets index 5 whatever
    // larger position was asked for.
    EXPECT_EQ(layout->insertWidget(99, appended), 5);
    EXPECT_EQ(layout->widget(5), appended);
    EXPECT_TRUE(appended->isVisible());
}

TEST_F(StackedLayout, EveryWidgetGetsTheWholeRectangleAndHintsFollowTheCurrentItem)
{
    AddAll();
    widgets[2]->setPreferredSize(60, 30);
    layout->setGeometry(QRectF(5, 6, 200, 100));
    // Hidden widgets get the rectangle too, so a later switch shows them at the right size.
    for (const QGraphicsWidget* widget : widgets)
        EXPECT_EQ(widget->geometry(), QRectF(5, 6, 200, 100));

    EXPECT_EQ(layout->sizeHint(Qt::MinimumSize), QSizeF(0, 0));
    EXPECT_EQ(layout->sizeHint(Qt::PreferredSize), QSizeF(60, 30));
    EXPECT_EQ(layout->sizeHint(Qt::MaximumSize), QSizeF(16777215, 16777215));
    // The width is the 200 given to setGeometry() above, and the height is the font descent of the
    // current widget.
    EXPECT_EQ(layout->sizeHint(Qt::MinimumDescent),
              QSizeF(200, QFontMetricsF(widgets[2]->font()).descent()));
    // NSizeHints only counts the kinds of hint and is not one itself; it gives a zero size.
    EXPECT_EQ(layout->sizeHint(Qt::NSizeHints), QSizeF(0, 0));

    ZStackedLayout empty;
    EXPECT_FALSE(empty.sizeHint(Qt::MinimumSize).isValid());
}

TEST_F(StackedLayout, FocusInsideTheHiddenItemMovesToTheShownOne)
{
    QEvent activate(QEvent::WindowActivate);
    // No view shows the scene, so it has to be activated by hand: in an inactive scene hasFocus()
    // is false for every item.
    QCoreApplication::sendEvent(&scene, &activate);
    // The focus sits in a child of the layout's item, so the layout has to look inside the item
    // and not only at the item itself.
    auto* field = new QGraphicsWidget(widgets[0]);
    field->setFlag(QGraphicsItem::ItemIsFocusable);
    widgets[1]->setFlag(QGraphicsItem::ItemIsFocusable);
    layout->addItem(widgets[0]);
    field->setFocus();
    // Without this starting point the checks after the switch would prove nothing.
    ASSERT_EQ(form->focusWidget(), field);

    // Adding makes the second widget current and hides the first, and the focus must not stay
    // behind in the hidden one.
    layout->addItem(widgets[1]);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(widgets[1]->hasFocus());
}

// A layout item that notes its own deletion.
class NotingItem : public QGraphicsLayoutItem {
public:
    // The flag is off by default in Qt; setting it hands the item to the layout for deletion. The
    // bool must outlive the item, because the destructor writes to it.
    explicit NotingItem(bool* deleted) : m_deleted(deleted) { setOwnedByLayout(true); }
    ~NotingItem() override { *m_deleted = true; }
    void setGeometry(const QRectF& rect) override { QGraphicsLayoutItem::setGeometry(rect); }

protected:
    QSizeF sizeHint(Qt::SizeHint, const QSizeF& = QSizeF()) const override { return {10, 10}; }

private:
    bool* m_deleted;
};

TEST_F(StackedLayout, DestroyingTheLayoutDeletesOnlyTheItemsItOwns)
{
    bool ownedDeleted = false;
    layout->appendItem(new NotingItem(&ownedDeleted));
    layout->appendItem(widgets[0]);
    layout->addItem(widgets[1]);
    // appendItem() sets the layout as parent, so the layout's end has to clear this link again, as
    // checked below.
    EXPECT_EQ(widgets[0]->parentLayoutItem(), layout);

    form->setLayout(nullptr); // deletes the layout
    layout = nullptr;
    EXPECT_TRUE(ownedDeleted);
    EXPECT_EQ(widgets[0]->parentLayoutItem(), nullptr);
    EXPECT_EQ(widgets[0]->parentItem(), form); // widgets live on with their parent
}

} // namespace
