// Reading the language string file and the calculator token file, and answering texts by id.
#include "foundation/resource_manager.h"

#include "foundation/locale_settings.h"
#include "foundation/settings.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace {

const QChar kRightToLeftMark(0x200F);
const QChar kZeroWidthSpace(0x200B);
// Each text sits on one line of the file, so a line break inside it is written as this visible
// symbol and turned back on loading.
const QChar kSymbolForLineFeed(0x240A);

// Ids are written with a leading blank (" 5000"); anything that is no number files under 0.
qint32 ParseId(const QString& field)
{
    // For example, " 5000" gives 5000 and "abc" gives 0. Rows with unreadable ids share key 0,
    // where a later one replaces an earlier one.
    bool ok = false;
    const qint32 id = field.trimmed().toInt(&ok, 10);
    return ok ? id : 0;
}

// Only the first character counts; a slash after a blank does not make a comment.
bool IsComment(const QString& line)
{
    return line.startsWith(QLatin1Char('/'));
}

} // namespace

ZResourceManager::ZResourceManager() = default;
ZResourceManager::~ZResourceManager() = default;

ZResourceManager& ZResourceManager::Instance()
{
    // Built on the first call; the language guarantees that this happens once even with several
    // threads calling.
    static ZResourceManager instance;
    return instance;
}

bool ZResourceManager::LoadStringTable(const QString& prefix)
{
    ZResourceManager& self = Instance();
    // Both tables are emptied before the file is opened, so a failed load leaves no texts of the
    // previous language behind.
    self.m_strings.clear();
    self.m_plainStrings.clear();

    const QString abbreviation = ZLocaleSettings::Instance().GetLanguageAbbreviation();
    QFile file(BuildResourceFilePath(QStringLiteral("Strings/") + prefix, QStringLiteral("txt"),
                                     abbreviation, true));
    // Not in text mode: that drops every CR byte, which tears UTF-16 text apart.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file);
    // UTF-8 applies to a file without a byte-order mark; detection switches the codec when a
    // UTF-16 or UTF-32 mark is found.
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);

    // Thai texts mark word-break points with "~"; everywhere else it stands for a direction mark.
    const QChar tilde = abbreviation == QLatin1String("tha") ? kZeroWidthSpace : kRightToLeftMark;
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.isEmpty() || IsComment(line))
            continue;
        // A row is key, id and text, separated by tabs. A tab inside the text makes more than
        // three fields, and the row is skipped.
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 2) {
            // A row without a text field registers an empty text, so GetString answers "" instead
            // of "bad resource ID".
            self.m_strings.insert(ParseId(fields.at(1)), QString());
            // Drops the plain text of an earlier row with this id, which GetPlainString would
            // otherwise still prefer.
            self.m_plainStrings.remove(ParseId(fields.at(1)));
            continue;
        }
        if (fields.size() != 3)
            continue;
        QString text = fields.at(2);
        // Both replacements come before the plain copy is taken and the key is appended, so both
        // tables get the finished text and the key stays as written.
        text.replace(QLatin1Char('~'), tilde);
        text.replace(kSymbolForLineFeed, QLatin1Char('\n'));
        // With key STR_A and text "Open", the plain table gets "Open" and the main table
        // "Open(STR_A)". Outside this mode the plain table gets nothing and GetPlainString falls
        // back to the main one.
        if (self.m_stringIdMode) {
            self.m_plainStrings.insert(ParseId(fields.at(1)), text);
            text += QLatin1Char('(') + fields.at(0) + QLatin1Char(')');
        }
        self.m_strings.insert(ParseId(fields.at(1)), text);
    }
    return true;
}

bool ZResourceManager::LoadCalculatorTokens(const QString& prefix)
{
    // Nothing is cleared here, unlike in LoadStringTable: pairs and localized tokens are appended
    // to those already loaded.
    ZResourceManager& self = Instance();
    QFile file(GetResourcePath().absolutePath() + QStringLiteral("/Strings/") + prefix +
               QStringLiteral("_calc_tokens.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Without a byte-order mark the file is in the system's 8-bit encoding (the stream's default).
    QTextStream stream(&file);
    stream.setAutoDetectUnicode(true);

    bool languagePairsFound = false;
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.isEmpty() || IsComment(line))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (!languagePairsFound) {
            // Rows above the "LanguagePairs" line are skipped, because their columns could not yet
            // be matched to languages.
            if (fields.at(0) != QLatin1String("LanguagePairs"))
                continue;
            languagePairsFound = true;
            for (int field = 1; field < fields.size(); ++field) {
                const QStringList pair = fields.at(field).split(QLatin1Char(','));
                if (pair.size() != 2)
                    continue;
                const uint primary = pair.at(0).trimmed().toUInt(nullptr, 16);
                const uint sub = pair.at(1).trimmed().toUInt(nullptr, 16);
                // The shift binds tighter than the or: the pair "9,1" gives 0x9 | 0x400 = 0x409.
                self.m_languagePairs.append(quint16(primary | sub << 10));
            }
            continue;
        }
        if (fields.size() < 3)
            continue;
        const QString& key = fields.at(0);
        if (key.startsWith(QLatin1String("STR_CALCULATOR_FUNCTION_TOKEN"))) {
            // Empty columns are kept, so positions still match the language list. A later row with
            // the same id replaces this one.
            self.m_functionTokens.insert(ParseId(fields.at(1)), fields.mid(2));
        } else if (key.startsWith(QLatin1String("STR_GR19_CALCULATOR_FUNCTION_TOKEN"))) {
            const qint32 id = ParseId(fields.at(1));
            bool columnsBeyondLanguages = false;
            // Each filled cell becomes its own record, its language taken from the column: field 3
            // is column 1, the second language pair. Empty cells are passed over but still count
            // as columns.
            for (int field = 2; field < fields.size(); ++field) {
                if (fields.at(field).isEmpty())
                    continue;
                const int column = field - 2;
                if (column >= self.m_languagePairs.size()) {
                    // Only noted here, so that a row is reported once and not for each extra cell.
                    columnsBeyondLanguages = true;
                    continue;
                }
                self.m_localizedTokens.append(
                    {id, self.m_languagePairs.at(column), fields.at(field)});
            }
            if (columnsBeyondLanguages)
                qDebug().noquote()
                    << "Calculator token row" << key
                    << "has more tokens than languages; the extra tokens are ignored";
        }
    }
    return languagePairsFound;
}

QString ZResourceManager::GetString(int id)
{
    // Lookups go through a const reference and constFind, which neither insert nor detach;
    // concurrent readers depend on that.
    const ZResourceManager& self = Instance();
    const auto found = self.m_strings.constFind(id);
    if (found == self.m_strings.constEnd())
        return QStringLiteral("bad resource ID");
    return *found;
}

QString ZResourceManager::GetPlainString(int id)
{
    const ZResourceManager& self = Instance();
    const auto plain = self.m_plainStrings.constFind(id);
    // The fallback also serves ids with an empty text, which have no plain entry.
    return plain == self.m_plainStrings.constEnd() ? GetString(id) : *plain;
}

QString ZResourceManager::GetImagePath(const QString& name)
{
    return GetResourcePath().absolutePath() + QStringLiteral("/Images/") + name;
}

QString ZResourceManager::BuildResourceFilePath(const QString& base, const QString& extension,
                                                const QString& suffix, bool withSuffix)
{
    // Base "Strings/X", extension "txt" and suffix "tha" give the resource folder +
    // "/Strings/X_tha.txt". Without withSuffix the suffix is ignored.
    QString path = GetResourcePath().absolutePath() + QLatin1Char('/') + base;
    if (withSuffix)
        path += QLatin1Char('_') + suffix;
    return path + QLatin1Char('.') + extension;
}

void ZResourceManager::SetStringIdMode(bool on)
{
    Instance().m_stringIdMode = on;
}

bool ZResourceManager::IsStringIdMode()
{
    return Instance().m_stringIdMode;
}

QList<quint16> ZResourceManager::GetLanguagePairs()
{
    return Instance().m_languagePairs;
}

int ZResourceManager::GetFunctionTokenCount()
{
    return Instance().m_functionTokens.size();
}

int ZResourceManager::GetLocalizedTokenCount()
{
    return Instance().m_localizedTokens.size();
}

QStringList ZResourceManager::GetFunctionTokens(int index, int& id)
{
    const ZResourceManager& self = Instance();
    if (index < 0 || index >= self.m_functionTokens.size())
        return QStringList();
    // The index counts along the hash's own order, which is arbitrary and may change when rows are
    // added. Use it only to walk from 0 to GetFunctionTokenCount() - 1, not to remember an entry.
    auto entry = self.m_functionTokens.constBegin();
    std::advance(entry, index);
    id = entry.key();
    QStringList tokens = entry.value();
    // With four languages, a row {a, b} becomes {a, b, b, b}. The empty check protects last(); a
    // row longer than the language list is returned whole.
    while (!tokens.isEmpty() && tokens.size() < self.m_languagePairs.size())
        tokens.append(tokens.last());
    return tokens;
}

bool ZResourceManager::GetLocalizedToken(int index, QString& canonicalToken, quint16& languageId,
                                         QString& token)
{
    const ZResourceManager& self = Instance();
    if (index < 0 || index >= self.m_localizedTokens.size())
        return false;
    const LocalizedToken& record = self.m_localizedTokens.at(index);
    // The two row kinds are joined by id here, so their order in the file does not matter. False
    // can also mean a record without a function row, so callers should go on to the next index.
    const auto tokens = self.m_functionTokens.constFind(record.functionId);
    if (tokens == self.m_functionTokens.constEnd() || tokens->isEmpty())
        return false;
    // The first column of the function row serves as the canonical token.
    canonicalToken = tokens->first();
    languageId = record.languageId;
    token = record.token;
    return true;
}
