// Plot symbols: equality, setters, the default cycle, palettes, the XML forms and HSV colours.
#include "foundation/data_symbol.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <vector>

namespace {

// These have a zero alpha byte, unlike the colours of the larger palette below, which start with
// 0xFF. QRgb comparison includes that byte.
constexpr QRgb red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, cyan = 0x0000FFFF,
               magenta = 0x00FF00FF, yellow = 0x00FFFF00;

class DataSymbol : public ::testing::Test {
protected:
    // Every test starts from the built-in palette and a reset cycle.
    void SetUp() override
    {
        ZDataSymbol::ClearPalette();
        // Constructed for its side effect: it refills the palette that was just cleared, so that
        // ResetDefaults works on the built-in six colours.
        ZDataSymbol refill;
        ZDataSymbol::ResetDefaults();
    }
    // Palette and cycle are static and outlive a test, so they are also restored afterwards for
    // whatever test runs next.
    void TearDown() override { SetUp(); }

    // Each call moves the shared cycle on by count symbols, so two calls in a row give different
    // lists.
    static std::vector<std::pair<int, QRgb>> NextDefaults(int count)
    {
        std::vector<std::pair<int, QRgb>> symbols;
        for (int i = 0; i < count; ++i) {
            const ZDataSymbol symbol = ZDataSymbol::NextDefault();
            EXPECT_EQ(symbol.Size(), 64);
            symbols.emplace_back(symbol.Shape(), symbol.Color());
        }
        return symbols;
    }
};

} // namespace

TEST_F(DataSymbol, ConstructionEqualityAndSetters)
{
    ZDataSymbol symbol;
    EXPECT_EQ(symbol.Shape(), 6);
    EXPECT_EQ(symbol.Size(), 64);
    EXPECT_EQ(symbol.PaletteIndex(), 5);
    EXPECT_EQ(symbol.Color(), yellow);

    ZDataSymbol other;
    // Set also drops the palette index to -1. The symbols still compare equal, so neither the size
    // (64 against 12) nor the index (5 against -1) takes part in equality.
    other.Set(6, 12, yellow); // only the size differs
    EXPECT_EQ(other.PaletteIndex(), -1);
    EXPECT_EQ(symbol, other);

    symbol.SetShape(6);
    EXPECT_EQ(symbol.PaletteIndex(), 5); // unchanged shape keeps the index
    symbol.SetColor(yellow);
    EXPECT_EQ(symbol.PaletteIndex(), 5);
    symbol.SetShape(2);
    EXPECT_EQ(symbol.PaletteIndex(), -1);
    EXPECT_NE(symbol, other);

    ZDataSymbol coloured;
    coloured.SetColor(0xFF123456);
    EXPECT_EQ(coloured.PaletteIndex(), -1);
    EXPECT_EQ(coloured.NextColor(), red); // from index -1 to the first colour
    EXPECT_EQ(coloured.PaletteIndex(), 0);

    // Shape 8 is the last of the nine in the cycle, so the next one is 0.
    ZDataSymbol shaped(8);
    EXPECT_EQ(shaped.NextShape(), 0);
    EXPECT_EQ(shaped.NextShape(), 1);

    const ZDataSymbol& none = ZDataSymbol::NoSymbol();
    EXPECT_EQ(none.Shape(), -1);
    EXPECT_EQ(none.Size(), 64);
    EXPECT_EQ(none.Color(), yellow);
}

TEST_F(DataSymbol, DefaultCycle)
{
    // The state at program start is that of a default-constructed symbol.
    const ZDataSymbol start;
    // The state is a pair of palette index and shape, in that order, and names the symbol handed
    // out last. From (5, 6) the next symbol has colour index 0 and shape 7.
    ZDataSymbol::SetDefaultState({start.PaletteIndex(), start.Shape()});
    // Shapes run over 0 to 8 and colours over six entries, each wrapping on its own: the shape
    // returns to 0 at the third symbol, the colour to red at the fourth and again at the seventh.
    const std::vector<std::pair<int, QRgb>> fromStart = {
        {7, red}, {8, green}, {0, blue}, {1, cyan}, {2, magenta}, {3, yellow}, {4, red}};
    EXPECT_EQ(NextDefaults(7), fromStart);

    // Returns the last palette index, which makes the next colour index 0. The shape restarts at 0
    // too.
    EXPECT_EQ(ZDataSymbol::ResetDefaults(), 5);
    const std::vector<std::pair<int, QRgb>> afterReset = {{0, red}, {1, green}, {2, blue}};
    EXPECT_EQ(NextDefaults(3), afterReset);
    EXPECT_EQ(ZDataSymbol::GetDefaultState(), std::make_pair(2, 2));

    ZDataSymbol::ResetDefaults();
    // Shape and colour can be advanced separately. One shape and two colours taken after a reset
    // leave index 1 and shape 0.
    EXPECT_EQ(ZDataSymbol::NextDefaultShape(), 0);
    EXPECT_EQ(ZDataSymbol::NextDefaultColor(), red);
    EXPECT_EQ(ZDataSymbol::NextDefaultColor(), green);
    EXPECT_EQ(ZDataSymbol::GetDefaultState(), std::make_pair(1, 0));
}

TEST_F(DataSymbol, PalettesDriveTheCycle)
{
    // The result is the last index, not the number of colours: the palette holds 51, with indices
    // 0 to 50.
    EXPECT_EQ(ZDataSymbol::InitDefaultPalette(), 50);
    const ZDataSymbol first = ZDataSymbol::NextDefault();
    EXPECT_EQ(first.Shape(), 0);
    EXPECT_EQ(first.Color(), 0xFF7F00FFu);
    EXPECT_EQ(first.PaletteIndex(), 0);
    EXPECT_EQ(ZDataSymbol::NextDefaultColor(), 0xFFFF0000u);
    QRgb last = 0;
    // Here i is the palette index being taken. Indices 0 and 1 went to the two calls above, so the
    // loop ends on the last colour, index 50.
    for (int i = 2; i <= 50; ++i)
        last = ZDataSymbol::NextDefaultColor();
    EXPECT_EQ(last, 0xFF5AB400u);
    EXPECT_EQ(ZDataSymbol::NextDefaultColor(), 0xFF7F00FFu); // wraps around

    ZDataSymbol::ClearPalette();
    ZDataSymbol::AddPaletteColor(0xFF010203);
    ZDataSymbol::AddPaletteColor(0xFF040506);
    EXPECT_EQ(ZDataSymbol::ResetDefaults(), 1);
    EXPECT_EQ(ZDataSymbol::NextDefault().Color(), 0xFF010203u);
    // A default-constructed symbol takes the last palette colour, here the second of two, just as
    // it takes yellow from the built-in six.
    EXPECT_EQ(ZDataSymbol().Color(), 0xFF040506u);

    // An emptied palette falls back to the built-in one instead of being read out of range; the
    // colour counter goes on from index 0 to 1.
    ZDataSymbol::ClearPalette();
    EXPECT_EQ(ZDataSymbol::NextDefaultColor(), green);
}

TEST_F(DataSymbol, SaveAndLoad)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSymbol"));
    ZDataSymbol symbol;
    symbol.Set(3, 20, 0xFFFF0000);
    symbol.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("Shape")), QStringLiteral("3"));
    EXPECT_EQ(element.attribute(QStringLiteral("RGBColor")), QStringLiteral("4294901760"));

    ZDataSymbol loaded;
    loaded.Load(element);
    // Holds although the saved size was 20 and the loaded one is 64, because equality ignores the
    // size.
    EXPECT_EQ(loaded, symbol);
    EXPECT_EQ(loaded.Size(), 64);        // never loaded
    EXPECT_EQ(loaded.PaletteIndex(), 5); // never loaded

    // The older "Color" child wins over "RGBColor".
    QDomElement color = document.createElement(QStringLiteral("Color"));
    // The element still carries the RGBColor saved above, so both forms are present. The four
    // channels 255, 1, 2, 3 make 0xFF010203.
    color.setAttribute(QStringLiteral("A"), 255);
    color.setAttribute(QStringLiteral("R"), 1);
    color.setAttribute(QStringLiteral("G"), 2);
    color.setAttribute(QStringLiteral("B"), 3);
    element.appendChild(color);
    element.setAttribute(QStringLiteral("Shape"), QStringLiteral("bad"));
    loaded.Load(element);
    EXPECT_EQ(loaded.Color(), 0xFF010203u);
    EXPECT_EQ(loaded.Shape(), 0); // malformed shape reads as 0

    // Neither colour form, no shape: both stay.
    const QDomElement bare = document.createElement(QStringLiteral("DataSymbol"));
    loaded.Load(bare);
    EXPECT_EQ(loaded.Color(), 0xFF010203u);
    EXPECT_EQ(loaded.Shape(), 0);
}

TEST(ColorFromHsv, ConvertsAndRejectsOutOfRange)
{
    struct Case {
        unsigned int hue;
        double saturation;
        double value;
        QRgb colour;
    };
    // Hue is in degrees up to 360, which equals 0; saturation and value run from 0 to 1. Anything
    // outside gives 0, which differs from opaque black, 0xFF000000. Hue 30 needs half of 255 for
    // green, and 127.5 rounds up to 0x80.
    const Case cases[] = {
        {361, 1, 1, 0},          {360, 1, 1, 0xFFFF0000},
        {0, 1, 1, 0xFFFF0000},   {120, 1, 1, 0xFF00FF00},
        {240, 1, 1, 0xFF0000FF}, {60, 1, 1, 0xFFFFFF00},
        {30, 1, 1, 0xFFFF8000},  {300, 1, 1, 0xFFFF00FF},
        {0, 0, 0.5, 0xFF808080}, {200, 0.5, 0, 0xFF000000},
        {10, 1.5, 1, 0},         {10, 1, -0.1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorFromHsv(c.hue, c.saturation, c.value), c.colour)
            << c.hue << " " << c.saturation << " " << c.value;
}
