// The derivative settings record and its document form.
#include "calculator/kernels/derivative_settings.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

// The document belongs to the caller, so it outlives the element returned from it. The check is an
// EXPECT because the ASSERT macros return without a value and can't be used in a function that has
// a result.
QDomElement Parse(QDomDocument& document, const QString& xml)
{
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
}

} // namespace

TEST(DerivativeSettingsTest, StartsAtAveragingOverFivePoints)
{
    ZDerivativeSettings settings;
    EXPECT_EQ(settings.GetAlgorithm(), 0);
    EXPECT_EQ(settings.GetSpan(), 5);
    EXPECT_FALSE(settings.GetAdaptive());
}

TEST(DerivativeSettingsTest, SavesOneElementWithItsThreeAttributes)
{
    ZDerivativeSettings settings;
    // These values differ from the defaults, so the record loaded further down can't pass by
    // keeping its own.
    settings.SetAlgorithm(7);
    settings.SetSpan(11);
    settings.SetAdaptive(true);
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("KestromSettings"));
    document.appendChild(parent);
    settings.Save(parent);
    ASSERT_EQ(parent.childNodes().size(), 1);
    const QDomElement element = parent.firstChildElement(QStringLiteral("Derivative"));
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(element.attributes().size(), 3);
    EXPECT_EQ(element.attribute(QStringLiteral("Algorithm")), QStringLiteral("7"));
    EXPECT_EQ(element.attribute(QStringLiteral("Span")), QStringLiteral("11"));
    // The flag is written in capitals, and case matters: the load cases below turn it off for
    // "true" in lower case.
    EXPECT_EQ(element.attribute(QStringLiteral("IsAdaptive")), QStringLiteral("TRUE"));

    ZDerivativeSettings loaded;
    loaded.Load(parent);
    EXPECT_EQ(loaded.GetAlgorithm(), 7);
    EXPECT_EQ(loaded.GetSpan(), 11);
    EXPECT_TRUE(loaded.GetAdaptive());
}

TEST(DerivativeSettingsTest, LoadReadsWhatIsThereAndKeepsTheRest)
{
    // Without the element nothing changes. With it, a missing Algorithm or Span becomes the
    // default, 0 or 5, and not the value held before, while text that is not a number gives 0. A
    // missing or empty IsAdaptive keeps the flag as it was. Of two elements the first one counts.
    struct Case {
        const char* xml;
        int algorithm;
        int span;
        bool adaptive;
    };
    // Each load starts from algorithm 2, span 9, adaptive.
    const Case cases[] = {
        {"<P/>", 2, 9, true},
        {"<P><Derivative/></P>", 0, 5, true},
        {"<P><Derivative Algorithm=\"3\" Span=\"abc\"/></P>", 3, 0, true},
        {"<P><Derivative Span=\"7\" IsAdaptive=\"1\"/></P>", 0, 7, true},
        {"<P><Derivative IsAdaptive=\"true\"/></P>", 0, 5, false},
        {"<P><Derivative IsAdaptive=\"\"/></P>", 0, 5, true},
        {"<P><Derivative Algorithm=\"4\"/><Derivative Algorithm=\"1\"/></P>", 4, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ZDerivativeSettings settings;
        // 2 and 9 are not defaults, so a value that was kept can be told from one that was reset.
        settings.SetAlgorithm(2);
        settings.SetSpan(9);
        settings.SetAdaptive(true);
        QDomDocument document;
        settings.Load(Parse(document, QString::fromLatin1(c.xml)));
        EXPECT_EQ(settings.GetAlgorithm(), c.algorithm);
        EXPECT_EQ(settings.GetSpan(), c.span);
        EXPECT_EQ(settings.GetAdaptive(), c.adaptive);
    }
}
