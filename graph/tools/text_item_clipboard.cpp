// What a text item exchanges with the clipboard (plain text, HTML, and formulas as MathML) and
// its context menu.
#include "graph/tools/text_item_widget.h"

#include "foundation/label_utils.h"
#include "foundation/undo/undo_stack.h"
#include "graph/tools/rich_text_limits.h"
#include "platform/mml/mml_document.h"
#include "widgets/gui_appearance.h"
#include "widgets/view_scene_transformer.h"
#include "widgets/widget_workspace.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGraphicsSceneContextMenuEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QRegExpValidator>
#include <QScreen>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QXmlStreamReader>

namespace {

// The initialiser registers the shared formula pointer as the program starts, before any function
// below puts one into a text format as a QVariant.
const int kFormulaMetaType =
    qRegisterMetaType<QSharedPointer<QtMmlDocument>>("QSharedPointer<QtMmlDocument>");

// MathML bytes as another program or this one wrote them: UTF-16 only when a byte-order mark or
// the zero bytes of ASCII text in UTF-16 say so, UTF-8 otherwise (what copying writes).
QString DecodeMathML(const QByteArray& bytes)
{
    // Fewer than two bytes can show neither sign and are read as UTF-8.
    if (bytes.size() >= 2) {
        const uchar first = uchar(bytes.at(0));
        const uchar second = uchar(bytes.at(1));
        const bool bom = (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
        // The character "m" is 6D 00 in little-endian UTF-16 and 00 6D in big-endian, so one zero
        // among the first two bytes gives the order. ASCII text in UTF-8 has no zero there.
        const bool littleEndian = first != 0 && second == 0;
        const bool bigEndian = first == 0 && second != 0;
        if (bom || littleEndian || bigEndian) {
            QString text;
            // An odd last byte is dropped: 7 bytes give 3 units.
            const int units = bytes.size() / 2;
            text.reserve(units);
            // A byte-order mark decides the order when there is one, and the loop then starts
            // behind it.
            const bool big = bom ? first == 0xFE : bigEndian;
            for (int i = bom ? 1 : 0; i < units; ++i) {
                const uchar a = uchar(bytes.at(2 * i));
                const uchar b = uchar(bytes.at(2 * i + 1));
                // The little-endian bytes 6D 00 give 006D. Each unit becomes one QChar, so
                // surrogate pairs come through as they are.
                text.append(QChar(big ? ushort(a << 8 | b) : ushort(b << 8 | a)));
            }
            return text;
        }
    }
    return QString::fromUtf8(bytes);
}

// The source must not be null; InsertFromMimeData checks that first.
bool HasMathML(const QMimeData* source)
{
    return source->hasFormat(QString::fromLatin1(ZTextItemWidget::MathMLFormat)) ||
           source->hasFormat(QString::fromLatin1(ZTextItemWidget::MathMLPresentationFormat));
}

} // namespace

// Returns newly made data that the caller owns. A single formula goes out as MathML, anything else
// as plain text and HTML.
QMimeData* ZTextItemWidget::CreateMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const QTextDocumentFragment fragment = cursor.selection();
    auto* data = new QMimeData;
    const QTextCharFormat format = cursor.charFormat();
    // A formula selected on its own (from right to left, so that the cursor reports its
    // format) goes out as MathML.
    if (format.hasProperty(FormulaProperty) && cursor.anchor() == cursor.position() + 1) {
        const auto formula =
            format.property(FormulaProperty).value<QSharedPointer<QtMmlDocument>>();
        // A property that does not hold such a pointer comes out null, and the selection is then
        // copied as ordinary text below.
        if (formula) {
            // The same UTF-8 bytes are offered under four types, so that a program which knows
            // only text or HTML still receives the markup.
            const QByteArray mathML = formula->ToMathML().toUtf8();
            data->setData(QString::fromLatin1(MathMLFormat), mathML);
            data->setData(QString::fromLatin1(MathMLPresentationFormat), mathML);
            data->setData(QStringLiteral("text/plain"), mathML);
            data->setData(QStringLiteral("text/html"), mathML);
            return data;
        }
    }
    data->setText(fragment.toPlainText());
    // The encoding named to toHtml must match the bytes that toUtf8 makes, since it is written
    // into the markup.
    data->setData(QStringLiteral("text/html"), fragment.toHtml("utf-8").toUtf8());
    return data;
}

bool ZTextItemWidget::CanInsertFromMimeData(const QMimeData* source) const
{
    if (!source)
        return false;
    if (source->hasText() && !source->text().isEmpty()) {
        if (!m_validator)
            return true;
        // The validator may change the text and position it is given, so it works on copies. Only
        // an outright invalid text is refused; one that could still become valid passes.
        QString text = source->text();
        int position = 0;
        return m_validator->validate(text, position) != QValidator::Invalid;
    }
    // Reached only without plain text; HTML is then enough, and the validator is not asked.
    return source->hasHtml();
}

void ZTextItemWidget::InsertFromMimeData(const QMimeData* source)
{
    if (!source || !IsEditable())
        return;
    QTextCursor cursor = textCursor();
    // MathML is looked for first because a copied formula also offers its markup as text and HTML,
    // which would otherwise be pasted as words.
    if (HasMathML(source)) {
        const QString mathMLFormat = QString::fromLatin1(MathMLFormat);
        const QByteArray bytes =
            source->hasFormat(mathMLFormat)
                ? source->data(mathMLFormat)
                : source->data(QString::fromLatin1(MathMLPresentationFormat));
        QString text = DecodeMathML(bytes);
        if (text.isEmpty())
            return;
        if (text.contains(QLatin1String("<?xml"))) {
            // Everything up to the end of the XML declaration is cut off. A declaration that is
            // never closed leaves an empty text, and so an empty formula.
            const int end = text.indexOf(QLatin1Char('>'), text.indexOf(QLatin1String("<?xml")));
            text = end < 0 ? QString() : text.mid(end + 1);
        }
        // The tags lose their namespace prefix, so that "mml:math" becomes "math".
        text.remove(QStringLiteral("mml:"));
        QSharedPointer<QtMmlDocument> formula(new QtMmlDocument);
        // What the kit cannot read still becomes a formula object, only an empty one.
        formula->setContent(text);
        // In the document a formula is one replacement character whose format carries the formula.
        // The object type tells the document's layout which handler draws it.
        QTextCharFormat format;
        format.setObjectType(FormulaObjectType);
        format.setProperty(FormulaProperty, QVariant::fromValue(formula));
        // Inserting replaces the selection, if there is one.
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        setTextCursor(cursor);
    } else {
        QTextDocumentFragment fragment;
        bool imported = false;
        if (source->hasHtml()) {
            QString html = source->html();
            IGUIAppearance* appearance = GetGUIAppearance();
            // Markup too long to import is refused by the check below: not worked on before.
            if (html.size() <= RichTextLimits::LargestMarkup && appearance &&
                !appearance->IsUsingLegacyFonts()) {
                // Font sizes in points become pixels at the screen's resolution, or at 96 dots per
                // inch without a screen. It happens before the check, so that what is checked is
                // what would be imported.
                const QScreen* screen = QGuiApplication::primaryScreen();
                HtmlPointSizesToPixels(html, screen ? int(screen->logicalDotsPerInchX()) : 96);
            }
            // Rich text that Qt could not lay out in reasonable time comes in as its plain
            // text, as does what is too long to import.
            const RichTextLimits::Checked checked = RichTextLimits::Check(html);
            if (checked.fault.isEmpty()) {
                // The document is passed along so that resources the markup names can be looked up
                // through it.
                fragment = QTextDocumentFragment::fromHtml(checked.markup, document());
                imported = true;
            }
        }
        // Also reached when the source has no HTML at all.
        if (!imported) {
            const QString text = source->text();
            if (!text.isNull())
                fragment = QTextDocumentFragment::fromPlainText(text);
        }
        // An empty fragment is not inserted, so a paste that brings nothing leaves the selection
        // in place.
        if (!fragment.isEmpty()) {
            cursor.insertFragment(fragment);
            setTextCursor(cursor);
        }
    }
    // The size is reported before the cursor is shown: ZTextEditGraphicsItem updates the range of
    // its scroll bar on the first signal, and on the second sets a value that this range limits.
    if (!m_lineEditor)
        emit DocumentPageSizeChanged(document()->size());
    emit EnsureCursorVisible();
}

// --- Context menu ----------------------------------------------------------------------------

void ZTextItemWidget::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    if (IWidgetWorkspace* workspace = GetWidgetWorkspace())
        workspace->PopulateTextContextMenu(this, ContextMenu(), CharacterMapper());
    else
        PopulateDefaultContextMenu();
    // Sent once the menu is filled and before it opens, so that listeners can still add entries;
    // ZTextEditGraphicsItem passes it on.
    emit AboutToShowContextMenu(ContextMenu());
    // The transformer gets the first chance to show the menu at the item; if there is none or it
    // declines, the menu opens at the mouse pointer.
    ZViewSceneTransformer* transformer = ZViewSceneTransformer::Instance();
    if (transformer && transformer->ShowMenuAtItem(this, m_contextMenu, event->pos()))
        return;
    m_contextMenu->exec(QCursor::pos());
    event->accept();
}

void ZTextItemWidget::PopulateDefaultContextMenu()
{
    // The menu is reused, so the entries of its last opening go first. ContextMenu() has to be
    // called before the entries are made, since they use m_contextMenu directly.
    ContextMenu()->clear();
    const bool editable = IsEditable();
    const bool selectable =
        textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto entry = [this](const QString& text, QKeySequence::StandardKey key) {
        // The keys are only text after a tab, which the menu shows in its shortcut column; the
        // action gets no shortcut of its own and catches no keys.
        return m_contextMenu->addAction(
            text + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::PortableText));
    };
    if (editable) {
        QAction* undo = entry(tr("&Undo"), QKeySequence::Undo);
        connect(undo, &QAction::triggered, ZUndoStack::Instance(), &ZUndoStack::Undo);
        // The enabled states here and below are read once, as the menu is filled, and do not
        // follow later changes.
        undo->setEnabled(document()->isUndoAvailable());
        QAction* redo = entry(tr("&Redo"), QKeySequence::Redo);
        connect(redo, &QAction::triggered, ZUndoStack::Instance(), &ZUndoStack::Redo);
        redo->setEnabled(document()->isRedoAvailable());
        m_contextMenu->addSeparator();
        QAction* cutEntry = entry(tr("Cu&t"), QKeySequence::Cut);
        connect(cutEntry, &QAction::triggered, this, &ZTextItemWidget::cut);
        cutEntry->setEnabled(HasSelection());
    }
    // Read-only text that can be selected still offers copying, while cutting and pasting need an
    // editable item.
    if (selectable || editable) {
        QAction* copyEntry = entry(tr("&Copy"), QKeySequence::Copy);
        connect(copyEntry, &QAction::triggered, this, &ZTextItemWidget::copy);
        copyEntry->setEnabled(HasSelection());
    }
    if (editable) {
        QAction* pasteEntry = entry(tr("&Paste"), QKeySequence::Paste);
        connect(pasteEntry, &QAction::triggered, this, &ZTextItemWidget::paste);
        pasteEntry->setEnabled(CanPaste());
    }
    m_contextMenu->addSeparator();
    QAction* all = entry(tr("Select All"), QKeySequence::SelectAll);
    connect(all, &QAction::triggered, this, &ZTextItemWidget::selectAll);
    all->setEnabled(!document()->isEmpty());
    m_contextMenu->addSeparator();
}
