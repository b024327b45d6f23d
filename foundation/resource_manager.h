// The texts of the current language by string id, the calculator's multilingual token tables,
// and paths into the built-in resources.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One process-wide instance behind static operations. Loads happen on the GUI thread at
// start-up; lookups may come from any thread afterwards, as nothing changes the tables then.
class ZResourceManager {
public:
    virtual ~ZResourceManager();
    ZResourceManager(const ZResourceManager&) = delete;
    ZResourceManager& operator=(const ZResourceManager&) = delete;

    // Rebuilds the string table from resource folder + "/Strings/" + prefix + "_" + the current
    // language abbreviation + ".txt". False, with an empty table, when the file does not open.
    static bool LoadStringTable(const QString& prefix);
    // Adds the token file resource folder + "/Strings/" + prefix + "_calc_tokens.txt" to the
    // token tables. False when it does not open or has no "LanguagePairs" line.
    static bool LoadCalculatorTokens(const QString& prefix);

    // The text of the id, or "bad resource ID".
    static QString GetString(int id);
    // The text as the language's file gives it, without the key the diagnostic mode appends:
    // for the symbols numbers are written and read with, which are no texts to label.
    static QString GetPlainString(int id);

    static QString GetImagePath(const QString& name);
    static QString BuildResourceFilePath(const QString& base, const QString& extension,
                                         const QString& suffix, bool withSuffix);

    // Diagnostic mode: every text loaded afterwards ends in its key in parentheses.
    static void SetStringIdMode(bool on);
    static bool IsStringIdMode();

    // Windows language ids (primary | sub << 10) of the token columns, in column order.
    static QList<quint16> GetLanguagePairs();
    static int GetFunctionTokenCount();
    static int GetLocalizedTokenCount();
    // The tokens of the index-th function id, one per language column (the last repeated when
    // the row is short); empty, with id untouched, for an index out of range.
    static QStringList GetFunctionTokens(int index, int& id);
    static bool GetLocalizedToken(int index, QString& canonicalToken, quint16& languageId,
                                  QString& token);

private:
    struct LocalizedToken {
        qint32 functionId;
        quint16 languageId;
        QString token;
    };

    ZResourceManager();
    static ZResourceManager& Instance();

    QHash<qint32, QString> m_strings;
    // In the diagnostic mode, the texts before their keys were appended.
    QHash<qint32, QString> m_plainStrings;
    QList<quint16> m_languagePairs;
    QHash<qint32, QStringList> m_functionTokens;
    QList<LocalizedToken> m_localizedTokens;
    bool m_stringIdMode = false;
};
