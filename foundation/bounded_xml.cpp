// Judging XML with Qt's streaming reader before the same reader builds its tree.
#include "foundation/bounded_xml.h"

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

// Judges with a reader over `input` and, when the text fits, builds the tree with a second
// reader over the same input.
template <typename Input>
XmlJudgement JudgeAndBuild(const Input& input, int depthLimit, QDomDocument* dom)
{
    XmlJudgement judgement;
    {
        QXmlStreamReader reader(input);
        reader.setNamespaceProcessing(false);
        judgement = JudgeXmlNesting(reader, depthLimit);
    }
    if (!judgement.Ok() || !dom)
        return judgement;
    QXmlStreamReader reader(input);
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

XmlJudgement Judge(const QByteArray& bytes, const XmlBounds& bounds, QDomDocument* dom)
{
    if (dom)
        *dom = QDomDocument();
    if (bytes.size() > bounds.bytes)
        return TooLarge(bytes.size(), bounds.bytes);
    const XmlJudgement strict = JudgeAndBuild(bytes, bounds.depth, dom);
    if (strict.status != XmlJudgement::Malformed)
        return strict;
    // The reader stops at the first byte it cannot decode, before the elements behind it: the
    // characters those bytes stand for are judged and read instead, all of them.
    return JudgeAndBuild(DecodeXmlLeniently(bytes), bounds.depth, dom);
}

} // namespace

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
