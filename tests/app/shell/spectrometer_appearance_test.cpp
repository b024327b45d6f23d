// The program's appearance: its registration, colours, font size steps, legacy fonts, the
// printer-friendly mode and the language font scale.
#include "app/shell/spectrometer_appearance.h"
#include "tests/app/shell/shell_languages.h"

#include <QApplication>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

bool HasIntegerMetrics(const QFont& font)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return font.styleStrategy() == QFont::ForceIntegerMetrics;
    QT_WARNING_POP
}

QGradientStops TwoStops(const QColor& color)
{
    return {{0.0, color}, {1.0, color}};
}

TEST(SpectrometerAppearance, IsTheProcessWideAppearanceExactlyWhileItLives)
{
    EXPECT_EQ(GetGUIAppearance(), nullptr);
    {
        SpectrometerAppearance appearance;
        EXPECT_EQ(GetGUIAppearance(), &appearance);
    }
    EXPECT_EQ(GetGUIAppearance(), nullptr);
}

TEST(SpectrometerAppearance, StartsWithTheProgramsColoursAndNormalFontSizes)
{
    const SpectrometerAppearance appearance;
    const QString family = QApplication::font().family();

    EXPECT_EQ(appearance.GetBackgroundBrush(), QBrush(QColor(0xE6, 0xE7, 0xE8)));
    EXPECT_EQ(appearance.GetLightBlueBrush(), QBrush(QColor(226, 232, 254)));
    EXPECT_EQ(appearance.GetMediumBlueBrush(), QBrush(QColor(188, 202, 255)));
    EXPECT_EQ(appearance.GetRedBrush(), QBrush(Qt::red));

    struct PenCase {
        const char* name;
        QPen pen;
        QColor color;
        int width;
        bool cosmetic;
        Qt::PenStyle style;
    };
    const PenCase pens[] = {
        {"dark", appearance.GetDarkPen(), QColor(25, 25, 25), 2, true, Qt::SolidLine},
        {"blue", appearance.GetBluePen(), QColor(42, 85, 255), 1, false, Qt::SolidLine},
        {"red dashed", appearance.GetRedDashedPen(), Qt::red, 2, true, Qt::DashLine},
        {"thin red", appearance.GetThinRedPen(), Qt::red, 1, true, Qt::SolidLine},
        {"muted red", appearance.GetMutedRedPen(), QColor(190, 90, 90), 1, false, Qt::SolidLine},
        {"selector", appearance.GetSelectorPen(), QColor(67, 127, 192), 1, true, Qt::SolidLine},
    };
    for (const PenCase& c : pens) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pen.color(), c.color);
        EXPECT_EQ(c.pen.width(), c.width);
        EXPECT_EQ(c.pen.isCosmetic(), c.cosmetic);
        EXPECT_EQ(c.pen.style(), c.style);
    }

    EXPECT_EQ(appearance.GetSelectorGradient(QRectF()).stops(), TwoStops(Qt::transparent));
    EXPECT_EQ(appearance.GetSelectorActiveGradient(QRectF(0, 0, 5, 5)).stops(),
              TwoStops(Qt::transparent));

    EXPECT_EQ(appearance.GetLargeFont(), QFont(family, 14));
    EXPECT_EQ(appearance.GetMediumFont(), QFont(family, 12));
    EXPECT_EQ(appearance.GetSmallFont(), QFont(family, 8));
    EXPECT_EQ(appearance.GetBaseDisplayFont().family(), family);
    EXPECT_EQ(appearance.GetBaseDisplayFont().pixelSize(), 14);
    EXPECT_TRUE(HasIntegerMetrics(appearance.GetBaseDisplayFont()));
    EXPECT_EQ(appearance.GetLargeDisplayFont().pixelSize(), 20);
    EXPECT_EQ(appearance.GetMediumDisplayFont().pixelSize(), 16);
    EXPECT_EQ(appearance.GetSmallDisplayFont().pixelSize(), 14);
    EXPECT_EQ(appearance.GetGraphFont().pointSize(), 12);
    EXPECT_FALSE(appearance.IsUsingLegacyFonts());
    EXPECT_EQ(appearance.GetFontSizeIndex(), 1);
    EXPECT_EQ(appearance.GetScaleFactor(), 1);
    EXPECT_FALSE(appearance.IsHighScaleFactor());
}

TEST(SpectrometerAppearance, PrinterFriendlyModeWhitensBackgroundsAndBlackensSelectorsOnChangeOnly)
{
    SpectrometerAppearance appearance;
    QList<bool> colours;
    QObject::connect(&appearance, &IGUIAppearance::UpdateColorAppearance,
                     [&](bool printerFriendly) { colours.append(printerFriendly); });

    appearance.SetPrinterFriendly(true);
    appearance.SetPrinterFriendly(true);
    EXPECT_EQ(colours, QList<bool>{true});
    EXPECT_EQ(appearance.GetBackgroundBrush(), QBrush(Qt::white));
    EXPECT_EQ(appearance.GetSelectorPen(), QPen(Qt::black, 1));
    EXPECT_EQ(appearance.GetSelectorGradient(QRectF()).stops(), TwoStops(Qt::white));
    EXPECT_EQ(appearance.GetSelectorActiveGradient(QRectF()).stops(), TwoStops(Qt::white));
    EXPECT_EQ(appearance.GetDarkPen().color(), QColor(25, 25, 25)) << "other pens stay";

    appearance.SetPrinterFriendly(false);
    EXPECT_EQ(colours, (QList<bool>{true, false}));
    EXPECT_EQ(appearance.GetBackgroundBrush(), QBrush(QColor(0xE6, 0xE7, 0xE8)));
    EXPECT_EQ(appearance.GetSelectorPen().color(), QColor(67, 127, 192));
}

TEST(SpectrometerAppearance, FontSizeIndexPicksTheDisplayFontSizesAndAnnouncesOnce)
{
    struct Case {
        int index;
        int storedIndex;
        int base;
        int large;
        int medium;
        int small;
    };
    const Case cases[] = {
        {0, 0, 10, 16, 14, 12},
        {1, 1, 14, 20, 16, 14},
        {2, 2, 18, 20, 18, 16},
        // Outside the three steps the nearest one is taken.
        {7, 2, 18, 20, 18, 16},
        {-1, 0, 10, 16, 14, 12},
    };
    SpectrometerAppearance appearance;
    int fontUpdates = 0;
    QObject::connect(&appearance, &IGUIAppearance::UpdateFontAppearance, [&] { ++fontUpdates; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        appearance.UseLegacyFonts(true, false);
        fontUpdates = 0;
        appearance.SetFontSizeIndex(c.index);
        EXPECT_EQ(fontUpdates, 1);
        EXPECT_EQ(appearance.GetFontSizeIndex(), c.storedIndex);
        EXPECT_EQ(appearance.GetBaseDisplayFont().pixelSize(), c.base);
        EXPECT_EQ(appearance.GetLargeDisplayFont().pixelSize(), c.large);
        EXPECT_EQ(appearance.GetMediumDisplayFont().pixelSize(), c.medium);
        EXPECT_EQ(appearance.GetSmallDisplayFont().pixelSize(), c.small);
        EXPECT_EQ(appearance.GetGraphFont().pointSize(), 12);
        EXPECT_FALSE(appearance.IsUsingLegacyFonts());
    }
}

TEST(SpectrometerAppearance, LegacyFontsAnnounceFontsThenTheModeAndSwitchBackToTheIndexSizes)
{
    SpectrometerAppearance appearance;
    appearance.SetFontSizeIndex(0);
    QStringList announced;
    QObject::connect(&appearance, &IGUIAppearance::UpdateFontAppearance,
                     [&] { announced << QStringLiteral("fonts"); });
    QObject::connect(&appearance, &IGUIAppearance::UpdateLegacyFonts,
                     [&](bool legacy, bool recoverable) {
                         announced << QStringLiteral("legacy %1 %2").arg(legacy).arg(recoverable);
                     });

    appearance.UseLegacyFonts(true, true);
    EXPECT_EQ(announced, (QStringList{"fonts", "legacy 1 1"}));
    EXPECT_TRUE(appearance.IsUsingLegacyFonts());
    EXPECT_EQ(appearance.GetBaseDisplayFont().pointSize(), 8);
    EXPECT_EQ(appearance.GetLargeDisplayFont().pointSize(), 8);
    EXPECT_EQ(appearance.GetMediumDisplayFont().pointSize(), 8);
    EXPECT_EQ(appearance.GetSmallDisplayFont().pixelSize(), 8);

    announced.clear();
    appearance.UseLegacyFonts(false, false);
    EXPECT_EQ(announced, (QStringList{"fonts", "legacy 0 0"}));
    EXPECT_FALSE(appearance.IsUsingLegacyFonts());
    EXPECT_EQ(appearance.GetBaseDisplayFont().pixelSize(), 10);
    // The graphs keep the size the font size index gave them.
    EXPECT_EQ(appearance.GetGraphFont().pointSize(), 12);
    EXPECT_TRUE(HasIntegerMetrics(appearance.GetGraphFont()));
    EXPECT_EQ(appearance.GetSmallDisplayFont().pixelSize(), 12);
}

TEST(SpectrometerAppearance, LanguageFontScaleIsLargerForComplexScriptsUnlessTheScaleFactorIsHigh)
{
    ShellTest::ShellLanguages languages;
    const SpectrometerAppearance normal(1);
    const SpectrometerAppearance high(2);
    EXPECT_TRUE(high.IsHighScaleFactor());
    EXPECT_EQ(high.GetScaleFactor(), 2);

    const struct {
        const char* language;
        double scale;
    } cases[] = {{"enu", 1.0}, {"jpn", 1.2}, {"kor", 1.0}, {"arx", 1.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        languages.Select(QString::fromLatin1(c.language));
        EXPECT_EQ(normal.GetLanguageFontScale(), c.scale);
        EXPECT_EQ(high.GetLanguageFontScale(), 1.0);
    }
}

} // namespace
