// The program's appearance: the colours, pens and fonts every widget, graph and dialog draws
// with, the font size step, the legacy-fonts mode and the printer-friendly mode used while pages
// are rendered for printing or export. The main window owns the one instance.
#pragma once

#include "widgets/gui_appearance.h"

class SpectrometerAppearance : public IGUIAppearance {
    Q_OBJECT

public:
    // Registers itself as the process-wide appearance until it is destroyed. scaleFactor is the
    // application's integer user-interface scale factor.
    explicit SpectrometerAppearance(int scaleFactor = 1);
    ~SpectrometerAppearance() override;
    SpectrometerAppearance(const SpectrometerAppearance&) = delete;
    SpectrometerAppearance& operator=(const SpectrometerAppearance&) = delete;

    QBrush GetBackgroundBrush() const override;
    QPen GetDarkPen() const override { return m_darkPen; }
    QPen GetBluePen() const override { return m_bluePen; }
    QBrush GetLightBlueBrush() const override { return m_lightBlueBrush; }
    QBrush GetMediumBlueBrush() const override { return m_mediumBlueBrush; }
    QPen GetRedDashedPen() const override { return m_redDashedPen; }
    QPen GetThinRedPen() const override { return m_thinRedPen; }
    QBrush GetRedBrush() const override { return m_redBrush; }
    QPen GetMutedRedPen() const override { return m_mutedRedPen; }
    QFont GetLargeFont() const override { return m_largeFont; }
    QFont GetMediumFont() const override { return m_mediumFont; }
    QFont GetSmallFont() const override { return m_smallFont; }
    QPen GetSelectorPen() const override;
    QLinearGradient GetSelectorGradient(const QRectF& rect) const override;
    QLinearGradient GetSelectorActiveGradient(const QRectF& rect) const override;
    QFont GetBaseDisplayFont() const override { return m_baseDisplayFont; }
    QFont GetGraphFont() const override { return m_graphFont; }
    QFont GetLargeDisplayFont() const override { return m_largeDisplayFont; }
    QFont GetMediumDisplayFont() const override { return m_mediumDisplayFont; }
    QFont GetSmallDisplayFont() const override { return m_smallDisplayFont; }
    void UseLegacyFonts(bool useLegacyFonts, bool isRecoverable) override;
    bool IsUsingLegacyFonts() const override { return m_legacyFonts; }
    // 0, 1 or 2: small, normal and large display fonts.
    void SetFontSizeIndex(int index) override;
    int GetFontSizeIndex() const override { return m_fontSizeIndex; }
    bool IsHighScaleFactor() const override { return m_scaleFactor >= 2; }
    double GetLanguageFontScale() const override;
    int GetScaleFactor() const override { return m_scaleFactor; }
    void SetPrinterFriendly(bool printerFriendly) override;

private:
    void ApplyDisplayFontSizes();

    QFont m_baseDisplayFont;
    QFont m_graphFont;
    QFont m_largeDisplayFont;
    QFont m_mediumDisplayFont;
    QFont m_smallDisplayFont;
    QBrush m_backgroundBrush;
    QPen m_bluePen;
    QBrush m_lightBlueBrush;
    QBrush m_mediumBlueBrush;
    QPen m_darkPen;
    QPen m_mutedRedPen;
    QFont m_mediumFont;
    QFont m_largeFont;
    QFont m_smallFont;
    QPen m_redDashedPen;
    QPen m_thinRedPen;
    QBrush m_redBrush;
    QPen m_selectorPen;
    QLinearGradient m_selectorGradient;
    QLinearGradient m_selectorActiveGradient;
    bool m_legacyFonts = false;
    int m_fontSizeIndex = 1;
    bool m_printerFriendly = false;
    QLinearGradient m_printerFriendlyGradient;
    int m_scaleFactor = 1;
};
