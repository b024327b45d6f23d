// Reading the command line.
#include "app/shell/command_line.h"

#include <QFile>

CommandLineOptions ParseCommandLine(const QStringList& arguments, const QString& extension)
{
    CommandLineOptions options;
    if (arguments.size() <= 1)
        return options;
    const QString openPrefix = QStringLiteral("-Open:");
    const QString languagePrefix = QStringLiteral("lang-");
    for (const QString& argument : arguments) {
        if (argument.toLower().contains(extension.toLower())) {
            QString path = argument;
            if (path.contains(openPrefix, Qt::CaseInsensitive))
                path = path.mid(openPrefix.size());
            if (path.toLower().endsWith(extension.toLower()) && QFile::exists(path))
                options.document = path;
            continue;
        }
        if (argument == QStringLiteral("StringID")) {
            options.showStringIds = true;
            continue;
        }
        const int language = argument.lastIndexOf(languagePrefix);
        if (language >= 0 && argument.size() == language + languagePrefix.size() + 3)
            options.language = argument.right(3);
    }
    return options;
}
