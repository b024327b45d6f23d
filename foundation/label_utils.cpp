// Label and caption texts built from the process-wide composition patterns.
#include "foundation/label_utils.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QWriteLocker>

#include <algorithm>
#include <cmath>

namespace {

struct Patterns {
    QReadWriteLock lock;
    QString singleLineNameAndUnit;
    QString multiLineNameAndUnit;
    QString unitPart;
    // Nothing in the language tables names these, so they start with sensible English forms.
    QString singleLineLabel = QStringLiteral("%1 (%2)");
    QString multiLineLabel = QStringLiteral("%1\n(%2)");
    QString nameSuffix = QStringLiteral("%1 %2");
    QString nameAndDetail = QStringLiteral("%1 (%2)");
};

Patterns& ThePatterns()
{
    static Patterns patterns;
    return patterns;
}

void Set(QString Patterns::*field, const QString& pattern)
{
    Patterns& patterns = ThePatterns();
    QWriteLocker lock(&patterns.lock);
    patterns.*field = pattern;
}

QString Get(QString Patterns::*field)
{
    Patterns& patterns = ThePatterns();
    QReadLocker lock(&patterns.lock);
    return patterns.*field;
}

// The pattern with %1 replaced by the first text and the next placeholder by the second, in one
// pass, so that a name which itself holds "%2" stays as it is.
QString Substitute(const QString& pattern, const QString& first, const QString& second)
{
    return pattern.arg(first, second);
}

QString NameAndUnitPattern(bool multiLine)
{
    return multiLine ? GetMultiLineNameAndUnitPattern() : GetSingleLineNameAndUnitPattern();
}

QString LabelPattern(bool multiLine)
{
    return multiLine ? GetMultiLineLabelPattern() : GetSingleLineLabelPattern();
}

// Where the name-unit separator stands in a caption; -1 for none. An empty separator would be
// found everywhere; it marks no unit.
int SeparatorIndex(const QString& caption, const QString& separator, bool last)
{
    if (separator.isEmpty())
        return -1;
    return last ? caption.lastIndexOf(separator) : caption.indexOf(separator);
}

bool IsSubscriptCharacter(ushort c)
{
    return (c >= 0x2080 && c <= 0x2094) || (c >= 0x1D62 && c <= 0x1D6A);
}

} // namespace

void SetSingleLineNameAndUnitPattern(const QString& pattern)
{
    Set(&Patterns::singleLineNameAndUnit, pattern);
}

void SetMultiLineNameAndUnitPattern(const QString& pattern)
{
    Set(&Patterns::multiLineNameAndUnit, pattern);
}

void SetUnitPartPattern(const QString& pattern)
{
    Set(&Patterns::unitPart, pattern);
}

void SetSingleLineLabelPattern(const QString& pattern)
{
    Set(&Patterns::singleLineLabel, pattern);
}

void SetMultiLineLabelPattern(const QString& pattern)
{
    Set(&Patterns::multiLineLabel, pattern);
}

void SetNameSuffixPattern(const QString& pattern)
{
    Set(&Patterns::nameSuffix, pattern);
}

void SetNameAndDetailPattern(const QString& pattern)
{
    Set(&Patterns::nameAndDetail, pattern);
}

QString GetSingleLineNameAndUnitPattern()
{
    return Get(&Patterns::singleLineNameAndUnit);
}

QString GetMultiLineNameAndUnitPattern()
{
    return Get(&Patterns::multiLineNameAndUnit);
}

QString GetUnitPartPattern()
{
    return Get(&Patterns::unitPart);
}

QString GetSingleLineLabelPattern()
{
    return Get(&Patterns::singleLineLabel);
}

QString GetMultiLineLabelPattern()
{
    return Get(&Patterns::multiLineLabel);
}

QString GetNameSuffixPattern()
{
    return Get(&Patterns::nameSuffix);
}

QString GetNameAndDetailPattern()
{
    return Get(&Patterns::nameAndDetail);
}

void LoadNameAndUnitPatternsFromStringTable()
{
    SetSingleLineNameAndUnitPattern(
        ZResourceManager::GetString(STR_SINGLE_LINE_NAME_AND_UNIT_FORMAT));
    SetMultiLineNameAndUnitPattern(
        ZResourceManager::GetString(STR_MULTI_LINE_NAME_AND_UNIT_FORMAT));
    SetUnitPartPattern(QStringLiteral("(%1)"));
}

QString FormatNameAndUnit(const QString& name, const QString& unit, bool multiLine, bool force)
{
    if (unit.isEmpty() && !force)
        return name;
    const QString pattern = NameAndUnitPattern(multiLine);
    if (!pattern.isEmpty())
        return Substitute(pattern, name, unit);
    if (multiLine)
        return name + QLatin1Char('\n') + QLatin1Char('(') + unit + QLatin1Char(')');
    return name + QStringLiteral(" (") + unit + QLatin1Char(')');
}

QString FormatLabelWithUnits(const QString& label, const QString& second, bool multiLine)
{
    if (second.isEmpty())
        return label;
    return Substitute(LabelPattern(multiLine), label, second);
}

QString FormatLabelWithQualifierAndUnits(const QString& name, const QString& qualifier,
                                         const QString& unit, bool multiLine)
{
    QString result = name;
    if (!qualifier.isEmpty())
        result = Substitute(LabelPattern(multiLine), result, qualifier);
    if (!unit.isEmpty())
        result = Substitute(GetSingleLineNameAndUnitPattern(), result, unit);
    return result;
}

QString AppendNameSuffix(const QString& name, const QString& suffix, bool suppress)
{
    if (suppress || suffix.isEmpty())
        return name;
    return Substitute(GetNameSuffixPattern(), name, suffix);
}

QString CombineNameAndDetail(const QString& first, const QString& second)
{
    return Substitute(GetNameAndDetailPattern(), first, second);
}

QString GetNameUnitSeparator(bool multiLine, bool& unitAfterName)
{
    const QString pattern = NameAndUnitPattern(multiLine);
    const int name = pattern.indexOf(QLatin1String("%1"));
    const int unit = pattern.indexOf(QLatin1String("%2"), 1);
    if (name < 0 || unit < 0)
        return QString();
    if (unit < name) {
        unitAfterName = false;
        return QString();
    }
    unitAfterName = true;
    return pattern.mid(name + 2, unit - name - 2);
}

bool FindNameUnitSeparator(const QString& caption, bool multiLine, bool fromEnd, int& index)
{
    bool unitAfterName = false;
    index = SeparatorIndex(caption, GetNameUnitSeparator(multiLine, unitAfterName),
                           multiLine || fromEnd);
    return index >= 0;
}

bool FindUnitSpan(const QString& caption, bool multiLine, bool fromEnd, int& start, int& end)
{
    const QString unitPart = GetUnitPartPattern();
    const int placeholder = unitPart.indexOf(QLatin1String("%1"));
    if (placeholder < 0)
        return false;
    bool unitAfterName = false;
    const QString separator = GetNameUnitSeparator(multiLine, unitAfterName);
    const int index = SeparatorIndex(caption, separator, multiLine || fromEnd);
    if (index < 0)
        return false;
    start = index + separator.size();
    end = caption.indexOf(unitPart.mid(placeholder + 2), start);
    return start < end;
}

QString BuildDateFormat(const QString& order, const QString& separator, bool longDay,
                        bool longMonth, bool longYear)
{
    if (order.isEmpty())
        return QStringLiteral("M/d/yy");
    const QStringList parts = order.split(QLatin1Char('_'));
    QString format;
    for (int index = 0; index < parts.size(); ++index) {
        if (index > 0)
            format += separator;
        const QString& part = parts.at(index);
        if (part.isEmpty())
            continue;
        const QChar first = part.at(0);
        if (first == QLatin1Char('D'))
            format += longDay ? QLatin1String("dd") : QLatin1String("d");
        else if (first == QLatin1Char('M'))
            format += longMonth ? QLatin1String("MM") : QLatin1String("M");
        else if (first == QLatin1Char('Y'))
            format += longYear ? QLatin1String("yyyy") : QLatin1String("yy");
    }
    return format;
}

void ScaleFontSizesToPixels(QString& text, double dotsPerInch)
{
    if (dotsPerInch == 72)
        return;
    static const QRegularExpression fontSize(QStringLiteral("(font-size:)(\\d*\\.\\d+|\\d*)(pt;)"));
    int position = 0;
    QRegularExpressionMatch match = fontSize.match(text, position);
    while (match.hasMatch()) {
        const double size = match.captured(2).toDouble();
        const qint64 pixels = qint64(std::floor(size / 72.0 * dotsPerInch));
        const QString replacement = QStringLiteral("font-size:%1px;").arg(pixels);
        text.replace(match.capturedStart(), match.capturedLength(), replacement);
        position = match.capturedStart() + replacement.size();
        match = fontSize.match(text, position);
    }
}

bool MakeIdentifierText(const QString& text, QString& identifier)
{
    if (text.isEmpty()) {
        identifier = text;
        return false;
    }
    bool dropped = false;
    const QChar first = text.at(0);
    if (first.isLetter())
        identifier += first;
    else
        dropped = true;
    for (int index = 1; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c.isLetter() || c.isDigit() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
            IsSubscriptCharacter(c.unicode()))
            identifier += c;
        else
            dropped = true;
    }
    return dropped;
}

bool ContainsDigit(const QString& text)
{
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return text.contains(digit);
}

void HtmlPointSizesToPixels(QString& html, int dpi)
{
    if (dpi == 72)
        return;
    static const QRegularExpression pattern(QStringLiteral("(font-size:)(\\d*\\.\\d+|\\d*)(pt;)"));
    QString result;
    int copied = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(html);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Sizes beyond any screen (from damaged or hostile text) are held to a billion pixels.
        const double pixels =
            std::min(std::floor(match.captured(2).toDouble() / 72.0 * dpi), 1e9);
        result += html.midRef(copied, match.capturedStart() - copied);
        result += QStringLiteral("font-size:%1px;").arg(qint64(pixels));
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return;
    result += html.midRef(copied);
    html = result;
}

QString EscapeMnemonics(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString WithMnemonic(const QString& text, QString& taken)
{
    const auto isFree = [&taken](QChar c) {
        return c.isLetterOrNumber() && !taken.contains(c, Qt::CaseInsensitive);
    };
    int chosen = -1;
    for (int i = 0; i < text.size() && chosen < 0; ++i) {
        const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
        if (wordStart && isFree(text.at(i)))
            chosen = i;
    }
    for (int i = 0; i < text.size() && chosen < 0; ++i) {
        if (isFree(text.at(i)))
            chosen = i;
    }
    if (chosen < 0)
        return EscapeMnemonics(text);
    taken += text.at(chosen).toLower();
    return EscapeMnemonics(text.left(chosen)) + QLatin1Char('&') +
           EscapeMnemonics(text.mid(chosen));
}
