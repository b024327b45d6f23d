// The foundation's readers of outside text and bytes: numbers as users and files write them,
// text value records of the text caches, Base64, data tokens from drag data, and the XML loads
// of values, quantities, rates, durations, tokens, symbols, number formats and the shared
// element helpers. Base64 must give exactly the standard alphabet's text and decode back. A
// document read with some of its elements kept apart as their text (as an open reads a
// description) must be judged as the whole text is, and, each kept element read back in its
// placeholder's place, give the tree the whole text gives.
//
// Input: one byte choosing the reader, then what it reads.
#include "foundation/base64.h"
#include "foundation/bounded_xml.h"
#include "foundation/data_symbol.h"
#include "foundation/data_token.h"
#include "foundation/data_value.h"
#include "foundation/kept_elements.h"
#include "foundation/number_formatter.h"
#include "foundation/physical_quantity.h"
#include "foundation/text_value.h"
#include "foundation/xml_helpers.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QColor>
#include <QDomDocument>
#include <QRectF>
#include <QSizeF>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

void ReadNumbers(const QString& text)
{
    for (const QString& point :
         {QStringLiteral("."), QStringLiteral(","), QString(QChar(0x066B))}) {
        bool invalid = false;
        int fractionDigits = 0;
        int exponent = 0;
        bool hasExponent = false;
        int mantissaDigits = 0;
        int notation = 0;
        ZNumberFormatter::ParseNumber(text, point, &invalid, &fractionDigits, &exponent,
                                      &hasExponent, &mantissaDigits, &notation);
    }
    ZNumberFormatter::ParseNumber(text);
    const ZDataValue value(ZTextValue{text});
    ZTextValue back(value);
    ZNumberFormatter formatter;
    back.FromDataValue(value, formatter);
}

void ReadTextRecords(const QByteArray& bytes)
{
    qint64 at = 0;
    while (at < bytes.size()) {
        ZTextValue text;
        const qint64 available = bytes.size() - at;
        const int used = text.Deserialize(bytes.constData() + at, available);
        FUZZ_CHECK(used >= 0 && used <= available);
        if (used == 0)
            break;
        FUZZ_CHECK(text.SerializedSize() == used);
        at += used;
    }
}

bool InAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

void EncodeBase64(const QByteArray& bytes, int split)
{
    const std::size_t n = std::size_t(bytes.size());
    const std::size_t length = (n + 2) / 3 * 4;
    std::vector<char> one(length + 1, '\x7f');
    Base64Encode(bytes.constData(), n, one.data());
    FUZZ_CHECK(one[length] == '\0' && std::strlen(one.data()) == length);
    for (std::size_t k = 0; k < length; ++k)
        FUZZ_CHECK(InAlphabet(one[k]));
    FUZZ_CHECK(QByteArray::fromBase64(QByteArray(one.data())) == bytes);

    const std::size_t first = std::size_t(split) % (n + 1);
    std::vector<char> two(length + 1, '\x7f');
    Base64EncodeTwoRanges(bytes.constData(), first, bytes.constData() + first, n - first,
                          two.data());
    FUZZ_CHECK(one == two);
    for (char c : bytes) {
        const int sextet = Base64DecodeChar(c);
        FUZZ_CHECK(sextet >= 0 && sextet <= 64);
    }
}

void LoadXml(const QByteArray& bytes)
{
    QDomDocument document;
    if (!FuzzSupport::ReadInputXml(bytes, document))
        return;
    const QDomElement element = document.documentElement();
    ZDataValue value;
    value.Load(element);
    ZPhysicalQuantity quantity;
    quantity.Load(element);
    quantity.ToText();
    SamplingRate rate;
    rate.Load(element);
    rate.AsPeriod();
    rate.AsFrequency();
    ZDuration duration;
    duration.Load(element);
    ZDataToken token;
    token.Load(element);
    ZDataToken(token.ToByteArray());
    ZDataSymbol symbol;
    symbol.Load(element);
    ZNumberFormatter formatter;
    if (formatter.Load(element, QStringLiteral("NumberFormatter")))
        formatter.Format(value.ToDouble());
    bool flag = false;
    XmlReadBool(element, QStringLiteral("Enabled"), flag);
    double x = 0.0;
    double y = 0.0;
    XmlReadPoint(element, QStringLiteral("Point"), x, y);
    QRectF rect;
    XmlReadRect(element, QStringLiteral("Rect"), rect);
    QSizeF size;
    XmlReadSize(element, QStringLiteral("Size"), size);
    QColor colour;
    XmlReadColorElement(element, QStringLiteral("Color"), colour);
}

// The deepest nesting of elements under the node, walked without recursion: `depth` counts the
// elements above the node the walk stands at.
int ElementDepth(const QDomNode& top)
{
    int deepest = 0;
    int depth = 0;
    QDomNode node = top.firstChild();
    while (!node.isNull()) {
        if (node.isElement())
            deepest = std::max(deepest, depth + 1);
        if (node.hasChildNodes()) {
            if (node.isElement())
                ++depth;
            node = node.firstChild();
            continue;
        }
        while (node.nextSibling().isNull()) {
            node = node.parentNode();
            if (node.isNull() || node == top)
                return deepest;
            if (node.isElement())
                --depth;
        }
        node = node.nextSibling();
    }
    return deepest;
}

QString Printed(const QDomNode& node)
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, 1);
    return text;
}

// The children of the first "D/C/S" kept, and the "E" children of every "D/R" along the path;
// each leaves a placeholder.
void ReadKeepingApartAndWhole(const QByteArray& bytes)
{
    constexpr int depthLimit = 64;
    const QVector<KeptChildren> rules = {
        {{QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("S")},
         QString(),
         false,
         false,
         true},
        {{QStringLiteral("D"), QStringLiteral("R")}, QStringLiteral("E"), false, true, true},
    };
    const KeepingRead read = ReadKeepingApart(bytes, rules, depthLimit);
    QDomDocument whole;
    const XmlJudgement judged = ReadBoundedXml(
        bytes, XmlBounds{std::numeric_limits<std::int64_t>::max(), depthLimit}, whole);
    FUZZ_CHECK((read.status == KeepingRead::Read) == judged.Ok());
    FUZZ_CHECK((read.status == KeepingRead::TooDeep) == (judged.status == XmlJudgement::TooDeep));
    if (!judged.Ok())
        return;
    // Whichever reader built it, no tree of a text that fits nests past the limit.
    FUZZ_CHECK(ElementDepth(whole) <= depthLimit);
    FUZZ_CHECK(ElementDepth(read.dom) <= depthLimit);
    QDomDocument rebuilt = read.dom.cloneNode(true).toDocument();
    // Every element, in document order, found before any is replaced.
    QList<QDomElement> elements;
    for (QDomNode node = rebuilt.documentElement(); !node.isNull();) {
        if (node.isElement())
            elements.append(node.toElement());
        if (!node.firstChild().isNull()) {
            node = node.firstChild();
            continue;
        }
        while (!node.isNull() && node.nextSibling().isNull())
            node = node.parentNode();
        if (!node.isNull())
            node = node.nextSibling();
    }
    const KeptPlaceholders scope(read.kept, read.placeholderMark);
    for (const QDomElement& element : elements) {
        QDomDocument holder;
        const QDomElement resolved = KeptPlaceholders::Resolve(element, holder);
        if (resolved == element)
            continue;
        FUZZ_CHECK(!resolved.isNull());
        element.parentNode().replaceChild(rebuilt.importNode(resolved, true), element);
    }
    FUZZ_CHECK(Printed(rebuilt) == Printed(whole));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const int reader = input.Byte() % 7;
    switch (reader) {
    case 0:
        ReadNumbers(QString::fromUtf8(input.Rest()));
        break;
    case 1: {
        const QByteArray bytes = input.Rest();
        ReadNumbers(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                       bytes.size() / 2));
        break;
    }
    case 2:
        ReadTextRecords(input.Rest());
        break;
    case 3: {
        const int split = input.Byte();
        EncodeBase64(input.Rest(), split);
        break;
    }
    case 4:
        ZDataToken(input.Rest());
        break;
    case 5:
        LoadXml(input.Rest());
        break;
    default:
        ReadKeepingApartAndWhole(input.Rest());
        break;
    }
    return 0;
}
