// Style sheet and language set-up of the application.
#include "app/shell/spectrometer_app_core.h"

#include "app/shell/language_texts.h"
#include "app/shell/spectrometer_name_space_factory.h"
#include "app/shell/style_sheet.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"

#include <QGuiApplication>

namespace {

const QString& StringTablePrefix()
{
    static const QString prefix = QStringLiteral("Lumetra");
    return prefix;
}

void ApplyLayoutDirection(bool rightToLeft)
{
    if (rightToLeft)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    else if (QGuiApplication::layoutDirection() == Qt::RightToLeft)
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

} // namespace

void SpectrometerAppCore::ApplyStyleSheet()
{
    InstallStyleSheet(StyleSheetResourcePath());
}

void SpectrometerAppCore::ApplyLanguage(bool)
{
    ZLocaleSettings& locale = ZLocaleSettings::Instance();
    QString language = ZSettings().value(QStringLiteral("Language")).toString();
    if (language.isEmpty())
        language = locale.GetLanguageAbbreviation();
    if (m_languageOverride.isEmpty()) {
        m_languageOverride = language;
        locale.FindLanguageFiles(m_languageOverride, true);
    }

    ZResourceManager::SetStringIdMode(m_showStringIds);
    ZResourceManager::LoadStringTable(StringTablePrefix());
    ZResourceManager::LoadCalculatorTokens(StringTablePrefix());
    ZDatasheetStrings::Instance().Reload();

    if (Namespaces::ZNamespaceFactory::IsInstalled()) {
        if (auto* factory = dynamic_cast<SpectrometerNameSpaceFactory*>(
                &Namespaces::ZNamespaceFactory::Instance()))
            factory->BuildNamespaces();
    }

    ApplyLayoutDirection(locale.IsRightToLeft());
    LoadNameAndUnitPatternsFromStringTable();
    ZNumberFormatter::LoadSymbolsFromStringTable();
    ApplyRunParameterNames();
    ApplyRepositoryTexts();
}
