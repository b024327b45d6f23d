// The expanding controllers: what toggling does to the controlled widget and the arrow, taking
// them out of a layout, and the extra icon.
#include "foundation/settings.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_images.h"
#include "widgets/tool_button.h"

#include <QImage>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Arrow images in a resource folder of their own, one colour each.
class ToolButtonController : public ::testing::Test {
protected:
    // The resource path is shared state outside the fixture, so the old one is saved in the
    // initialiser list before the body replaces it. It has to point to the new folder before a
    // test builds a controller, which takes its arrows from there.
    ToolButtonController() : m_previous(GetResourcePath())
    {
        SetResourcePath(QDir(m_folder.Path()));
        // QImage::save() does not create folders, so this must come before the first arrow is
        // written.
        QDir(m_folder.Path()).mkpath(QStringLiteral("Images"));
        WriteArrow(QStringLiteral("DownArrow.ico"), Qt::green);
        WriteArrow(QStringLiteral("RightArrow.ico"), Qt::red);
        WriteArrow(QStringLiteral("LeftArrow.ico"), Qt::blue);
    }
    // Runs before the members are destroyed, so the path no longer points into m_folder when that
    // goes away.
    ~ToolButtonController() override { SetResourcePath(m_previous); }

    // A void function of its own, since ASSERT_TRUE returns from the function it stands in and
    // cannot be used directly in a constructor. A failure ends only this call.
    void WriteArrow(const QString& name, const QColor& colour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(m_folder.FilePath(QStringLiteral("Images/") + name), "ICO"));
    }

    // Each arrow is filled with one colour, so the middle pixel is enough to tell which image is
    // shown.
    static QColor ArrowColour(const QToolButton& button)
    {
        return button.icon().pixmap(16, 16).toImage().pixelColor(8, 8);
    }

private:
    TestSupport::TempFolder m_folder;
    QDir m_previous;
};

TEST_F(ToolButtonController, StartsCheckedWithItsStateArrowAndHidesWhatItCollapses)
{
    QWidget parent;
    auto* panel = new QWidget(&parent);
    ZToolButtonController expanded(panel, nullptr);
    EXPECT_EQ(expanded.objectName(), QStringLiteral("toolButtonController"));
    EXPECT_TRUE(expanded.isCheckable());
    EXPECT_TRUE(expanded.isChecked());
    EXPECT_EQ(expanded.iconSize(), QSize(16, 16));
    EXPECT_EQ(expanded.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(ArrowColour(expanded), QColor(Qt::green));
    // The parent is never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the panel itself was hidden.
    EXPECT_FALSE(panel->isHidden());

    // The starting state is applied on construction: the panel is hidden without any toggle.
    ZToolButtonController collapsed(panel, false, nullptr);
    EXPECT_FALSE(collapsed.isChecked());
    EXPECT_EQ(ArrowColour(collapsed), QColor(Qt::red));
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(ToolButtonController, TogglingShowsOrHidesTheWidgetWithTheArrowOfTheLayoutDirection)
{
    struct Case {
        Qt::LayoutDirection direction;
        QColor collapsedArrow;
    };
    const Case cases[] = {{Qt::LeftToRight, Qt::red}, {Qt::RightToLeft, Qt::blue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        QWidget parent;
        // Set before the controller is made, which inherits the direction as a child of this
        // parent.
        parent.setLayoutDirection(c.direction);
        auto* panel = new QWidget(&parent);
        // Declared after its parent, so it is destroyed first and leaves the parent's list of
        // children; in the other order the parent would delete an object on the stack.
        ZToolButtonController controller(panel, &parent);

        controller.toggle();
        EXPECT_FALSE(controller.IsExpanded());
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(ArrowColour(controller), c.collapsedArrow);

        controller.toggle();
        EXPECT_TRUE(controller.IsExpanded());
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(ArrowColour(controller), QColor(Qt::green));
    }
}

TEST_F(ToolButtonController, ADisconnectedToggleLeavesTheStateAlone)
{
    QWidget parent;
    auto* panel = new QWidget(&parent);
    ZToolButtonController controller(panel, nullptr);
    controller.SetToggleConnected(false);
    // The button becomes unchecked while the state stays expanded, so the two are now opposite.
    // After reconnecting, the first toggle checks the button again and changes nothing, and only
    // the second one collapses the panel.
    controller.toggle();
    EXPECT_TRUE(controller.IsExpanded());
    EXPECT_FALSE(panel->isHidden());

    controller.SetToggleConnected(true);
    controller.SetToggleConnected(true);
    controller.toggle(); // back on: the state already matches
    controller.toggle();
    EXPECT_FALSE(controller.IsExpanded());
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(ToolButtonController, RemovingFromTheLayoutCanDeleteTheControlledWidget)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    // Becomes null as soon as the widget is deleted, so the check below shows that the deletion
    // happens within the call and does not wait for an event loop.
    QPointer<QWidget> panel = new QWidget;
    auto* controller = new ZToolButtonController(panel, &parent);
    layout->addWidget(controller);
    layout->addWidget(panel);

    controller->RemoveFromLayout(false);
    EXPECT_EQ(layout->indexOf(controller), -1);
    // With false only the controller leaves; the one entry still in the layout is the panel.
    EXPECT_EQ(layout->count(), 1);

    layout->addWidget(controller);
    controller->RemoveFromLayout(true);
    EXPECT_EQ(layout->count(), 0);
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(controller->ControlledWidget(), nullptr);
    controller->toggle(); // nothing left to show or hide
    // Without a controlled widget a toggle does not change the expanded state.
    EXPECT_TRUE(controller->IsExpanded());

    ZToolButtonController orphan(nullptr, nullptr);
    orphan.RemoveFromLayout(true); // no parent, no layout: nothing happens
}

TEST_F(ToolButtonController, TheExtraIconIsDrawnAtTheTopLeftCornerUntilCleared)
{
    QWidget panel;
    ZToolButtonControllerWithIcon button(&panel, nullptr);
    button.setText(QStringLiteral("Settings"));
    button.resize(120, 30);
    button.SetExtraIcon(WidgetsTest::SolidIcon(8, Qt::magenta), QSize(8, 8));
    QImage image = WidgetsTest::Render(button);
    // An 8 by 8 icon at the corner covers pixels 0 to 7 each way, so (7, 7) is its last pixel and
    // (9, 9) lies outside.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::magenta));
    EXPECT_EQ(image.pixelColor(7, 7), QColor(Qt::magenta));
    EXPECT_NE(image.pixelColor(9, 9), QColor(Qt::magenta));

    button.ClearExtraIcon();
    // The image is a snapshot, so the button has to be drawn again to show the change.
    image = WidgetsTest::Render(button);
    EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::magenta));
}

} // namespace
