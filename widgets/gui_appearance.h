// The application's answer to "how do I draw": pens, brushes, fonts, the UI scale factor and the
// printer-friendly mode. The shell implements it; widgets reach it through GetGUIAppearance.
#pragma once

#include <QBrush>
#include <QFont>
#include <QLinearGradient>
#include <QObject>
#include <QPen>

class QRectF;

class IGUIAppearance : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~IGUIAppearance() override;

    virtual QBrush GetBackgroundBrush() const = 0;
    virtual QPen GetDarkPen() const = 0;
    virtual QPen GetBluePen() const = 0;
    virtual QBrush GetLightBlueBrush() const = 0;
    virtual QBrush GetMediumBlueBrush() const = 0;
    virtual QPen GetRedDashedPen() const = 0;
    virtual QPen GetThinRedPen() const = 0;
    virtual QBrush GetRedBrush() const = 0;
    virtual QPen GetMutedRedPen() const = 0;
    virtual QFont GetLargeFont() const = 0;
    virtual QFont GetMediumFont() const = 0;
    virtual QFont GetSmallFont() const = 0;
    // The outline and backgrounds of the data selectors on axes; the rectangle is not used.
    virtual QPen GetSelectorPen() const = 0;
    virtual QLinearGradient GetSelectorGradient(const QRectF& rect) const = 0;
    virtual QLinearGradient GetSelectorActiveGradient(const QRectF& rect) const = 0;
    virtual QFont GetBaseDisplayFont() const = 0;
    virtual QFont GetGraphFont() const = 0;
    virtual QFont GetLargeDisplayFont() const = 0;
    virtual QFont GetMediumDisplayFont() const = 0;
    virtual QFont GetSmallDisplayFont() const = 0;
    virtual void UseLegacyFonts(bool useLegacyFonts, bool isRecoverable) = 0;
    virtual bool IsUsingLegacyFonts() const = 0;
    virtual void SetFontSizeIndex(int index) = 0;
    virtual int GetFontSizeIndex() const = 0;
    virtual bool IsHighScaleFactor() const = 0;
    virtual double GetLanguageFontScale() const = 0;
    virtual int GetScaleFactor() const = 0;
    virtual void SetPrinterFriendly(bool printerFriendly) = 0;

signals:
    void UpdateColorAppearance(bool isPrinterFriendly);
    void UpdateFontAppearance();
    void UpdateLegacyFonts(bool isUsingLegacyFonts, bool isRecoverable);
};

// The application's appearance; null before the shell has built it and after it is gone.
IGUIAppearance* GetGUIAppearance();
// Called by the appearance object itself when it is built (with itself) and destroyed (null).
void SetGUIAppearance(IGUIAppearance* appearance);

// What widgets take from the appearance, with the values they use while there is none.
namespace GUIAppearanceOrDefault {
// The integer UI scale factor; 1 without an appearance.
int ScaleFactor();
// The language's font scale; 1.0 without an appearance.
double LanguageFontScale();
// A black pen without an appearance.
QPen SelectorPen();
// A default linear gradient without an appearance.
QLinearGradient SelectorGradient(const QRectF& rect);
QLinearGradient SelectorActiveGradient(const QRectF& rect);
} // namespace GUIAppearanceOrDefault
