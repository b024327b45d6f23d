// An appearance with settable answers, registered as the application's appearance while it
// lives.
#pragma once

#include "widgets/gui_appearance.h"

namespace TestSupport {

class FakeAppearance : public IGUIAppearance {
    Q_OBJECT

public:
    FakeAppearance();
    ~FakeAppearance() override;

    QBrush GetBackgroundBrush() const override { return backgroundBrush; }
    QPen GetDarkPen() const override { return QPen(QColor(25, 25, 25), 2); }
    QPen GetBluePen() const override { return QPen(QColor(42, 85, 255)); }
    QBrush GetLightBlueBrush() const override { return QBrush(QColor(226, 232, 254)); }
    QBrush GetMediumBlueBrush() const override { return QBrush(QColor(188, 202, 255)); }
    QPen GetRedDashedPen() const override { return redDashedPen; }
    QPen GetThinRedPen() const override { return thinRedPen; }
    QBrush GetRedBrush() const override { return QBrush(Qt::red); }
    QPen GetMutedRedPen() const override { return QPen(QColor(190, 90, 90)); }
    QFont GetLargeFont() const override { return font; }
    QFont GetMediumFont() const override { return font; }
    QFont GetSmallFont() const override { return font; }
    QPen GetSelectorPen() const override { return selectorPen; }
    QLinearGradient GetSelectorGradient(const QRectF&) const override { return selectorGradient; }
    QLinearGradient GetSelectorActiveGradient(const QRectF&) const override
    {
        return selectorActiveGradient;
    }
    QFont GetBaseDisplayFont() const override { return font; }
    QFont GetGraphFont() const override { return font; }
    QFont GetLargeDisplayFont() const override { return font; }
    QFont GetMediumDisplayFont() const override { return font; }
    QFont GetSmallDisplayFont() const override { return font; }
    void UseLegacyFonts(bool useLegacyFonts, bool) override { legacyFonts = useLegacyFonts; }
    bool IsUsingLegacyFonts() const override { return legacyFonts; }
    void SetFontSizeIndex(int index) override { fontSizeIndex = index; }
    int GetFontSizeIndex() const override { return fontSizeIndex; }
    bool IsHighScaleFactor() const override { return scaleFactor >= 2; }
    double GetLanguageFontScale() const override { return languageFontScale; }
    int GetScaleFactor() const override { return scaleFactor; }
    void SetPrinterFriendly(bool on) override { printerFriendly = on; }

    int scaleFactor = 1;
    double languageFontScale = 1.0;
    QBrush backgroundBrush{QColor(0xE6, 0xE7, 0xE8)};
    QPen redDashedPen{QBrush(Qt::red), 2, Qt::DashLine};
    QPen thinRedPen{QBrush(Qt::red), 1};
    QPen selectorPen{QColor(67, 127, 192)};
    QLinearGradient selectorGradient;
    QLinearGradient selectorActiveGradient;
    QFont font;
    bool legacyFonts = false;
    int fontSizeIndex = 1;
    bool printerFriendly = false;
};

} // namespace TestSupport
