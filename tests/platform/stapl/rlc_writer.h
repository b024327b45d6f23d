// Writes run-length initialiser text for the tests: runs of equal elements of at least a given
// length become zero or one blocks, everything between them literal blocks.
#pragma once

#include <QByteArray>

#include <vector>

namespace StaplTestSupport {

class RlcWriter {
public:
    // The text for the elements (element 0 first); runs shorter than minRun are kept literal.
    static QByteArray Encode(const std::vector<int>& elements, size_t minRun = 8)
    {
        QByteArray text;
        std::vector<int> literal;
        size_t i = 0;
        while (i < elements.size()) {
            size_t run = 1;
            while (i + run < elements.size() && elements[i + run] == elements[i])
                ++run;
            if (run >= minRun) {
                text += Literal(literal);
                literal.clear();
                text += Block(elements[i] ? 'I' : 'A', run);
            } else {
                literal.insert(literal.end(), elements.begin() + long(i),
                               elements.begin() + long(i + run));
            }
            i += run;
        }
        return text + Literal(literal);
    }

    static char Char(int value)
    {
        return "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@"[value];
    }

    // A key of the group and the count in as few characters as it needs.
    static QByteArray Block(char group, size_t count)
    {
        QByteArray digits;
        do {
            digits.prepend(Char(int(count % 64)));
            count /= 64;
        } while (count > 0);
        return char(group + digits.size() - 1) + digits;
    }

private:
    static QByteArray Literal(const std::vector<int>& bits)
    {
        if (bits.empty())
            return QByteArray();
        QByteArray text = Block('Q', bits.size());
        for (size_t i = 0; i < bits.size(); i += 6) {
            int value = 0;
            for (size_t b = 0; b < 6 && i + b < bits.size(); ++b)
                value |= bits[i + b] << b;
            text += Char(value);
        }
        return text;
    }
};

} // namespace StaplTestSupport
