// The lightweight text label of the graph tools: one string drawn in its rectangle with an
// alignment and an inner margin, optionally framed, underlined or turned to read upwards. Either
// its font follows its size (font fitter) or its size follows its text (box fitter).
#pragma once

#include "widgets/text_fitters.h"

#include <QColor>
#include <QGraphicsWidget>
#include <QString>
#include <QTextOption>

class ZTextElement : public QGraphicsWidget, public ITextFitOwner {
public:
    explicit ZTextElement(QGraphicsItem* parent = nullptr);
    ZTextElement(const QString& text, QGraphicsItem* parent = nullptr);
    ~ZTextElement() override;

    const QString& Text() const { return m_text; }
    // A leading minus before a native digit gets a right-to-left mark, so that the sign stays
    // with its number in languages that write their own digits. Fits nothing.
    void SetText(const QString& text);
    void SetFont(const QFont& font);
    void SetPixelSize(int pixels);
    bool IsBold() const { return m_bold; }
    void SetBold(bool bold);
    bool IsUnderline() const { return underline; }
    void SetUnderline(bool on) { underline = on; }
    bool IsBoxVisible() const { return boxVisible; }
    void SetBoxVisible(bool visible) { boxVisible = visible; }
    bool IsVertical() const { return m_vertical; }
    // Turns the element about its origin to read from bottom to top.
    void SetVertical(bool vertical);

    bool IsFitFontToRect() const { return m_fitFontToRect; }
    // Fitting the font to the rectangle and the rectangle to the text exclude each other; the
    // font changes only at the next resize.
    void SetFitFontToRect(bool fit);
    void FitFontToRect();
    bool IsAutoHeight() const { return m_autoHeight; }
    void SetAutoHeight(bool on);
    bool IsAutoWidth() const { return m_autoWidth; }
    void SetAutoWidth(bool on);
    // Runs the box fitter only while both the width and the height follow the text.
    void FitBoxToText();
    int MinimumFitPixelSize() const { return m_fontFitter.MinimumPixelSize(); }
    void SetMinimumFitPixelSize(int size) { m_fontFitter.SetMinimumPixelSize(size); }
    int MaximumFitPixelSize() const { return m_fontFitter.MaximumPixelSize(); }
    void SetMaximumFitPixelSize(int size) { m_fontFitter.SetMaximumPixelSize(size); }

    // Where s lies when drawn in the element, grown by the margin on every side.
    QRectF TextRect(const QString& s) const;
    // The same for characters from..to-1 of the element's text; empty when to < from.
    QRectF TextRangeRect(int from, int to) const override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    // The fitters' view of the element.
    QFont ElementFont() const override { return font(); }
    void SetElementFont(const QFont& font) override { setFont(font); }
    QRectF ElementRect() const override { return rect(); }
    void SetElementGeometry(const QRectF& rect) override { setGeometry(rect); }
    QString ElementText() const override { return m_text; }
    bool WidthFollowsText() const override { return m_autoWidth; }
    bool HeightFollowsText() const override { return m_autoHeight; }

    bool boxVisible = false;
    bool underline = false;
    double margin = 2.0;
    Qt::Alignment alignment = Qt::AlignCenter;
    QColor colour = Qt::black;

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    bool m_fitFontToRect = false;
    bool m_vertical = false;
    bool m_bold = false;
    bool m_autoHeight = true;
    bool m_autoWidth = true;
    QString m_text;
    ZTextFontFitter m_fontFitter{this};
    ZTextBoxFitter m_boxFitter{this};
    QTextOption m_textOption;
};
