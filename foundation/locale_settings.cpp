// Language discovery from the string files' headers, the system locale, and the choice of the
// current language.
#include "foundation/locale_settings.h"

#include "foundation/settings.h"
#include "platform/system_locale.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

enum HeaderKey {
    kPrimaryLanguageId,
    kSubLanguageId,
    kNativeDescription,
    kNativeDescription2,
    kAbbreviation,
    kDecimalPoint,
    kNumericSeparator,
    kFunctionArgumentSeparator,
    kHoursMinutesSeparator,
    kMinutesSecondsSeparator,
    kNumericDateSeparator,
    kDateComponentOrder,
    kTwentyFourHourClock,
    kRightToLeft,
    kHeaderKeyCount
};

const char* const kHeaderKeyNames[kHeaderKeyCount] = {
    "STR_PRIMARY_LANGUAGE_ID",
    "STR_SUB_LANGUAGE_ID",
    "STR_NATIVE_LANGUAGE_DESCRIPTION",
    "STR_NATIVE_LANGUAGE_DESCRIPTION2",
    "STR_NATIVE_LANGUAGE_ABBREVIATION",
    "STR_DECIMAL_POINT",
    "STR_NUMERIC_SEPERATOR",
    "STR_FUNCTION_ARGUMENT_SEPARATOR",
    "STR_HOURS_MINUTES_SEPARATOR",
    "STR_MINUTES_SECONDS_SEPARATOR",
    "STR_NUMERIC_DATE_SEPARATOR",
    "STR_DEFAULT_DATE_COMPONENT_ORDER",
    "STR_24_HOUR_CLOCK_BOOLEAN",
    "STR_UI_LAYOUT_RIGHT_TO_LEFT",
};

// Every header key but the group separator must be present.
constexpr unsigned kAllHeaderKeys = (1u << kHeaderKeyCount) - 1;
constexpr unsigned kRequiredHeaderKeys = kAllHeaderKeys & ~(1u << kNumericSeparator);

int HeaderKeyOf(const QString& name)
{
    for (int key = 0; key < kHeaderKeyCount; ++key)
        if (name == QLatin1String(kHeaderKeyNames[key]))
            return key;
    return -1;
}

const QChar kRightToLeftEmbedding(0x202B);
const QChar kLeftToRightEmbedding(0x202A);

const Platform::QtSystemLocale& QtLocale()
{
    static const Platform::QtSystemLocale locale;
    return locale;
}

} // namespace

ZLocaleSettings::ZLocaleSettings() = default;
ZLocaleSettings::~ZLocaleSettings() = default;

ZLocaleSettings& ZLocaleSettings::Instance()
{
    static ZLocaleSettings instance;
    return instance;
}

void ZLocaleSettings::SetSystemLocaleProvider(const Platform::ISystemLocale* provider)
{
    m_systemLocale = provider;
}

bool ZLocaleSettings::ReadLanguageHeader(const QString& filePath,
                                         ZAvailableLanguageResource& target)
{
    QFile file(filePath);
    // Not in text mode: that drops every CR byte, which tears UTF-16 text apart.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);

    unsigned seen = 0;
    bool decimalPointRead = false;
    QString line;
    while ((seen & kRequiredHeaderKeys) != kRequiredHeaderKeys && stream.readLineInto(&line)) {
        if (line.startsWith(QLatin1Char('/')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3)
            continue;
        const int key = HeaderKeyOf(fields.at(0));
        if (key < 0)
            continue;
        const QString& value = fields.at(2);
        seen |= 1u << key;
        switch (key) {
        case kPrimaryLanguageId:
            target.primaryLanguageId = value.trimmed().toInt(nullptr, 16);
            break;
        case kSubLanguageId:
            target.subLanguageId = value.trimmed().toInt(nullptr, 16);
            break;
        case kNativeDescription:
            target.nativeDescription = value;
            break;
        case kNativeDescription2:
            target.nativeDescription2 = value;
            break;
        case kAbbreviation:
            target.abbreviation = value;
            break;
        case kDecimalPoint:
            target.decimalPoint = value;
            decimalPointRead = true;
            break;
        case kNumericSeparator:
            // Many files give "," for both; a blank keeps grouped digits readable.
            target.numericSeparator =
                decimalPointRead && value == target.decimalPoint ? QStringLiteral(" ") : value;
            break;
        case kFunctionArgumentSeparator:
            target.functionArgumentSeparator = value;
            break;
        case kHoursMinutesSeparator:
            target.hoursMinutesSeparator = value;
            break;
        case kMinutesSecondsSeparator:
            target.minutesSecondsSeparator = value;
            break;
        case kNumericDateSeparator:
            target.numericDateSeparator = value;
            break;
        case kDateComponentOrder:
            target.dateComponentOrder = value;
            break;
        case kTwentyFourHourClock:
            target.is24HourClock = value == QLatin1String("True");
            break;
        case kRightToLeft:
            target.rightToLeft = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
            break;
        }
    }
    if ((seen & kRequiredHeaderKeys) != kRequiredHeaderKeys)
        return false;
    target.filePath = filePath;
    return true;
}

void ZLocaleSettings::ReadSystemLocale()
{
    const Platform::ISystemLocale& provider = m_systemLocale ? *m_systemLocale : QtLocale();
    const Platform::SystemLocaleInfo info = provider.UserDefaultLocale();

    m_systemLanguage = ZAvailableLanguageResource();
    m_systemLanguage.abbreviation = info.abbreviatedLanguageName.left(127).toLower();
    m_systemLanguage.nativeDescription = info.languageName;
    m_systemLanguage.decimalPoint = info.decimalSeparator.left(3);
    m_systemLanguage.numericSeparator = info.thousandSeparator.left(3);
    m_systemLanguage.functionArgumentSeparator = info.listSeparator.left(3);
    m_systemLanguage.primaryLanguageId = qint32(info.localeId & 0x3ff);
    m_systemLanguage.subLanguageId = qint32((info.localeId & 0xffff) >> 10);
    if (info.nativeDigits != QLatin1String("0123456789") && info.nativeDigits.size() == 10) {
        m_systemLanguage.usesWesternDigits = false;
        m_systemLanguage.nativeDigits = info.nativeDigits;
    }
}

void ZLocaleSettings::FindLanguageFiles(const QString& requested, bool applySystemNumberFormat)
{
    m_availableLanguages.clear();
    ReadSystemLocale();
    m_currentLanguage = m_systemLanguage;

    const QDir folder(
        QDir::cleanPath(GetResourcePath().absolutePath() + QStringLiteral("/Strings/")));
    const QStringList files = folder.entryList(
        {GetSettingsApplicationName() + QStringLiteral("_*.txt")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        qDebug().noquote() << "WARNING: No candidate resource string files found!";

    for (const QString& name : files) {
        ZAvailableLanguageResource entry;
        if (!ReadLanguageHeader(folder.filePath(name), entry))
            continue;
        auto position = std::find_if(m_availableLanguages.begin(), m_availableLanguages.end(),
                                     [&entry](const ZAvailableLanguageResource& listed) {
                                         return listed.nativeDescription > entry.nativeDescription;
                                     });
        m_availableLanguages.insert(position, entry);
    }
    if (m_availableLanguages.isEmpty())
        qDebug().noquote() << "WARNING: No language resource string files found!";

    m_currentIndex = 0;
    if (requested.isEmpty() || !SelectLanguageByAbbreviation(requested)) {
        if (!SelectLanguage(m_systemLanguage.abbreviation))
            qDebug().noquote() << "WARNING: Language resource string file did not load!";
    }

    if (applySystemNumberFormat) {
        m_currentLanguage.decimalPoint = m_systemLanguage.decimalPoint;
        m_currentLanguage.numericSeparator = m_systemLanguage.numericSeparator;
        m_currentLanguage.functionArgumentSeparator = m_systemLanguage.functionArgumentSeparator;
        m_currentLanguage.usesWesternDigits = m_systemLanguage.usesWesternDigits;
        m_currentLanguage.nativeDigits = m_systemLanguage.nativeDigits;
    }
    ++m_languageGeneration;
}

QString ZLocaleSettings::SystemLanguageAbbreviation() const
{
    const int sub = m_systemLanguage.subLanguageId;
    switch (m_systemLanguage.primaryLanguageId) {
    case 1:
        return QStringLiteral("arx");
    case 4:
        return sub == 1 ? QStringLiteral("chx") : QStringLiteral("chz");
    case 6:
        return QStringLiteral("dan");
    case 7:
        return QStringLiteral("dex");
    case 9:
        return QStringLiteral("enu");
    case 10:
        if (sub == 2)
            return QStringLiteral("esm");
        return sub == 3 ? QStringLiteral("esx") : QStringLiteral("esl");
    case 12:
        return sub == 1 ? QStringLiteral("frf") : QStringLiteral("frc");
    case 13:
        return QStringLiteral("heb");
    case 16:
        return QStringLiteral("ita");
    case 17:
        return QStringLiteral("jpn");
    case 18:
        return QStringLiteral("kor");
    case 19:
        return QStringLiteral("nlx");
    case 20:
        return QStringLiteral("nor");
    case 22:
        return sub == 2 ? QStringLiteral("ptp") : QStringLiteral("ptb");
    case 25:
        return QStringLiteral("rux");
    case 29:
        return QStringLiteral("sve");
    case 31:
        return QStringLiteral("trx");
    default:
        return QString();
    }
}

bool ZLocaleSettings::SelectLanguage(const QString& abbreviation)
{
    if (SelectLanguageByAbbreviation(abbreviation))
        return true;
    if (SelectLanguageByAbbreviation(SystemLanguageAbbreviation()))
        return true;
    const QString prefix = abbreviation.left(2).toLower();
    for (int index = 0; index < m_availableLanguages.size(); ++index) {
        if (m_availableLanguages.at(index).abbreviation.left(2) == prefix) {
            MakeCurrent(index);
            return true;
        }
    }
    if (SelectLanguageByAbbreviation(QStringLiteral("enu")))
        return true;
    return SelectLanguageByIndex(0);
}

bool ZLocaleSettings::SelectLanguageByAbbreviation(const QString& abbreviation)
{
    for (int index = 0; index < m_availableLanguages.size(); ++index) {
        if (m_availableLanguages.at(index).abbreviation == abbreviation) {
            MakeCurrent(index);
            return true;
        }
    }
    return false;
}

bool ZLocaleSettings::SelectLanguageByIndex(unsigned index)
{
    if (index >= unsigned(m_availableLanguages.size()))
        return false;
    MakeCurrent(int(index));
    return true;
}

void ZLocaleSettings::MakeCurrent(int index)
{
    m_currentLanguage = m_availableLanguages.at(index);
    // Digits belong to the user's system, whatever the language of the texts.
    m_currentLanguage.usesWesternDigits = m_systemLanguage.usesWesternDigits;
    m_currentLanguage.nativeDigits = m_systemLanguage.nativeDigits;
    m_currentIndex = index;
    ++m_languageGeneration;
}

quint16 ZLocaleSettings::GetLanguageID() const
{
    return quint16(m_currentLanguage.subLanguageId << 10 | m_currentLanguage.primaryLanguageId);
}

bool ZLocaleSettings::IsArabic() const
{
    return m_currentLanguage.abbreviation == QLatin1String("arx");
}

int ZLocaleSettings::GetLanguagePickerItems(QStringList& items, bool useDescription2) const
{
    items.clear();
    const bool markDirection = !m_currentLanguage.rightToLeft;
    for (const ZAvailableLanguageResource& language : m_availableLanguages) {
        QString item = useDescription2 ? language.nativeDescription2 : language.nativeDescription;
        if (markDirection)
            item.prepend(language.rightToLeft ? kRightToLeftEmbedding : kLeftToRightEmbedding);
        items << item;
    }
    return m_currentIndex;
}

QString ZLocaleSettings::GetAbbreviationAt(int index) const
{
    if (index < 0 || index >= m_availableLanguages.size())
        return QString();
    return m_availableLanguages.at(index).abbreviation;
}
