#include "tests/support/string_file.h"

namespace TestSupport {

QByteArray Utf16StringFile(const QStringList& lines)
{
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString StringLine(const QString& key, int id, const QString& text)
{
    return key + QStringLiteral("\t ") + QString::number(id) + QLatin1Char('\t') + text;
}

} // namespace TestSupport
