#include "tests/support/hidden_nesting.h"

namespace TestSupport {

QVector<NestedText> TextsNestedPast(int depth)
{
    const QByteArray nest = QByteArray("<b>").repeated(depth) + QByteArray("</b>").repeated(depth);
    return {
        {"plain UTF-8", "<a>" + nest + "</a>", true},
        // The reader decodes its whole input first and stops at the first byte that is no
        // UTF-8, wherever it lies, before the first element.
        {"a byte that is no UTF-8 after the root", "<a>\xFF" + nest + "</a>", true},
        {"a byte that is no UTF-8 at the end", "<a>" + nest + "\xFF</a>", true},
        {"an undeclared Latin-1 letter in an attribute", "<a b=\"\xE9\">" + nest + "</a>", true},
        {"an encoding the reader has no codec for",
         "<?xml version=\"1.0\" encoding=\"no-such-code\"?><a>" + nest + "</a>", true},
        {"a declared Latin-1 text",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">" + nest + "</a>", true},
        // Malformed before the nesting: neither reader gets to it.
        {"an entity never declared before the nesting", "<a>&e;" + nest + "</a>", false},
    };
}

} // namespace TestSupport
