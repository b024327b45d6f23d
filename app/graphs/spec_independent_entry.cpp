// The coordinates tool's entry line: the number editor with its prompt, and the renderer that
// lays the line out in the read-out box and reports entries to the tool.
#include "app/graphs/spec_independent_entry.h"

#include "app/core/page_kinds.h"
#include "app/core/refusal_word.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/typed_number.h"
#include "foundation/unit_codes.h"
#include "widgets/gui_appearance.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>

#include <algorithm>
#include <cmath>

namespace {

// The unit follows the page's horizontal axis. A page without one gets an empty string, so the
// unit label still exists there but has no text.
QString EntryUnitName(int pageType)
{
    switch (PageKind::Of(pageType).HorizontalAxis()) {
    case PageKind::Horizontal::Wavelength:
        return ZDatasheetStrings::Instance().UnitName(UnitCode::Nanometres);
    case PageKind::Horizontal::Concentration:
        return ZDatasheetStrings::Instance().UnitName(UnitCode::MolesPerLitre);
    case PageKind::Horizontal::Time:
        return ZDatasheetStrings::Instance().UnitName(UnitCode::Seconds);
    case PageKind::Horizontal::None:
        break;
    }
    return QString();
}

} // namespace

// --- The editor --------------------------------------------------------------------------------

SpecIndependentEdit::SpecIndependentEdit(QGraphicsItem* parent, int pageType)
    : ZTextItemWidget(parent, false), m_prompt(PromptFor(pageType))
{
    connect(this, &ZTextItemWidget::focused, this, &SpecIndependentEdit::SlotEditingFocused);
}

// A graph with no horizontal kind counts as a wavelength graph here, although EntryUnitName gives
// it no unit. The answer picks the editor's prompt and also becomes the renderer's m_editable, so
// changing it changes on which pages the line can be used.
bool EntersWavelengths(int pageType)
{
    const PageKind::Horizontal axis = PageKind::Of(pageType).HorizontalAxis();
    return axis == PageKind::Horizontal::Wavelength || axis == PageKind::Horizontal::None;
}

QString SpecIndependentEdit::PromptFor(int pageType)
{
    return ZResourceManager::GetString(EntersWavelengths(pageType)
                                           ? STR_COORDINATE_TOOL_TEXT_BOX_PROMPT_WAVELENGTH
                                                    : STR_COORDINATE_TOOL_INVALID_VALUE_TEXT);
}

// A font set up in pixels reports a point size of -1, so the test keeps whichever unit the base
// font already uses: 24 becomes 24 points or 24 pixels. Without an appearance the application's
// default font is used.
QFont SpecIndependentEdit::FontAtSize(int size)
{
    IGUIAppearance* appearance = GetGUIAppearance();
    QFont font = appearance ? appearance->GetBaseDisplayFont() : QFont();
    if (font.pointSize() > 0)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
    return font;
}

// All the spare height goes above the text and the bottom margin is zero. In a field 40 high, a
// line of 30 gets a top margin of 5; in a field of 20 the margin stops at 0 instead of going
// negative. If the margins already fit, the document is left untouched, so repeated layouts don't
// change it.
void SpecIndependentEdit::CentreLine(double height)
{
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const double line = QFontMetricsF(font()).height();
    const double top = std::max(0.0, (height - line) / 2.0);
    if (format.topMargin() == top && format.bottomMargin() == 0.0)
        return;
    format.setTopMargin(top);
    format.setBottomMargin(0.0);
    root->setFrameFormat(format);
}

// The font is set before centring because CentreLine measures the current font. This changes only
// what is displayed; m_showingPrompt is left to the callers.
void SpecIndependentEdit::ShowPrompt()
{
    setFont(FontAtSize(PromptFontSize));
    setPlainText(m_prompt);
    CentreLine(geometry().height());
}

// The prompt flag stays set although the prompt is gone from view. An editor can therefore be
// empty, or hold half-typed digits, and still count as having no accepted number;
// SlotEditingFinished drops the flag once a number is read.
void SpecIndependentEdit::ClearForEntry()
{
    setFont(FontAtSize(EntryFontSize));
    setPlainText(QString());
    CentreLine(geometry().height());
}

// Once a number has been accepted the flag is false, and gaining or losing focus no longer touches
// the text.
void SpecIndependentEdit::SlotEditingFocused(bool focused)
{
    if (!m_showingPrompt)
        return;
    if (focused)
        ClearForEntry();
    else
        ShowPrompt();
}

void SpecIndependentEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys held with Ctrl or Alt are shortcuts and must not wipe the prompt, and neither must keys
    // without a printable character, such as the arrows.
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const int key = event->key();
    const bool endsEntry = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    // The text is remembered at the first key of an entry, before the base class changes it, and
    // kept until EndEntry. With 500 on display, typing 6 and then x leaves 500 as the remembered
    // text. Return, Enter and Escape end an entry and so begin none.
    if (!endsEntry && !m_entryUnderWay) {
        m_textBeforeEntry = m_showingPrompt ? QString() : toPlainText();
        m_entryUnderWay = true;
    }
    // The prompt has to go before the base class inserts the character, or the digit would land
    // inside the prompt's words. The comparison with m_prompt protects the second digit: the flag
    // is still set then, but the text is already the user's own.
    if (typed && m_showingPrompt && toPlainText() == m_prompt)
        ClearForEntry();
    ZTextItemWidget::keyPressEvent(event);
}

void SpecIndependentEdit::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                QWidget* widget)
{
    if (!painter)
        return;
    // The white field is drawn first so that the text lies on top of it, and the painter is
    // restored so that this pen and brush don't reach the base class's painting.
    painter->save();
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->setPen(QPen(Qt::black));
    painter->drawRect(boundingRect());
    painter->restore();
    ZTextItemWidget::paint(painter, option, widget);
}

// --- The line renderer -------------------------------------------------------------------------

SpecCoordinatesToolWavelengthLineRenderer::SpecCoordinatesToolWavelengthLineRenderer(
    QGraphicsItem* parent, int pageType)
    : m_editable(EntersWavelengths(pageType))
{
    auto* editor = new SpecIndependentEdit(parent, pageType);
    m_editor = editor;
    editor->setObjectName(QStringLiteral("EditDigits"));
    editor->SetEditable(true);
    editor->document()->setUndoRedoEnabled(false);
    editor->showFocusFrame = true;
    editor->ShowPrompt();
    // Enter has a slot of its own because, over an unanswered prompt, it opens an empty entry,
    // while EditingFinished in the same state puts the prompt back.
    connect(editor, &ZTextItemWidget::EnterPressed, this,
            &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingEntered);
    connect(editor, &ZTextItemWidget::EscapePressed, this,
            &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingCanceled);
    connect(editor, &ZTextItemWidget::EditingFinished, this,
            &SpecCoordinatesToolWavelengthLineRenderer::SlotEditingFinished);
    connect(editor, &ZTextItemWidget::focused, this,
            &SpecCoordinatesToolWavelengthLineRenderer::SignalIndependentEditorFocused);

    auto* unit = new ZTextElement(EntryUnitName(pageType), parent);
    m_unitLabel = unit;
    unit->setObjectName(QStringLiteral("MonitorUnits"));
    unit->alignment = Qt::AlignLeft | Qt::AlignVCenter;
    unit->update();
    unit->SetFitFontToRect(true);

    // The wavelength picked on a solution run can be accepted as its analysis wavelength.
    if (PageKind::Of(pageType).RecordsSolutionRuns()) {
        // On other pages m_acceptControl stays null, which is why each use of it is guarded.
        auto* accept = new ZVisualControlElement(
            ZResourceManager::GetImagePath(QStringLiteral("acceptTool.svg")), parent);
        m_acceptControl = accept;
        // The line gives it a smaller place than a tool's floating controls get.
        accept->setMinimumSize(QSizeF(32, 32));
        connect(accept, &ZVisualControlElement::SignalVisualControlElementClicked, this,
                &SpecCoordinatesToolWavelengthLineRenderer::SignalWavelenthAccepted);
    }

    // The editor prompts now, so nothing can be accepted yet.
    if (editor->IsShowingPrompt()) {
        // The member starts as true, so it must be cleared here. While it is false, LayoutLine
        // reserves no room for the control and ShowLine keeps it hidden.
        m_acceptPending = false;
        if (m_acceptControl)
            m_acceptControl->hide();
    }
}

SpecCoordinatesToolWavelengthLineRenderer::~SpecCoordinatesToolWavelengthLineRenderer()
{
    // The box may have deleted its children already. The guarded pointers are null in that case,
    // and deleting null does nothing.
    delete m_acceptControl.data();
    delete m_unitLabel.data();
    delete m_editor.data();
}

// The flag alone can't decide, since it stays set until a number is accepted: a first entry of 500
// is returned as 500 although IsShowingPrompt() is still true.
QString SpecCoordinatesToolWavelengthLineRenderer::EnteredText() const
{
    if (!m_editor)
        return QString();
    // The prompt on display is no entry.
    const QString text = m_editor->toPlainText();
    return m_editor->IsShowingPrompt() && text == m_editor->PromptText() ? QString() : text;
}

// Places the parts from left to right with a gap of one between them. With origin x 10, a label 60
// wide, a field of 70 and a unit of 20, the field starts at 73, the unit at 144 and the line ends
// at 165. The returned width is that end position, with the origin included, not the distance from
// the origin.
QSizeF SpecCoordinatesToolWavelengthLineRenderer::LayoutLine(ZTextElement* element,
                                                             const QString& text,
                                                             const QPointF& origin,
                                                             const QFont& font)
{
    if (!element)
        return QSizeF(-1, -1);
    element->setFont(font);
    element->SetText(text);
    const QRectF label = element->TextRect(text);
    element->setGeometry(QRectF(QPointF(origin.x() + 2, origin.y() + 1), label.size()));
    const double y = origin.y() + 1;

    const double editorX = origin.x() + 2 + label.width() + 1;
    // The width comes from a fixed sample text and not from the digits typed, so the unit doesn't
    // move during typing.
    const QRectF widest = element->TextRect(WidestValueText());
    double editorWidth = widest.width();
    // This depends on the flag and not on the text displayed, so the field keeps its width when
    // focus clears the prompt and when the prompt returns.
    if (m_editor && m_editor->IsShowingPrompt()) {
        const QFontMetricsF metrics(SpecIndependentEdit::FontAtSize(
            SpecIndependentEdit::PromptFontSize));
        const QRectF prompt =
            metrics.boundingRect(QRectF(), Qt::AlignCenter, m_editor->PromptText())
                .adjusted(-2, -2, 2, 2);
        editorWidth = qMax(editorWidth, prompt.width());
    }
    if (m_editor) {
        // The field is as tall as its own type's line at least, and its text stands in the
        // middle of it: typed in a type larger than the box's, it would be cut at the field's
        // edge (and in a snapshot, laid out at another size).
        const double line = QFontMetricsF(m_editor->font()).height();
        // Rounded up so that a fractional line height isn't cut: a line of 30.2 gets a field of
        // 31.
        const double height = std::max(widest.height(), std::ceil(line));
        m_editor->setGeometry(QRectF(editorX, y, editorWidth, height));
        m_editor->CentreLine(height);
    }

    const double unitX = editorX + editorWidth + 1;
    QSizeF unitSize;
    if (m_unitLabel) {
        unitSize = element->TextRect(m_unitLabel->Text()).size();
        m_unitLabel->setGeometry(QRectF(QPointF(unitX, y), unitSize));
    }
    double endX = unitX + unitSize.width() + 1;
    if (m_acceptControl && m_acceptPending) {
        // The control starts 7 before the end and is 32 wide, so it reaches 25 past it. With an
        // end of 165 it covers 158 to 190, and the line then ends at 206, which leaves the
        // clearance of 16.
        m_acceptControl->setGeometry(QRectF(endX - 7, y - 5, 32, 32));
        endX += 25 + AcceptClearance;
    }
    // A field grown past the box's type makes the line as tall.
    const double grown = m_editor && m_editor->geometry().height() > widest.height()
                             ? m_editor->geometry().height()
                             : 0.0;
    return QSizeF(endX, std::max(element->rect().height(), grown));
}

bool SpecCoordinatesToolWavelengthLineRenderer::ShowAsFocused()
{
    return m_editor && m_editor->hasFocus();
}

// Visibility is asked relative to the box, so a hidden box doesn't make the line inactive; hiding
// the label through ShowLine does.
bool SpecCoordinatesToolWavelengthLineRenderer::IsActive()
{
    return m_unitLabel && m_unitLabel->isVisibleTo(m_unitLabel->parentItem()) && m_editable;
}

// On a page that isn't editable the editor and unit stay hidden even when the line is shown.
// SetAcceptPending only stores its value, so the control appears or goes at the next call of this
// method.
void SpecCoordinatesToolWavelengthLineRenderer::ShowLine(bool show)
{
    if (m_editor)
        m_editor->setVisible(show && m_editable);
    if (m_unitLabel)
        m_unitLabel->setVisible(show && m_editable);
    if (m_acceptControl)
        m_acceptControl->setVisible(show && m_acceptPending);
}

void SpecCoordinatesToolWavelengthLineRenderer::SlotEditingEntered()
{
    if (m_editor && EnteredText().isEmpty() && m_editor->IsShowingPrompt()) {
        m_editor->ClearForEntry();
        return;
    }
    SlotEditingFinished();
}

// An entry ends in one of three ways: a number is reported, other text is refused, and an empty
// field gets back its prompt or the last accepted text. After an accepted 500, emptying the field
// and pressing Enter shows 500 again and reports a cancel.
void SpecCoordinatesToolWavelengthLineRenderer::SlotEditingFinished()
{
    if (!m_editor)
        return;
    // Done before the outcomes part, so that after each of them the next key remembers a new text.
    // Only the flag is reset; RefuseEntry can still read the remembered text.
    m_editor->EndEntry();
    const QString text = EnteredText();
    if (!text.isEmpty()) {
        double value = 0.0;
        if (!ReadTypedNumber(text, &value)) {
            RefuseEntry(text);
            return;
        }
        RefusalWord::Withdraw();
        // The text is kept as typed, and both members are set before the signal, so a slot called
        // directly by it already sees the new state.
        m_lastAcceptedText = text;
        m_editor->SetShowingPrompt(false);
        emit DigitsEditingFinished(value);
        return;
    }
    if (m_editor->IsShowingPrompt()) {
        m_editor->ShowPrompt();
        return;
    }
    m_editor->setPlainText(m_lastAcceptedText);
    emit DigitsEditingCanceled();
}

// A key that vanished would leave the rest to read as another number, so the editor takes every
// key and what is no number is refused whole: the editor shows again what it showed before the
// typing, selected to be typed over, and the tool stays where it was.
void SpecCoordinatesToolWavelengthLineRenderer::RefuseEntry(const QString& text)
{
    // Below the read-out box, where it hides none of the box's values.
    const QGraphicsItem* box = m_editor->parentItem() ? m_editor->parentItem() : m_editor.data();
    RefusalWord::ShowBelow(*box, box->boundingRect(),
                           RefusalWord::ForField(text, JudgeTypedNumber(text)));
    // No number was accepted yet, so there is nothing to show again and no cancel is reported.
    if (m_editor->IsShowingPrompt()) {
        m_editor->ClearForEntry();
        return;
    }
    // This is the text from before the typing, which can differ from m_lastAcceptedText if the
    // editor was given another text since.
    m_editor->setPlainText(m_editor->TextBeforeEntry());
    // The selection is made after setPlainText, which replaces the content and would lose an
    // earlier one.
    QTextCursor all(m_editor->document());
    all.select(QTextCursor::Document);
    m_editor->setTextCursor(all);
    emit DigitsEditingCanceled();
}

// Unlike a refusal, Escape goes back to the last accepted text, selects nothing and shows no word.
void SpecCoordinatesToolWavelengthLineRenderer::SlotEditingCanceled()
{
    if (!m_editor)
        return;
    m_editor->EndEntry();
    if (m_editor->IsShowingPrompt()) {
        m_editor->ClearForEntry();
        return;
    }
    m_editor->setPlainText(m_lastAcceptedText);
    emit DigitsEditingCanceled();
}
