// How much larger the user interface draws its texts for the selected language: complex scripts
// (Arabic, Chinese, Thai, Japanese) need bigger fonts to stay legible.
#pragma once

class QString;

// 1.2 for a language abbreviation beginning "ar", "ch", "th" or "jp"; 1.0 otherwise.
double LanguageFontScale(const QString& abbreviation);
// The same for the current language.
double CurrentLanguageFontScale();
