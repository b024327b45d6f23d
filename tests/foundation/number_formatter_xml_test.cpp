// The saved form of a number formatter: its attributes, reading back through the setters, the
// engineering mode read as scientific, and partly readable elements.
#include "foundation/number_formatter.h"
#include "tests/foundation/language_environment.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

namespace {

// Saves number formatters into an in-memory DOM document and loads them back, comparing attributes
// and settings. Each test works below m_root: it either lets a formatter write its own "Formatter"
// child, or builds one with Saved from the list that Complete returns, changed where a case needs
// it. Load is given the parent element and the child's name, so a test that loads a second form
// first removes the earlier child.
class NumberFormatterXmlTest : public ::testing::Test {
protected:
    NumberFormatterXmlTest() : m_root(m_document.createElement(QStringLiteral("Root")))
    {
        m_document.appendChild(m_root);
    }

    // A "Formatter" child with the attributes of a saved formatter.
    QDomElement Saved(const QList<QPair<QString, QString>>& attributes)
    {
        QDomElement element = m_document.createElement(QStringLiteral("Formatter"));
        for (const auto& attribute : attributes)
            element.setAttribute(attribute.first, attribute.second);
        // createElement alone leaves the element outside the tree; appending it is what lets Load
        // find it by name under m_root. It goes in beside any earlier child of that name and does
        // not replace it.
        m_root.appendChild(element);
        return element;
    }

    // Tests change single entries by position (1 is FixedDecimals, 5 RangeLower, 6 RangeUpper), so
    // the order of the pairs must stay. The digit counts 4 and 7 differ on purpose, so that a test
    // can tell which of the two was taken over.
    static QList<QPair<QString, QString>> Complete(const QString& mode)
    {
        return {
            {"OutputFormatMode", mode},   {"FixedDecimals", "4"},      {"SignificantFigures", "5"},
            {"EngineeringNotation", "4"}, {"RoriroredaNotation", "7"}, {"RangeLower", "-5"},
            {"RangeUpper", "10"},         {"Resolution", "0.25"},      {"SNThresholdAllowed", "0"},
            {"SNLowerExponent", "-3"},    {"SNUpperExponent", "6"},    {"ZLThresholdAllowed", "1"},
            {"ZLLowerValue", "-0.01"},    {"ZLUpperValue", "0.01"}};
    }

    FoundationTest::LanguageEnvironment m_languages;
    // Declared before m_root, because members are initialised in this order and the constructor
    // creates m_root from the document.
    QDomDocument m_document;
    QDomElement m_root;
};

TEST_F(NumberFormatterXmlTest, SavesItsSettingsAsAttributes)
{
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    formatter.SetFixedDecimals(4);
    formatter.SetSignificantFigures(5);
    // The four digit settings are 4, 5, 6 and 7, so two attributes swapped in saving or loading
    // would show.
    formatter.SetEngineeringDigits(6);
    formatter.SetRoriroredaDigits(7);
    formatter.SetRangeLower(-5);
    formatter.SetRangeUpper(10.5);
    formatter.SetResolution(0.25);
    formatter.SetSNThresholdAllowed(false);
    formatter.SetSNLowerExponent(-3);
    formatter.SetSNUpperExponent(6);
    formatter.SetZLThresholdAllowed(true);
    // One call sets both ends of the zero limit: 0.01 is expected below as ZLLowerValue -0.01 and
    // ZLUpperValue 0.01.
    formatter.SetZeroLimit(0.01, false);
    ASSERT_TRUE(formatter.Save(m_root, QStringLiteral("Formatter")));

    const QDomElement element = m_root.firstChildElement(QStringLiteral("Formatter"));
    ASSERT_FALSE(element.isNull());
    const QList<QPair<QString, QString>> expected = {
        {"OutputFormatMode", "2"},    {"FixedDecimals", "4"},      {"SignificantFigures", "5"},
        {"EngineeringNotation", "6"}, {"RoriroredaNotation", "7"}, {"RangeLower", "-5"},
        {"RangeUpper", "10.5"},       {"Resolution", "0.25"},      {"SNThresholdAllowed", "0"},
        {"SNLowerExponent", "-3"},    {"SNUpperExponent", "6"},    {"ZLThresholdAllowed", "1"},
        {"ZLLowerValue", "-0.01"},    {"ZLUpperValue", "0.01"}};
    // The count catches an attribute too many; the loop catches a missing one, since its text
    // would come back empty.
    EXPECT_EQ(element.attributes().count(), expected.size());
    for (const auto& attribute : expected)
        EXPECT_EQ(element.attribute(attribute.first), attribute.second) << attribute.first;

    // Read back into a fresh formatter, every setting is the same.
    ZNumberFormatter loaded;
    ASSERT_TRUE(loaded.Load(m_root, QStringLiteral("Formatter")));
    EXPECT_FALSE(loaded != formatter);
    // Five significant figures leave one decimal here: 1234.5678 gives 1234.6.
    EXPECT_EQ(loaded.FormatValue(1234.5678), QStringLiteral("1234.6"));

    // Without a name the attributes go on the element itself.
    QDomElement own = m_document.createElement(QStringLiteral("Own"));
    EXPECT_TRUE(formatter.Save(own, QString()));
    EXPECT_EQ(own.attribute(QStringLiteral("OutputFormatMode")), QStringLiteral("2"));
    EXPECT_TRUE(own.firstChildElement().isNull());
    // A default-constructed QDomElement is null and can hold neither attributes nor children, so
    // Save has to report failure.
    QDomElement null;
    EXPECT_FALSE(formatter.Save(null, QStringLiteral("Formatter")));
}

TEST_F(NumberFormatterXmlTest, DefaultsSurviveTheRoundTrip)
{
    const ZNumberFormatter defaults;
    ASSERT_TRUE(defaults.Save(m_root, QStringLiteral("Formatter")));
    ZNumberFormatter loaded;
    // Both values differ from the defaults, so the checks below pass only if loading overwrites
    // them: 9 becomes 2 again and the upper bound 3 becomes kRangeLimit.
    loaded.SetFixedDecimals(9);
    loaded.SetRangeUpper(3);
    ASSERT_TRUE(loaded.Load(m_root, QStringLiteral("Formatter")));
    double lower = 0;
    double upper = 0;
    loaded.GetRange(lower, upper);
    EXPECT_EQ(lower, -ZNumberFormatter::kRangeLimit);
    EXPECT_EQ(upper, ZNumberFormatter::kRangeLimit);
    EXPECT_EQ(loaded.GetFixedDecimals(), 2);
    // Negative zero is written without its sign.
    EXPECT_EQ(loaded.FormatValue(-0.0), QStringLiteral("0.00"));
}

TEST_F(NumberFormatterXmlTest, EngineeringIsReadAsScientificWithTheEngineeringDigits)
{
    Saved(Complete(QStringLiteral("3")));
    ZNumberFormatter formatter;
    ASSERT_TRUE(formatter.Load(m_root, QStringLiteral("Formatter")));
    // Mode 3 is not kept: the formatter ends in RoriroredaMode, and its digits come from
    // EngineeringNotation (4), not from the saved RoriroredaNotation (7).
    EXPECT_EQ(formatter.GetOutputFormatMode(), ZNumberFormatter::RoriroredaMode);
    EXPECT_EQ(formatter.GetEngineeringDigits(), 4);
    EXPECT_EQ(formatter.GetRoriroredaDigits(), 4);
    EXPECT_EQ(formatter.GetFixedDecimals(), 4);
    EXPECT_EQ(formatter.GetSignificantFigures(), 5);
    EXPECT_FALSE(formatter.GetSNThresholdAllowed());
    EXPECT_TRUE(formatter.GetZLThresholdAllowed());
    EXPECT_TRUE(formatter.IsExplicit());

    // The counterpart with mode 0, where the saved 7 is used as it stands.
    ZNumberFormatter scientific;
    m_root.removeChild(m_root.firstChildElement());
    Saved(Complete(QStringLiteral("0")));
    ASSERT_TRUE(scientific.Load(m_root, QStringLiteral("Formatter")));
    EXPECT_EQ(scientific.GetRoriroredaDigits(), 7);
}

TEST_F(NumberFormatterXmlTest, ReadingStopsAtTheFirstAttributeThatDoesNotConvert)
{
    auto attributes = Complete(QStringLiteral("2"));
    attributes[1].second = QStringLiteral("abc"); // FixedDecimals
    Saved(attributes);
    ZNumberFormatter formatter;
    // Set to 6 so that the 0 found afterwards proves that the failed conversion was applied and
    // the old value not kept.
    formatter.SetFixedDecimals(6);
    EXPECT_FALSE(formatter.Load(m_root, QStringLiteral("Formatter")));
    // The mode comes before the unreadable attribute and is already applied; SignificantFigures
    // comes after it and stays at 3, although the element says 5.
    EXPECT_EQ(formatter.GetOutputFormatMode(), ZNumberFormatter::SignificantFiguresMode);
    EXPECT_EQ(formatter.GetFixedDecimals(), 0);
    EXPECT_EQ(formatter.GetSignificantFigures(), 3);

    // A range bound that does not convert.
    m_root.removeChild(m_root.firstChildElement());
    attributes = Complete(QStringLiteral("1"));
    attributes[6].second = QString(); // RangeUpper
    Saved(attributes);
    ZNumberFormatter range;
    EXPECT_FALSE(range.Load(m_root, QStringLiteral("Formatter")));
    double lower = 0;
    double upper = 0;
    range.GetRange(lower, upper);
    EXPECT_EQ(lower, -5);
    EXPECT_EQ(upper, 0.0); // the failed conversion is applied as 0
    // Resolution is read after RangeUpper, so the saved 0.25 is never reached.
    EXPECT_EQ(range.GetResolution(), 0.0);

    ZNumberFormatter untouched;
    EXPECT_FALSE(untouched.Load(m_root, QStringLiteral("Missing")));
    EXPECT_FALSE(untouched.Load(m_root, QString()));
    // A failed Load that found no element leaves the formatter not explicit, unlike the successful
    // load of the engineering form.
    EXPECT_FALSE(untouched.IsExplicit());
}

TEST_F(NumberFormatterXmlTest, ARangeAboveTheCurrentOneIsRestoredWhole)
{
    auto attributes = Complete(QStringLiteral("1"));
    attributes[5].second = QStringLiteral("20"); // RangeLower
    attributes[6].second = QStringLiteral("30"); // RangeUpper
    Saved(attributes);
    ZNumberFormatter formatter;
    // The starting range -5 to 10 lies wholly below the saved 20 to 30. The new lower bound is
    // therefore above the old upper one, and neither may be clamped or refused on that account
    // while loading.
    formatter.SetRangeLower(-5);
    formatter.SetRangeUpper(10);
    ASSERT_TRUE(formatter.Load(m_root, QStringLiteral("Formatter")));
    double lower = 0;
    double upper = 0;
    formatter.GetRange(lower, upper);
    EXPECT_EQ(lower, 20);
    EXPECT_EQ(upper, 30);
}

} // namespace
