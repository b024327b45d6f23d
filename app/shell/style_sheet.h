// The program's Qt style sheet, rewritten for the selected language before it is installed: font
// sizes scaled for complex scripts, the menus' sizes fixed, and the menu items' right padding
// moved to the left for right-to-left languages.
#pragma once

class QString;
class QTextStream;

// The built-in style sheet.
QString StyleSheetResourcePath();

// Copies the sheet line by line from input to the end of output. From the first line naming
// "QMenu" on, every font size becomes 12 × scale; before it, every size is multiplied by scale
// (whole points). For a right-to-left language a line holding the "PAD_FIX" marker is replaced
// by the next line with "right" turned into "left".
void ScaleStyleSheet(QTextStream& input, double scale, QString& output);

// Reads the sheet at path, rewrites it for the current language and installs it as the
// application's style sheet. False, with nothing installed, when the file does not open.
bool InstallStyleSheet(const QString& path);
