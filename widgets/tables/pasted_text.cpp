// Splitting pasted bytes into lines and fields.
#include "widgets/tables/pasted_text.h"

#include <QTextCodec>

namespace ZTableSupport {

QVector<QStringList> SplitPastedText(const QByteArray& bytes)
{
    QVector<QStringList> lines;
    if (bytes.isEmpty())
        return lines;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, utf8);
    QString text = codec->toUnicode(bytes);
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);

    const int n = text.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.push_back(text.mid(start, i - start).split(QLatin1Char('\t')));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back(text.mid(start).split(QLatin1Char('\t')));
    return lines;
}

} // namespace ZTableSupport
