// Judging XML with Qt's streaming reader before the same reader builds its tree.
#include "foundation/bounded_xml.h"

#include "foundation/xml_text.h"

#include <QDomDocument>
#include <QIODevice>
#include <QRegularExpression>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>

namespace {

XmlJudgement Judged(XmlJudgement::Status status, const QString& error, qint64 line = 0,
                    qint64 column = 0)
{
    XmlJudgement judgement;
    judgement.status = status;
    judgement.error = error;
    judgement.line = int(std::min<qint64>(line, INT_MAX));
    judgement.column = int(std::min<qint64>(column, INT_MAX));
    return judgement;
}

XmlJudgement TooLarge(std::int64_t size, std::int64_t limit)
{
    return Judged(XmlJudgement::TooLarge, QStringLiteral("%1 bytes, more than the %2 allowed")
                                              .arg(static_cast<qlonglong>(size))
                                              .arg(static_cast<qlonglong>(limit)));
}

// The encoding pseudo-attribute of an XML declaration at the start of a text.
const QRegularExpression& EncodingDeclaration()
{
    static const QRegularExpression encoding(
        QStringLiteral("^<\\?xml[^>]*?(\\sencoding\\s*=\\s*([\"'])([A-Za-z][A-Za-z0-9._-]*)\\2)"));
    return encoding;
}

// The encoding an XML declaration at the start of the bytes names; empty without one.
QByteArray DeclaredEncoding(const QByteArray& bytes)
{
    // A declaration is short.
    const QRegularExpressionMatch match =
        EncodingDeclaration().match(QString::fromLatin1(bytes.left(512)));
    return match.hasMatch() ? match.captured(3).toLatin1() : QByteArray();
}

// UTF-16 or UTF-32 without a byte-order mark, told by the zero bytes around the first "<".
QTextCodec* WideCodecOfFirstCharacter(const QByteArray& bytes)
{
    const QByteArray first = bytes.left(4);
    const struct {
        QByteArray start;
        int mib;
    } wide[] = {{QByteArray("\0\0\0<", 4), 1018},
                {QByteArray("<\0\0\0", 4), 1019},
                {QByteArray("\0<", 2), 1013},
                {QByteArray("<\0", 2), 1014}};
    for (const auto& candidate : wide) {
        if (first.startsWith(candidate.start))
            return QTextCodec::codecForMib(candidate.mib);
    }
    return nullptr;
}

bool IsUtf8Name(const QByteArray& encoding)
{
    return encoding.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
           encoding.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// Whether the bytes are UTF-8, where a byte below 0x80 is the character of its value, and no
// other byte sequence stands for one of those characters.
bool IsUtf8Text(const QByteArray& bytes)
{
    if (QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr))
        return codec->mibEnum() == 106;
    // UTF-16 and UTF-32 without a byte-order mark start with a zero byte beside the "<".
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))
        return false;
    const QByteArray declared = DeclaredEncoding(bytes);
    return declared.isEmpty() || IsUtf8Name(declared);
}

XmlJudgement ForbiddenCharacter(char32_t character, qint64 line)
{
    const QString code =
        QStringLiteral("%1").arg(quint32(character), 4, 16, QLatin1Char('0')).toUpper();
    return Judged(XmlJudgement::Malformed,
                  QStringLiteral("a character no XML text may hold (U+%1)").arg(code), line);
}

// Judges the bytes with the streaming reader and, when they fit, builds the tree with a second
// reader over the same bytes.
XmlJudgement JudgeAndBuildStreaming(const QByteArray& bytes, int depthLimit, QDomDocument* dom)
{
    XmlJudgement judgement;
    {
        QXmlStreamReader reader(bytes);
        reader.setNamespaceProcessing(false);
        judgement = JudgeXmlNesting(reader, depthLimit);
    }
    if (!judgement.Ok() || !dom)
        return judgement;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    QString error;
    int line = 0;
    int column = 0;
    if (!dom->setContent(&reader, false, &error, &line, &column)) {
        *dom = QDomDocument();
        return Judged(XmlJudgement::Malformed, error, line, column);
    }
    return judgement;
}

bool StartsAt(const QString& text, int at, QLatin1String what)
{
    return QStringRef(&text, at, std::min(int(what.size()), text.size() - at)) == what;
}

// The end of what starts at `at` and runs to `close`; lines passed are counted.
int EndOf(const QString& text, int at, QLatin1String close, qint64& line)
{
    const int found = text.indexOf(close, at);
    const int end = found < 0 ? text.size() : found + int(close.size());
    line += QStringRef(&text, at, end - at).count(QLatin1Char('\n'));
    return end;
}

// The nesting of elements in the characters, counted as any reader of XML meets its markup:
// start tags (their quoted values passed over) open an element, end tags close one, and
// comments, CDATA sections and processing instructions hold none. A reader reads no element
// this count does not see: where the markup is not what the count takes it for, the reader
// stops at a fault. A document type declaration, whose entities could bring elements of their
// own, is refused.
XmlJudgement ScanNesting(const QString& text, int depthLimit)
{
    int depth = 0;
    qint64 line = 1;
    for (int at = 0; at < text.size();) {
        const QChar c = text.at(at);
        if (c != QLatin1Char('<')) {
            if (c == QLatin1Char('\n'))
                ++line;
            ++at;
            continue;
        }
        if (StartsAt(text, at, QLatin1String("<!--"))) {
            at = EndOf(text, at, QLatin1String("-->"), line);
        } else if (StartsAt(text, at, QLatin1String("<![CDATA["))) {
            at = EndOf(text, at, QLatin1String("]]>"), line);
        } else if (StartsAt(text, at, QLatin1String("<?"))) {
            at = EndOf(text, at, QLatin1String("?>"), line);
        } else if (StartsAt(text, at, QLatin1String("<!"))) {
            return Judged(XmlJudgement::Malformed,
                          QStringLiteral("a document type declaration in a text that is not "
                                         "well-formed"),
                          line);
        } else if (StartsAt(text, at, QLatin1String("</"))) {
            at = EndOf(text, at, QLatin1String(">"), line);
            depth = std::max(0, depth - 1);
        } else {
            // A start tag, to the first ">" outside its quoted values.
            QChar quote;
            QChar last;
            int end = at + 1;
            for (; end < text.size(); ++end) {
                const QChar d = text.at(end);
                if (d == QLatin1Char('\n'))
                    ++line;
                if (!quote.isNull()) {
                    if (d == quote)
                        quote = QChar();
                } else if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                    quote = d;
                } else if (d == QLatin1Char('>')) {
                    break;
                }
                last = d;
            }
            if (last != QLatin1Char('/') && ++depth > depthLimit)
                return Judged(
                    XmlJudgement::TooDeep,
                    QStringLiteral("elements nested deeper than %1 levels").arg(depthLimit), line);
            at = end + 1;
        }
    }
    return Judged(XmlJudgement::Fits, QString());
}

// A text the streaming reader stops at: a byte that is no character in its encoding (which
// stops it before its first element, wherever the byte lies), a character reference to one of
// the characters XML forbids (which the program writes for such characters in values), an
// entity never declared. Its characters, as decoded leniently, are judged and then read by Qt's
// DOM reader, which reads them as it always has.
XmlJudgement JudgeAndBuildLeniently(const QByteArray& bytes, int depthLimit, QDomDocument* dom)
{
    const QString text = DecodeXmlLeniently(bytes);
    const XmlJudgement judgement = ScanNesting(text, depthLimit);
    if (!judgement.Ok() || !dom)
        return judgement;
    QString error;
    int line = 0;
    int column = 0;
    if (!dom->setContent(text, false, &error, &line, &column)) {
        *dom = QDomDocument();
        return Judged(XmlJudgement::Malformed, error, line, column);
    }
    return judgement;
}

XmlJudgement Judge(const QByteArray& bytes, const XmlBounds& bounds, QDomDocument* dom)
{
    if (dom)
        *dom = QDomDocument();
    if (bytes.size() > bounds.bytes)
        return TooLarge(bytes.size(), bounds.bytes);
    const XmlJudgement characters = JudgeXmlCharacters(bytes);
    if (!characters.Ok())
        return characters;
    const XmlJudgement strict = JudgeAndBuildStreaming(bytes, bounds.depth, dom);
    if (strict.status != XmlJudgement::Malformed)
        return strict;
    return JudgeAndBuildLeniently(bytes, bounds.depth, dom);
}

} // namespace

XmlJudgement JudgeXmlCharacters(const QByteArray& bytes)
{
    if (IsUtf8Text(bytes)) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        qint64 line = 1;
        for (int at = 0; at < bytes.size(); ++at) {
            const unsigned char byte = data[at];
            if (byte == '\n')
                ++line;
            else if (byte < 0x20 && byte != '\t' && byte != '\r')
                return ForbiddenCharacter(byte, line);
            // U+FFFE and U+FFFF.
            else if (byte == 0xEF && at + 2 < bytes.size() && data[at + 1] == 0xBF &&
                     (data[at + 2] == 0xBE || data[at + 2] == 0xBF))
                return ForbiddenCharacter(data[at + 2] == 0xBE ? 0xFFFE : 0xFFFF, line);
        }
        return Judged(XmlJudgement::Fits, QString());
    }
    const QString text = DecodeXmlLeniently(bytes);
    qint64 line = 1;
    for (int at = 0; at < text.size(); ++at) {
        char32_t character = text.at(at).unicode();
        if (QChar::isHighSurrogate(character) && at + 1 < text.size() &&
            text.at(at + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            ++at;
        }
        if (character == '\n')
            ++line;
        else if (!IsXmlCharacter(character))
            return ForbiddenCharacter(character, line);
    }
    return Judged(XmlJudgement::Fits, QString());
}

XmlJudgement JudgeXmlNesting(QXmlStreamReader& reader, int depthLimit)
{
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > depthLimit)
                return Judged(
                    XmlJudgement::TooDeep,
                    QStringLiteral("elements nested deeper than %1 levels").arg(depthLimit),
                    reader.lineNumber(), reader.columnNumber());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return Judged(XmlJudgement::Malformed, reader.errorString(), reader.lineNumber(),
                      reader.columnNumber());
    return Judged(XmlJudgement::Fits, QString());
}

XmlJudgement JudgeXml(const QByteArray& bytes, const XmlBounds& bounds)
{
    return Judge(bytes, bounds, nullptr);
}

XmlJudgement ReadBoundedXml(const QByteArray& bytes, const XmlBounds& bounds, QDomDocument& dom)
{
    return Judge(bytes, bounds, &dom);
}

XmlJudgement ReadBoundedXml(QIODevice& device, const XmlBounds& bounds, QDomDocument& dom)
{
    dom = QDomDocument();
    // Read in pieces, so that a small text never takes the bound's worth of memory.
    QByteArray bytes;
    char piece[64 * 1024];
    for (;;) {
        // One byte past the bound tells a text too large.
        if (bytes.size() > bounds.bytes)
            break;
        const qint64 left = bounds.bytes - bytes.size();
        const qint64 room = left < qint64(sizeof piece) ? left + 1 : qint64(sizeof piece);
        const qint64 got = device.read(piece, room);
        if (got <= 0)
            break;
        bytes.append(piece, int(got));
    }
    if (bytes.size() > bounds.bytes)
        return TooLarge(bytes.size(), bounds.bytes);
    return Judge(bytes, bounds, &dom);
}

QString DecodeXmlLeniently(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr);
    if (!codec)
        codec = WideCodecOfFirstCharacter(bytes);
    if (!codec) {
        const QByteArray declared = DeclaredEncoding(bytes);
        if (!declared.isEmpty())
            codec = QTextCodec::codecForName(declared);
    }
    if (!codec)
        codec = QTextCodec::codecForMib(106);
    QString text = codec->toUnicode(bytes);
    // The characters are decoded: a declaration that names an encoding (one the reader may have
    // no codec for) is blanked, keeping every line and column where it was.
    const QRegularExpressionMatch match = EncodingDeclaration().match(text.left(512));
    if (match.hasMatch())
        text.replace(match.capturedStart(1), match.capturedLength(1),
                     QString(match.capturedLength(1), QLatin1Char(' ')));
    return text;
}
