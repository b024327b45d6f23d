// Names with subscripts in MathML: an underscore or subscript digits make what follows a
// subscript. Only the layout of one name recurses, and that is bounded.
#include "calculator/tree/mathml_subscripts.h"

#include "platform/mml/mml_tree.h"

namespace {

// Limits how deep the layout may nest. Past it the remaining text goes into one element as it
// stands, so a name with very many underscores cannot exhaust the call stack.
constexpr int kMaxSubscriptDepth = 64;

bool IsSubscriptDigit(QChar c)
{
    return c.unicode() >= 0x2080 && c.unicode() <= 0x2089;
}

// Expects nothing but subscript digits: each one is mapped by its distance from U+2080, so U+2081
// becomes "1". The digits are set in an mn that is itself lowered, so they must be ordinary ones.
QString AsciiDigits(const QString& digits)
{
    QString out;
    for (const QChar c : digits)
        out += QChar(ushort('0' + (c.unicode() - 0x2080)));
    return out;
}

// Splits a name at its digits and underscores. Each method writes exactly one element per call,
// whatever the text; the callers depend on this, because msub takes exactly two children.
class SubscriptWriter {
public:
    explicit SubscriptWriter(MmlBuilder& out) : m_out(out) {}
    void Subscripts(const QString& text, int depth);

private:
    void DigitsOnly(const QString& text, int depth);
    void UnderscoresOnly(const QString& text, int depth);

    MmlBuilder& m_out;
};

void SubscriptWriter::Subscripts(const QString& text, int depth)
{
    const bool digits = HasSubscriptDigit(text);
    const bool underscores = text.contains(QLatin1Char('_'));
    if (depth >= kMaxSubscriptDepth || (!digits && !underscores)) {
        m_out.Element(QStringLiteral("mi"), text);
        return;
    }
    if (!underscores) {
        DigitsOnly(text, depth);
        return;
    }
    if (!digits) {
        UnderscoresOnly(text, depth);
        return;
    }
    int a = 0;
    // Needs no bound, since a subscript digit is known to be present here.
    while (!IsSubscriptDigit(text[a]))
        ++a;
    const int b = text.indexOf(QLatin1Char('_'));
    if (a < b) {
        int end = a;
        while (end < text.size() && IsSubscriptDigit(text[end]))
            ++end;
        const QString before = text.left(a);
        const QString run = AsciiDigits(text.mid(a, end - a));
        // Digits directly before the underscore: x₁_max becomes x with the subscript 1, which in
        // turn has the subscript max.
        if (end == b) {
            m_out.Open(QStringLiteral("msub"));
            m_out.Element(QStringLiteral("mi"), before);
            m_out.Open(QStringLiteral("msub"));
            m_out.Element(QStringLiteral("mn"), run);
            Subscripts(text.mid(b + 1), depth + 1);
            m_out.Close();
            m_out.Close();
        } else {
            // With text in between, two subscripted parts stand side by side: x₁y_z gives x with
            // subscript 1, then y with subscript z. The row makes them one element.
            m_out.Open(QStringLiteral("mrow"));
            m_out.Open(QStringLiteral("msub"));
            m_out.Element(QStringLiteral("mi"), before);
            m_out.Element(QStringLiteral("mn"), run);
            m_out.Close();
            m_out.Open(QStringLiteral("msub"));
            m_out.Element(QStringLiteral("mi"), text.mid(end, b - end));
            Subscripts(text.mid(b + 1), depth + 1);
            m_out.Close();
            m_out.Close();
        }
        return;
    }
    // The underscore comes first, so everything after it is the subscript. In x_a₁ the 1 belongs
    // to a, which itself sits below x.
    m_out.Open(QStringLiteral("msub"));
    m_out.Element(QStringLiteral("mi"), text.left(b));
    const QString rest = text.mid(b + 1);
    if (rest.contains(QLatin1Char('_')))
        Subscripts(rest, depth + 1);
    else
        DigitsOnly(rest, depth + 1);
    m_out.Close();
}

// H₂O becomes a row of H with the subscript 2, followed by O. Text after a digit run is handled by
// another call while it holds more digits and the depth allows. Digits at the very start have no
// base and are written as a bare number.
void SubscriptWriter::DigitsOnly(const QString& text, int depth)
{
    int a = 0;
    while (a < text.size() && !IsSubscriptDigit(text[a]))
        ++a;
    if (a == text.size()) {
        m_out.Element(QStringLiteral("mi"), text);
        return;
    }
    int c = a;
    while (c < text.size() && IsSubscriptDigit(text[c]))
        ++c;
    auto head = [&]() {
        if (a > 0) {
            m_out.Open(QStringLiteral("msub"));
            m_out.Element(QStringLiteral("mi"), text.left(a));
        }
        m_out.Element(QStringLiteral("mn"), AsciiDigits(text.mid(a, c - a)));
        if (a > 0)
            m_out.Close();
    };
    if (c == text.size()) {
        head();
        return;
    }
    m_out.Open(QStringLiteral("mrow"));
    head();
    const QString rest = text.mid(c);
    if (HasSubscriptDigit(rest) && depth < kMaxSubscriptDepth)
        DigitsOnly(rest, depth + 1);
    else
        m_out.Element(QStringLiteral("mi"), rest);
    m_out.Close();
}

// Nests to the right: a_b_c is a with the subscript b, which has the subscript c. A leading
// underscore has no base and is dropped.
void SubscriptWriter::UnderscoresOnly(const QString& text, int depth)
{
    const int b = text.indexOf(QLatin1Char('_'));
    if (b < 0) {
        m_out.Element(QStringLiteral("mi"), text);
        return;
    }
    const QString after = text.mid(b + 1);
    if (b == 0) {
        m_out.Element(QStringLiteral("mi"), after);
        return;
    }
    m_out.Open(QStringLiteral("msub"));
    m_out.Element(QStringLiteral("mi"), text.left(b));
    if (after.contains(QLatin1Char('_')) && depth < kMaxSubscriptDepth)
        UnderscoresOnly(after, depth + 1);
    else
        m_out.Element(QStringLiteral("mi"), after);
    m_out.Close();
}

} // namespace

bool HasSubscriptDigit(const QString& text)
{
    for (const QChar c : text) {
        if (IsSubscriptDigit(c))
            return true;
    }
    return false;
}

// Runs of underscores become one; a run before subscript digits goes, unless a subscript digit
// stands before it.
QString NormaliseUnderscores(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size();) {
        if (text[i] != QLatin1Char('_')) {
            out += text[i++];
            continue;
        }
        int end = i;
        while (end < text.size() && text[end] == QLatin1Char('_'))
            ++end;
        // So "a__b" becomes "a_b" and "x_₁" becomes "x₁", but "x₁_₂" keeps its underscore; without
        // it the two digits would merge into 12.
        const bool digitAfter = end < text.size() && IsSubscriptDigit(text[end]);
        const bool digitBefore = i > 0 && IsSubscriptDigit(text[i - 1]);
        if (!(digitAfter && !digitBefore))
            out += QLatin1Char('_');
        i = end;
    }
    return out;
}

void WriteSubscriptedName(MmlBuilder& out, const QString& text)
{
    SubscriptWriter(out).Subscripts(text, 0);
}
