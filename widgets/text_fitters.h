// Text labels that adapt in two directions: the font grows or shrinks until the text fills the
// label's rectangle (ZTextFontFitter, 1 to 500 pixels), or the rectangle takes the size of the
// text (ZTextBoxFitter, for fonts of 3 pixels and more). The label implements ITextFitOwner and
// owns one fitter of each kind.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

// What the fitters read of their label and change on it.
class ITextFitOwner {
public:
    virtual ~ITextFitOwner();

    virtual QFont ElementFont() const = 0;
    virtual void SetElementFont(const QFont& font) = 0;
    virtual QRectF ElementRect() const = 0;
    virtual void SetElementGeometry(const QRectF& rect) = 0;
    virtual QString ElementText() const = 0;
    // Whether the label's width or height follows its text.
    virtual bool WidthFollowsText() const = 0;
    virtual bool HeightFollowsText() const = 0;
    // Where characters from..to of the text lie in the label's font and flags within its
    // rectangle, grown by its margin on every side; empty when to < from.
    virtual QRectF TextRangeRect(int from, int to) const = 0;
};

// The rectangle the font's metrics give for text.mid(from, to - from) laid out with the flags
// inside rect; empty when to < from.
QRectF GetTextBoundingRect(const QFont& font, const QString& text, int from, int to, int flags,
                           const QRectF& rect);
QRectF GetTextBoundingRect(const QFont& font, const QString& text, int flags, const QRectF& rect);

// What both fitters share: the label and the pixel sizes they keep to.
class ZTextFitterBase {
public:
    ZTextFitterBase(ITextFitOwner* element, int minimumPixelSize, int maximumPixelSize);

    bool InRange(int size) const { return m_minimum <= size && size <= m_maximum; }
    float Clamp(float size) const;
    // The label's font size in pixels; 0 without a label.
    int CurrentPixelSize() const;

protected:
    ITextFitOwner* m_element;
    int m_minimum;
    int m_maximum;
};

class ZTextFontFitter : public ZTextFitterBase {
public:
    explicit ZTextFontFitter(ITextFitOwner* element);
    // Gives the label's font the largest pixel size at which the text, laid out with the
    // flags, fits its rectangle; a text within 0.4 % of the rectangle is left alone.
    void Fit(const QString& text, int flags);
};

class ZTextBoxFitter : public ZTextFitterBase {
public:
    explicit ZTextBoxFitter(ITextFitOwner* element);
    // Sets the label's rectangle to its text's, keeping the top-left corner (in whole pixels);
    // with followSwitches, a width or height that does not follow the text stays.
    void Fit(bool followSwitches);
};
