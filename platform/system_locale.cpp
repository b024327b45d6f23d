// Maps Qt locales to the Windows language ids and three-letter language names the program's
// language choice is written against.
#include "platform/system_locale.h"

#include <QLocale>

namespace Platform {
namespace {

struct WindowsLanguage {
    QLocale::Language language;
    QLocale::Country country; // AnyCountry: the language's default entry
    quint16 primary;
    quint16 sub;
    const char* abbreviation;
};

// The first entry of a language is used when its country has no entry of its own.
const WindowsLanguage kWindowsLanguages[] = {
    {QLocale::Arabic, QLocale::SaudiArabia, 0x01, 0x01, "ARA"},
    {QLocale::Arabic, QLocale::Egypt, 0x01, 0x03, "ARE"},
    {QLocale::Chinese, QLocale::China, 0x04, 0x02, "CHS"},
    {QLocale::Chinese, QLocale::Taiwan, 0x04, 0x01, "CHT"},
    {QLocale::Chinese, QLocale::HongKong, 0x04, 0x03, "ZHH"},
    {QLocale::Czech, QLocale::AnyCountry, 0x05, 0x01, "CSY"},
    {QLocale::Danish, QLocale::AnyCountry, 0x06, 0x01, "DAN"},
    {QLocale::German, QLocale::Germany, 0x07, 0x01, "DEU"},
    {QLocale::German, QLocale::Switzerland, 0x07, 0x02, "DES"},
    {QLocale::German, QLocale::Austria, 0x07, 0x03, "DEA"},
    {QLocale::Greek, QLocale::AnyCountry, 0x08, 0x01, "ELL"},
    {QLocale::English, QLocale::UnitedStates, 0x09, 0x01, "ENU"},
    {QLocale::English, QLocale::UnitedKingdom, 0x09, 0x02, "ENG"},
    {QLocale::English, QLocale::Australia, 0x09, 0x03, "ENA"},
    {QLocale::English, QLocale::Canada, 0x09, 0x04, "ENC"},
    {QLocale::English, QLocale::NewZealand, 0x09, 0x05, "ENZ"},
    {QLocale::English, QLocale::Ireland, 0x09, 0x06, "ENI"},
    {QLocale::Spanish, QLocale::Spain, 0x0a, 0x03, "ESN"},
    {QLocale::Spanish, QLocale::Mexico, 0x0a, 0x02, "ESM"},
    {QLocale::Spanish, QLocale::Argentina, 0x0a, 0x0b, "ESS"},
    {QLocale::Spanish, QLocale::UnitedStates, 0x0a, 0x15, "EST"},
    {QLocale::Finnish, QLocale::AnyCountry, 0x0b, 0x01, "FIN"},
    {QLocale::French, QLocale::France, 0x0c, 0x01, "FRA"},
    {QLocale::French, QLocale::Belgium, 0x0c, 0x02, "FRB"},
    {QLocale::French, QLocale::Canada, 0x0c, 0x03, "FRC"},
    {QLocale::French, QLocale::Switzerland, 0x0c, 0x04, "FRS"},
    {QLocale::Hebrew, QLocale::AnyCountry, 0x0d, 0x01, "HEB"},
    {QLocale::Hungarian, QLocale::AnyCountry, 0x0e, 0x01, "HUN"},
    {QLocale::Italian, QLocale::AnyCountry, 0x10, 0x01, "ITA"},
    {QLocale::Japanese, QLocale::AnyCountry, 0x11, 0x01, "JPN"},
    {QLocale::Korean, QLocale::AnyCountry, 0x12, 0x01, "KOR"},
    {QLocale::Dutch, QLocale::Netherlands, 0x13, 0x01, "NLD"},
    {QLocale::Dutch, QLocale::Belgium, 0x13, 0x02, "NLB"},
    {QLocale::NorwegianBokmal, QLocale::AnyCountry, 0x14, 0x01, "NOR"},
    {QLocale::NorwegianNynorsk, QLocale::AnyCountry, 0x14, 0x02, "NON"},
    {QLocale::Polish, QLocale::AnyCountry, 0x15, 0x01, "PLK"},
    {QLocale::Portuguese, QLocale::Brazil, 0x16, 0x01, "PTB"},
    {QLocale::Portuguese, QLocale::Portugal, 0x16, 0x02, "PTG"},
    {QLocale::Russian, QLocale::AnyCountry, 0x19, 0x01, "RUS"},
    {QLocale::Slovak, QLocale::AnyCountry, 0x1b, 0x01, "SKY"},
    {QLocale::Swedish, QLocale::AnyCountry, 0x1d, 0x01, "SVE"},
    {QLocale::Thai, QLocale::AnyCountry, 0x1e, 0x01, "THA"},
    {QLocale::Turkish, QLocale::AnyCountry, 0x1f, 0x01, "TRK"},
    {QLocale::Ukrainian, QLocale::AnyCountry, 0x22, 0x01, "UKR"},
    {QLocale::Persian, QLocale::AnyCountry, 0x29, 0x01, "FAR"},
    {QLocale::Vietnamese, QLocale::AnyCountry, 0x2a, 0x01, "VIT"},
    {QLocale::Kazakh, QLocale::AnyCountry, 0x3f, 0x01, "KKZ"},
};

// Windows' id for locales it has no number for.
constexpr quint32 kCustomUnspecifiedLocaleId = 0x1000;

const WindowsLanguage* FindWindowsLanguage(QLocale::Language language, QLocale::Country country)
{
    const WindowsLanguage* fallback = nullptr;
    for (const WindowsLanguage& entry : kWindowsLanguages) {
        if (entry.language != language)
            continue;
        if (entry.country == country)
            return &entry;
        if (!fallback)
            fallback = &entry;
    }
    return fallback;
}

// Windows names languages it has no entry for from the language code and the country's
// first letter; the same pattern keeps such names distinct here.
QString MadeUpAbbreviation(const QLocale& locale)
{
    const QString name = locale.name(); // "sw_KE"
    const QString language = name.section(QLatin1Char('_'), 0, 0).left(2);
    const QString country = name.section(QLatin1Char('_'), 1, 1).left(1);
    return (language + country).toUpper();
}

QString NativeDigitsOf(const QLocale& locale)
{
    // Every Unicode decimal digit set runs from zero to nine in consecutive code points.
    const ushort zero = locale.zeroDigit().unicode();
    QString digits;
    for (ushort offset = 0; offset < 10; ++offset)
        digits += QChar(ushort(zero + offset));
    return digits;
}

} // namespace

SystemLocaleInfo SystemLocaleInfoFrom(const QLocale& requested)
{
    const QLocale locale = requested.language() == QLocale::C
                               ? QLocale(QLocale::English, QLocale::UnitedStates)
                               : requested;
    SystemLocaleInfo info;
    if (const WindowsLanguage* windows = FindWindowsLanguage(locale.language(), locale.country())) {
        info.localeId = quint32(windows->sub) << 10 | windows->primary;
        info.abbreviatedLanguageName = QLatin1String(windows->abbreviation);
    } else {
        info.localeId = kCustomUnspecifiedLocaleId;
        info.abbreviatedLanguageName = MadeUpAbbreviation(locale);
    }
    info.languageName = QStringLiteral("%1 (%2)").arg(QLocale::languageToString(locale.language()),
                                                      QLocale::countryToString(locale.country()));
    info.decimalSeparator = locale.decimalPoint();
    info.thousandSeparator = locale.groupSeparator();
    // Qt has no list separator; Windows uses ";" wherever "," is the decimal separator.
    info.listSeparator =
        info.decimalSeparator == QStringLiteral(",") ? QStringLiteral(";") : QStringLiteral(",");
    info.nativeDigits = NativeDigitsOf(locale);
    return info;
}

SystemLocaleInfo QtSystemLocale::UserDefaultLocale() const
{
    return SystemLocaleInfoFrom(QLocale::system());
}

} // namespace Platform
