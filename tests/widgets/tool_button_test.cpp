// The tool button: size and painting of vertical buttons, the opacity, the menu part (no arrow,
// pressed while the menu is open, placement through the view-scene transformer).
#include "tests/support/widgets/recording_view.h"
#include "tests/widgets/menu_closer.h"
#include "tests/widgets/widget_images.h"
#include "widgets/tool_button.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QStyleOptionToolButton>

#include <gtest/gtest.h>

namespace {

using WidgetsTest::DifferingPixels;
using WidgetsTest::Render;

// The button's interior, inside any frame the style draws.
QRect Interior(const QWidget& widget)
{
    // Trims three pixels from each side, so a 60 by 30 button leaves a 54 by 24 area starting at
    // (3, 3). A difference found there cannot come from the outermost pixels.
    return widget.rect().adjusted(3, 3, -3, -3);
}

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button)
{
    // The last two arguments are the buttons held after the event and the modifiers. A release
    // therefore carries NoButton there, while a press carries the button that went down.
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    // Delivery is synchronous: the target's handlers have run by the time this returns, so callers
    // can check the outcome on their next line.
    QApplication::sendEvent(target, &event);
}

TEST(ToolButton, AVerticalButtonSwapsItsSizeHintAndPaintsTurnedAQuarterAnticlockwise)
{
    const QIcon icon = WidgetsTest::SplitIcon(16, Qt::red, Qt::blue);
    ZToolButton horizontal;
    ZToolButton vertical(ZToolButton::Vertical, nullptr);
    for (ZToolButton* button : {&horizontal, &vertical}) {
        button->setText(QStringLiteral("Record a spectrum"));
        button->setIcon(icon);
        button->setIconSize(QSize(16, 16));
        // Text beside the icon makes the hint clearly wider than high, which gives the swap
        // something to show.
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // With a square hint the comparison below would hold even if nothing were swapped, so the test
    // stops here in that case.
    ASSERT_GT(horizontal.sizeHint().width(), horizontal.sizeHint().height());
    EXPECT_EQ(vertical.sizeHint(), horizontal.sizeHint().transposed());

    for (ZToolButton* button : {&horizontal, &vertical}) {
        // With the text gone, the red and blue pixels come from the icon. The hint changes with
        // the style, hence the resize after it.
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->resize(button->sizeHint());
    }
    const QImage across = Render(horizontal);
    const QPointF redAcross = WidgetsTest::CentreOf(across, Qt::red);
    const QPointF blueAcross = WidgetsTest::CentreOf(across, Qt::blue);
    EXPECT_NEAR(redAcross.y(), blueAcross.y(), 0.5);
    // The icon's red columns are 0 to 7 and its blue ones 8 to 15, so the centres lie 8 pixels
    // apart and a margin of 4 tells left from right.
    EXPECT_LT(redAcross.x() + 4, blueAcross.x());

    const QImage upright = Render(vertical);
    const QPointF redUp = WidgetsTest::CentreOf(upright, Qt::red);
    const QPointF blueUp = WidgetsTest::CentreOf(upright, Qt::blue);
    // CentreOf gives (-1, -1) for a colour it does not find. Were both colours missing, the
    // comparison of the x values would pass on -1 against -1.
    ASSERT_GE(redUp.x(), 0);
    EXPECT_NEAR(redUp.x(), blueUp.x(), 0.5);
    EXPECT_GT(redUp.y(), blueUp.y() + 4); // the icon's left edge is now at the bottom
}

TEST(ToolButton, AlphaPaintsTheButtonHalfTransparent)
{
    // An auto-raised button away from the mouse paints its icon alone.
    ZToolButton button;
    button.setAutoRaise(true);
    button.setIcon(WidgetsTest::SolidIcon(16, Qt::red));
    button.setIconSize(QSize(16, 16));
    // A 16 pixel icon centred in 30 by 30 covers 7 to 22 both ways, so (15, 15) is well inside it.
    button.resize(30, 30);
    const QPoint centre(15, 15);
    EXPECT_EQ(Render(button).pixelColor(centre), QColor(Qt::red));

    // setProperty returns true just for a property declared in the meta-object. A misspelt or
    // undeclared name would become a dynamic property and return false.
    ASSERT_TRUE(button.setProperty("Alpha", 0.5));
    EXPECT_DOUBLE_EQ(button.GetAlpha(), 0.5);
    const QImage half = Render(button);
    // Half of 255 is 127.5, which is stored as 127 or 128 depending on rounding; the tolerance
    // accepts both.
    EXPECT_NEAR(qAlpha(half.pixel(centre)), 127.5, 1);
    // pixelColor divides the premultiplied alpha out again, so full red shows that the opacity
    // changed and the colour did not.
    EXPECT_EQ(half.pixelColor(centre).red(), 255);
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false lets the event go on to the button, which still paints as usual.
        return false;
    }
    int paints = 0;
};

TEST(ToolButton, AnimatingAlphaRepaintsOnEveryStep)
{
    ZToolButton button;
    button.setText(QStringLiteral("Record"));
    button.show();
    // Lets the paints caused by showing the button happen before the counter is installed, so they
    // are not taken for the animation's.
    QApplication::processEvents();
    PaintCounter counter;
    button.installEventFilter(&counter);

    QPropertyAnimation blink(&button, "Alpha");
    blink.setDuration(100);
    blink.setStartValue(1.0);
    blink.setEndValue(0.0);
    blink.start();
    // A paused animation no longer follows the clock, yet setCurrentTime still computes and writes
    // the value, which keeps the steps independent of the machine's speed.
    blink.pause(); // stepped by hand below
    for (int step : {25, 50, 75}) {
        const int before = counter.paints;
        blink.setCurrentTime(step);
        // The default easing is linear: at 25 of 100 ms the value is 1.0 - 0.25 = 0.75.
        EXPECT_DOUBLE_EQ(button.GetAlpha(), 1.0 - step / 100.0);
        // A requested update is delivered as a paint event by the event loop, so the count is read
        // after it has run.
        QApplication::processEvents();
        EXPECT_GT(counter.paints, before) << step;
    }
}

class ToolButtonMenu : public ::testing::Test {
protected:
    ToolButtonMenu()
    {
        // The three entries differ in text, check mark and enabled state; the scene test reads
        // these back from the recorded menu in this order.
        menu.addAction(QStringLiteral("Linear"));
        QAction* checked = menu.addAction(QStringLiteral("Log"));
        checked->setCheckable(true);
        checked->setChecked(true);
        menu.addAction(QStringLiteral("Disabled"))->setEnabled(false);
    }

    void Prepare(ZToolButton& button, QToolButton::ToolButtonPopupMode mode)
    {
        // setMenu does not take ownership. The fixture keeps the menu, which outlives the buttons
        // local to a test body, and several buttons can share it.
        button.setMenu(&menu);
        button.setPopupMode(mode);
        // The fixed size lets images of different buttons be compared pixel by pixel, and the
        // click positions in the scene test rely on it.
        button.resize(60, 30);
    }

    QMenu menu;
};

TEST_F(ToolButtonMenu, NoMenuArrowIsDrawnUnlessTheFeatureMaskAllowsIt)
{
    ZToolButton plain;
    plain.resize(60, 30);
    ZToolButton withMenu;
    Prepare(withMenu, QToolButton::InstantPopup);
    ZToolButton arrowAllowed(nullptr, 0, 0);
    Prepare(arrowAllowed, QToolButton::InstantPopup);

    QStyleOptionToolButton option;
    withMenu.BuildStyleOption(&option);
    EXPECT_FALSE(option.features & QStyleOptionToolButton::HasMenu);
    arrowAllowed.BuildStyleOption(&option);
    EXPECT_TRUE(option.features & QStyleOptionToolButton::HasMenu);

    // Compared over the whole button, frame included: having a menu must not change a single
    // pixel.
    EXPECT_EQ(DifferingPixels(Render(plain), Render(withMenu), plain.rect()), 0);
    EXPECT_GT(DifferingPixels(Render(plain), Render(arrowAllowed), Interior(plain)), 0);
}

TEST_F(ToolButtonMenu, TheButtonIsDrawnPressedWhileItsMenuIsOpen)
{
    ZToolButton button;
    Prepare(button, QToolButton::MenuButtonPopup);
    // Taken before the menu opens, as the reference for both the pressed look and the return to
    // normal at the end.
    const QImage closed = Render(button);

    // popup returns at once, unlike exec, so the button can be examined while the menu stays open.
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(menu.isVisible());
    QStyleOptionToolButton option;
    button.BuildStyleOption(&option);
    // The whole state is compared rather than single flags, so an extra one such as State_Raised
    // would fail too.
    EXPECT_EQ(option.state, QStyle::State_Active | QStyle::State_Sunken | QStyle::State_Enabled);
    EXPECT_EQ(option.activeSubControls, QStyle::SC_ToolButtonMenu);
    EXPECT_EQ(option.subControls, QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu);
    EXPECT_GT(DifferingPixels(closed, Render(button), Interior(button)), 0);

    // Shares the menu that is still open, so this button counts as pressed without ever being
    // clicked.
    ZToolButton instant;
    Prepare(instant, QToolButton::InstantPopup);
    instant.setCheckable(true);
    instant.setChecked(true);
    instant.setAutoRaise(true);
    instant.BuildStyleOption(&option);
    EXPECT_EQ(option.state, QStyle::State_Active | QStyle::State_Sunken | QStyle::State_Enabled |
                                QStyle::State_AutoRaise | QStyle::State_On);
    EXPECT_EQ(option.subControls, QStyle::SC_ToolButton);

    menu.hide();
    button.BuildStyleOption(&option);
    EXPECT_FALSE(option.state & QStyle::State_Sunken);
    EXPECT_EQ(DifferingPixels(closed, Render(button), button.rect()), 0);
}

TEST_F(ToolButtonMenu, InTheSceneThePressOnTheMenuPartHandsTheMenuToTheTransformer)
{
    QGraphicsScene scene(0, 0, 300, 200);
    TestSupport::RecordingView view(&scene);
    // Without a frame, and with a 300 by 200 scene at the top left of a 400 by 300 view, viewport
    // and scene coordinates are the same numbers.
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(400, 300);
    view.move(40, 30);
    view.show();
    auto* instant = new ZToolButton;
    Prepare(*instant, QToolButton::InstantPopup);
    auto* split = new ZToolButton;
    Prepare(*split, QToolButton::MenuButtonPopup);
    // The proxy made by addWidget takes ownership of the button, and the scene owns the proxy, so
    // neither button is deleted by hand.
    scene.addWidget(instant)->setPos(10, 10);
    scene.addWidget(split)->setPos(10, 100);

    // Events go to the view and reach the buttons through the scene and their proxies.
    struct Case {
        ZToolButton* button;
        QPoint pos;
        Qt::MouseButton mouseButton;
        bool handed;
    };
    const Case cases[] = {
        {instant, {30, 15}, Qt::LeftButton, true},
        {instant, {30, 15}, Qt::RightButton, false},
        {split, {57, 15}, Qt::LeftButton, true},  // the arrow part
        {split, {10, 15}, Qt::LeftButton, false}, // the button part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos.x() << " " << c.mouseButton);
        view.menus.clear();
        // Adds the proxy's position to the point inside the button: (30, 15) on the first button
        // becomes (40, 25) in the view.
        const QPoint inView = c.pos + (c.button == instant ? QPoint(10, 10) : QPoint(10, 100));
        SendMouse(view.viewport(), QEvent::MouseButtonPress, inView, c.mouseButton);
        // Read between press and release, because the release would clear the down state in either
        // case.
        const bool down = c.button->isDown();
        SendMouse(view.viewport(), QEvent::MouseButtonRelease, inView, c.mouseButton);
        ASSERT_EQ(view.menus.size(), c.handed ? 1 : 0);
        if (!c.handed)
            continue;
        EXPECT_FALSE(down); // the press was taken, not handled as a button press
        const TestSupport::RecordedMenu& shown = view.menus.first();
        EXPECT_EQ(shown.widget, c.button);
        // The left end of the bottom pixel row of a button 30 high: 30 - 1 = 29.
        EXPECT_EQ(shown.position, QPointF(0, 29));
        EXPECT_EQ(shown.global, view.WidgetToGlobal(c.button, QPoint(0, 29)));
        EXPECT_EQ(shown.Texts(), QStringList({"Linear", "Log", "Disabled"}));
        EXPECT_TRUE(shown.actions[1].checked);
        EXPECT_FALSE(shown.actions[2].enabled);
    }
}

TEST_F(ToolButtonMenu, WithoutARegisteredViewTheMenuOpensTheOrdinaryWay)
{
    // A view left registered by another test would receive the menu and make this test
    // meaningless.
    ASSERT_EQ(ZViewSceneTransformer::Instance(), nullptr);
    ZToolButton button;
    Prepare(button, QToolButton::InstantPopup);
    button.move(100, 100);
    button.show();
    // Must exist before the press: QToolButton's own menu display does not return until the menu
    // is closed.
    WidgetsTest::MenuCloser closer(&menu);
    SendMouse(&button, QEvent::MouseButtonPress, QPoint(30, 15), Qt::LeftButton);
    ASSERT_EQ(closer.shownAt.size(), 1);
    // Below the button, placed by the tool button itself.
    EXPECT_EQ(closer.shownAt[0].y(), button.mapToGlobal(QPoint(0, button.height())).y());
}

} // namespace
