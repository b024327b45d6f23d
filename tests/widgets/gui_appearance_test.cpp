// What widgets take from the application's appearance, with and without one.
#include "tests/support/widgets/fake_appearance.h"
#include "widgets/gui_appearance.h"

#include <gtest/gtest.h>

namespace {

TEST(GUIAppearance, WidgetsFallBackToBlackPenDefaultGradientsAndScaleOneWithoutAnAppearance)
{
    ASSERT_EQ(GetGUIAppearance(), nullptr);
    EXPECT_EQ(GUIAppearanceOrDefault::ScaleFactor(), 1);
    EXPECT_EQ(GUIAppearanceOrDefault::LanguageFontScale(), 1.0);
    EXPECT_EQ(GUIAppearanceOrDefault::SelectorPen(), QPen(Qt::black));
    EXPECT_EQ(GUIAppearanceOrDefault::SelectorGradient(QRectF(0, 0, 10, 10)), QLinearGradient());
    EXPECT_EQ(GUIAppearanceOrDefault::SelectorActiveGradient(QRectF()), QLinearGradient());
}

TEST(GUIAppearance, WidgetsTakeTheRegisteredAppearanceUntilItIsGone)
{
    QLinearGradient active(0, 0, 0, 1);
    active.setColorAt(0, Qt::white);
    {
        TestSupport::FakeAppearance appearance;
        appearance.scaleFactor = 2;
        appearance.languageFontScale = 1.2;
        appearance.selectorActiveGradient = active;
        ASSERT_EQ(GetGUIAppearance(), &appearance);
        EXPECT_EQ(GUIAppearanceOrDefault::ScaleFactor(), 2);
        EXPECT_EQ(GUIAppearanceOrDefault::LanguageFontScale(), 1.2);
        EXPECT_EQ(GUIAppearanceOrDefault::SelectorPen().color(), QColor(67, 127, 192));
        EXPECT_EQ(GUIAppearanceOrDefault::SelectorActiveGradient(QRectF()), active);
    }
    EXPECT_EQ(GetGUIAppearance(), nullptr);
    EXPECT_EQ(GUIAppearanceOrDefault::ScaleFactor(), 1);
}

} // namespace
