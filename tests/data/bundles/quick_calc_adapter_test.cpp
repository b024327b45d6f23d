// The quick-calculation adapter: what each type reads and stores, the values it leaves alone, its
// token, copy and saved form, its place in a bundle input's chain, and the names it formats.
#include "data/bundles/quick_calc_adapter.h"

#include "data/repository/data_set.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/data/repository/storage_fixture.h"

#include "data/repository/data_results.h"
#include "foundation/data_value.h"

#include <QDomDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The column above the adapter: stored values read back raw, header bits and kind included.
class QuickCalcColumn : public ZDataAdapter {
public:
    QuickCalcColumn() : ZDataAdapter(0) {}
    qint32 GetAdapterType() const override { return DataSetAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return false; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }

    quint32 GetCount() const override { return quint32(values.size()); }
    quint32 GetValue(quint32 index, ZDataValue& value) const override
    {
        if (index >= quint32(values.size()))
            return ZData::InvalidIndex;
        value = values[int(index)];
        return ZData::NoError;
    }
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& out) const override
    {
        out = values.mid(int(first), int(count));
        count = quint32(out.size());
        return ZData::NoError;
    }
    quint32 GetLastValue(ZDataValue& value) const override
    {
        return GetValue(quint32(values.size() - 1), value);
    }
    quint32 SetValue(quint32 index, const ZDataValue&, const ZDataValue& y) override
    {
        values[int(index)] = y;
        return ZData::NoError;
    }
    quint32 AppendValues(const QVector<ZDataValue>&, const QVector<ZDataValue>& ys) override
    {
        values += ys;
        return ZData::NoError;
    }

    QVector<ZDataValue> values;
};

ZDataValue QcRaw(std::uint32_t header, double number)
{
    ZDataValue value;
    value.header = header;
    value.number = number;
    return value;
}

ZDataValue QcImaginary(double number)
{
    return QcRaw(ZDataValue::KindImaginary, number);
}

// The record is packed: its fields are read by copy.
double NumberOf(const ZDataValue& value)
{
    return value.number;
}

std::uint32_t HeaderOf(const ZDataValue& value)
{
    return value.header;
}

constexpr double kQcInf = std::numeric_limits<double>::infinity();
constexpr double kQcNaN = std::numeric_limits<double>::quiet_NaN();

struct QcReadCase {
    const char* what;
    qint32 type;
    ZDataValue stored;
    std::uint32_t kind;
    double read;
    std::uint32_t flags;
};

class QuickCalcReadTest : public ::testing::TestWithParam<QcReadCase> {};

TEST_P(QuickCalcReadTest, EveryReadIsTransformed)
{
    const QcReadCase& c = GetParam();
    QuickCalcColumn column;
    column.values = {ZDataValue(1.0), c.stored};
    ZQuickCalcAdapter adapter(75, c.type);
    adapter.SetUpstreamAdapter(&column);

    ZDataValue single;
    ASSERT_EQ(adapter.GetValue(1, single), ZData::NoError);
    ZDataValue last;
    ASSERT_EQ(adapter.GetLastValue(last), ZData::NoError);
    quint32 count = 2;
    QVector<ZDataValue> block;
    ASSERT_EQ(adapter.GetValues(0, count, block), ZData::NoError);
    ASSERT_EQ(block.size(), 2);
    ZDataValue loose = c.stored;
    adapter.TransformValue(loose);

    for (const ZDataValue& v : {single, last, block[1], loose}) {
        EXPECT_EQ(HeaderOf(v) & ZDataValue::KindMask, c.kind);
        EXPECT_EQ(ZDataValue::Flags(HeaderOf(v)), c.flags);
        if (std::isnan(c.read))
            EXPECT_TRUE(std::isnan(NumberOf(v))) << NumberOf(v);
        else
            EXPECT_DOUBLE_EQ(NumberOf(v), c.read);
    }
}

const std::uint32_t kQcReal = ZDataValue::KindReal;
const std::uint32_t kQcUnusable = 0x10000000u;

INSTANTIATE_TEST_SUITE_P(
    Types, QuickCalcReadTest,
    ::testing::Values(
        QcReadCase{"square of -3", 1, ZDataValue(-3.0), kQcReal, 9.0, 0},
        QcReadCase{"square of imaginary 2", 1, QcImaginary(2.0), kQcReal, -4.0, 0},
        QcReadCase{"cube", 2, ZDataValue(-2.0), kQcReal, -8.0, 0},
        QcReadCase{"root of 9", 3, ZDataValue(9.0), kQcReal, 3.0, 0},
        QcReadCase{"root of -9", 3, ZDataValue(-9.0), ZDataValue::KindImaginary, 3.0, 0},
        QcReadCase{"root of 9 marked negative", 3,
                   QcRaw(kQcReal | ZDataValue::NegativeRootFlag, 9.0), kQcReal, -3.0,
                   ZDataValue::NegativeRootFlag},
        QcReadCase{"reciprocal of 0", 4, ZDataValue(0.0), kQcReal, kQcInf, 0},
        QcReadCase{"reciprocal of an excluded 4", 4, QcRaw(kQcReal | ZDataValue::ExcludedFlag, 4.0),
                   kQcReal, 0.25, ZDataValue::ExcludedFlag},
        QcReadCase{"reciprocal square of imaginary 2", 5, QcImaginary(2.0), kQcReal, -0.25, 0},
        QcReadCase{"reciprocal square of 2", 5, ZDataValue(2.0), kQcReal, 0.25, 0},
        QcReadCase{"negation", 6, ZDataValue(5.0), kQcReal, -5.0, 0},
        QcReadCase{"log of 0", 7, ZDataValue(0.0), kQcReal, -kQcInf, 0},
        QcReadCase{"log of -1", 7, ZDataValue(-1.0), ZDataValue::KindEmpty, kQcNaN, 0},
        QcReadCase{"log of e", 7, ZDataValue(std::exp(1.0)), kQcReal, 1.0, 0},
        QcReadCase{"unusable bits, reciprocal", 4, QcRaw(kQcReal | kQcUnusable, 4.0), kQcReal, 4.0,
                   kQcUnusable},
        QcReadCase{"unusable bits, square", 1, QcRaw(kQcReal | kQcUnusable, 4.0), kQcReal, 4.0,
                   kQcUnusable},
        QcReadCase{"unusable bits, log", 7, QcRaw(kQcReal | kQcUnusable, -4.0), kQcReal, -4.0,
                   kQcUnusable},
        QcReadCase{"NaN, cube", 2, ZDataValue(kQcNaN), kQcReal, kQcNaN, 0},
        QcReadCase{"empty, negation", 6, ZDataValue(), ZDataValue::KindEmpty, 0.0, 0}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

struct QcWriteCase {
    const char* what;
    qint32 type;
    double written;
    ZDataValue stored;
};

class QuickCalcWriteTest : public ::testing::TestWithParam<QcWriteCase> {};

TEST_P(QuickCalcWriteTest, WritesStoreTheInverseAndReadBackAsWritten)
{
    const QcWriteCase& c = GetParam();
    QuickCalcColumn column;
    column.values = {ZDataValue(1.0)};
    ZQuickCalcAdapter adapter(75, c.type);
    adapter.SetUpstreamAdapter(&column);

    const ZDataValue typed(c.written);
    ASSERT_EQ(adapter.SetValue(0, ZDataValue(0.0), typed), ZData::NoError);
    EXPECT_EQ(NumberOf(typed), c.written) << "the caller's value is untouched";
    const ZDataValue& stored = column.values[0];
    EXPECT_EQ(HeaderOf(stored), HeaderOf(c.stored));
    EXPECT_NEAR(NumberOf(stored), NumberOf(c.stored), 1e-12);

    ZDataValue back;
    ASSERT_EQ(adapter.GetValue(0, back), ZData::NoError);
    EXPECT_EQ(back.Kind(), ZDataValue::KindReal);
    EXPECT_NEAR(NumberOf(back), c.written, 1e-9);

    ASSERT_EQ(adapter.AppendValues({ZDataValue(1.0)}, {typed}), ZData::NoError);
    ASSERT_EQ(column.values.size(), 2);
    EXPECT_EQ(HeaderOf(column.values[1]), HeaderOf(c.stored));
    EXPECT_NEAR(NumberOf(column.values[1]), NumberOf(c.stored), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Types, QuickCalcWriteTest,
    ::testing::Values(QcWriteCase{"square", 1, -4.0, QcImaginary(2.0)},
                      QcWriteCase{"cube", 2, -8.0, ZDataValue(-2.0)},
                      QcWriteCase{"root", 3, -3.0,
                                  QcRaw(kQcReal | ZDataValue::NegativeRootFlag, 9.0)},
                      QcWriteCase{"reciprocal", 4, 0.5, ZDataValue(2.0)},
                      QcWriteCase{"reciprocal square", 5, 0.25, ZDataValue(2.0)},
                      QcWriteCase{"negation", 6, 3.0, ZDataValue(-3.0)},
                      QcWriteCase{"log", 7, 0.0, ZDataValue(1.0)}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(QuickCalcAdapterTest, WithoutACalculationValuesPassButSingleReadsAnswerInvalidValue)
{
    QuickCalcColumn column;
    column.values = {ZDataValue(-3.0)};
    ZQuickCalcAdapter none(75, 0);
    none.SetUpstreamAdapter(&column);
    ZDataValue v;
    EXPECT_EQ(none.GetValue(0, v), ZData::InvalidValue);
    EXPECT_EQ(v.ToDouble(), -3.0);
    quint32 count = 1;
    QVector<ZDataValue> block;
    EXPECT_EQ(none.GetValues(0, count, block), ZData::NoError);
    EXPECT_EQ(block[0].ToDouble(), -3.0);

    ZQuickCalcAdapter detached(75, 1);
    EXPECT_EQ(detached.GetValue(0, v), ZData::NoDataConnection);
    EXPECT_EQ(detached.SetValue(0, ZDataValue(0.0), ZDataValue(4.0)), ZData::NoDataConnection);
    ZDataValue loose(3.0);
    detached.TransformValue(loose);
    EXPECT_EQ(loose.ToDouble(), 9.0);
}

TEST(QuickCalcAdapterTest, TokenCopySaveAndLoadCarryTheType)
{
    ZQuickCalcAdapter adapter(80, 4);
    ZAdapterToken token;
    adapter.GetAdapterToken(token);
    EXPECT_EQ(token.adapterType, ZDataAdapter::QuickCalcAdapterType);
    EXPECT_EQ(token.rank, 80);
    EXPECT_EQ(token.firstParameter.toInt(), 4);
    EXPECT_EQ(token.secondParameter.toDouble(), 0.0);
    EXPECT_FALSE(token.thirdParameter.isValid());

    std::unique_ptr<ZDataAdapter> copy(adapter.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRank(), 80u);
    EXPECT_EQ(static_cast<ZQuickCalcAdapter*>(copy.get())->GetQuickCalcType(), 4);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataAdapter"));
    adapter.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("QuickCalcType")), QStringLiteral("4"));
    ZQuickCalcAdapter loaded;
    EXPECT_EQ(loaded.GetRank(), ZQuickCalcAdapter::kLoadRank);
    EXPECT_EQ(loaded.GetQuickCalcType(), -1);
    loaded.Load(element);
    EXPECT_EQ(loaded.GetQuickCalcType(), 4);
    ZDataValue v(4.0);
    loaded.TransformValue(v);
    EXPECT_EQ(v.ToDouble(), 0.25);

    adapter.SetParameter1(QVariant(7));
    ZDataValue e(1.0);
    adapter.TransformValue(e);
    EXPECT_EQ(e.ToDouble(), 0.0);

    element.removeAttribute(QStringLiteral("QuickCalcType"));
    loaded.Load(element);
    EXPECT_EQ(loaded.GetQuickCalcType(), 0);
}

class QuickCalcNameTest : public ::testing::Test {
protected:
    QuickCalcNameTest()
    {
        ZQuickCalcAdapter::SetNameTemplate(4, QStringLiteral("1/%1"));
        ZQuickCalcAdapter::SetNameTemplate(7, QStringLiteral("ln(%1)"));
        ZQuickCalcAdapter::SetOperatorCharacters(QString::fromUtf8(
            "\u00B7\u0387\u2022\u2219*/^\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078"
            "\u2079"));
        ZQuickCalcAdapter::SetNameText(QStringLiteral("(%1)"));
    }
};

TEST_F(QuickCalcNameTest, NamesAndUnitsAreFormattedByType)
{
    const struct {
        qint32 type;
        QString text;
        bool isUnit;
        QString expected;
    } cases[] = {
        {4, QStringLiteral("Absorbance"), false, QStringLiteral("1/Absorbance")},
        {4, QString::fromUtf8("m\u00B7s"), true, QString::fromUtf8("1/(m\u00B7s)")},
        {4, QString::fromUtf8("m\u00B2"), true, QString::fromUtf8("1/(m\u00B2)")},
        {4, QStringLiteral("m/s"), true, QStringLiteral("1/(m/s)")},
        {4, QStringLiteral("m"), true, QStringLiteral("1/m")},
        {4, QString(), true, QString()},
        {6, QStringLiteral("m/s"), true, QStringLiteral("m/s")},
        {1, QStringLiteral("Absorbance"), false, QStringLiteral("Absorbance")},
        {1, QStringLiteral("m/s"), true, QStringLiteral("m/s")},
        {7, QStringLiteral("m"), true, QString()},
        {7, QStringLiteral("Temperature"), false, QStringLiteral("ln(Temperature)")},
        {7, QString(), false, QStringLiteral("ln()")},
        // Operator characters do not bracket a name.
        {4, QStringLiteral("a/b"), false, QStringLiteral("1/a/b")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(c.type, c.text, c.isUnit), c.expected)
            << c.type << " " << c.text.toStdString() << " " << c.isUnit;
}

} // namespace

// In a bundle input's chain, made from its option and restored by the saved chain.
namespace {

class QuickCalcChainTest : public BundleTest::BundleFixture {};

TEST_F(QuickCalcChainTest, TheOptionMakesTheAdapterAndTheSavedChainRestoresIt)
{
    BundleTest::RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*measurement, {0, 1, 2}, {1, 2, 4});
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Bundle"));
    {
        ZDataBundle1D bundle(nullptr);
        bundle.SetInputToken(0, TokenOf(*measurement, run));
        ASSERT_TRUE(bundle.SetInputAdapterOption(0, AdapterChangeRequest::QuickCalcRequest(4)));
        EXPECT_EQ(InputValues(bundle, 0), (std::vector<double>{1.0, 0.5, 0.25}));
        bundle.Save(element);
    }
    ZDataBundle1D loaded(nullptr);
    loaded.Load(element);
    const ZDataAdapter* adapter =
        loaded.GetInputAt(0)->FindAdapterOfType(ZDataAdapter::QuickCalcAdapterType, true);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->GetRank(), ZQuickCalcAdapter::kLoadRank);
    EXPECT_EQ(InputValues(loaded, 0), (std::vector<double>{1.0, 0.5, 0.25}));
}

} // namespace

namespace {

TEST(QuickCalcLanguageTest, TheLanguageFillsTheTemplatesOperatorsAndDelimiter)
{
    StorageTest::UseEnglishNumbers();
    ZQuickCalcAdapter::SetNameTemplate(4, QString());
    ZQuickCalcAdapter::SetNameTemplate(7, QString());
    ZQuickCalcAdapter::SetOperatorCharacters(QString());
    ZQuickCalcAdapter::SetNameText(QString());

    ZQuickCalcAdapter::ApplyLanguage();

    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(4, QString::fromUtf8("m\u00B7s"), true),
              QString::fromUtf8("1/(m\u00B7s)"));
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(4, QString::fromUtf8("m\u00B2"), true),
              QString::fromUtf8("1/(m\u00B2)"));
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(4, QStringLiteral("m"), true),
              QStringLiteral("1/m"));
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(7, QString(), false), QStringLiteral("ln()"));
}

} // namespace
