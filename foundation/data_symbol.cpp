// Plot symbols, their palette and the default cycle.
#include "foundation/data_symbol.h"

#include <QDomElement>
#include <QVector>

#include <cmath>

namespace {

constexpr QRgb builtInPalette[] = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                   0x0000FFFF, 0x00FF00FF, 0x00FFFF00};

constexpr QRgb defaultPalette[] = {
    0xFF7F00FF, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFF7F00, 0xFFC84242,
    0xFF4242C8, 0xFF42C842, 0xFFC842C8, 0xFF42C8C8, 0xFFC88542, 0xFF4285C8, 0xFFC84285, 0xFF42C885,
    0xFF8542C8, 0xFF85C842, 0xFFC80000, 0xFF0000C8, 0xFF00C800, 0xFFC800C8, 0xFF00C8C8, 0xFFC86400,
    0xFF0064C8, 0xFFC80064, 0xFF00C864, 0xFF6400C8, 0xFF64C800, 0xFFB43C3C, 0xFF3C3CB4, 0xFF3CB43C,
    0xFFB43CB4, 0xFF3CB4B4, 0xFFB4783C, 0xFF3C78B4, 0xFFB43C78, 0xFF3CB478, 0xFF783CB4, 0xFF78B43C,
    0xFFB40000, 0xFF0000B4, 0xFF00B400, 0xFFB400B4, 0xFF00B4B4, 0xFFB45A00, 0xFF005AB4, 0xFFB4005A,
    0xFF00B45A, 0xFF5A00B4, 0xFF5AB400,
};

QVector<QRgb>& Palette()
{
    static QVector<QRgb> palette;
    return palette;
}

// The palette is never indexed while empty: an emptied palette falls back to the built-in one.
const QVector<QRgb>& FilledPalette()
{
    QVector<QRgb>& palette = Palette();
    if (palette.isEmpty()) {
        for (QRgb colour : builtInPalette)
            palette.append(colour);
    }
    return palette;
}

// The current default symbol of the cycle: its shape is the shape counter and its palette index
// the colour counter.
ZDataSymbol& CurrentDefault()
{
    static ZDataSymbol current;
    return current;
}

std::int32_t NextShapeAfter(std::int32_t shape)
{
    const std::int32_t next = shape + 1;
    return next >= ZDataSymbol::ShapeCount ? 0 : next;
}

std::int32_t NextIndexAfter(std::int32_t index, int size)
{
    const std::int32_t next = index + 1;
    return next >= size || next < 0 ? 0 : next;
}

} // namespace

ZDataSymbol::ZDataSymbol(std::int32_t shape) : m_shape(shape)
{
    const QVector<QRgb>& palette = FilledPalette();
    m_paletteIndex = palette.size() - 1;
    m_color = palette.at(m_paletteIndex);
}

const ZDataSymbol& ZDataSymbol::NoSymbol()
{
    static const ZDataSymbol none(NoShape);
    return none;
}

void ZDataSymbol::SetShape(std::int32_t shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    m_paletteIndex = -1;
}

void ZDataSymbol::SetColor(QRgb colour)
{
    if (colour == m_color)
        return;
    m_color = colour;
    m_paletteIndex = -1;
}

void ZDataSymbol::Set(std::int32_t shape, std::int32_t size, QRgb colour)
{
    if (shape == m_shape && size == m_size && colour == m_color)
        return;
    m_shape = shape;
    m_size = size;
    m_color = colour;
    m_paletteIndex = -1;
}

std::int32_t ZDataSymbol::NextShape()
{
    m_shape = NextShapeAfter(m_shape);
    return m_shape;
}

QRgb ZDataSymbol::NextColor()
{
    const QVector<QRgb>& palette = FilledPalette();
    m_paletteIndex = NextIndexAfter(m_paletteIndex, palette.size());
    m_color = palette.at(m_paletteIndex);
    return m_color;
}

void ZDataSymbol::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("Shape"), QString::number(m_shape));
    element.setAttribute(QStringLiteral("RGBColor"), QString::number(m_color));
}

void ZDataSymbol::Load(const QDomElement& element)
{
    if (element.hasAttribute(QStringLiteral("Shape")))
        m_shape = element.attribute(QStringLiteral("Shape")).toInt();

    const QDomElement older = element.firstChildElement(QStringLiteral("Color"));
    if (!older.isNull()) {
        const auto channel = [&older](const char* name) {
            return static_cast<std::uint32_t>(older.attribute(QLatin1String(name)).toInt());
        };
        m_color = (channel("A") << 24) + (channel("R") << 16) + (channel("G") << 8) + channel("B");
    } else if (element.hasAttribute(QStringLiteral("RGBColor"))) {
        m_color = element.attribute(QStringLiteral("RGBColor")).toUInt();
    }
}

ZDataSymbol ZDataSymbol::NextDefault()
{
    const QVector<QRgb>& palette = FilledPalette();
    ZDataSymbol& current = CurrentDefault();
    current.m_shape = NextShapeAfter(current.m_shape);
    current.m_paletteIndex = NextIndexAfter(current.m_paletteIndex, palette.size());
    current.m_color = palette.at(current.m_paletteIndex);
    return current;
}

QRgb ZDataSymbol::NextDefaultColor()
{
    const QVector<QRgb>& palette = FilledPalette();
    ZDataSymbol& current = CurrentDefault();
    current.m_paletteIndex = NextIndexAfter(current.m_paletteIndex, palette.size());
    current.m_color = palette.at(current.m_paletteIndex);
    return current.m_color;
}

std::int32_t ZDataSymbol::NextDefaultShape()
{
    ZDataSymbol& current = CurrentDefault();
    current.m_shape = NextShapeAfter(current.m_shape);
    return current.m_shape;
}

std::int32_t ZDataSymbol::ResetDefaults()
{
    const std::int32_t last = FilledPalette().size() - 1;
    ZDataSymbol& current = CurrentDefault();
    current.m_shape = ShapeCount;
    current.m_paletteIndex = last;
    return last;
}

std::pair<std::int32_t, std::int32_t> ZDataSymbol::GetDefaultState()
{
    const ZDataSymbol& current = CurrentDefault();
    return {current.m_paletteIndex, current.m_shape};
}

void ZDataSymbol::SetDefaultState(const std::pair<std::int32_t, std::int32_t>& state)
{
    ZDataSymbol& current = CurrentDefault();
    current.m_paletteIndex = state.first;
    current.m_shape = state.second;
}

std::int32_t ZDataSymbol::InitDefaultPalette()
{
    QVector<QRgb>& palette = Palette();
    palette.clear();
    for (QRgb colour : defaultPalette)
        palette.append(colour);
    const std::int32_t last = palette.size() - 1;
    ZDataSymbol& current = CurrentDefault();
    current.m_paletteIndex = last;
    current.m_shape = ShapeCount;
    return last;
}

void ZDataSymbol::ClearPalette()
{
    Palette().clear();
}

void ZDataSymbol::AddPaletteColor(QRgb colour)
{
    Palette().append(colour);
}

QRgb ColorFromHsv(unsigned int hue, double saturation, double value)
{
    if (!(hue <= 360 && saturation >= 0 && saturation <= 1 && value >= 0 && value <= 1))
        return 0;
    const double h = hue == 360 ? 0.0 : hue / 60.0;
    const double c = saturation * value;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = value - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = c;
        g = x;
        break;
    case 1:
        r = x;
        g = c;
        break;
    case 2:
        g = c;
        b = x;
        break;
    case 3:
        g = x;
        b = c;
        break;
    case 4:
        r = x;
        b = c;
        break;
    default:
        r = c;
        b = x;
        break;
    }
    const auto channel = [m](double v) { return static_cast<QRgb>((v + m) * 255 + 0.5); };
    return 0xFF000000u + (channel(r) << 16) + (channel(g) << 8) + channel(b);
}
