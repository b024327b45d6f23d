// Rewriting and installing the program's style sheet.
#include "app/shell/style_sheet.h"

#include "app/shell/language_font_scale.h"
#include "foundation/latin1_literal.h"
#include "foundation/locale_settings.h"

#include <QApplication>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <QTextStream>

namespace {

constexpr QLatin1String kMenuMarker = Latin1Literal("QMenu");
constexpr QLatin1String kFontSizeKey = Latin1Literal("font-size:");
constexpr QLatin1String kPaddingFixMarker = Latin1Literal("PAD_FIX");
// The unit and the semicolon that end a font size: "pt;".
constexpr int kFontSizeSuffixLength = 3;
// Menus are drawn at this size whatever the sheet says, scaled like the rest.
constexpr int kMenuFontSize = 12;

void ScaleFontSize(QString& line, bool inMenus, double scale)
{
    const int key = line.indexOf(kFontSizeKey);
    if (key < 0)
        return;
    QString value = line.mid(key + kFontSizeKey.size()).trimmed();
    value.chop(kFontSizeSuffixLength);
    // Nothing left to replace: replacing the empty text would insert the size everywhere.
    if (value.isEmpty())
        return;
    const int written = value.toInt(nullptr, 10);
    const int base = inMenus ? kMenuFontSize : written;
    const int scaled = int(base * scale);
    if (scaled != written)
        line.replace(value, QString::number(scaled));
}

} // namespace

QString StyleSheetResourcePath()
{
    return QStringLiteral(":/Resources/SpectrometerStyleSheet.css");
}

void ScaleStyleSheet(QTextStream& input, double scale, QString& output)
{
    const bool rightToLeft = ZLocaleSettings::Instance().IsRightToLeft();
    bool inMenus = false;
    for (;;) {
        QString line = input.readLine();
        const bool ended = line.isNull();
        if (!ended) {
            if (line.contains(kMenuMarker))
                inMenus = true;
            ScaleFontSize(line, inMenus, scale);
            if (rightToLeft && line.contains(kPaddingFixMarker)) {
                line = input.readLine();
                line.replace(QLatin1String("right"), QLatin1String("left"));
            }
        }
        output += line;
        output += QLatin1Char('\n');
        if (ended)
            break;
    }
}

bool InstallStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    QString sheet;
    ScaleStyleSheet(stream, CurrentLanguageFontScale(), sheet);
    file.close();
    qApp->setStyleSheet(sheet);
    return true;
}
