#include "platform/stapl/stapl_packed.h"

#include <algorithm>
#include <vector>

namespace Stapl {

namespace {

constexpr qint64 kAcaWindow = 8192;

class StaplPackedBits {
public:
    explicit StaplPackedBits(const std::vector<quint8>& values) : m_values(values) {}

    // The next `count` bits (at most 32), least significant first; false past the end.
    bool Read(int count, quint32& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            const qint64 character = m_position / 6;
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
    while ((qint64(1) << bits) <= n)
        ++bits;
    return bits;
}

} // namespace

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

bool UnpackAca(const QByteArray& text, qint64 maxBytes, QByteArray& bytes, QString& error)
{
    bytes.clear();
    std::vector<quint8> values;
    values.reserve(size_t(text.size()));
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
    if (!bits.Read(32, length)) {
        error = QStringLiteral("compressed data without its length");
        return false;
    }
    if (qint64(length) > maxBytes) {
        error = QStringLiteral("compressed data of %1 bytes").arg(length);
        return false;
    }
    QByteArray out(int(length), '\0');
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
            for (int i = 0; i < 3 && written < qint64(length); ++i) {
                quint32 value = 0;
                if (!bits.Read(8, value))
                    return endsEarly();
                out[int(written++)] = char(value);
            }
            continue;
        }
        quint32 offset = 0;
        quint32 count = 0;
        if (!bits.Read(StaplBitsFor(std::min(written, kAcaWindow)), offset) || !bits.Read(8, count))
            return endsEarly();
        if (offset == 0 || qint64(offset) > written) {
            error = QStringLiteral("compressed data refers %1 bytes back from byte %2")
                        .arg(offset)
                        .arg(written);
            return false;
        }
        for (quint32 i = 0; i < count && written < qint64(length); ++i, ++written)
            out[int(written)] = out[int(written - offset)];
    }
    bytes = out;
    return true;
}

bool UnpackRlc(const QByteArray& text, qint64 maxElements, QByteArray& bytes, qint64& elements,
               QString& error)
{
    bytes.clear();
    elements = 0;
    QByteArray out;
    qint64 written = 0;
    const auto put = [&out, &written](bool one) {
        if (written % 8 == 0)
            out.append('\0');
        if (one)
            out.data()[written / 8] = char(out[int(written / 8)] | (1 << (written % 8)));
        ++written;
    };
    int at = 0;
    while (at < text.size()) {
        const char key = text[at++];
        int kind = -1;
        int countChars = 0;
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
            count = count * 64 + value;
        }
        if (count > maxElements - written) {
            error = QStringLiteral("run-length data of more than %1 elements").arg(maxElements);
            return false;
        }
        if (kind != 'Q') {
            for (qint64 i = 0; i < count; ++i)
                put(kind == 'I');
            continue;
        }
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
            put((value >> (i % 6)) & 1);
        }
        at += int(chars);
    }
    bytes = out;
    elements = written;
    return true;
}

} // namespace Stapl
