// Pasted MathML: read into a formula document, written as MathML, read and written again.
// Promises: the written text is well-formed with every element, mml:math first, in the MathML
// namespace; it reads back; and writing what was read back gives the same text.
//
// Input: the bytes of the pasted text, read as UTF-8 (invalid sequences included).
#include "platform/mml/mml_document.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString pasted = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                             int(std::min<std::size_t>(size, 1 << 24)));
    QtMmlDocument document;
    document.setContent(pasted);
    const QString written = document.ToMathML();
    if (written.isEmpty())
        return 0;
    if (!MathMLDocumentFault(written).isEmpty())
        std::abort();
    QtMmlDocument again;
    if (!again.setContent(written))
        std::abort();
    if (again.ToMathML() != written)
        std::abort();
    return 0;
}
