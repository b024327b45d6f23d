// The plot symbol of a data set (shape, size, colour) and the process-wide default cycle that
// gives successive runs different shapes and palette colours.
#pragma once

#include "foundation/savable.h"

#include <QRgb>

#include <cstdint>
#include <utility>

class ZDataSymbol : public ISavable {
public:
    static constexpr std::int32_t ShapeCount = 9;
    static constexpr std::int32_t NoShape = -1;
    static constexpr std::int32_t DefaultSize = 64;

    // Shape 6, size 64 and the last palette colour (the built-in palette is installed first when
    // the palette is empty).
    ZDataSymbol() : ZDataSymbol(6) {}
    explicit ZDataSymbol(std::int32_t shape);
    ZDataSymbol(const ZDataSymbol&) = default;
    ZDataSymbol& operator=(const ZDataSymbol&) = default;
    ~ZDataSymbol() override = default;

    // The symbol that index and frequency measurements start from: no shape, last palette colour.
    static const ZDataSymbol& NoSymbol();

    std::int32_t Shape() const { return m_shape; }
    std::int32_t Size() const { return m_size; }
    QRgb Color() const { return m_color; }
    // -1 once shape or colour was chosen explicitly.
    std::int32_t PaletteIndex() const { return m_paletteIndex; }

    void SetShape(std::int32_t shape);
    // The size does not change the symbol's look: the palette index stays.
    void SetSize(std::int32_t size) { m_size = size; }
    void SetColor(QRgb colour);
    void Set(std::int32_t shape, std::int32_t size, QRgb colour);
    std::int32_t NextShape();
    QRgb NextColor();

    // Size and palette index take no part: the symbol looks the same.
    bool operator==(const ZDataSymbol& other) const
    {
        return m_shape == other.m_shape && m_color == other.m_color;
    }
    bool operator!=(const ZDataSymbol& other) const { return !(*this == other); }

    // Attributes "Shape" and "RGBColor"; older documents hold the colour in a "Color" child.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // The default cycle: the next shape and palette colour.
    static ZDataSymbol NextDefault();
    static QRgb NextDefaultColor();
    static std::int32_t NextDefaultShape();
    // The next step of the cycle gives shape 0 and the first palette colour; the data repository
    // calls it when it is cleared. Returns the last palette index.
    static std::int32_t ResetDefaults();
    // {colour counter, shape counter}.
    static std::pair<std::int32_t, std::int32_t> GetDefaultState();
    static void SetDefaultState(const std::pair<std::int32_t, std::int32_t>& state);

    // Installs the 51-colour palette and resets the cycle; returns the last palette index.
    static std::int32_t InitDefaultPalette();
    static void ClearPalette();
    static void AddPaletteColor(QRgb colour);

private:
    std::int32_t m_shape = 6;
    std::int32_t m_size = DefaultSize;
    QRgb m_color = 0;
    std::int32_t m_paletteIndex = -1;
};

// HSV to an opaque RGB colour: hue in degrees (0-360), saturation and value in 0-1; 0 for
// arguments out of range.
QRgb ColorFromHsv(unsigned int hue, double saturation, double value);
