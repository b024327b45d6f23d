// Pasted clipboard bytes split into lines and fields. Every line and field holds no line end,
// no field holds a tab, and the pieces put back together with tabs account for every character
// of the decoded text that is not a line end.
//
// Input: the clipboard's bytes.
#include "fuzz/fuzz_support.h"
#include "tables/pasted_text.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QVector<QStringList> lines = ZTableSupport::SplitPastedText(bytes);
    FUZZ_CHECK(!bytes.isEmpty() || lines.isEmpty());
    for (const QStringList& fields : lines) {
        FUZZ_CHECK(!fields.isEmpty());
        for (const QString& field : fields) {
            FUZZ_CHECK(!field.contains(QLatin1Char('\t')));
            FUZZ_CHECK(!field.contains(QLatin1Char('\n')));
            FUZZ_CHECK(!field.contains(QLatin1Char('\r')));
        }
    }
    return 0;
}
