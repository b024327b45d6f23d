// The text label: measurement, size hints and drawing.
#include "graph/tools/text_element.h"

#include "foundation/locale_settings.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr int kDefaultPixelSize = 12;
constexpr ushort kRightToLeftMark = 0x200F;

QRectF Grown(const QRectF& rect, double margin)
{
    return rect.adjusted(-margin, -margin, margin, margin);
}

} // namespace

ZTextElement::ZTextElement(QGraphicsItem* parent) : ZTextElement(QString(), parent) {}

ZTextElement::ZTextElement(const QString& text, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_text(text)
{
    // Without wrapping, a line ends only where the text itself breaks it.
    m_textOption.setWrapMode(QTextOption::NoWrap);
    QFont initial = font();
    initial.setPixelSize(kDefaultPixelSize);
    setFont(initial);
    updateGeometry();
}

ZTextElement::~ZTextElement() = default;

void ZTextElement::SetText(const QString& text)
{
    m_text = text;
    const ZLocaleSettings& locale = ZLocaleSettings::Instance();
    // The size test guards the look at the second character. The mark becomes part of the stored
    // text: a minus and one native digit are kept as three characters, so positions passed to
    // TextRangeRect count it too.
    if (!locale.UsesWesternDigits() && m_text.size() >= 2 && m_text.at(0) == QLatin1Char('-') &&
        locale.GetNativeDigits().contains(m_text.at(1)))
        m_text.insert(0, QChar(kRightToLeftMark));
    // The preferred size is computed from the text, so layouts must ask for it again.
    updateGeometry();
    update();
}

void ZTextElement::SetFont(const QFont& font)
{
    setFont(font);
    updateGeometry();
}

void ZTextElement::SetPixelSize(int pixels)
{
    QFont changed = font();
    changed.setPixelSize(pixels);
    setFont(changed);
    updateGeometry();
}

void ZTextElement::SetBold(bool bold)
{
    m_bold = bold;
    QFont changed = font();
    changed.setWeight(bold ? QFont::Bold : QFont::Normal);
    setFont(changed);
}

void ZTextElement::SetVertical(bool vertical)
{
    m_vertical = vertical;
    setRotation(vertical ? -90.0 : 0.0);
}

void ZTextElement::SetFitFontToRect(bool fit)
{
    m_fitFontToRect = fit;
    if (fit) {
        // Turning the font fit off again does not bring these two back.
        m_autoHeight = false;
        m_autoWidth = false;
    }
}

void ZTextElement::FitFontToRect()
{
    if (m_fitFontToRect && !m_text.isEmpty())
        m_fontFitter.Fit(m_text, int(alignment));
}

void ZTextElement::SetAutoHeight(bool on)
{
    // The flag is set before the fit because the fitter can ask for it through HeightFollowsText.
    m_autoHeight = on;
    if (on)
        m_boxFitter.Fit(true);
}

void ZTextElement::SetAutoWidth(bool on)
{
    m_autoWidth = on;
    if (on)
        m_boxFitter.Fit(true);
}

void ZTextElement::FitBoxToText()
{
    if (m_autoHeight && m_autoWidth && !m_text.isEmpty())
        m_boxFitter.Fit(true);
}

QRectF ZTextElement::TextRangeRect(int from, int to) const
{
    if (to < from)
        return QRectF(0, 0, 0, 0);
    return Grown(GetTextBoundingRect(font(), m_text, from, to, int(alignment), rect()), margin);
}

void ZTextElement::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    // A hidden element is not fitted here; it waits for a resize while visible or for a call of
    // FitFontToRect.
    if (m_fitFontToRect && isVisible() && !m_text.isEmpty())
        m_fontFitter.Fit(m_text, int(alignment));
}

QRectF ZTextElement::TextRect(const QString& s) const
{
    const QFontMetricsF metrics(font());
    return Grown(metrics.boundingRect(rect(), int(alignment), s), margin);
}

QSizeF ZTextElement::sizeHint(Qt::SizeHint which, const QSizeF&) const
{
    switch (which) {
    case Qt::PreferredSize: {
        const QFontMetricsF metrics(font());
        // Measured from an empty rectangle, so the hint depends on the text and not on the present
        // size. Text of 40 by 15 with a margin of 2 asks for 44 by 19.
        return Grown(metrics.boundingRect(QRectF(0, 0, 0, 0), int(alignment), m_text), margin)
            .size();
    }
    case Qt::MaximumSize:
        return QSizeF(16777215, 16777215);
    default:
        // A zero minimum lets a layout shrink the label below its text.
        return QSizeF(0, 0);
    }
}

void ZTextElement::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour, 1));
    painter->setFont(font());
    QRectF r = rect();
    if (boxVisible)
        painter->drawRect(r);
    // The margin applies on the left and top only.
    r.setLeft(r.left() + margin);
    // In a rectangle of 100 by 20 with a margin of 2, the text gets 98 by 18, so centred text sits
    // 1 right of and 1 below the true centre.
    r.setTop(r.top() + margin);
    // The alignment is a public field that can change without notice, so it is copied at each
    // paint.
    m_textOption.setAlignment(alignment);
    painter->drawText(r, m_text, m_textOption);
    if (underline) {
        const QRectF u = QFontMetricsF(font()).boundingRect(rect(), int(alignment), m_text);
        // The line spans the measured text, not the element, and lies 2 units below it.
        painter->drawLine(u.bottomLeft() + QPointF(0, 2), u.bottomRight() + QPointF(0, 2));
    }
    painter->restore();
}
