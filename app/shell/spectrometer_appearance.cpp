// The program's appearance and its font size steps.
#include "app/shell/spectrometer_appearance.h"

#include "app/shell/language_font_scale.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <iterator>

namespace {

// Pixel sizes of the display fonts by font size index.
struct DisplayFontSizes {
    int base;
    int large;
    int medium;
    int small;
};
constexpr DisplayFontSizes kDisplayFontSizes[] = {
    {10, 16, 14, 12},
    {14, 20, 16, 14},
    {18, 20, 18, 16},
};
constexpr int kLastFontSizeIndex = int(std::size(kDisplayFontSizes)) - 1;
// The graphs' axes, captions and legends keep one size whatever the display fonts do.
constexpr int kGraphFontPointSize = 12;

// Above this the screen is dense enough for the small point-sized legacy fonts.
constexpr double kLegacyFontsDotsPerInch = 190.0;

QPen AppearancePen(const QColor& color, qreal width, bool cosmetic,
                   Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color);
    pen.setWidthF(width);
    pen.setCosmetic(cosmetic);
    pen.setStyle(style);
    return pen;
}

QLinearGradient TwoStopGradient(const QColor& color)
{
    QLinearGradient gradient;
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, color);
    return gradient;
}

// Display texts are laid out in whole pixels. Qt 5.15 marks the strategy deprecated (Qt 6 drops
// it) but still honours it.
void UseIntegerMetrics(QFont& font)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    font.setStyleStrategy(QFont::ForceIntegerMetrics);
    QT_WARNING_POP
}

double PrimaryScreenDotsPerInch()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 0.0;
}

} // namespace

SpectrometerAppearance::SpectrometerAppearance(int scaleFactor) : m_scaleFactor(scaleFactor)
{
    SetGUIAppearance(this);

    m_backgroundBrush = QBrush(QColor(QStringLiteral("#E6E7E8")));
    m_bluePen = AppearancePen(QColor(42, 85, 255), 1, false);
    m_lightBlueBrush = QBrush(QColor(226, 232, 254));
    m_mediumBlueBrush = QBrush(QColor(188, 202, 255));
    m_darkPen = AppearancePen(QColor(25, 25, 25), 2, true);
    m_redDashedPen = AppearancePen(Qt::red, 2, true, Qt::DashLine);
    m_thinRedPen = AppearancePen(Qt::red, 1, true);
    m_redBrush = QBrush(Qt::red);
    m_mutedRedPen = AppearancePen(QColor(190, 90, 90), 1, false);

    const QString family = QApplication::font().family();
    m_largeFont = QFont(family, 14);
    m_mediumFont = QFont(family, 12);
    m_smallFont = QFont(family, 8);
    for (QFont* font : {&m_baseDisplayFont, &m_graphFont, &m_largeDisplayFont, &m_mediumDisplayFont,
                        &m_smallDisplayFont})
        font->setFamily(family);

    m_selectorPen = AppearancePen(QColor(67, 127, 192), 1, true);
    m_selectorGradient = TwoStopGradient(Qt::transparent);
    m_selectorActiveGradient = m_selectorGradient;
    m_printerFriendlyGradient = TwoStopGradient(Qt::white);

    UseLegacyFonts(PrimaryScreenDotsPerInch() > kLegacyFontsDotsPerInch, false);
    // A new appearance always starts with legacy fonts off and the normal sizes.
    SetFontSizeIndex(1);
}

SpectrometerAppearance::~SpectrometerAppearance()
{
    if (GetGUIAppearance() == this)
        SetGUIAppearance(nullptr);
}

QBrush SpectrometerAppearance::GetBackgroundBrush() const
{
    return m_printerFriendly ? QBrush(Qt::white) : m_backgroundBrush;
}

QPen SpectrometerAppearance::GetSelectorPen() const
{
    return m_printerFriendly ? QPen(Qt::black, 1) : m_selectorPen;
}

QLinearGradient SpectrometerAppearance::GetSelectorGradient(const QRectF&) const
{
    return m_printerFriendly ? m_printerFriendlyGradient : m_selectorGradient;
}

QLinearGradient SpectrometerAppearance::GetSelectorActiveGradient(const QRectF&) const
{
    return m_printerFriendly ? m_printerFriendlyGradient : m_selectorActiveGradient;
}

void SpectrometerAppearance::UseLegacyFonts(bool useLegacyFonts, bool isRecoverable)
{
    m_legacyFonts = useLegacyFonts;
    if (useLegacyFonts) {
        for (QFont* font : {&m_baseDisplayFont, &m_largeDisplayFont, &m_mediumDisplayFont})
            font->setPointSizeF(8.0);
        m_smallDisplayFont.setPixelSize(8);
    } else {
        for (QFont* font : {&m_baseDisplayFont, &m_graphFont, &m_largeDisplayFont,
                            &m_mediumDisplayFont, &m_smallDisplayFont})
            UseIntegerMetrics(*font);
        ApplyDisplayFontSizes();
        // The size every font size index gives the graphs: the window switches legacy fonts off
        // before each new or opened experiment, whose graphs must look as the first ones did.
        m_graphFont.setPointSize(kGraphFontPointSize);
    }
    emit UpdateFontAppearance();
    emit UpdateLegacyFonts(m_legacyFonts, isRecoverable);
    qDebug().noquote() << "Inside SpectrometerAppearance::UseLegacyFonts() where mBaseDisplayFont's"
                       << "pt size is" << m_baseDisplayFont.pointSize() << ", pt size F is"
                       << m_baseDisplayFont.pointSizeF() << ", and pixel size is"
                       << m_baseDisplayFont.pixelSize();
}

void SpectrometerAppearance::SetFontSizeIndex(int index)
{
    m_fontSizeIndex = std::clamp(index, 0, kLastFontSizeIndex);
    ApplyDisplayFontSizes();
    m_graphFont.setPointSize(kGraphFontPointSize);
    m_legacyFonts = false;
    emit UpdateFontAppearance();
}

double SpectrometerAppearance::GetLanguageFontScale() const
{
    return IsHighScaleFactor() ? 1.0 : CurrentLanguageFontScale();
}

void SpectrometerAppearance::SetPrinterFriendly(bool printerFriendly)
{
    if (printerFriendly == m_printerFriendly)
        return;
    m_printerFriendly = printerFriendly;
    emit UpdateColorAppearance(printerFriendly);
}

void SpectrometerAppearance::ApplyDisplayFontSizes()
{
    const DisplayFontSizes& sizes = kDisplayFontSizes[m_fontSizeIndex];
    m_baseDisplayFont.setPixelSize(sizes.base);
    m_largeDisplayFont.setPixelSize(sizes.large);
    m_mediumDisplayFont.setPixelSize(sizes.medium);
    m_smallDisplayFont.setPixelSize(sizes.small);
}
