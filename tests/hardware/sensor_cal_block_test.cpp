// The calibration block a sensor keeps in its own memory: which slots reach the polynomial set,
// with what, and the two calibration points that ride along.
#include "hardware/model/polynomial_cal_set.h"
#include "tests/support/qt_print.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A 488-byte block written field by field, little-endian.
class StoredBlock {
public:
    // Every byte starts at zero, so a slot that is never written reads back with zero units and a
    // zero coefficient count.
    StoredBlock() : m_bytes(488, '\0')
    {
        Put16(0, 0x74C5);
        Put16(2, 488);
    }

    // A count of -1 stores the real number of coefficients; any non-negative count is stored as
    // given, so a slot can claim more entries than it holds.
    void Slot(int slot, quint16 indUnits, quint16 depUnits, const QList<double>& coefficients,
              qint64 msecs, const QString& name, int count = -1)
    {
        // Slots follow an 8-byte header at 112-byte strides: slot 3 starts at 8 + 3 * 112 = 344
        // and ends at 456, where the two-point values begin.
        const int base = 8 + slot * 112;
        Put16(base, indUnits);
        Put16(base + 2, depUnits);
        Put16(base + 4, quint16(count < 0 ? coefficients.size() : count));
        // Eight doubles fill base + 8 up to base + 72, so a ninth would run into the timestamp.
        for (int i = 0; i < coefficients.size() && i < 8; ++i)
            PutDouble(base + 8 + 8 * i, coefficients[i]);
        qToLittleEndian<qint64>(msecs, Data(base + 72));
        // Sixteen UTF-16 units fill the slot's last 32 bytes; longer names are cut, and a full one
        // has no terminator.
        for (int i = 0; i < name.size() && i < 16; ++i)
            Put16(base + 80 + 2 * i, name.at(i).unicode());
    }

    void TwoPoint(double a, double b, double c, double d)
    {
        const double values[] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            PutDouble(456 + 8 * i, values[i]);
    }

    // Public so that a test can overwrite header words after construction.
    void Put16(int offset, quint16 value) { qToLittleEndian<quint16>(value, Data(offset)); }
    const quint8* Bytes() const { return reinterpret_cast<const quint8*>(m_bytes.constData()); }

private:
    // Offsets are not checked, so callers must keep the whole value inside the 488 bytes.
    uchar* Data(int offset) { return reinterpret_cast<uchar*>(m_bytes.data()) + offset; }
    void PutDouble(int offset, double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian<quint64>(bits, Data(offset));
    }

    QByteArray m_bytes;
};

} // namespace

TEST(SensorCalBlock, FilledSlotsReplaceTheirKeysAndOthersStayAsTheyWere)
{
    PolynomialCalSet set;
    PolynomialCal earlier;
    earlier.name = QStringLiteral("kept");
    // Keys 1 and 2 match slots that must be skipped, while 11 lies beyond the block's four slots.
    for (int key : {1, 2, 11})
        set.Set(key, earlier);

    StoredBlock block;
    // The name has twenty characters, so only "Twenty character" fits.
    block.Slot(0, 22, 7, {1.5, -2.25}, 1700000000123, QStringLiteral("Twenty characters!!!"));
    block.Slot(1, 0, 0, {}, 0, QString());                                    // empty slot
    block.Slot(2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 0, QStringLiteral("x"), 9); // too many
    // Eight coefficients is the largest accepted count, and the negative time checks that
    // milliseconds before the epoch keep their sign.
    block.Slot(3, 3, 4, {1, 2, 3, 4, 5, 6, 7, 8}, -1000, QStringLiteral("eight"));
    block.TwoPoint(0.1, 0.2, 10.0, 20.0);

    std::array<double, 4> twoPoint{};
    ASSERT_TRUE(SensorCalBlock::Load(block.Bytes(), set, twoPoint));

    const PolynomialCal* first = set.Find(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->indUnits, 22);
    EXPECT_EQ(first->depUnits, 7);
    EXPECT_EQ(first->coefficients, (QList<double>{1.5, -2.25}));
    EXPECT_EQ(first->dateTime.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(first->name, QStringLiteral("Twenty character"));
    for (int key : {1, 2, 11}) {
        ASSERT_NE(set.Find(key), nullptr) << key;
        EXPECT_EQ(set.Find(key)->name, QStringLiteral("kept")) << key;
    }
    ASSERT_NE(set.Find(3), nullptr);
    EXPECT_EQ(set.Find(3)->coefficients.size(), 8);
    EXPECT_EQ(set.Find(3)->dateTime.toMSecsSinceEpoch(), -1000);
    EXPECT_EQ(set.Find(3)->name, QStringLiteral("eight"));
    EXPECT_EQ(twoPoint, (std::array<double, 4>{0.1, 0.2, 10.0, 20.0}));
}

TEST(SensorCalBlock, WithoutTheMagicWordNothingIsLoaded)
{
    StoredBlock block;
    block.Slot(0, 22, 7, {1.0}, 0, QStringLiteral("a"));
    block.TwoPoint(1, 2, 3, 4);
    // Differs from the constructor's word by one while the rest stays well formed, so the refusal
    // can only come from this word.
    block.Put16(0, 0x74C4);
    PolynomialCalSet set;
    // The nines differ from the stored 1 to 4, so even a partial write would show.
    std::array<double, 4> twoPoint{9, 9, 9, 9};
    EXPECT_FALSE(SensorCalBlock::Load(block.Bytes(), set, twoPoint));
    EXPECT_TRUE(set.Calibrations().isEmpty());
    EXPECT_EQ(twoPoint, (std::array<double, 4>{9, 9, 9, 9}));
}
