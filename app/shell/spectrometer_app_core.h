// The application's own state and start-up steps, kept apart from the QApplication object so
// that they can run on any application object, a test's included.
#pragma once

#include <QString>

class SpectrometerAppCore {
public:
    // The "StringID" switch of the command line: every text shows its string id.
    bool ShowsStringIds() const { return m_showStringIds; }
    void SetShowStringIds(bool show) { m_showStringIds = show; }
    // The three-letter language from the command line or the settings; empty when none.
    QString LanguageOverride() const { return m_languageOverride; }
    void SetLanguageOverride(const QString& abbreviation) { m_languageOverride = abbreviation; }
    // The integer user-interface scale factor that tools and buttons multiply their sizes by.
    int ScaleFactor() const { return m_scaleFactor; }

    // Installs the built-in style sheet, rewritten for the current language; without the
    // resource the program runs without a style sheet.
    void ApplyStyleSheet();
    // Makes every subsystem that keeps translated texts, tokens or formats take those of the
    // selected language. The flag is not used.
    void ApplyLanguage(bool initial);

private:
    bool m_showStringIds = false;
    int m_scaleFactor = 1;
    QString m_languageOverride;
};
