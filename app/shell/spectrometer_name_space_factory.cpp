// Run and settings-set names from the string table.
#include "app/shell/spectrometer_name_space_factory.h"

#include "foundation/latin1_literal.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QLatin1String>

namespace {

constexpr QLatin1String kRunNameSpace = Latin1Literal("Run");

} // namespace

void SpectrometerNameSpaceFactory::BuildNamespaces()
{
    const QString runTemplate = ZResourceManager::GetString(STR_FORMAT_RUN_NAME);
    SetNameTemplate(QString(kRunNameSpace), runTemplate);
    // A translatable key: the settings set's name is turned into text where it is shown.
    SetNameTemplate(QStringLiteral("ExperimentControlSettings"), QStringLiteral("!XCSettings %1!"));
    SetNameTemplate(QStringLiteral("StandardRun"), runTemplate);
    SetNameTemplate(QStringLiteral("SourceRun"),
                    ZResourceManager::GetString(STR_FORMAT_LIGHT_SOURCE_NAME));
    SetNameTemplate(QStringLiteral("SolutionRun"),
                    ZResourceManager::GetString(STR_FORMAT_SOLUTION_NAME));
}

QString SpectrometerNameSpaceFactory::NullName(const QString& nameSpace) const
{
    if (nameSpace == kRunNameSpace)
        return ZResourceManager::GetString(STR_NULL_RUN_NAME);
    return ZNamespaceFactory::NullName(nameSpace);
}

QString SpectrometerNameSpaceFactory::Name(const ZNumberedObjectID& id) const
{
    const auto found = NameTemplates().constFind(id.Name());
    if (found == NameTemplates().constEnd())
        return QString();
    return found.value().arg(ZNumberFormatter::FormatInteger(id.Number(), false, false));
}

QString SpectrometerNameSpaceFactory::UnnamedName(const QString& nameSpace) const
{
    if (nameSpace == kRunNameSpace)
        return ZResourceManager::GetString(STR_NULL_RUN_NAME);
    return ZNamespaceFactory::UnnamedName(nameSpace);
}
