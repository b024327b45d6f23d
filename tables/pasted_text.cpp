// Splitting pasted bytes into lines and fields.
#include "tables/pasted_text.h"

#include <QTextCodec>

namespace ZTableSupport {

namespace {

bool IsLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The fields of text[start, end), at most maxFields of them (all for a negative count).
QStringList Fields(const QString& text, int start, int end, int maxFields)
{
    if (maxFields < 0)
        return text.mid(start, end - start).split(QLatin1Char('\t'));
    QStringList fields;
    int from = start;
    while (fields.size() < maxFields) {
        int tab = text.indexOf(QLatin1Char('\t'), from);
        if (tab < 0 || tab > end)
            tab = end;
        fields.append(text.mid(from, tab - from));
        if (tab == end)
            break;
        from = tab + 1;
    }
    return fields;
}

} // namespace

QString DecodePastedText(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, utf8);
    QString text = codec->toUnicode(bytes);
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

qint64 CountPastedLines(const QString& text)
{
    const int n = text.size();
    qint64 lines = 0;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!IsLineEnd(c))
            continue;
        ++lines;
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return start < n ? lines + 1 : lines;
}

QVector<QStringList> SplitPastedText(const QString& text, int maxFields)
{
    QVector<QStringList> lines;
    const int n = text.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!IsLineEnd(c))
            continue;
        lines.push_back(Fields(text, start, i, maxFields));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back(Fields(text, start, n, maxFields));
    return lines;
}

QVector<QStringList> SplitPastedText(const QByteArray& bytes)
{
    return SplitPastedText(DecodePastedText(bytes), -1);
}

} // namespace ZTableSupport
