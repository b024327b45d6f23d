// The checks of rich text before Qt imports and lays it out.
#include "graph/tools/rich_text_limits.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

bool IsLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsNameChar(QChar c)
{
    return IsLetter(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

bool IsAttributeNameChar(QChar c)
{
    const ushort u = c.unicode();
    return IsNameChar(c) || u == '-' || u == '_' || u == ':' || u == '.';
}

bool IsSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Elements that Qt's parser gives no children: they close themselves.
bool IsChildless(const QString& name)
{
    return name == QLatin1String("br") || name == QLatin1String("hr") ||
           name == QLatin1String("meta") || name == QLatin1String("img");
}

bool IsTableSection(const QString& name)
{
    return name == QLatin1String("thead") || name == QLatin1String("tbody") ||
           name == QLatin1String("tfoot");
}

// Where Qt's parser leaves an element where it is written: elsewhere it moves it up the tree or
// makes missing table elements of its own, and the tree is no longer the one written.
bool IsInPlace(const QString& name, const std::vector<QString>& open)
{
    const QString parent = open.empty() ? QString() : open.back();
    if (name == QLatin1String("td") || name == QLatin1String("th"))
        return parent == QLatin1String("tr");
    if (name == QLatin1String("tr"))
        return parent == QLatin1String("table") || IsTableSection(parent);
    if (IsTableSection(name) || name == QLatin1String("caption"))
        return parent == QLatin1String("table");
    if (name == QLatin1String("dt"))
        return parent == QLatin1String("dl");
    if (name == QLatin1String("dd"))
        return parent == QLatin1String("dl") || parent == QLatin1String("dt");
    if (name == QLatin1String("li"))
        return parent != QLatin1String("li");
    if (name == QLatin1String("body"))
        return parent != QLatin1String("head");
    if (name == QLatin1String("p")) {
        for (const QString& element : open) {
            if (element == QLatin1String("p"))
                return false;
        }
    }
    return true;
}

// Reads the markup tag by tag as Qt's parser would, keeping the elements open.
class MarkupScan {
public:
    explicit MarkupScan(const QString& html) : m_html(html), m_size(html.size()) {}

    QString Fault()
    {
        if (m_size > RichTextLimits::LargestMarkup)
            return QStringLiteral("markup too long");
        while (m_at < m_size) {
            const int tag = m_html.indexOf(QLatin1Char('<'), m_at);
            if (!CountText(tag < 0 ? m_size : tag))
                return QStringLiteral("text too long");
            if (tag < 0)
                break;
            m_at = tag + 1;
            if (m_at >= m_size)
                return QStringLiteral("a tag cut off");
            const QChar next = m_html.at(m_at);
            QString fault;
            if (next == QLatin1Char('!'))
                SkipDeclaration();
            else if (next == QLatin1Char('/'))
                fault = Close();
            else if (IsLetter(next))
                fault = Open();
            else
                fault = QStringLiteral("a tag that is no element");
            if (!fault.isEmpty())
                return fault;
        }
        if (m_styleDepth > 0)
            m_styleSheets.emplace_back(m_styleStart, m_size);
        return QString();
    }

    // The markup with every style sheet cut out (after a scan that found no fault).
    QString WithoutStyleSheets() const
    {
        if (m_styleSheets.empty())
            return m_html;
        QString kept;
        kept.reserve(m_size);
        int from = 0;
        for (const auto& [start, end] : m_styleSheets) {
            kept += m_html.midRef(from, start - from);
            from = end;
        }
        kept += m_html.midRef(from);
        return kept;
    }

private:
    // Counts the characters of text from m_at to `end` (a character reference is one, a style
    // sheet's are none); false once the text is longer than Qt should lay out.
    bool CountText(int end)
    {
        if (m_styleDepth > 0)
            return true;
        for (int at = m_at; at < end; ++at) {
            if (m_html.at(at) == QLatin1Char('&')) {
                // A reference ends within ten characters of its '&', inside the text: looked for
                // only there, so that many '&' without a ';' cost no more than other text.
                const int length = std::min(end - at - 1, 10);
                const int semicolon = m_html.midRef(at + 1, length).indexOf(QLatin1Char(';'));
                if (semicolon >= 0)
                    at += semicolon + 1;
            }
            ++m_characters;
        }
        return m_characters <= RichTextLimits::MostCharacters;
    }

    // A comment runs to "-->", anything else after "<!" to the next '>'.
    void SkipDeclaration()
    {
        if (m_html.midRef(m_at, 3) == QLatin1String("!--")) {
            const int end = m_html.indexOf(QLatin1String("-->"), m_at + 3);
            m_at = end < 0 ? m_size : end + 3;
            return;
        }
        const int end = m_html.indexOf(QLatin1Char('>'), m_at);
        m_at = end < 0 ? m_size : end + 1;
    }

    QString Name()
    {
        const int start = m_at;
        while (m_at < m_size && IsNameChar(m_html.at(m_at)))
            ++m_at;
        return m_html.mid(start, m_at - start).toLower();
    }

    void SkipSpaces()
    {
        while (m_at < m_size && IsSpace(m_html.at(m_at)))
            ++m_at;
    }

    QString Close()
    {
        ++m_at;
        if (m_at >= m_size || !IsLetter(m_html.at(m_at)))
            return QStringLiteral("a closing tag that names no element");
        const QString name = Name();
        SkipSpaces();
        if (m_at >= m_size || m_html.at(m_at) != QLatin1Char('>'))
            return QStringLiteral("a closing tag that does not end");
        ++m_at;
        if (IsChildless(name))
            return QString();
        // Qt would close an element further down, or none, where the two disagree.
        if (m_open.empty() || m_open.back() != name)
            return QStringLiteral("</%1> closes no element open last").arg(name);
        if (name == QLatin1String("table"))
            --m_tables;
        // A list open last has its own count (the outermost one is for items outside any list).
        if (IsList(name))
            m_listItems.pop_back();
        m_open.pop_back();
        if (name == QLatin1String("style") && --m_styleDepth == 0)
            m_styleSheets.emplace_back(m_styleStart, m_at);
        return QString();
    }

    // Attributes as Qt's parser reads them: names, then "=" and a value in quotes or without
    // spaces; the tag ends at '>', or at "/>" when the element closes at once.
    QString Attributes(bool& closed)
    {
        closed = false;
        while (true) {
            const int before = m_at;
            SkipSpaces();
            if (m_at >= m_size)
                return QStringLiteral("a tag cut off");
            const QChar c = m_html.at(m_at);
            if (c == QLatin1Char('>')) {
                ++m_at;
                return QString();
            }
            if (c == QLatin1Char('/')) {
                ++m_at;
                SkipSpaces();
                if (m_at >= m_size || m_html.at(m_at) != QLatin1Char('>'))
                    return QStringLiteral("a '/' inside a tag");
                ++m_at;
                closed = true;
                return QString();
            }
            if (m_at == before || !IsLetter(c))
                return QStringLiteral("an attribute that is no name");
            while (m_at < m_size && IsAttributeNameChar(m_html.at(m_at)))
                ++m_at;
            const int nameEnd = m_at;
            SkipSpaces();
            if (m_at >= m_size || m_html.at(m_at) != QLatin1Char('=')) {
                // A name alone; the spaces after it part it from the next one.
                m_at = nameEnd;
                continue;
            }
            ++m_at;
            SkipSpaces();
            const QString fault = Value();
            if (!fault.isEmpty())
                return fault;
        }
    }

    QString Value()
    {
        if (m_at >= m_size)
            return QStringLiteral("a tag cut off");
        const QChar quote = m_html.at(m_at);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const int end = m_html.indexOf(quote, m_at + 1);
            if (end < 0)
                return QStringLiteral("a quoted value that does not end");
            m_at = end + 1;
            return QString();
        }
        const int start = m_at;
        while (m_at < m_size) {
            const QChar c = m_html.at(m_at);
            if (IsSpace(c) || c == QLatin1Char('>') ||
                (c == QLatin1Char('/') && m_at + 1 < m_size &&
                 m_html.at(m_at + 1) == QLatin1Char('>')))
                break;
            if (c == QLatin1Char('<') || c == QLatin1Char('=') || c == QLatin1Char('"') ||
                c == QLatin1Char('\'') || c == QLatin1Char('`'))
                return QStringLiteral("an unquoted value Qt would read otherwise");
            ++m_at;
        }
        return m_at == start ? QStringLiteral("an attribute without its value") : QString();
    }

    QString Open()
    {
        const int start = m_at - 1;
        const QString name = Name();
        if (m_at >= m_size)
            return QStringLiteral("a tag cut off");
        const QChar after = m_html.at(m_at);
        if (!IsSpace(after) && after != QLatin1Char('>') && after != QLatin1Char('/'))
            return QStringLiteral("an element name Qt would read otherwise");
        bool closed = false;
        const QString fault = Attributes(closed);
        if (!fault.isEmpty())
            return fault;
        if (!IsInPlace(name, m_open))
            return QStringLiteral("<%1> where Qt would move it").arg(name);
        if (++m_elements > RichTextLimits::MostElements)
            return QStringLiteral("too many elements");
        if (name == QLatin1String("img") && ++m_images > RichTextLimits::MostImages)
            return QStringLiteral("too many images");
        if (name == QLatin1String("li") && ++m_listItems.back() > RichTextLimits::MostListItems)
            return QStringLiteral("too many items in a list");
        if (name == QLatin1String("style") && m_styleDepth == 0) {
            if (closed)
                m_styleSheets.emplace_back(start, m_at);
            else
                m_styleStart = start;
        }
        if (closed || IsChildless(name))
            return QString();
        if (name == QLatin1String("style"))
            ++m_styleDepth;
        if (name == QLatin1String("table") && ++m_tables > RichTextLimits::DeepestTableNesting)
            return QStringLiteral("tables nested too deep");
        if (IsList(name))
            m_listItems.push_back(0);
        m_open.push_back(name);
        if (int(m_open.size()) > RichTextLimits::DeepestNesting)
            return QStringLiteral("elements nested too deep");
        return QString();
    }

    static bool IsList(const QString& name)
    {
        return name == QLatin1String("ol") || name == QLatin1String("ul");
    }

    const QString& m_html;
    const int m_size;
    int m_at = 0;
    std::vector<QString> m_open;
    int m_tables = 0;
    int m_images = 0;
    int m_elements = 0;
    int m_characters = 0;
    // The items of each list open, the outermost entry for items outside any list.
    std::vector<int> m_listItems = {0};
    // The style elements open, where the outermost of them began, and the ranges of the
    // outermost ones: from the '<' of the opening tag to past the '>' of the closing one.
    int m_styleDepth = 0;
    int m_styleStart = 0;
    std::vector<std::pair<int, int>> m_styleSheets;
};

// Markup read for its words alone. Every character is looked at a bounded number of times, and
// nothing it meets is a fault.
class PlainTextReader {
public:
    explicit PlainTextReader(const QString& html)
        : m_html(html),
          m_size(html.size()),
          m_qtWritten(html.contains(QLatin1String("<meta name=\"qrichtext\" content=\"1\"")))
    {
        m_text.reserve(m_size);
    }

    QString Text()
    {
        while (m_at < m_size) {
            const QChar c = m_html.at(m_at);
            if (c == QLatin1Char('<') && Tag())
                continue;
            ++m_at;
            if (c == QLatin1Char('&'))
                Put(Reference());
            else
                Put(c);
        }
        return m_text;
    }

private:
    // Reads a tag, a comment or a declaration at m_at; false when the '<' starts none.
    bool Tag()
    {
        if (m_at + 1 >= m_size)
            return false;
        const QChar next = m_html.at(m_at + 1);
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            const bool comment = m_html.midRef(m_at + 1, 3) == QLatin1String("!--");
            const int end = comment ? m_html.indexOf(QLatin1String("-->"), m_at + 4)
                                    : m_html.indexOf(QLatin1Char('>'), m_at + 2);
            m_at = end < 0 ? m_size : end + (comment ? 3 : 1);
            return true;
        }
        const bool closing = next == QLatin1Char('/');
        int at = m_at + (closing ? 2 : 1);
        const int nameStart = at;
        while (at < m_size && IsNameChar(m_html.at(at)))
            ++at;
        if (at == nameStart || !IsLetter(m_html.at(nameStart)))
            return false;
        const QString name = m_html.mid(nameStart, at - nameStart).toLower();
        // To the '>' that ends the tag, past quoted attribute values.
        bool selfClosed = false;
        while (at < m_size && m_html.at(at) != QLatin1Char('>')) {
            const QChar c = m_html.at(at);
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const int end = m_html.indexOf(c, at + 1);
                at = end < 0 ? m_size : end + 1;
                continue;
            }
            selfClosed = c == QLatin1Char('/');
            ++at;
        }
        m_at = std::min(at + 1, m_size);
        Element(name, closing, selfClosed);
        return true;
    }

    void Element(const QString& name, bool closing, bool selfClosed)
    {
        if (name == QLatin1String("br")) {
            BreakLineIfDue();
            m_text += QLatin1Char('\n');
            m_space = false;
            return;
        }
        const bool unread = name == QLatin1String("style") || name == QLatin1String("script") ||
                            name == QLatin1String("title");
        if (unread && !closing && !selfClosed) {
            // Their content is no text: on to their closing tag.
            const int end =
                m_html.indexOf(QLatin1String("</") + name, m_at, Qt::CaseInsensitive);
            m_at = end < 0 ? m_size : end;
            return;
        }
        const bool preformatted = name == QLatin1String("pre");
        const bool qtParagraph =
            m_qtWritten && (name == QLatin1String("p") || name == QLatin1String("li"));
        if (!selfClosed && (preformatted || qtParagraph))
            m_verbatim = std::max(0, m_verbatim + (closing ? -1 : 1));
        if (IsBlock(name))
            m_lineBreak = true;
    }

    static bool IsBlock(const QString& name)
    {
        static const char* const blocks[] = {
            "p",     "div",   "li",    "ul",    "ol",         "dl",     "dt",      "dd",
            "table", "tr",    "td",    "th",    "thead",      "tbody",  "tfoot",   "caption",
            "h1",    "h2",    "h3",    "h4",    "h5",         "h6",     "pre",     "hr",
            "body",  "html",  "center", "blockquote", "address"};
        for (const char* block : blocks) {
            if (name == QLatin1String(block))
                return true;
        }
        return false;
    }

    // The character a reference at m_at (past its '&') stands for; the '&' itself when it is none
    // this reader knows.
    QString Reference()
    {
        // Looked for only as far as the longest reference this reader knows.
        int end = m_at;
        while (end < m_size && end - m_at <= 10 && m_html.at(end) != QLatin1Char(';'))
            ++end;
        if (end >= m_size || end == m_at || m_html.at(end) != QLatin1Char(';'))
            return QStringLiteral("&");
        const QString name = m_html.mid(m_at, end - m_at);
        QString text;
        if (name.startsWith(QLatin1Char('#'))) {
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') ||
                                                 name.at(1) == QLatin1Char('X'));
            bool ok = false;
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (!ok)
                return QStringLiteral("&");
            const bool character = code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
            const char32_t shown = character ? char32_t(code) : char32_t(QChar::ReplacementCharacter);
            text = QString::fromUcs4(&shown, 1);
        } else {
            static const std::pair<const char*, char16_t> named[] = {
                {"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''},
                {"nbsp", u'\u00A0'}};
            for (const auto& [entity, character] : named) {
                if (name == QLatin1String(entity))
                    text = QChar(character);
            }
            if (text.isEmpty())
                return QStringLiteral("&");
        }
        m_at = end + 1;
        return text;
    }

    void Put(QChar c)
    {
        if (c == QLatin1Char('\r') && m_verbatim > 0)
            return;
        if (IsSpace(c) && m_verbatim == 0) {
            m_space = true;
            return;
        }
        BreakLineIfDue();
        if (m_space && !m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
            m_text += QLatin1Char(' ');
        m_space = false;
        m_text += c;
    }

    void BreakLineIfDue()
    {
        if (!m_lineBreak)
            return;
        if (!m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
            m_text += QLatin1Char('\n');
        m_lineBreak = false;
        m_space = false;
    }

    void Put(const QString& text)
    {
        for (const QChar c : text)
            Put(c);
    }

    const QString& m_html;
    const int m_size;
    // Qt's own markup keeps the spaces of its paragraphs and list items.
    const bool m_qtWritten;
    int m_at = 0;
    QString m_text;
    // Open elements whose spaces are kept; a line break and a space waiting for the next word.
    int m_verbatim = 0;
    bool m_lineBreak = false;
    bool m_space = false;
};

bool IsLength(double value)
{
    return std::isfinite(value) && std::abs(value) <= RichTextLimits::LongestLength;
}

QString FrameFault(const QTextFrame* frame, int tableDepth, int& cells)
{
    const QTextFrameFormat format = frame->frameFormat();
    for (double length : {format.border(), format.margin(), format.padding(), format.topMargin(),
                          format.bottomMargin(), format.leftMargin(), format.rightMargin(),
                          format.width().rawValue(), format.height().rawValue()}) {
        if (!IsLength(length))
            return QStringLiteral("a frame too large");
    }
    if (const auto* table = qobject_cast<const QTextTable*>(frame)) {
        ++tableDepth;
        if (tableDepth > RichTextLimits::DeepestTableNesting)
            return QStringLiteral("tables nested too deep");
        const QTextTableFormat tableFormat = table->format();
        if (!IsLength(tableFormat.cellSpacing()) || !IsLength(tableFormat.cellPadding()))
            return QStringLiteral("table spacing too large");
        if (table->rows() > RichTextLimits::MostTableCells ||
            table->columns() > RichTextLimits::MostTableCells)
            return QStringLiteral("too many table cells");
        cells += table->rows() * table->columns();
        if (cells > RichTextLimits::MostTableCells)
            return QStringLiteral("too many table cells");
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCellFormat cell =
                    table->cellAt(row, column).format().toTableCellFormat();
                for (double length : {cell.topPadding(), cell.bottomPadding(), cell.leftPadding(),
                                      cell.rightPadding()}) {
                    if (!IsLength(length))
                        return QStringLiteral("a table cell too large");
                }
            }
        }
    }
    for (const QTextFrame* child : frame->childFrames()) {
        const QString fault = FrameFault(child, tableDepth, cells);
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

QString CharacterFault(const QTextCharFormat& format)
{
    const QFont font = format.font();
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
    if (!std::isfinite(size) || size > RichTextLimits::LargestFont)
        return QStringLiteral("a font too large");
    if (!IsLength(format.fontLetterSpacing()) || !IsLength(format.fontWordSpacing()))
        return QStringLiteral("letters spaced too far");
    if (format.isImageFormat()) {
        const QTextImageFormat image = format.toImageFormat();
        if (!IsLength(image.width()) || !IsLength(image.height()))
            return QStringLiteral("an image too large");
    }
    return QString();
}

QString BlockFault(const QTextBlock& block)
{
    const QTextBlockFormat format = block.blockFormat();
    for (double length : {format.topMargin(), format.bottomMargin(), format.leftMargin(),
                          format.rightMargin(), format.textIndent(), format.lineHeight(),
                          double(format.indent()) * 40.0}) {
        if (!IsLength(length))
            return QStringLiteral("a paragraph too wide");
    }
    if (const QTextList* list = block.textList()) {
        if (!IsLength(double(list->format().indent()) * 40.0))
            return QStringLiteral("a list too wide");
    }
    QString fault = CharacterFault(block.charFormat());
    for (auto it = block.begin(); fault.isEmpty() && !it.atEnd(); ++it)
        fault = CharacterFault(it.fragment().charFormat());
    return fault;
}

} // namespace

namespace RichTextLimits {

QString MarkupFault(const QString& html)
{
    return MarkupScan(html).Fault();
}

QString LayoutFault(const QTextDocument& document)
{
    int cells = 0;
    QString fault = FrameFault(document.rootFrame(), 0, cells);
    for (QTextBlock block = document.begin(); fault.isEmpty() && block.isValid();
         block = block.next())
        fault = BlockFault(block);
    return fault;
}

Checked Check(const QString& html)
{
    Checked checked;
    MarkupScan scan(html);
    checked.fault = scan.Fault();
    if (!checked.fault.isEmpty())
        return checked;
    checked.markup = scan.WithoutStyleSheets();
    ZResourcelessTextDocument built;
    built.setHtml(checked.markup);
    checked.fault = LayoutFault(built);
    if (!checked.fault.isEmpty())
        checked.markup.clear();
    return checked;
}

QString Fault(const QString& html)
{
    return Check(html).fault;
}

QString PlainText(const QString& html)
{
    return PlainTextReader(html).Text();
}

QString ShownWords(const QString& html, bool& cut)
{
    QString words = PlainText(html);
    cut = words.size() > MostCharacters;
    if (cut) {
        // Never between the two halves of a character outside the basic plane.
        int end = MostCharacters;
        if (words.at(end - 1).isHighSurrogate())
            --end;
        words.truncate(end);
        words += QChar(0x2026);
    }
    return words;
}

} // namespace RichTextLimits

QVariant ZResourcelessTextDocument::loadResource(int, const QUrl&)
{
    return QVariant();
}
