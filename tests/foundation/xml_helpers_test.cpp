// Shared XML writers and readers, the legacy check list and the unique-id manager.
#include "foundation/uid_manager.h"
#include "foundation/xml_helpers.h"
#include "tests/support/qt_print.h"

#include <QColor>
#include <QDomDocument>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>

#include <gtest/gtest.h>

#include <limits>

namespace {

class XmlHelpers : public ::testing::Test {
protected:
    XmlHelpers() { document.appendChild(root); }

    // A child element of root with the given attributes.
    QDomElement Child(const QString& tag, const QList<QPair<QString, QString>>& attributes)
    {
        QDomElement child = document.createElement(tag);
        for (const auto& attribute : attributes)
            child.setAttribute(attribute.first, attribute.second);
        root.appendChild(child);
        return child;
    }

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Root"));
};

} // namespace

TEST_F(XmlHelpers, BooleansReadTrueOnlyForTRUEAndOne)
{
    for (bool value : {true, false}) {
        bool read = !value;
        EXPECT_TRUE(XmlWriteBool(root, QStringLiteral("Flag"), value));
        EXPECT_EQ(root.attribute(QStringLiteral("Flag")), value ? "TRUE" : "FALSE");
        EXPECT_TRUE(XmlReadBool(root, QStringLiteral("Flag"), read));
        EXPECT_EQ(read, value);
    }

    struct Case {
        const char* text; // nullptr: no attribute
        bool result;
        bool value; // starting from true
    };
    const Case cases[] = {
        {"TRUE", true, true}, {"1", true, true},      {"true", true, false}, {"0", true, false},
        {"yes", true, false}, {"FALSE", true, false}, {"", false, true},     {nullptr, false, true},
    };
    for (const Case& c : cases) {
        QDomElement element = Child(QStringLiteral("B"), {});
        if (c.text)
            element.setAttribute(QStringLiteral("Flag"), QString::fromLatin1(c.text));
        bool value = true;
        EXPECT_EQ(XmlReadBool(element, QStringLiteral("Flag"), value), c.result)
            << (c.text ? c.text : "(absent)");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "(absent)");
    }

    QDomElement null;
    bool value = true;
    EXPECT_FALSE(XmlWriteBool(null, QStringLiteral("Flag"), false));
    EXPECT_FALSE(XmlWriteBool(root, QString(), false));
    EXPECT_FALSE(XmlReadBool(null, QStringLiteral("Flag"), value));
    EXPECT_FALSE(XmlReadBool(root, QString(), value));
    EXPECT_TRUE(value);
}

TEST_F(XmlHelpers, NumberAttributesGiveTheStandInWhenAbsentOrUnreadable)
{
    // Stand-ins that no row reads, so each answer shows whether the text was taken.
    constexpr int kInt = -99;
    constexpr unsigned kUnsigned = 99;
    constexpr qint64 kInt64 = -99;
    constexpr double kDouble = -0.5;
    struct Case {
        const char* text; // nullptr: no attribute
        int asInt;
        unsigned asUnsigned;
        qint64 asInt64;
        double asDouble;
    };
    const Case cases[] = {
        {nullptr, kInt, kUnsigned, kInt64, kDouble},
        {"", kInt, kUnsigned, kInt64, kDouble},
        {" ", kInt, kUnsigned, kInt64, kDouble},
        {"12x", kInt, kUnsigned, kInt64, kDouble},
        {"0x10", kInt, kUnsigned, kInt64, kDouble}, // decimal only
        {"1,5", kInt, kUnsigned, kInt64, kDouble},
        {"42", 42, 42, 42, 42.0},
        {" 5 ", 5, 5, 5, 5.0},
        {"+3", 3, 3, 3, 3.0},
        {"0", 0, 0, 0, 0.0},
        {"-7", -7, kUnsigned, -7, -7.0},
        {"1.5", kInt, kUnsigned, kInt64, 1.5},
        {"1e3", kInt, kUnsigned, kInt64, 1000.0},
        {"2147483647", 2147483647, 2147483647u, 2147483647, 2147483647.0},
        {"4294967295", kInt, 4294967295u, Q_INT64_C(4294967295), 4294967295.0},
        {"9000000000", kInt, kUnsigned, Q_INT64_C(9000000000), 9e9},
        {"-9223372036854775808", kInt, kUnsigned, std::numeric_limits<qint64>::min(),
         -9223372036854775808.0},
    };
    const QString name = QStringLiteral("N");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        QDomElement element = Child(QStringLiteral("E"), {});
        if (c.text)
            element.setAttribute(name, QString::fromLatin1(c.text));
        EXPECT_EQ(XmlIntAttribute(element, name, kInt), c.asInt);
        EXPECT_EQ(XmlUnsignedAttribute(element, name, kUnsigned), c.asUnsigned);
        EXPECT_EQ(XmlInt64Attribute(element, name, kInt64), c.asInt64);
        EXPECT_EQ(XmlDoubleAttribute(element, name, kDouble), c.asDouble);
    }

    // Without a stand-in an absent or unreadable attribute reads as 0, as on a null element.
    const QDomElement bad = Child(QStringLiteral("E"), {{name, QStringLiteral("x")}});
    for (const QDomElement& element : {QDomElement(), Child(QStringLiteral("E"), {}), bad}) {
        EXPECT_EQ(XmlIntAttribute(element, name), 0);
        EXPECT_EQ(XmlUnsignedAttribute(element, name), 0u);
        EXPECT_EQ(XmlInt64Attribute(element, name), 0);
        EXPECT_EQ(XmlDoubleAttribute(element, name), 0.0);
    }
    EXPECT_EQ(XmlIntAttribute(QDomElement(), name, kInt), kInt);
}

TEST_F(XmlHelpers, PointsRectanglesAndSizesRoundTripThroughChildElements)
{
    const QPointF point(0.1 + 0.2, -7.25);
    const QRectF rect(1.5, -2.0, 30.125, 1e-3);
    const QSizeF size(640.0, 480.5);
    EXPECT_TRUE(XmlWritePoint(root, QStringLiteral("P"), point));
    EXPECT_TRUE(XmlWriteRect(root, QStringLiteral("R"), rect));
    EXPECT_TRUE(XmlWriteSize(root, QStringLiteral("S"), size));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("R")).attribute(QStringLiteral("Width")),
              QStringLiteral("30.125"));

    double x = 0, y = 0;
    QRectF readRect(100, 100, 5, 5);
    QSizeF readSize;
    EXPECT_TRUE(XmlReadPoint(root, QStringLiteral("P"), x, y));
    EXPECT_TRUE(XmlReadRect(root, QStringLiteral("R"), readRect));
    EXPECT_TRUE(XmlReadSize(root, QStringLiteral("S"), readSize));
    EXPECT_EQ(x, point.x());
    EXPECT_EQ(y, point.y());
    EXPECT_EQ(readRect, rect);
    EXPECT_EQ(readSize, size);

    QDomElement null;
    EXPECT_FALSE(XmlWritePoint(null, QStringLiteral("P"), point));
    EXPECT_FALSE(XmlReadSize(root, QStringLiteral("Missing"), readSize));
    EXPECT_EQ(readSize, size);
}

TEST_F(XmlHelpers, AnUnnamedWriteGoesOnTheElementButCannotBeReadBack)
{
    QDomElement element = Child(QStringLiteral("E"), {});
    EXPECT_TRUE(XmlWritePoint(element, QString(), QPointF(3, 4)));
    EXPECT_EQ(element.attribute(QStringLiteral("X")), QStringLiteral("3"));
    EXPECT_EQ(element.attribute(QStringLiteral("Y")), QStringLiteral("4"));
    EXPECT_TRUE(element.firstChildElement().isNull());

    double x = -1, y = -1;
    EXPECT_FALSE(XmlReadPoint(element, QString(), x, y));
    EXPECT_EQ(x, -1);
}

TEST_F(XmlHelpers, RectangleReaderStopsAtTheFirstBadAttribute)
{
    Child(QStringLiteral("Good"),
          {{"Left", "10"}, {"Top", "20"}, {"Width", "30"}, {"Height", "40"}});
    Child(QStringLiteral("Bad"),
          {{"Left", "10"}, {"Top", "20"}, {"Width", "abc"}, {"Height", "40"}});

    QRectF rect(-5, -5, 1, 1);
    EXPECT_TRUE(XmlReadRect(root, QStringLiteral("Good"), rect));
    EXPECT_EQ(rect, QRectF(10, 20, 30, 40));

    // Left and top move their edges (the bottom edge at 100 stays), width reads as 0 and the
    // height is never set from the element.
    rect = QRectF(0, 0, 100, 100);
    EXPECT_FALSE(XmlReadRect(root, QStringLiteral("Bad"), rect));
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    EXPECT_EQ(rect.width(), 0);
    EXPECT_EQ(rect.height(), 80);

    Child(QStringLiteral("NoHeight"), {{"Width", "7"}});
    QSizeF size(1, 1);
    EXPECT_FALSE(XmlReadSize(root, QStringLiteral("NoHeight"), size));
    EXPECT_EQ(size, QSizeF(7, 0));
}

TEST_F(XmlHelpers, Colours)
{
    EXPECT_TRUE(XmlWriteColorElement(root, QStringLiteral("C"), QColor(1, 2, 3, 4)));
    const QDomElement written = root.firstChildElement(QStringLiteral("C"));
    EXPECT_EQ(written.attribute(QStringLiteral("R")), QStringLiteral("1"));
    EXPECT_EQ(written.attribute(QStringLiteral("A")), QStringLiteral("4"));
    QColor colour;
    EXPECT_TRUE(XmlReadColorElement(root, QStringLiteral("C"), colour));
    EXPECT_EQ(colour, QColor(1, 2, 3, 4));

    // Without "A" the alpha reads as 0.
    Child(QStringLiteral("NoAlpha"), {{"R", "10"}, {"G", "20"}, {"B", "30"}});
    colour = QColor(200, 200, 200, 200);
    EXPECT_FALSE(XmlReadColorElement(root, QStringLiteral("NoAlpha"), colour));
    EXPECT_EQ(colour, QColor(10, 20, 30, 0));

    // A bad green zeroes green and leaves blue and alpha as they were.
    QDomElement badGreen =
        Child(QStringLiteral("BadGreen"), {{"R", "10"}, {"G", "x"}, {"B", "30"}, {"A", "40"}});
    colour = QColor(200, 200, 200, 200);
    EXPECT_FALSE(XmlReadColorElement(root, QStringLiteral("BadGreen"), colour));
    EXPECT_EQ(colour, QColor(10, 0, 200, 200));

    colour = QColor();
    EXPECT_FALSE(XmlReadColorAttributes(QDomElement(), colour));
    badGreen.setAttribute(QStringLiteral("G"), QStringLiteral("20"));
    EXPECT_TRUE(XmlReadColorAttributes(badGreen, colour));
    EXPECT_EQ(colour, QColor(10, 20, 30, 40));
}

TEST_F(XmlHelpers, LegacyCheckList)
{
    QDomElement list = Child(QStringLiteral("List"), {{"NumberOfNames", "3"}, {"Enabled", "1"}});
    for (const auto& item : {std::make_tuple("a", "0", "1"), std::make_tuple("b", "2", "1"),
                             std::make_tuple("c", "0", "0")}) {
        QDomElement element = document.createElement(QStringLiteral("CheckedItem"));
        element.setAttribute(QStringLiteral("Name"), QString::fromLatin1(std::get<0>(item)));
        element.setAttribute(QStringLiteral("Index"), QString::fromLatin1(std::get<1>(item)));
        element.setAttribute(QStringLiteral("IsChecked"), QString::fromLatin1(std::get<2>(item)));
        list.appendChild(element);
    }

    ZCheckList read;
    EXPECT_TRUE(XmlReadCheckList(root, QStringLiteral("List"), read));
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.names, QStringList({"a", "b", "c"}));
    const QMap<int, bool> expected{{0, false}, {2, true}}; // the later index 0 wins
    EXPECT_EQ(read.checkedStates, expected);
    EXPECT_EQ(read.checkedItem, -1);

    ZCheckList untouched;
    EXPECT_FALSE(XmlReadCheckList(root, QStringLiteral("Missing"), untouched));
    EXPECT_FALSE(XmlReadCheckList(root, QString(), untouched));
    EXPECT_TRUE(untouched.names.isEmpty());
}

TEST(ExperimentUidManager, CreatesDistinctIds)
{
    ZExperimentUIDManager& manager = ZExperimentUIDManager::Instance();
    EXPECT_EQ(&manager, &ZExperimentUIDManager::Instance());
    QSet<QUuid> ids;
    for (int i = 0; i < 1000; ++i) {
        const QUuid id = manager.CreateUid();
        EXPECT_FALSE(id.isNull());
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000);

    const QUuid a = manager.CreateUid(), b = manager.CreateUid(), c = manager.CreateUid();
    const QUuid copyOfB = b;
    const QList<const QUuid*> list{&a, nullptr, &b};
    EXPECT_TRUE(ZUuidListContains(list, copyOfB));
    EXPECT_FALSE(ZUuidListContains(list, c));
}
