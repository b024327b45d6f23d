// Typed numbers: the validator's reading in the current language's symbols, its verdicts and
// fix-ups, and the number field's types, ranges and values.
#include "foundation/number_formatter.h"
#include "tests/foundation/language_environment.h"
#include "widgets/double_validator.h"
#include "widgets/number_edit.h"

#include <QIntValidator>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using FoundationTest::LanguageEnvironment;

const char* StateName(QValidator::State state)
{
    switch (state) {
    case QValidator::Invalid:
        return "Invalid";
    case QValidator::Intermediate:
        return "Intermediate";
    case QValidator::Acceptable:
        return "Acceptable";
    }
    return "?";
}

struct Language {
    const char* abbreviation;
    QString decimalPoint;
};

// The cases are written with "." for the decimal point; each language puts its own in.
struct ValidatorCase {
    const char* input;
    QValidator::State state;
};

class NumberEditTest : public ::testing::TestWithParam<Language> {
protected:
    NumberEditTest() { languages.Select(QString::fromLatin1(GetParam().abbreviation)); }

    QString Localised(const char* text) const
    {
        QString result = QString::fromUtf8(text);
        result.replace(QLatin1Char('.'), GetParam().decimalPoint);
        return result;
    }

    static QValidator::State Validate(const QValidator* validator, QString text)
    {
        int position = text.size();
        return validator->validate(text, position);
    }

    LanguageEnvironment languages;
};

TEST_P(NumberEditTest, ARealFieldAcceptsItsRangeInTheLanguagesNotation)
{
    ZNumberEdit edit(ZNumberEdit::StandardReal, 1.0);
    ASSERT_TRUE(edit.SetDoubleRange(0.5, 10));
    const QValidator* validator = edit.validator();
    const ValidatorCase cases[] = {
        {"", QValidator::Intermediate},     {"0", QValidator::Intermediate},
        {"0.", QValidator::Intermediate},   {".", QValidator::Intermediate},
        {"0.3", QValidator::Invalid},       {"7", QValidator::Acceptable},
        {"7.25", QValidator::Acceptable},   {"-1", QValidator::Invalid},
        {"12", QValidator::Invalid},        {"1-2", QValidator::Invalid},
        {"1E-2", QValidator::Invalid},      {"1E0", QValidator::Acceptable},
        {"5E-1", QValidator::Acceptable},   {"1x10^0", QValidator::Acceptable},
        {"1*10^0", QValidator::Acceptable}, {"1e0", QValidator::Acceptable},
        {"1.2.3", QValidator::Invalid},     {"1E2E3", QValidator::Invalid},
        {"7a", QValidator::Invalid},        {"+7", QValidator::Acceptable},
        {"7+", QValidator::Invalid},
    };
    for (const ValidatorCase& c : cases) {
        EXPECT_STREQ(StateName(Validate(validator, Localised(c.input))), StateName(c.state))
            << c.input;
    }

    // Past the exponent the decimals no longer count.
    edit.SetDecimals(2);
    validator = edit.validator();
    EXPECT_STREQ(StateName(Validate(validator, Localised("1.234"))), "Invalid");
    EXPECT_STREQ(StateName(Validate(validator, Localised("1.23"))), "Acceptable");
    EXPECT_STREQ(StateName(Validate(validator, Localised("5.12E-1"))), "Acceptable");
    QString normalised;
    EXPECT_TRUE(qobject_cast<const ZDoubleValidator*>(validator)->ReadInput(Localised("1.23E5"),
                                                                            normalised));
    double low = 0;
    double high = 0;
    ASSERT_TRUE(edit.GetDoubleRange(low, high));
    EXPECT_EQ(low, 0.5);
    EXPECT_EQ(high, 10);
}

TEST_P(NumberEditTest, TheReaderTurnsEveryExponentFormIntoTheExponentSign)
{
    const ZDoubleValidator validator(-1000, 1000, -1);
    struct Case {
        const char* input;
        bool read;
        const char* normalised;
    };
    const Case cases[] = {
        {"1x10^3", true, "1E3"}, {"1*10^3", true, "1E3"}, {"1e3", true, "1E3"},
        {"1X10^3", true, "1E3"}, {"1x1", true, "1E"},     {"1x", true, "1E"},
        {"1E-2", true, "1E-2"},  {"-1.5", true, "-1.5"},  {"1-2", false, ""},
        {"1..2", false, ""},     {"1 2", false, ""},      {"--1", false, ""},
    };
    for (const Case& c : cases) {
        QString normalised;
        EXPECT_EQ(validator.ReadInput(Localised(c.input), normalised), c.read) << c.input;
        if (c.read) {
            EXPECT_EQ(normalised, Localised(c.normalised)) << c.input;
        }
    }
    QString input = Localised("1x10^3");
    EXPECT_STREQ(StateName(Validate(&validator, input)), "Acceptable");
    EXPECT_STREQ(StateName(Validate(&validator, Localised("1x1"))), "Intermediate");
}

TEST_P(NumberEditTest, FixupMovesTheInputToTheNearerBound)
{
    const ZDoubleValidator validator(0.5, 10, 32);
    struct Case {
        QString input;
        QString fixed;
    };
    const Case cases[] = {
        {QStringLiteral("12"), QStringLiteral("10")},
        {QStringLiteral("0.0000000006"), QStringLiteral("0.5")},
        {QStringLiteral("-3e2"), QStringLiteral("0.5")},
        {ZNumberFormatter::GetDecimalPoint(), QStringLiteral("0.5")},
        {QStringLiteral("abc"), QStringLiteral("abc")},
    };
    for (const Case& c : cases) {
        QString text = c.input;
        validator.fixup(text);
        EXPECT_EQ(text, c.fixed) << c.input.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, NumberEditTest,
                         ::testing::Values(Language{"enu", QStringLiteral(".")},
                                           Language{"dex", QStringLiteral(",")},
                                           Language{"arx", QString(QChar(0x066B))}),
                         [](const auto& info) { return std::string(info.param.abbreviation); });

class NumberFieldTest : public ::testing::Test {
protected:
    LanguageEnvironment languages;
};

TEST_F(NumberFieldTest, InARightToLeftLanguageSignsOfNativeDigitInputTrail)
{
    languages.Select(QStringLiteral("arx"));
    const ZDoubleValidator validator(-10, 10, -1);
    const QString seven = QString(QChar(0x0667));
    QString normalised;
    EXPECT_TRUE(validator.ReadInput(seven + QStringLiteral("-"), normalised));
    EXPECT_EQ(normalised, QStringLiteral("7-"));
    EXPECT_FALSE(validator.ReadInput(QStringLiteral("-") + seven, normalised));
    // An ASCII digit brings the leading signs back.
    EXPECT_TRUE(validator.ReadInput(QStringLiteral("-7"), normalised));
    EXPECT_FALSE(validator.ReadInput(QStringLiteral("7-"), normalised));
}

TEST_F(NumberFieldTest, TheNumberTypeChoosesTheValidator)
{
    struct Case {
        int type;
        bool realValidator;
        int bottom;
    };
    for (const Case& c : {Case{0, false, 1}, Case{1, false, 0}, Case{2, false, INT_MIN},
                          Case{3, true, 0}, Case{4, true, 0}}) {
        SCOPED_TRACE(c.type);
        ZNumberEdit edit(c.type, 3.0);
        EXPECT_EQ(edit.GetNumberType(), c.type);
        EXPECT_EQ(edit.text(), QStringLiteral("3"));
        const auto* real = qobject_cast<const ZDoubleValidator*>(edit.validator());
        const auto* whole = qobject_cast<const QIntValidator*>(edit.validator());
        EXPECT_EQ(real != nullptr, c.realValidator);
        if (whole) {
            EXPECT_EQ(whole->bottom(), c.bottom);
        }
        if (real) {
            EXPECT_EQ(real->notation(), c.type == 4 ? QDoubleValidator::ScientificNotation
                                                    : QDoubleValidator::StandardNotation);
        }
    }
}

TEST_F(NumberFieldTest, IntegerRangesWidenTheTypeAndBringTheValueInside)
{
    ZNumberEdit edit(ZNumberEdit::PositiveInteger, 8.0);
    ASSERT_TRUE(edit.SetIntRange(-5, 5));
    EXPECT_EQ(edit.GetNumberType(), ZNumberEdit::AnyInteger);
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    int low = 0;
    int high = 0;
    ASSERT_TRUE(edit.GetIntRange(low, high));
    EXPECT_EQ(low, -5);
    EXPECT_EQ(high, 5);

    ZNumberEdit counted(ZNumberEdit::PositiveInteger, 4.0);
    ASSERT_TRUE(counted.SetIntRange(0, 10));
    EXPECT_EQ(counted.GetNumberType(), ZNumberEdit::NonNegativeInteger);
    EXPECT_FALSE(counted.SetIntRange(3, 3));
    EXPECT_FALSE(counted.SetDoubleRange(0, 1));

    ASSERT_TRUE(counted.SetIntRange(1, 10));
    EXPECT_FALSE(counted.SetIntValue(20));
    EXPECT_EQ(counted.text(), QStringLiteral("4"));
    EXPECT_TRUE(counted.SetIntValue(7));
    EXPECT_EQ(counted.IntValue(), 7);
    counted.SetClampToRange(true);
    EXPECT_TRUE(counted.SetIntValue(20));
    EXPECT_EQ(counted.text(), QStringLiteral("10"));
}

TEST_F(NumberFieldTest, RealValuesOutsideTheRangeAreRefusedEvenWhenClamped)
{
    ZNumberEdit edit(ZNumberEdit::StandardReal, 2.0);
    EXPECT_FALSE(edit.SetIntRange(0, 5));
    EXPECT_FALSE(edit.SetIntValue(1));
    ASSERT_TRUE(edit.SetDoubleRange(0.5, 10));
    EXPECT_TRUE(edit.SetDoubleValue(2.25));
    EXPECT_EQ(edit.text(), QStringLiteral("2.25"));
    EXPECT_EQ(edit.Value(), 2.25);
    EXPECT_FALSE(edit.SetDoubleValue(12));
    EXPECT_EQ(edit.text(), QStringLiteral("2.25"));
    edit.SetClampToRange(true);
    EXPECT_FALSE(edit.SetDoubleValue(12));
    EXPECT_EQ(edit.text(), QStringLiteral("10"));

    // A narrower range pulls the shown value inside.
    ASSERT_TRUE(edit.SetDoubleRange(0.5, 4));
    EXPECT_EQ(edit.text(), QStringLiteral("4"));
}

TEST_F(NumberFieldTest, TypingIsFilteredByTheValidator)
{
    ZNumberEdit edit(ZNumberEdit::StandardReal, 1.0);
    ASSERT_TRUE(edit.SetDoubleRange(0.5, 10));
    edit.clear();
    for (const QChar c : QStringLiteral("7a.5")) {
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&edit, &event);
    }
    EXPECT_EQ(edit.text(), QStringLiteral("7.5"));
}

} // namespace
