// The small state block that every part of a graph tool shares: focus, the fill colours and
// opacities of either state, whether the part is shown or suspended, and its undo text.
#pragma once

#include "foundation/events.h"

#include <QColor>
#include <QString>

class QDomNode;

class ZSmartToolBase : public ZEventHandlerHost {
public:
    ZSmartToolBase() = default;
    ~ZSmartToolBase() override;

    virtual void SetShown(bool shown) { m_shown = shown; }
    // True makes both fills fully transparent, false fully opaque.
    virtual void SetFillTransparent(bool transparent);
    virtual void SetUndoText(const QString& text) { m_undoText = text; }

    // A "SmartToolBaseElement" child of the node; nothing while suspended.
    void Save(QDomNode& parent) const;
    // Reads the first "SmartToolBaseElement" child, when there is one.
    void Restore(const QDomNode& parent);

    bool IsFocused() const { return m_focused; }
    void SetFocused(bool focused) { m_focused = focused; }
    bool IsShown() const { return m_shown; }
    bool IsSuspended() const { return m_suspended; }
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    const QString& GetUndoText() const { return m_undoText; }
    QColor GetFocusedFillColor() const { return m_focusedFill; }
    QColor GetUnfocusedFillColor() const { return m_unfocusedFill; }
    void SetFillColors(const QColor& focused, const QColor& unfocused);
    int GetFocusedOpacity() const { return m_focusedOpacity; }
    int GetUnfocusedOpacity() const { return m_unfocusedOpacity; }
    void SetFillOpacities(int focused, int unfocused)
    {
        m_focusedOpacity = focused;
        m_unfocusedOpacity = unfocused;
    }

private:
    bool m_focused = false;
    QColor m_focusedFill = Qt::lightGray;
    QColor m_unfocusedFill = Qt::lightGray;
    int m_focusedOpacity = 80;
    int m_unfocusedOpacity = 30;
    bool m_suspended = false;
    QString m_undoText;
    bool m_shown = true;
};
