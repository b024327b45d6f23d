// The coordinates tool's entry line: the label of the independent quantity, a one-line number
// editor with a prompt, the quantity's unit and, on the "Analyze Solution" page, an accept
// control. The tool installs it as the first line of its read-out box.
#pragma once

#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_element.h"
#include "graph/tools/text_item_widget.h"
#include "graph/tools/visual_control_element.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Whether a value typed on a page's graph is a wavelength: on Analyze Light and Analyze Solution
// and on a graph of no page, which plot spectra; not on Concentration or Time.
bool EntersWavelengths(int pageType);

// The number editor, with a prompt while nothing was entered. Each editor prompts by its own page
// type ("Enter Wavelength" or "---").
class SpecIndependentEdit : public ZTextItemWidget {
    Q_OBJECT

public:
    static constexpr int PromptFontSize = 10;
    static constexpr int EntryFontSize = 24;

    SpecIndependentEdit(QGraphicsItem* parent, int pageType);

    // The prompt of an editor built for the page type.
    static QString PromptFor(int pageType);
    // The appearance's font at the pixel or point size.
    static QFont FontAtSize(int size);

    const QString& PromptText() const { return m_prompt; }
    bool IsShowingPrompt() const { return m_showingPrompt; }
    void SetShowingPrompt(bool showing) { m_showingPrompt = showing; }
    // The prompt in the small font.
    void ShowPrompt();
    // An empty entry in the large font.
    void ClearForEntry();
    // The text's line in the middle of a field of that height.
    void CentreLine(double height);
    // What the editor showed before the keys of the entry under way (empty over the prompt), to
    // be shown again when the entry is refused.
    const QString& TextBeforeEntry() const { return m_textBeforeEntry; }
    // The entry was accepted, cancelled or refused: the next key begins another.
    void EndEntry() { m_entryUnderWay = false; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

public slots:
    void SlotEditingFocused(bool focused);

protected:
    // Typing over the prompt replaces it, even where no focus change cleared it first.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_prompt;
    bool m_showingPrompt = true;
    bool m_entryUnderWay = false;
    QString m_textBeforeEntry;
};

// Lays the entry line out inside the read-out box and turns the editor's keys and focus into
// signals for the tool. The editor, the unit label and the accept control are children of the
// box; the renderer deletes those still alive when it goes.
class SpecCoordinatesToolWavelengthLineRenderer : public QObject,
                                                  public ISmartToolBoxCustomLineRenderer {
    Q_OBJECT

public:
    // The widest wavelength the editor is always wide enough for.
    static QString WidestValueText() { return QStringLiteral("1888.81"); }
    // Room kept free after the accept control, so that the tool's delete control, which
    // follows the box on the right, cannot be hit by a click meant for the accept control.
    static constexpr double AcceptClearance = 16.0;

    SpecCoordinatesToolWavelengthLineRenderer(QGraphicsItem* parent, int pageType);
    ~SpecCoordinatesToolWavelengthLineRenderer() override;

    // --- The box's custom line -----------------------------------------------------------------
    // Places label, editor, unit and accept control from origin; (-1, -1) without an element.
    QSizeF LayoutLine(ZTextElement* element, const QString& text, const QPointF& origin,
                      const QFont& font) override;
    int LineIndex() override { return 0; }
    // The editor has the keyboard focus.
    bool ShowAsFocused() override;
    // The unit label is visible and the line is editable.
    bool IsActive() override;

    void ShowLine(bool show);
    SpecIndependentEdit* Editor() const { return m_editor; }
    ZTextElement* UnitLabel() const { return m_unitLabel; }
    ZVisualControlElement* AcceptControl() const { return m_acceptControl; }
    bool IsEditable() const { return m_editable; }
    bool IsAcceptPending() const { return m_acceptPending; }
    void SetAcceptPending(bool pending) { m_acceptPending = pending; }
    const QString& LastAcceptedText() const { return m_lastAcceptedText; }
    // The editor's text; empty while it shows its prompt.
    QString EnteredText() const;

signals:
    void DigitsEditingFinished(double number);
    void DigitsEditingCanceled();
    void SignalWavelenthAccepted();
    void SignalIndependentEditorFocused(bool focused);

public slots:
    void SlotEditingEntered();
    void SlotEditingFinished();
    void SlotEditingCanceled();

private:
    // A typed text that is not one number: the word below the box, the text before it back.
    void RefuseEntry(const QString& text);

    bool m_acceptPending = true;
    bool m_editable;
    QPointer<SpecIndependentEdit> m_editor;
    QPointer<ZTextElement> m_unitLabel;
    QPointer<ZVisualControlElement> m_acceptControl;
    QString m_lastAcceptedText;
};
