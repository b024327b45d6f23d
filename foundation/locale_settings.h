// The languages the program ships string files for, the user's system locale, and the current
// language: its abbreviation (which names the string files), separators, clock and date
// conventions, digits and writing direction.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>

namespace Platform {
class ISystemLocale;
}

// The header of one language's string file, or what the system locale says.
class ZAvailableLanguageResource {
public:
    virtual ~ZAvailableLanguageResource() = default;

    QString filePath;
    qint32 primaryLanguageId = 0;
    qint32 subLanguageId = 0;
    QString nativeDescription;
    QString nativeDescription2;
    QString abbreviation;
    QString decimalPoint;
    QString numericSeparator;
    QString functionArgumentSeparator;
    QString hoursMinutesSeparator;
    QString minutesSecondsSeparator;
    QString numericDateSeparator;
    QString dateComponentOrder; // "MM_DD_YYYY", "DD_MM_YYYY" or "YYYY_MM_DD"
    bool is24HourClock = false;
    bool usesWesternDigits = true; // from the system locale only
    QString nativeDigits;          // from the system locale only
    bool rightToLeft = false;
};

class ZLocaleSettings {
public:
    virtual ~ZLocaleSettings();
    ZLocaleSettings(const ZLocaleSettings&) = delete;
    ZLocaleSettings& operator=(const ZLocaleSettings&) = delete;

    static ZLocaleSettings& Instance();

    // Where the system locale is read from; nullptr restores the user's Qt system locale. The
    // provider must outlive its use.
    void SetSystemLocaleProvider(const Platform::ISystemLocale* provider);

    // Rebuilds the list from the string files of the resource folder's "Strings" folder and the
    // system locale, then makes `requested` current, or the best match for the system locale.
    void FindLanguageFiles(const QString& requested, bool applySystemNumberFormat);
    bool SelectLanguage(const QString& abbreviation);
    bool SelectLanguageByAbbreviation(const QString& abbreviation);
    bool SelectLanguageByIndex(unsigned index);

    // Reads the header keys of a string file into `target`; true when every required key was
    // there.
    static bool ReadLanguageHeader(const QString& filePath, ZAvailableLanguageResource& target);
    void ReadSystemLocale();

    QString GetLanguageAbbreviation() const { return m_currentLanguage.abbreviation; }
    QString GetDecimalPoint() const { return m_currentLanguage.decimalPoint; }
    QString GetNumericSeparator() const { return m_currentLanguage.numericSeparator; }
    QString GetFunctionArgumentSeparator() const
    {
        return m_currentLanguage.functionArgumentSeparator;
    }
    QString GetHoursMinutesSeparator() const { return m_currentLanguage.hoursMinutesSeparator; }
    QString GetMinutesSecondsSeparator() const { return m_currentLanguage.minutesSecondsSeparator; }
    QString GetDateSeparator() const { return m_currentLanguage.numericDateSeparator; }
    QString GetDateComponentOrder() const { return m_currentLanguage.dateComponentOrder; }
    QString GetNativeDigits() const { return m_currentLanguage.nativeDigits; }
    bool Is24HourClock() const { return m_currentLanguage.is24HourClock; }
    bool UsesWesternDigits() const { return m_currentLanguage.usesWesternDigits; }
    bool IsRightToLeft() const { return m_currentLanguage.rightToLeft; }
    // Windows layout: sub-language << 10 | primary language.
    quint16 GetLanguageID() const;
    bool IsArabic() const;
    // Moves on whenever another language becomes current, so that state derived from the
    // language (number symbols, date patterns) knows when to rebuild. Any thread may read it.
    quint64 GetLanguageGeneration() const { return m_languageGeneration.load(); }

    // One entry per available language, marked with its writing direction while the current
    // language runs left to right; returns the current index.
    int GetLanguagePickerItems(QStringList& items, bool useDescription2) const;
    QString GetAbbreviationAt(int index) const;

    // False while a document saved in another language is being loaded.
    void SetDocumentLanguageMatches(bool matches) { m_documentLanguageMatches = matches; }
    bool DocumentLanguageMatches() const { return m_documentLanguageMatches; }

private:
    ZLocaleSettings();
    void MakeCurrent(int index);
    QString SystemLanguageAbbreviation() const;

    ZAvailableLanguageResource m_systemLanguage;
    QVector<ZAvailableLanguageResource> m_availableLanguages;
    int m_currentIndex = -1;
    ZAvailableLanguageResource m_currentLanguage;
    bool m_documentLanguageMatches = true;
    const Platform::ISystemLocale* m_systemLocale = nullptr;
    std::atomic<quint64> m_languageGeneration{1};
};
