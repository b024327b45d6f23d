// XML texts nested far deeper than any reader's limit, each with something a streaming reader
// stops at or must decode before it reaches the nesting: the cases every reader of outside XML
// is tested against.
#pragma once

#include <QByteArray>
#include <QVector>

namespace TestSupport {

struct NestedText {
    const char* what;
    QByteArray bytes;
};

// Each text nests `depth` elements below a root "a"; the first is the plain form.
QVector<NestedText> TextsNestedPast(int depth);

} // namespace TestSupport
