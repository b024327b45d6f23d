// Reads the built-in text resources line by line for the resource tests.
#include "tests/resources/resource_text.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

namespace ResourceTest {

QByteArray ReadResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool HasUtf16LeMark(const QByteArray& bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

QStringList DecodeCrLfLines(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-16LE");
    const QString text = codec->toUnicode(bytes.mid(2));
    return text.split(QStringLiteral("\r\n"));
}

bool IsCommentOrEmpty(const QString& line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('/'));
}

QVector<TableEntry> EntryLines(const QStringList& lines)
{
    QVector<TableEntry> entries;
    for (int i = 0; i < lines.size(); ++i) {
        if (IsCommentOrEmpty(lines[i]))
            continue;
        entries.push_back({i + 1, lines[i].split(QLatin1Char('\t'))});
    }
    return entries;
}

bool ParseId(const QString& field, int* id)
{
    static const QRegularExpression pattern(QStringLiteral("^ *([0-9]+) *$"));
    const QRegularExpressionMatch match = pattern.match(field);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    *id = match.captured(1).toInt(&ok);
    return ok;
}

} // namespace ResourceTest
