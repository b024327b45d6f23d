// Fitting a label's font to its rectangle and its rectangle to its text.
#include "widgets/text_fitters.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kUnchangedTolerance = 0.004f;

QFont WithPixelSize(QFont font, int size)
{
    font.setPixelSize(size);
    return font;
}

} // namespace

ITextFitOwner::~ITextFitOwner() = default;

QRectF GetTextBoundingRect(const QFont& font, const QString& text, int from, int to, int flags,
                           const QRectF& rect)
{
    if (to < from)
        return QRectF();
    return QFontMetricsF(font).boundingRect(rect, flags, text.mid(from, to - from));
}

QRectF GetTextBoundingRect(const QFont& font, const QString& text, int flags, const QRectF& rect)
{
    return GetTextBoundingRect(font, text, 0, text.size(), flags, rect);
}

ZTextFitterBase::ZTextFitterBase(ITextFitOwner* element, int minimumPixelSize, int maximumPixelSize)
    : m_element(element), m_minimum(minimumPixelSize), m_maximum(maximumPixelSize)
{
}

float ZTextFitterBase::Clamp(float size) const
{
    if (size < m_minimum)
        return float(m_minimum);
    if (size > m_maximum)
        return float(m_maximum);
    return size;
}

int ZTextFitterBase::CurrentPixelSize() const
{
    if (!m_element)
        return 0;
    const QFont font = m_element->ElementFont();
    // A font given in points has no pixel size of its own until it is matched.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

ZTextFontFitter::ZTextFontFitter(ITextFitOwner* element) : ZTextFitterBase(element, 1, 500) {}

void ZTextFontFitter::Fit(const QString& text, int flags)
{
    if (text.isEmpty() || !m_element)
        return;
    const QRectF bounds = m_element->ElementRect();
    const QFont font = m_element->ElementFont();
    QRectF textRect = GetTextBoundingRect(font, text, flags, bounds);
    // Nothing fits into an empty rectangle, and a text without extent gives no ratio.
    if (bounds.width() <= 0 || bounds.height() <= 0 || textRect.width() <= 0 ||
        textRect.height() <= 0)
        return;
    const float ratio = std::min(float(bounds.width() / textRect.width()),
                                 float(bounds.height() / textRect.height()));
    if (ratio - kUnchangedTolerance < 1 && ratio + kUnchangedTolerance > 1)
        return;

    int size = int(Clamp(float(CurrentPixelSize()) * ratio));
    textRect = GetTextBoundingRect(WithPixelSize(font, size), text, flags, bounds);
    if (bounds.contains(textRect)) {
        for (;;) {
            const int larger = int(Clamp(float(size + 1)));
            if (larger == size)
                break;
            if (!bounds.contains(
                    GetTextBoundingRect(WithPixelSize(font, larger), text, flags, bounds)))
                break;
            size = larger;
        }
    } else {
        for (;;) {
            const int smaller = int(Clamp(float(size - 1)));
            if (smaller == size)
                break;
            size = smaller;
            if (bounds.contains(
                    GetTextBoundingRect(WithPixelSize(font, size), text, flags, bounds)))
                break;
        }
    }
    m_element->SetElementFont(WithPixelSize(font, size));
}

ZTextBoxFitter::ZTextBoxFitter(ITextFitOwner* element) : ZTextFitterBase(element, 3, 80) {}

void ZTextBoxFitter::Fit(bool followSwitches)
{
    if (!m_element || CurrentPixelSize() < m_minimum)
        return;
    const QRectF rect = m_element->ElementRect();
    QRectF textRect = m_element->TextRangeRect(0, m_element->ElementText().size());
    textRect.moveTopLeft(QPointF(int(rect.left()), int(rect.top())));
    if (followSwitches) {
        if (!m_element->WidthFollowsText())
            textRect.setWidth(rect.width());
        if (!m_element->HeightFollowsText())
            textRect.setHeight(rect.height());
    }
    if (textRect != rect)
        m_element->SetElementGeometry(textRect);
}
