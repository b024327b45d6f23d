// The user's default locale as the language choice needs it: the stand-in for the Windows locale
// query, built from Qt's system locale with a small table to Windows language ids and names.
#pragma once

#include <QString>
#include <QtGlobal>

class QLocale;

namespace Platform {

struct SystemLocaleInfo {
    // Windows locale id: primary language in bits 0-9, sub-language in bits 10-15.
    quint32 localeId = 0x0409;
    // Windows' three-letter language name, upper case ("ENU", "DEU").
    QString abbreviatedLanguageName;
    // The language's name with its country ("German (Germany)").
    QString languageName;
    QString decimalSeparator;
    QString thousandSeparator;
    QString listSeparator;
    // The locale's own digits for 0 to 9.
    QString nativeDigits;
};

// Where the locale comes from; tests install a fixed one.
class ISystemLocale {
public:
    virtual ~ISystemLocale() = default;
    virtual SystemLocaleInfo UserDefaultLocale() const = 0;
};

// What a Qt locale looks like through the Windows locale query. The "C" locale reads as
// English (United States); a language without a Windows id gets the custom locale id 0x1000.
SystemLocaleInfo SystemLocaleInfoFrom(const QLocale& locale);

// The user's locale as Qt reports it (QLocale::system()).
class QtSystemLocale final : public ISystemLocale {
public:
    SystemLocaleInfo UserDefaultLocale() const override;
};

} // namespace Platform
