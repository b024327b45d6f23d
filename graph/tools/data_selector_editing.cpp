// In-place editing of a data selector's caption: the measurement name, its unit, both in one
// go, or the data set's name, in the selector's text item; the cursor is kept inside the part
// being edited and the result is raised as a rename.
#include "graph/tools/data_selector_item.h"

#include "data/repository/data_interfaces.h"
#include "foundation/label_utils.h"
#include "graph/tools/selector_input.h"
#include "graph/tools/text_item_widget.h"
#include "widgets/source_warning.h"

#include <QApplication>
#include <QGraphicsLayoutItem>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

// There are two wirings. When name and unit are edited in one go, Enter, Tab and Down first move
// on to the unit, and Escape finishes the edit. Otherwise Enter finishes and Escape cancels.
void ZDataSelectorGraphicsItem::ConnectEditorSignals(bool skipToUnit)
{
    using Self = ZDataSelectorGraphicsItem;
    ZTextItemWidget* text = m_textItem;
    if (skipToUnit) {
        connect(text, &ZTextItemWidget::EscapePressed, this, &Self::EditingFinished);
        connect(text, &ZTextItemWidget::EditingFinished, this, &Self::EditingFinished);
        connect(text, &ZTextItemWidget::EnterPressed, this, &Self::SlotSkipToUnitEditing);
        connect(text, &ZTextItemWidget::TabPressed, this, &Self::SlotSkipToUnitEditing);
        connect(text, &ZTextItemWidget::DownArrowPressed, this, &Self::SlotSkipToUnitEditing);
    } else {
        connect(text, &ZTextItemWidget::EscapePressed, this, &Self::EditingCanceled);
        connect(text, &ZTextItemWidget::EnterPressed, this, &Self::EditingFinished);
        connect(text, &ZTextItemWidget::EditingFinished, this, &Self::EditingFinished);
    }
    connect(text, &ZTextItemWidget::CursorPositionChanged, this,
            &Self::EditorCursorPositionChanged);
}

// Passing no slot drops every connection from these signals to this item, so it undoes either
// wiring as well as the one SlotSkipToUnitEditing sets up. Left connected, the slots would run
// twice in the next edit.
void ZDataSelectorGraphicsItem::DisconnectEditorSignals()
{
    ZTextItemWidget* text = m_textItem;
    disconnect(text, &ZTextItemWidget::EscapePressed, this, nullptr);
    disconnect(text, &ZTextItemWidget::EnterPressed, this, nullptr);
    disconnect(text, &ZTextItemWidget::TabPressed, this, nullptr);
    disconnect(text, &ZTextItemWidget::DownArrowPressed, this, nullptr);
    disconnect(text, &ZTextItemWidget::EditingFinished, this, nullptr);
    disconnect(text, &ZTextItemWidget::CursorPositionChanged, this, nullptr);
}

void ZDataSelectorGraphicsItem::EditMeasurementAndUnits()
{
    if (!m_textItem || EditPromptText.isEmpty())
        return;
    // Makes EditingFinished raise both renames, whichever part is highlighted at the end.
    m_nameAndUnit = true;
    // The unit has to be in the caption before editing starts, or there would be no span to skip
    // to.
    if (!m_showUnits) {
        m_showUnits = true;
        if (ZData::IDataSource* source = m_bundle ? InputSource() : nullptr)
            ShowCaption(BuildCaption(source, true, true));
    }
    // The part is set first because EditTriggered chooses the selection by it. Passing true keeps
    // EditTriggered from adding the plain wiring to the one just made.
    m_hoveredPart = MeasurementPart;
    ConnectEditorSignals(true);
    EditTriggered(true);
}

// The first position is the anchor and the second the cursor. For the span 0 to 5 the cursor ends
// at 5, or at 0 when rightToLeft is set.
void ZDataSelectorGraphicsItem::SelectSpan(int start, int end, bool rightToLeft)
{
    QTextCursor cursor(m_textItem->document());
    cursor.setPosition(rightToLeft ? end : start);
    cursor.setPosition(rightToLeft ? start : end, QTextCursor::KeepAnchor);
    m_textItem->setTextCursor(cursor);
}

void ZDataSelectorGraphicsItem::EditTriggered(bool delayConnection)
{
    if (!m_textItem || EditPromptText.isEmpty())
        return;
    if (!(m_measurementPart || m_dataSetPart) || !m_bundle)
        return;
    if (!delayConnection)
        ConnectEditorSignals(false);
    const QString name = SelectorInput::Name(m_bundle, m_input, m_namingConvention, 0);
    QTextDocument* document = m_textItem->document();
    document->setUndoRedoEnabled(false);
    m_textItem->setFont(font());
    m_textItem->show();
    const QString text = m_textItem->toPlainText();
    const bool rightToLeft = QApplication::layoutDirection() == Qt::RightToLeft;
    if (m_measurementPart && m_hoveredPart == MeasurementPart) {
        // A name that is not found gives -1, which becomes 0. In "Force (N)" with the name
        // "Force", the selection is 0 to 5 and m_suffix is " (N)", the tail the edit must leave
        // alone.
        m_editStart = qMax(0, text.indexOf(name));
        SelectSpan(m_editStart, m_editStart + name.size(), rightToLeft);
        m_suffix = text.mid(m_editStart + name.size());
    } else if (m_measurementPart && m_hoveredPart == UnitPart) {
        int start = 0;
        int end = 0;
        if (FindUnitSpan(text, m_multiLine, m_multiLine, start, end)) {
            m_editStart = start;
            SelectSpan(start, end, false);
        }
    } else if (m_dataSetPart) {
        m_editStart = 0;
        m_suffix.clear();
        SelectSpan(0, text.size(), false);
    }
    document->setUndoRedoEnabled(true);
    m_textItem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                        Qt::TextEditable);
    m_textItem->setFocus();
    // EditingFinished leaves the text item's signals blocked, so each edit has to open them again.
    m_textItem->blockSignals(false);
    document->blockSignals(false);
    if (m_hoveredPart == UnitPart)
        m_unitEditing = true;
    // Set last, because EditingFinished returns at once while this is false, so focus changes
    // during the setup cannot end the edit.
    m_editing = true;
}

void ZDataSelectorGraphicsItem::SlotSkipToUnitEditing()
{
    m_unitEditing = true;
    m_hoveredPart = UnitPart;
    {
        // Selecting moves the cursor, and the blocked signal keeps ClampEditorCursor from stepping
        // in between.
        const QSignalBlocker blocker(m_textItem);
        int start = 0;
        int end = 0;
        if (FindUnitSpan(m_textItem->toPlainText(), m_multiLine, m_multiLine, start, end))
            SelectSpan(start, end, false);
    }
    using Self = ZDataSelectorGraphicsItem;
    // The same keys now finish the edit. The old connections must go first, or Enter would select
    // the unit again as well as finish.
    disconnect(m_textItem, &ZTextItemWidget::EnterPressed, this, nullptr);
    disconnect(m_textItem, &ZTextItemWidget::DownArrowPressed, this, nullptr);
    disconnect(m_textItem, &ZTextItemWidget::TabPressed, this, nullptr);
    connect(m_textItem, &ZTextItemWidget::EnterPressed, this, &Self::EditingFinished);
    connect(m_textItem, &ZTextItemWidget::DownArrowPressed, this, &Self::EditingFinished);
    connect(m_textItem, &ZTextItemWidget::TabPressed, this, &Self::EditingFinished);
}

// The end is worked out from the current text, as it moves with typing. With the suffix " (N)",
// "Force (N)" gives 9 - 4 = 5 and "Forces (N)" gives 10 - 4 = 6.
int ZDataSelectorGraphicsItem::EditableEnd() const
{
    const QString text = m_textItem->toPlainText();
    if (m_unitEditing) {
        int start = 0;
        int end = 0;
        if (FindUnitSpan(text, m_multiLine, m_multiLine, start, end))
            return end;
    }
    return qMax(0, text.size() - m_suffix.size());
}

namespace {

// Where the part being edited starts: the unit's span while the unit is edited.
int EditableStartOf(const QString& text, bool unitEditing, bool multiLine, int editStart)
{
    int start = 0;
    int end = 0;
    // The span is searched for each time, because a longer or shorter name shifts the unit.
    if (unitEditing && FindUnitSpan(text, multiLine, multiLine, start, end))
        return start;
    return editStart;
}

} // namespace

void ZDataSelectorGraphicsItem::ClampEditorCursor(ZDataSelectorGraphicsItem* item)
{
    if (!item || !item->m_textItem || !item->m_measurementPart || !item->m_showUnits)
        return;
    QTextCursor cursor = item->m_textItem->textCursor();
    const int start = EditableStartOf(item->m_textItem->toPlainText(), item->m_unitEditing,
                                      item->m_multiLine, item->m_editStart);
    // qBound needs its lower limit not to exceed the upper one, which this ensures.
    const int end = qMax(start, item->EditableEnd());
    const int position = cursor.position();
    const int clamped = qBound(start, position, end);
    // This also ends the recursion: setTextCursor below raises the position signal again, and the
    // second call finds the cursor already in range.
    if (clamped == position)
        return;
    // Keeping the anchor shortens an existing selection to the editable part instead of dropping
    // it.
    cursor.setPosition(clamped,
                       cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    item->m_textItem->setTextCursor(cursor);
}

void ZDataSelectorGraphicsItem::EditorCursorPositionChanged()
{
    ClampEditorCursor(this);
}

bool ZDataSelectorGraphicsItem::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    if (watched != m_textItem ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QGraphicsWidget::sceneEventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QTextCursor cursor = m_textItem->textCursor();
    if (key == Qt::Key_Delete && m_measurementPart) {
        const int end = EditableEnd();
        // Returning true swallows the key. In "Force (N)" with the end at 5, Delete at 5 would
        // remove the first character of the suffix, but with 0 to 5 selected it removes the name
        // alone and is let through.
        if (cursor.hasSelection() ? cursor.position() > end : cursor.position() >= end)
            return true;
    }
    if (key == Qt::Key_Backspace &&
        cursor.position() ==
            EditableStartOf(m_textItem->toPlainText(), m_unitEditing, m_multiLine, m_editStart))
        return true;
    return QGraphicsWidget::sceneEventFilter(watched, event);
}

void ZDataSelectorGraphicsItem::EditingFinished()
{
    if (!m_editing)
        return;
    // Cleared before the text item is hidden and loses focus, since either can signal the end of
    // editing again and would raise the renames twice.
    m_editing = false;
    m_textItem->hide();
    m_textItem->ClearSelection();
    m_textItem->setTextInteractionFlags(Qt::NoTextInteraction);
    const QString text = m_textItem->toPlainText().trimmed();
    setFocus();
    if (QGraphicsWidget* top = window())
        top->setFocus();
    m_textItem->blockSignals(true);
    m_textItem->document()->setUndoRedoEnabled(false);
    if (!m_bundle) {
        LogSourceWarning(QStringLiteral("ZDataSelectorGraphicsItem"), __LINE__,
                         QStringLiteral(" - Data Channel not set."));
        return;
    }
    if (m_hoveredPart == DataSetPart && m_dataSetPart) {
        QString name = text;
        emit DataSetNameChanged(this, name);
    } else if (m_measurementPart) {
        if (m_hoveredPart == MeasurementPart || m_nameAndUnit) {
            const QString rest = text.mid(m_editStart);
            QString name;
            // If the suffix is still there, the name is what precedes it. When the unit was edited
            // too, the suffix no longer matches: "Forces (kg)" lacks " (N)", so the separator is
            // searched for, and one found at 6 leaves "Forces". If none is found, the name is
            // raised empty.
            if (!m_suffix.isEmpty() && rest.contains(m_suffix)) {
                name = rest.left(rest.lastIndexOf(m_suffix));
            } else if (m_suffix.isEmpty()) {
                name = rest;
            } else {
                int separator = -1;
                if (FindNameUnitSeparator(rest, m_multiLine, m_multiLine, separator))
                    name = rest.left(separator);
            }
            name = name.simplified();
            emit DataMeasurementNameChanged(
                this, name, static_cast<ZData::NamingConventionID::Enum>(m_namingConvention));
        }
        if (m_hoveredPart == UnitPart || m_nameAndUnit) {
            int start = 0;
            int end = 0;
            QString unit;
            // A caption without a unit span raises an empty unit name.
            if (FindUnitSpan(text, m_multiLine, m_multiLine, start, end))
                unit = text.mid(start, end - start).trimmed();
            emit DataMeasurementUnitNameChanged(this, unit);
        }
    }
    // Reset after the signals are raised, because the branches above choose by these flags and by
    // the highlighted part.
    m_nameAndUnit = false;
    m_unitEditing = false;
    DisconnectEditorSignals();
    m_hoveredPart = NoPart;
    update();
}

// The caption is rebuilt from the input, then the normal ending runs with this item's own signals
// blocked, so the cleanup happens without a rename being raised. The earlier blocking state is
// restored, in case the caller had blocked them already.
void ZDataSelectorGraphicsItem::EditingCanceled()
{
    QString caption;
    if (m_measurementPart) {
        ZData::IDataSource* source = InputSource();
        caption = source ? BuildCaption(source, m_showUnits, false) : DefaultCaption();
    } else if (m_dataSetPart) {
        ZData::IDataInfo* set = InputDataSet();
        caption = set ? set->GetName() : NoDataSetCaption();
    }
    m_textItem->setPlainText(caption);
    const bool wasBlocked = blockSignals(true);
    EditingFinished();
    blockSignals(wasBlocked);
}

void ZDataSelectorGraphicsItem::EditorSizeChanged(const QSizeF& size)
{
    // Inside a layout the item just reports that its hint changed and lets the layout assign the
    // size. Without one, a multi-line item keeps its width and takes the height of its document.
    if (m_editing && parentLayoutItem()) {
        updateGeometry();
        return;
    }
    if (m_multiLine) {
        const QRectF current = geometry();
        setGeometry(QRectF(current.topLeft(),
                           QSizeF(current.width(), m_textItem->document()->size().height())));
    }
    emit SizeChanged(this, size);
}
