// One streaming pass judges the document's nesting and finds the kept elements; Qt's DOM reader
// then reads what is left.
#include "foundation/kept_elements.h"

#include "foundation/bounded_xml.h"

#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Turns the streaming reader's character offsets into offsets of the UTF-8 bytes, walking the
// bytes once as the offsets grow. Any byte sequence that is not strict UTF-8 stops it: the
// reader's decoder would count such bytes differently.
class Utf8Offsets {
public:
    explicit Utf8Offsets(const QByteArray& bytes)
        : m_bytes(reinterpret_cast<const unsigned char*>(bytes.constData())), m_size(bytes.size())
    {
        // The reader does not count a byte-order mark.
        if (m_size >= 3 && m_bytes[0] == 0xEF && m_bytes[1] == 0xBB && m_bytes[2] == 0xBF)
            m_byte = 3;
    }

    // The byte offset of a character offset at or after the last one asked for; -1 when the
    // bytes cannot tell it.
    qint64 ByteAt(qint64 character)
    {
        while (m_character < character) {
            // Markup is ASCII: one byte, one character, taken a run at a time.
            const qint64 run = std::min(m_size - m_byte, character - m_character);
            qint64 ascii = 0;
            while (ascii < run && m_bytes[m_byte + ascii] < 0x80)
                ++ascii;
            if (ascii > 0) {
                m_byte += ascii;
                m_character += ascii;
                continue;
            }
            const int length = SequenceLength();
            if (length == 0)
                return -1;
            m_byte += length;
            // A character beyond the basic plane is two of the reader's characters.
            m_character += length == 4 ? 2 : 1;
        }
        return m_character == character ? m_byte : -1;
    }

private:
    bool Continuation(qint64 at, unsigned char low = 0x80, unsigned char high = 0xBF) const
    {
        return at < m_size && m_bytes[at] >= low && m_bytes[at] <= high;
    }

    // The length of the well-formed sequence at the current byte, 0 for none.
    int SequenceLength() const
    {
        if (m_byte >= m_size)
            return 0;
        const unsigned char lead = m_bytes[m_byte];
        if (lead < 0x80)
            return 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            return Continuation(m_byte + 1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            // No overlong forms, no surrogates.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            return Continuation(m_byte + 1, low, high) && Continuation(m_byte + 2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            return Continuation(m_byte + 1, low, high) && Continuation(m_byte + 2) &&
                           Continuation(m_byte + 3)
                       ? 4
                       : 0;
        }
        return 0;
    }

    const unsigned char* m_bytes;
    qint64 m_size;
    qint64 m_byte = 0;
    qint64 m_character = 0;
};

// Bytes the reader would decode as something else than UTF-8.
bool MaybeOtherEncoding(const QByteArray& bytes)
{
    for (int index = 0; index < qMin(4, bytes.size()); ++index) {
        const unsigned char byte = static_cast<unsigned char>(bytes[index]);
        if (byte == 0x00 || byte == 0xFE || byte == 0xFF)
            return true;
    }
    return false;
}

const QString kPlaceholderAttribute = QStringLiteral("KeptPlaceholder");

struct Range {
    qint64 begin;
    qint64 end;
    // What stands in the range's place; nothing when empty.
    QByteArray replacement;
};

// The placeholder's value: the read's mark and the kept element's number.
QString PlaceholderValue(const QString& mark, int number)
{
    return mark + QLatin1Char('/') + QString::number(number);
}

KeptPlaceholders*& LivingPlaceholders()
{
    static KeptPlaceholders* living = nullptr;
    return living;
}

// The whole text in one tree, judged again by the reader that builds it: the streaming pass
// that found fault with it may have stopped before the nesting it was to judge.
void ReadWhole(const QByteArray& bytes, int depthLimit, KeepingRead& result)
{
    result.kept.clear();
    const XmlJudgement read = ReadBoundedXml(
        bytes, XmlBounds{std::numeric_limits<std::int64_t>::max(), depthLimit}, result.dom);
    result.status = read.Ok()                              ? KeepingRead::Read
                    : read.status == XmlJudgement::TooDeep ? KeepingRead::TooDeep
                                                           : KeepingRead::Malformed;
    result.error = read.error;
    result.line = read.line;
}

bool ReadWithStreamingReader(const QByteArray& bytes, QDomDocument& dom)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    return dom.setContent(&reader, false);
}

QByteArray WithoutRanges(const QByteArray& bytes, const QVector<Range>& ranges)
{
    QByteArray left;
    qint64 removed = 0;
    for (const Range& range : ranges)
        removed += range.end - range.begin - range.replacement.size();
    left.reserve(int(bytes.size() - removed));
    qint64 from = 0;
    for (const Range& range : ranges) {
        left.append(bytes.constData() + from, int(range.begin - from));
        left.append(range.replacement);
        from = range.end;
    }
    left.append(bytes.constData() + from, int(bytes.size() - from));
    return left;
}

} // namespace

QByteArray KeptElement::Text() const
{
    return QByteArray::fromRawData(source.constData() + offset, length);
}

QByteArray KeptElement::Content() const
{
    return QByteArray::fromRawData(source.constData() + contentOffset, contentLength);
}

QString KeptElement::Attribute(const QString& attributeName) const
{
    for (const auto& attribute : attributes) {
        if (attribute.first == attributeName)
            return attribute.second;
    }
    return QString();
}

KeepingRead ReadKeepingApart(const QByteArray& bytes, const QStringList& path, int depthLimit)
{
    return ReadKeepingApart(bytes, QVector<KeptChildren>{{path, QString(), true}}, depthLimit);
}

KeepingRead ReadKeepingApart(const QByteArray& bytes, const QVector<KeptChildren>& rules,
                             int depthLimit)
{
    KeepingRead result;
    const XmlJudgement characters = JudgeXmlCharacters(bytes);
    if (!characters.Ok()) {
        result.error = characters.error;
        result.line = characters.line;
        return result;
    }
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    Utf8Offsets offsets(bytes);
    bool keeping = !MaybeOtherEncoding(bytes) &&
                   std::any_of(rules.cbegin(), rules.cend(),
                               [](const KeptChildren& rule) { return !rule.path.isEmpty(); });
    QVector<Range> ranges;
    int placeholders = 0;
    if (std::any_of(rules.cbegin(), rules.cend(),
                    [](const KeptChildren& rule) { return rule.placeholder; }))
        result.placeholderMark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int depth = 0;
    // For each rule, the open elements that follow its path: the first `followed` steps of it,
    // and which steps were taken already (only the first element of a step's name counts).
    struct Following {
        int followed = 0;
        QVector<bool> stepTaken;
    };
    QVector<Following> following(rules.size());
    for (int rule = 0; rule < rules.size(); ++rule)
        following[rule].stepTaken.fill(false, rules[rule].path.size());
    // Depth of the kept element being read, 0 outside one.
    int keptDepth = 0;
    qint64 keptBegin = 0;
    qint64 keptTagEnd = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = reader.documentEncoding().toString();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive))
                keeping = false;
            break;
        }
        case QXmlStreamReader::DTD:
            keeping = false;
            break;
        case QXmlStreamReader::StartElement: {
            if (++depth > depthLimit) {
                result.status = KeepingRead::TooDeep;
                result.line = int(reader.lineNumber());
                result.error =
                    QStringLiteral("elements nested deeper than %1 levels").arg(depthLimit);
                return result;
            }
            if (!keeping || keptDepth != 0)
                break;
            const int step = depth - 1;
            for (int rule = 0; rule < rules.size() && keeping && keptDepth == 0; ++rule) {
                const QStringList& path = rules[rule].path;
                Following& state = following[rule];
                if (!path.isEmpty() && state.followed == path.size() && step == state.followed) {
                    if (!rules[rule].name.isEmpty() && reader.qualifiedName() != rules[rule].name)
                        continue;
                    // Qt's offset after a start tag is exact; the tag's "<" is the last one
                    // before its end, as no attribute value holds one.
                    const qint64 tagEnd = offsets.ByteAt(reader.characterOffset());
                    keptTagEnd = tagEnd;
                    keptBegin = tagEnd < 0 ? -1 : bytes.lastIndexOf('<', int(tagEnd) - 1);
                    if (keptBegin < 0) {
                        keeping = false;
                        break;
                    }
                    keptDepth = depth;
                    KeptElement kept;
                    kept.name = reader.qualifiedName().toString();
                    kept.rule = rule;
                    if (rules[rule].attributes) {
                        const QXmlStreamAttributes attributes = reader.attributes();
                        kept.attributes.reserve(attributes.size());
                        for (const QXmlStreamAttribute& attribute : attributes)
                            kept.attributes.append({attribute.qualifiedName().toString(),
                                                    attribute.value().toString()});
                    }
                    result.kept.append(kept);
                } else if (step == state.followed && step < path.size() &&
                           (rules[rule].everyPath || !state.stepTaken[step]) &&
                           reader.qualifiedName() == path[step]) {
                    state.stepTaken[step] = true;
                    ++state.followed;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (keeping && keptDepth == depth) {
                const qint64 end = offsets.ByteAt(reader.characterOffset());
                // An element with content ends with an end tag, whose "</" is the last one.
                const qint64 contentEnd =
                    end == keptTagEnd ? end : bytes.lastIndexOf("</", int(end) - 1);
                if (end <= keptBegin || bytes[int(keptBegin)] != '<' ||
                    bytes[int(end - 1)] != '>' || contentEnd < keptTagEnd) {
                    keeping = false;
                } else {
                    KeptElement& kept = result.kept.last();
                    QByteArray replacement;
                    if (rules[kept.rule].placeholder)
                        replacement = '<' + kept.name.toUtf8() + ' ' +
                                      kPlaceholderAttribute.toUtf8() + "=\"" +
                                      PlaceholderValue(result.placeholderMark, placeholders)
                                          .toUtf8() +
                                      "\"/>";
                    if (!replacement.isEmpty() && replacement.size() >= end - keptBegin) {
                        // An element no longer than its placeholder stays in the tree: kept, it
                        // would cost more than it saves (a document of many tiny elements would
                        // grow).
                        result.kept.removeLast();
                    } else {
                        if (!replacement.isEmpty())
                            kept.placeholder = placeholders++;
                        ranges.append({keptBegin, end, replacement});
                        kept.source = bytes;
                        kept.offset = int(keptBegin);
                        kept.length = int(end - keptBegin);
                        kept.contentOffset = int(keptTagEnd);
                        kept.contentLength = int(contentEnd - keptTagEnd);
                    }
                }
                keptDepth = 0;
            }
            for (Following& state : following) {
                // Only the first element of each step's name counts: none after it follows.
                if (state.followed == depth)
                    --state.followed;
            }
            --depth;
            break;
        default:
            break;
        }
    }

    // What the streaming reader judged is built by the same reader. A text it finds fault with
    // (a byte that is no character, most often) is read whole, judged anew from its characters.
    if (reader.hasError()) {
        ReadWhole(bytes, depthLimit, result);
        return result;
    }
    if (!keeping)
        ranges.clear();
    if (!ReadWithStreamingReader(ranges.isEmpty() ? bytes : WithoutRanges(bytes, ranges),
                                 result.dom)) {
        ReadWhole(bytes, depthLimit, result);
        return result;
    }
    if (ranges.isEmpty())
        result.kept.clear();
    result.status = KeepingRead::Read;
    return result;
}

QDomElement ReadKeptElement(const KeptElement& element, QDomDocument& holder)
{
    // Read with the reader that judged the text when it was kept.
    if (!ReadWithStreamingReader(element.Text(), holder))
        return QDomElement();
    return holder.documentElement();
}

KeptPlaceholders::KeptPlaceholders(QVector<KeptElement> kept, const QString& mark)
    : m_kept(std::move(kept)), m_mark(mark), m_hidden(LivingPlaceholders())
{
    LivingPlaceholders() = this;
}

KeptPlaceholders::~KeptPlaceholders()
{
    LivingPlaceholders() = m_hidden;
}

QDomElement KeptPlaceholders::Resolve(const QDomElement& element, QDomDocument& holder)
{
    const KeptPlaceholders* living = LivingPlaceholders();
    if (!living || living->m_mark.isEmpty() || !element.hasAttribute(kPlaceholderAttribute))
        return element;
    // Only this read's mark names a placeholder: an attribute of that name that a document
    // brings is an attribute like any other.
    const QString value = element.attribute(kPlaceholderAttribute);
    const QString prefix = living->m_mark + QLatin1Char('/');
    if (!value.startsWith(prefix))
        return element;
    bool ok = false;
    const int number = value.midRef(prefix.size()).toInt(&ok);
    if (!ok || number < 0 || number >= living->m_kept.size() ||
        living->m_kept[number].placeholder != number ||
        living->m_kept[number].name != element.tagName())
        return element;
    return ReadKeptElement(living->m_kept[number], holder);
}
