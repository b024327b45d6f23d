// Small text functions for names and captions: a display name with its unit on one line or two,
// finding the unit again in an edited caption, names with qualifiers, suffixes and details, the
// short date format from a date order, point sizes of pasted rich text, identifier-safe names.
#pragma once

#include <QString>

// The composition patterns, texts with %1 and %2. The name-and-unit and unit-part patterns are
// set by the language set-up from the string table; the label, name-suffix and name-and-detail
// patterns start as "%1 (%2)", "%1␊(%2)" (with a line feed), "%1 %2" and "%1 (%2)" and may be
// replaced the same way. Any thread may read them.
void SetSingleLineNameAndUnitPattern(const QString& pattern);
void SetMultiLineNameAndUnitPattern(const QString& pattern);
void SetUnitPartPattern(const QString& pattern);
void SetSingleLineLabelPattern(const QString& pattern);
void SetMultiLineLabelPattern(const QString& pattern);
void SetNameSuffixPattern(const QString& pattern);
void SetNameAndDetailPattern(const QString& pattern);
QString GetSingleLineNameAndUnitPattern();
QString GetMultiLineNameAndUnitPattern();
QString GetUnitPartPattern();
QString GetSingleLineLabelPattern();
QString GetMultiLineLabelPattern();
QString GetNameSuffixPattern();
QString GetNameAndDetailPattern();

// What the language set-up does right after loading the string table: the name-and-unit
// patterns from strings 10010 and 10011 and the unit-part pattern "(%1)".
void LoadNameAndUnitPatternsFromStringTable();

// "Force (N)"; the name alone when the unit is empty, unless force is set.
QString FormatNameAndUnit(const QString& name, const QString& unit, bool multiLine, bool force);
QString FormatLabelWithUnits(const QString& label, const QString& second, bool multiLine);
QString FormatLabelWithQualifierAndUnits(const QString& name, const QString& qualifier,
                                         const QString& unit, bool multiLine);
QString AppendNameSuffix(const QString& name, const QString& suffix, bool suppress);
QString CombineNameAndDetail(const QString& first, const QString& second);

// The text between %1 and %2 of the name-and-unit pattern (" (" for "%1 (%2)"); unitAfterName
// tells whether the name comes first. Empty when the pattern has no such separator.
QString GetNameUnitSeparator(bool multiLine, bool& unitAfterName);
// Where the separator sits in a caption: the last occurrence for multi-line captions or when
// asked, else the first. False, with index -1, when it is not there.
bool FindNameUnitSeparator(const QString& caption, bool multiLine, bool fromEnd, int& index);
// The unit text of an edited caption lies in [start, end).
bool FindUnitSpan(const QString& caption, bool multiLine, bool fromEnd, int& start, int& end);

// A date format from a date order ("MM_DD_YYYY") and a separator; "M/d/yy" for an empty order.
QString BuildDateFormat(const QString& order, const QString& separator, bool longDay,
                        bool longMonth, bool longYear);

// "font-size:12pt;" becomes "font-size:16px;" at 96 dots per inch; nothing changes at 72.
void ScaleFontSizesToPixels(QString& text, double dotsPerInch);

// Appends to `identifier` the text without the characters a symbol name cannot hold; true when
// anything was dropped.
bool MakeIdentifierText(const QString& text, QString& identifier);

bool ContainsDigit(const QString& text);

// Rich text from other programs sizes its fonts in points, the text items in pixels: every
// "font-size:<n>pt;" becomes "font-size:<floor(n / 72 * dpi)>px;"; nothing changes at 72 DPI.
void HtmlPointSizesToPixels(QString& html, int dpi);

// A text shown where "&" marks a keyboard mnemonic (menu entries, buttons, tab titles): every
// "&" doubled, so that the text shows as written.
QString EscapeMnemonics(const QString& text);
// A menu entry's text with its mnemonic marked: the first letter that begins a word of the text,
// else its first letter or digit at all, that is not in `taken` (compared without case). The
// letter is added to `taken`; without a free one the text is only escaped.
QString WithMnemonic(const QString& text, QString& taken);
