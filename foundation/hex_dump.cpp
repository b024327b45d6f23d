// Classic 16-bytes-per-line hex dump to the debug log.
#include "foundation/hex_dump.h"

#include <QDebug>
#include <QString>
#include <cstdint>

// Builds each line in a fixed stack buffer, filling hex and character columns in one pass; 20
// bytes give two lines, 0000 and 0010.
void HexDump(const void* data, int length)
{
    if (!data || length <= 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    static const char kDigits[] = "0123456789abcdef";
    for (int offset = 0; offset < length; offset += 16) {
        char line[16 * 3 + 16 + 1];
        char* hex = line;
        // Sixteen three-character cells take indexes 0 to 47, so the last cell's space separates
        // the columns.
        char* text = line + 16 * 3;
        for (int i = 0; i < 16; ++i) {
            const int index = offset + i;
            if (index < length) {
                const std::uint8_t byte = bytes[index];
                hex[0] = kDigits[byte >> 4];
                hex[1] = kDigits[byte & 0x0F];
                text[i] = byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.';
            } else {
                // Blank cells keep a short last line's characters in their column.
                hex[0] = ' ';
                hex[1] = ' ';
                text[i] = ' ';
            }
            hex[2] = ' ';
            hex += 3;
        }
        // %s stops here and no earlier, as zero bytes in the data became dots.
        line[sizeof line - 1] = '\0';
        qDebug().noquote() << QString::asprintf("%04x: %s", offset, line);
    }
}
