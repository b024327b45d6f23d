// Keeps a window's Cut, Copy and Paste actions in step with the editor that has the keyboard
// focus: the editor registers as the target with the formats it can paste and its signals and
// slots; the manager routes the actions to those slots and enables each action only while its
// operation is possible. Without actions (none are handed over yet) registrations are ignored.
#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;

class ZClipboardManager : public QObject {
    Q_OBJECT

public:
    static ZClipboardManager* Instance();
    // Ends the process's manager; the next Instance() creates a new one.
    static void Destroy();

    void SetActions(QAction* cut, QAction* copy, QAction* paste);

    // Signals and slots are given as the SIGNAL() and SLOT() macros write them; null where the
    // target has none. The manager keeps copies of them.
    void SetTarget(QObject* target, const QStringList& formats, const char* copyAvailableSignal,
                   const char* cutSlot, const char* copySlot, const char* pasteSlot,
                   const char* pasteAvailableSignal = nullptr,
                   const char* cutAvailableSignal = nullptr);
    void ClearTarget();
    // Redoes the set-up of SetTarget for the stored target.
    void ReconnectTarget();

    bool IsCutEnabled() const;
    bool IsCopyEnabled() const;
    bool IsPasteEnabled() const;
    void SetCutEnabled(bool enabled);
    void SetCopyEnabled(bool enabled);
    void SetPasteEnabled(bool enabled);

    QObject* Target() const { return m_target; }

public slots:
    void SlotCopyAvailable(bool isAvailable);
    void SlotCutAvailable(bool isAvailable);
    void SlotClipboardChanged(QClipboard::Mode mode);
    void SlotTargetDestroyed(QObject* object);
    void SlotPasteAvailable(bool isAvailable);
    void SlotActionDeleted(QObject* object);

private:
    ZClipboardManager() = default;

    bool HasActions() const { return m_cutAction && m_copyAction && m_pasteAction; }
    bool ClipboardHasAcceptedFormat() const;
    void EnablePasteFromClipboard();
    void ConnectTarget();
    void DisconnectTarget();

    // Guarded: the target and the actions may be deleted at any time, each on its own.
    QPointer<QObject> m_target;
    QStringList m_formats;
    // Null when not given.
    QByteArray m_copyAvailableSignal;
    QByteArray m_cutAvailableSignal;
    QByteArray m_cutSlot;
    QByteArray m_copySlot;
    QByteArray m_pasteSlot;
    QByteArray m_pasteAvailableSignal;
    bool m_pasteAllowed = false;
    QPointer<QAction> m_cutAction;
    QPointer<QAction> m_copyAction;
    QPointer<QAction> m_pasteAction;
    // The action-to-target connections, removed again without touching the actions' others.
    QMetaObject::Connection m_cutRoute;
    QMetaObject::Connection m_copyRoute;
    QMetaObject::Connection m_pasteRoute;
};
