// Reading the command line.
#include "app/shell/command_line.h"

#include <QFileInfo>

namespace {

bool IsLanguageSwitch(const QString& argument, const QString& prefix)
{
    const int language = argument.lastIndexOf(prefix);
    return language >= 0 && argument.size() == language + prefix.size() + 3;
}

bool Exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// The document a name stands for: the name itself when it ends with the extension; else the
// name with the extension, as File > Open finds it, or whatever bears that very name. The
// open judges what it found, so a folder is said to be one rather than missing; empty when
// nothing bears the name.
QString DocumentNamed(const QString& name, const QString& extension)
{
    if (name.endsWith(extension, Qt::CaseInsensitive))
        return Exists(name) ? name : QString();
    if (Exists(name + extension))
        return name + extension;
    return Exists(name) ? name : QString();
}

} // namespace

CommandLineOptions ParseCommandLine(const QStringList& arguments, const QString& extension)
{
    CommandLineOptions options;
    const QString openPrefix = QStringLiteral("-Open:");
    const QString languagePrefix = QStringLiteral("lang-");
    // The first argument is the program.
    for (int index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        const bool opened = argument.startsWith(openPrefix, Qt::CaseInsensitive);
        const bool named = argument.contains(extension, Qt::CaseInsensitive);
        if (!opened && !named) {
            if (argument == QStringLiteral("StringID")) {
                options.showStringIds = true;
                continue;
            }
            if (IsLanguageSwitch(argument, languagePrefix)) {
                options.language = argument.right(3);
                continue;
            }
            // A switch written wrongly is ignored without a word; any other switch is Qt's or
            // no one's.
            if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')) ||
                argument.contains(languagePrefix) ||
                argument.compare(QStringLiteral("StringID"), Qt::CaseInsensitive) == 0)
                continue;
        }
        const QString name = opened ? argument.mid(openPrefix.size()) : argument;
        if (name.isEmpty())
            continue;
        const QString document = DocumentNamed(name, extension);
        if (document.isEmpty())
            options.missingDocument = name;
        else
            options.document = document;
    }
    return options;
}
