// Class-wide quick-calculation name texts: written while the language is applied on the GUI
// thread, read under a lock by whichever thread formats a name.
#include "data/bundles/quick_calc_names.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct QuickCalcNameTexts {
    QMutex lock;
    QMap<int, QString> templates{{ZQuickCalcNames::kReciprocal, QStringLiteral("1/%1")},
                                 {ZQuickCalcNames::kNaturalLog, QStringLiteral("ln(%1)")}};
    QString operatorCharacters = QString::fromUtf8("\u00B7\u0387\u2022\u2219*/^"
                                                   "\u2070\u00B9\u00B2\u00B3\u2074\u2075"
                                                   "\u2076\u2077\u2078\u2079");
    QString delimiterFormat = QStringLiteral("(%1)");
};

QuickCalcNameTexts& Texts()
{
    static QuickCalcNameTexts texts;
    return texts;
}

} // namespace

namespace ZQuickCalcNames {

QString FormatQuickCalcName(int type, const QString& text, bool isUnit)
{
    if (isUnit) {
        if (type == kNegate || text.isEmpty())
            return text;
        if (type == kNaturalLog)
            return QString(); // the logarithm of a unit is dimensionless
    }
    QuickCalcNameTexts& texts = Texts();
    QMutexLocker locker(&texts.lock);
    const auto found = texts.templates.constFind(type);
    if (found == texts.templates.constEnd())
        return text;
    QString result = *found;
    bool delimit = false;
    if (isUnit) {
        for (const QChar c : qAsConst(texts.operatorCharacters)) {
            if (text.contains(c)) {
                delimit = true;
                break;
            }
        }
    }
    QString inner = text;
    if (delimit) {
        inner = texts.delimiterFormat;
        inner.replace(QStringLiteral("%1"), text);
    }
    return result.replace(QStringLiteral("%1"), inner);
}

void SetNameTemplate(int type, const QString& nameTemplate)
{
    QuickCalcNameTexts& texts = Texts();
    QMutexLocker locker(&texts.lock);
    if (nameTemplate.isEmpty())
        texts.templates.remove(type);
    else
        texts.templates.insert(type, nameTemplate);
}

void SetOperatorCharacters(const QString& characters)
{
    QuickCalcNameTexts& texts = Texts();
    QMutexLocker locker(&texts.lock);
    texts.operatorCharacters = characters;
}

void SetNameText(const QString& delimiterFormat)
{
    QuickCalcNameTexts& texts = Texts();
    QMutexLocker locker(&texts.lock);
    texts.delimiterFormat = delimiterFormat;
}

} // namespace ZQuickCalcNames
