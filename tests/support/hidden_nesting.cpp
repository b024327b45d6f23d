#include "tests/support/hidden_nesting.h"

namespace TestSupport {

QVector<NestedText> TextsNestedPast(int depth)
{
    const QByteArray nest = QByteArray("<b>").repeated(depth) + QByteArray("</b>").repeated(depth);
    return {
        {"plain UTF-8", "<a>" + nest + "</a>"},
        // The reader decodes its whole input first and stops at the first byte that is no
        // UTF-8, wherever it lies, before the first element.
        {"a byte that is no UTF-8 after the root", "<a>\xFF" + nest + "</a>"},
        {"a byte that is no UTF-8 at the end", "<a>" + nest + "\xFF</a>"},
        {"an undeclared Latin-1 letter in an attribute", "<a b=\"\xE9\">" + nest + "</a>"},
        {"an encoding the reader has no codec for",
         "<?xml version=\"1.0\" encoding=\"no-such-code\"?><a>" + nest + "</a>"},
        {"a declared Latin-1 text",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">" + nest + "</a>"},
        // Malformed before the nesting, as the streaming reader sees it; Qt's DOM reader drops
        // the entity and goes on.
        {"an entity never declared before the nesting", "<a>&e;" + nest + "</a>"},
        // A reference to a character XML forbids, which the program writes for such characters
        // in values and Qt's DOM reader reads back.
        {"a reference to a control character before the nesting",
         "<a b=\"&#x1;\">" + nest + "</a>"},
    };
}

} // namespace TestSupport
