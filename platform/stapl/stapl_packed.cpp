// Expansion and measurement of the compressed initialisers, over one walk per form that a sink
// either writes out or only follows.
#include "platform/stapl/stapl_packed.h"

#include <algorithm>
#include <vector>

namespace Stapl {

// Turns one character of compressed data into its six-bit value, or -1 for a character outside the
// set. Case matters: 'A' is 10 but 'a' is 36. WalkAca reads these values as a stream of bits,
// while WalkRlc uses them both as base-64 count digits and as groups of six literal bits, so a
// change here alters both forms.
int PackedCharValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    if (c == '_')
        return 62;
    if (c == '@')
        return 63;
    return -1;
}

namespace {

// Reads the six-bit values as one continuous run of bits, where a field may straddle characters.
// Bit 7 of the stream, for example, is bit 1 of the second value. Only a reference to the values
// is held, so the vector must outlive the reader.
class StaplPackedBits {
public:
    explicit StaplPackedBits(const std::vector<quint8>& values) : m_values(values) {}

    // The next `count` bits (at most 32), least significant first; false past the end.
    bool Read(int count, quint32& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            const qint64 character = m_position / 6;
            // On a failed read the bits already taken stay consumed and value is only partly
            // filled, so callers must give up on false.
            if (character >= qint64(m_values.size()))
                return false;
            value |= quint32((m_values[size_t(character)] >> (m_position % 6)) & 1) << i;
            ++m_position;
        }
        return true;
    }

private:
    const std::vector<quint8>& m_values;
    qint64 m_position = 0;
};

// Bits needed to write n (one for zero).
int StaplBitsFor(qint64 n)
{
    int bits = 1;
    // For n = 4 the loop passes 2 and 4 and stops at 8, giving 3 bits; n = 3 needs only 2.
    while ((qint64(1) << bits) <= n)
        ++bits;
    return bits;
}

// Walks ACA data item by item. The sink is told the byte count before anything else, then
// each literal byte and each byte copied, with its place; it writes them or only lets them pass.
template <typename Sink>
bool WalkAca(const QByteArray& text, qint64 maxBytes, qint64 window, Sink& sink, QString& error)
{
    std::vector<quint8> values;
    values.reserve(size_t(text.size()));
    // The whole text is checked before any bit is read, so a bad character fails the walk even if
    // it lies behind the last byte needed.
    for (char c : text) {
        const int value = PackedCharValue(c);
        if (value < 0) {
            error = QStringLiteral("character '%1' in compressed data").arg(QLatin1Char(c));
            return false;
        }
        values.push_back(quint8(value));
    }
    StaplPackedBits bits(values);
    quint32 length = 0;
    // The length takes 32 bits, which is not a multiple of six, so the first flag is bit 2 of the
    // sixth character.
    if (!bits.Read(32, length)) {
        error = QStringLiteral("compressed data without its length");
        return false;
    }
    // This must come before Begin, because AcaBytes allocates the full length there and narrows it
    // to int.
    if (qint64(length) > maxBytes) {
        error = QStringLiteral("compressed data of %1 bytes").arg(length);
        return false;
    }
    sink.Begin(qint64(length));
    const auto endsEarly = [&error] {
        error = QStringLiteral("compressed data ends early");
        return false;
    };
    qint64 written = 0;
    while (written < qint64(length)) {
        quint32 flag = 0;
        if (!bits.Read(1, flag))
            return endsEarly();
        if (flag == 0) {
            // A literal group holds three bytes, but the last one is cut short when the length is
            // reached.
            for (int i = 0; i < 3 && written < qint64(length); ++i) {
                quint32 value = 0;
                if (!bits.Read(8, value))
                    return endsEarly();
                sink.Literal(written++, quint8(value));
            }
            continue;
        }
        quint32 offset = 0;
        quint32 count = 0;
        // The offset field widens as output grows, until window caps it. With window 1024, 5 bytes
        // written give a 3-bit offset and 5000 bytes give an 11-bit one. The offset has to be read
        // before the count, as that is their order in the stream.
        if (!bits.Read(StaplBitsFor(std::min(written, window)), offset) || !bits.Read(8, count))
            return endsEarly();
        // The field can hold more than has been written, such as 7 in three bits after 5 bytes.
        // The check keeps Copy from reading before the start of the output; it also refuses any
        // back reference as the first item.
        if (offset == 0 || qint64(offset) > written) {
            error = QStringLiteral("compressed data refers %1 bytes back from byte %2")
                        .arg(offset)
                        .arg(written);
            return false;
        }
        // Bytes are copied singly in ascending order because source and target may overlap: offset
        // 1 repeats the last byte count times.
        for (quint32 i = 0; i < count && written < qint64(length); ++i, ++written)
            sink.Copy(written, qint64(offset));
    }
    return true;
}

class AcaBytes {
public:
    void Begin(qint64 length) { m_out = QByteArray(int(length), '\0'); }
    void Literal(qint64 at, quint8 value) { m_out[int(at)] = char(value); }
    void Copy(qint64 at, qint64 offset) { m_out[int(at)] = m_out[int(at - offset)]; }
    QByteArray& Out() { return m_out; }

private:
    QByteArray m_out;
};

class AcaMeasure {
public:
    void Begin(qint64 length) { m_length = length; }
    void Literal(qint64, quint8) {}
    void Copy(qint64, qint64) {}
    qint64 Length() const { return m_length; }

private:
    qint64 m_length = 0;
};

// Walks RLC data block by block. The sink is handed each run and each literal bit with its
// place; the count of each block is checked against maxElements before the sink sees it.
template <typename Sink>
bool WalkRlc(const QByteArray& text, qint64 maxElements, Sink& sink, qint64& elements,
             QString& error)
{
    // The total is stored only after a complete walk, so it stays 0 on every failure.
    elements = 0;
    qint64 written = 0;
    int at = 0;
    while (at < text.size()) {
        const char key = text[at++];
        int kind = -1;
        int countChars = 0;
        // The key gives both the kind of block and the number of count characters: 'A' to 'E'
        // start a run of zeros, 'I' to 'M' a run of ones and 'Q' to 'U' literal bits, with one to
        // five characters each.
        for (const char first : {'A', 'I', 'Q'}) {
            if (key >= first && key <= first + 4) {
                kind = first;
                countChars = key - first + 1;
            }
        }
        if (kind < 0) {
            error = QStringLiteral("'%1' where a block of run-length data begins").arg(QLatin1Char(key));
            return false;
        }
        if (at + countChars > text.size()) {
            error = QStringLiteral("run-length data ends inside a block");
            return false;
        }
        qint64 count = 0;
        for (int i = 0; i < countChars; ++i) {
            const int value = PackedCharValue(text[at++]);
            if (value < 0) {
                error = QStringLiteral("character '%1' in a run-length count")
                            .arg(QLatin1Char(text[at - 1]));
                return false;
            }
            // The most significant digit comes first: "J10" is a run of 1 * 64 + 0 = 64 ones. Five
            // digits stay below 2^30, so count cannot overflow.
            count = count * 64 + value;
        }
        // Since written never exceeds maxElements, the subtraction cannot go negative. RlcElements
        // relies on this check to stay inside its vector.
        if (count > maxElements - written) {
            error = QStringLiteral("run-length data of more than %1 elements").arg(maxElements);
            return false;
        }
        if (kind != 'Q') {
            sink.Run(written, count, kind == 'I');
            written += count;
            continue;
        }
        // Rounded up to whole characters: 7 literal bits take 2 characters, and the 5 spare bits
        // of the second are ignored.
        const qint64 chars = (count + 5) / 6;
        if (at + chars > text.size()) {
            error = QStringLiteral("run-length data ends inside its literal bits");
            return false;
        }
        for (qint64 i = 0; i < count; ++i) {
            const int value = PackedCharValue(text[int(at + i / 6)]);
            if (value < 0) {
                error = QStringLiteral("character '%1' in run-length literal bits")
                            .arg(QLatin1Char(text[int(at + i / 6)]));
                return false;
            }
            sink.Bit(written++, (value >> (i % 6)) & 1);
        }
        at += int(chars);
    }
    elements = written;
    return true;
}

// Elements packed eight to a byte, element 0 in the lowest bit of byte 0.
class RlcPacked {
public:
    void Run(qint64 at, qint64 count, bool one)
    {
        for (qint64 i = 0; i < count; ++i)
            Bit(at + i, one);
    }
    void Bit(qint64 at, bool one)
    {
        // A byte is added only when its first element arrives, so elements must come in ascending
        // order without gaps, as WalkRlc delivers them. Element 10 goes to bit 2 of byte 1.
        if (at % 8 == 0)
            m_out.append('\0');
        if (one)
            m_out.data()[at / 8] = char(m_out[int(at / 8)] | (1 << (at % 8)));
    }
    QByteArray& Out() { return m_out; }

private:
    QByteArray m_out;
};

// Writes one element per byte straight into the caller's vector, which must already have its full
// size.
class RlcElements {
public:
    explicit RlcElements(std::vector<quint8>& elements) : m_elements(elements) {}
    void Run(qint64 at, qint64 count, bool one)
    {
        std::fill(m_elements.begin() + at, m_elements.begin() + at + count, quint8(one ? 1 : 0));
    }
    void Bit(qint64 at, bool one) { m_elements[size_t(at)] = quint8(one ? 1 : 0); }

private:
    std::vector<quint8>& m_elements;
};

// Discards everything, since WalkRlc itself counts the elements and checks the characters.
class RlcMeasure {
public:
    void Run(qint64, qint64, bool) {}
    void Bit(qint64, bool) {}
};

} // namespace

// The sink's bytes are handed over only after a full walk, so bytes is left empty on failure.
bool UnpackAca(const QByteArray& text, qint64 maxBytes, qint64 window, QByteArray& bytes,
               QString& error)
{
    bytes.clear();
    AcaBytes sink;
    if (!WalkAca(text, maxBytes, window, sink, error))
        return false;
    bytes = sink.Out();
    return true;
}

// Runs the same checks as UnpackAca without allocating the output, so data that measures
// successfully also passes the walk when unpacked with the same limits.
bool MeasureAca(const QByteArray& text, qint64 maxBytes, qint64 window, qint64& bytes,
                QString& error)
{
    bytes = 0;
    AcaMeasure sink;
    if (!WalkAca(text, maxBytes, window, sink, error))
        return false;
    bytes = sink.Length();
    return true;
}

bool UnpackRlc(const QByteArray& text, qint64 maxElements, QByteArray& bytes, qint64& elements,
               QString& error)
{
    bytes.clear();
    RlcPacked sink;
    if (!WalkRlc(text, maxElements, sink, elements, error)) {
        elements = 0;
        return false;
    }
    bytes = sink.Out();
    return true;
}

// The vector's size is the limit. Elements beyond given keep their earlier values, and after a
// failure given is 0 although blocks before the error have already been written.
bool UnpackRlcElements(const QByteArray& text, std::vector<quint8>& elements, qint64& given,
                       QString& error)
{
    RlcElements sink(elements);
    return WalkRlc(text, qint64(elements.size()), sink, given, error);
}

bool MeasureRlc(const QByteArray& text, qint64 maxElements, qint64& elements, QString& error)
{
    RlcMeasure sink;
    return WalkRlc(text, maxElements, sink, elements, error);
}

} // namespace Stapl
