// The font scale of the languages with complex scripts.
#include "app/shell/language_font_scale.h"

#include "foundation/locale_settings.h"

#include <QLatin1String>
#include <QString>

double LanguageFontScale(const QString& abbreviation)
{
    const QString prefix = abbreviation.left(2);
    for (const char* scaled : {"ar", "ch", "th", "jp"}) {
        if (prefix == QLatin1String(scaled))
            return 1.2;
    }
    return 1.0;
}

double CurrentLanguageFontScale()
{
    return LanguageFontScale(ZLocaleSettings::Instance().GetLanguageAbbreviation());
}
