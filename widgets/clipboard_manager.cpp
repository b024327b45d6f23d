// The clipboard manager: registration, routing and the enabled states of the three actions.
#include "widgets/clipboard_manager.h"

#include <QAction>
#include <QGuiApplication>
#include <QMimeData>

namespace {

ZClipboardManager* g_clipboardManager = nullptr;

QByteArray Copied(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}

} // namespace

ZClipboardManager* ZClipboardManager::Instance()
{
    if (!g_clipboardManager) {
        g_clipboardManager = new ZClipboardManager;
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            connect(clipboard, &QClipboard::changed, g_clipboardManager,
                    &ZClipboardManager::SlotClipboardChanged);
    }
    return g_clipboardManager;
}

void ZClipboardManager::Destroy()
{
    if (!g_clipboardManager)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        disconnect(clipboard, &QClipboard::changed, g_clipboardManager,
                   &ZClipboardManager::SlotClipboardChanged);
    g_clipboardManager->ClearTarget();
    g_clipboardManager->m_cutAction = nullptr;
    g_clipboardManager->m_copyAction = nullptr;
    g_clipboardManager->m_pasteAction = nullptr;
    delete g_clipboardManager;
    g_clipboardManager = nullptr;
}

void ZClipboardManager::SetActions(QAction* cut, QAction* copy, QAction* paste)
{
    m_cutAction = cut;
    m_copyAction = copy;
    m_pasteAction = paste;
    for (QAction* action : {cut, copy, paste}) {
        if (action)
            connect(action, &QObject::destroyed, this, &ZClipboardManager::SlotActionDeleted,
                    Qt::UniqueConnection);
    }
}

void ZClipboardManager::SetTarget(QObject* target, const QStringList& formats,
                                  const char* copyAvailableSignal, const char* cutSlot,
                                  const char* copySlot, const char* pasteSlot,
                                  const char* pasteAvailableSignal, const char* cutAvailableSignal)
{
    if (!HasActions() || !target || !copyAvailableSignal)
        return;
    DisconnectTarget();
    m_target = target;
    m_formats = formats;
    m_copyAvailableSignal = Copied(copyAvailableSignal);
    m_cutSlot = Copied(cutSlot);
    m_copySlot = Copied(copySlot);
    m_pasteSlot = Copied(pasteSlot);
    m_pasteAvailableSignal = Copied(pasteAvailableSignal);
    m_cutAvailableSignal = Copied(cutAvailableSignal);
    m_pasteAllowed = !m_pasteSlot.isNull();
    ConnectTarget();
}

void ZClipboardManager::ReconnectTarget()
{
    if (!HasActions() || !m_target || m_copyAvailableSignal.isNull())
        return;
    ConnectTarget();
}

void ZClipboardManager::ConnectTarget()
{
    EnablePasteFromClipboard();
    connect(m_target, &QObject::destroyed, this, &ZClipboardManager::SlotTargetDestroyed,
            Qt::UniqueConnection);
    connect(m_target, m_copyAvailableSignal.constData(), this, SLOT(SlotCopyAvailable(bool)),
            Qt::UniqueConnection);
    if (!m_cutSlot.isNull() && !m_cutRoute)
        m_cutRoute = connect(m_cutAction, SIGNAL(triggered()), m_target, m_cutSlot.constData());
    if (!m_copySlot.isNull() && !m_copyRoute)
        m_copyRoute = connect(m_copyAction, SIGNAL(triggered()), m_target, m_copySlot.constData());
    if (!m_pasteSlot.isNull() && !m_pasteRoute)
        m_pasteRoute =
            connect(m_pasteAction, SIGNAL(triggered()), m_target, m_pasteSlot.constData());
    if (!m_pasteAvailableSignal.isNull())
        connect(m_target, m_pasteAvailableSignal.constData(), this, SLOT(SlotPasteAvailable(bool)),
                Qt::UniqueConnection);
    if (!m_cutAvailableSignal.isNull())
        connect(m_target, m_cutAvailableSignal.constData(), this, SLOT(SlotCutAvailable(bool)),
                Qt::UniqueConnection);
}

void ZClipboardManager::DisconnectTarget()
{
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    disconnect(m_cutRoute);
    disconnect(m_copyRoute);
    disconnect(m_pasteRoute);
    m_cutRoute = m_copyRoute = m_pasteRoute = QMetaObject::Connection();
    for (QAction* action : {m_cutAction.data(), m_copyAction.data(), m_pasteAction.data()}) {
        if (action)
            action->setEnabled(false);
    }
}

// Also with an action gone: the target is forgotten whatever else has gone meanwhile.
void ZClipboardManager::ClearTarget()
{
    DisconnectTarget();
    m_target = nullptr;
    m_copyAvailableSignal.clear();
    m_cutAvailableSignal.clear();
    m_cutSlot.clear();
    m_copySlot.clear();
    m_pasteSlot.clear();
}

bool ZClipboardManager::IsCutEnabled() const
{
    return m_cutAction && !m_cutSlot.isNull() && m_cutAction->isEnabled();
}

bool ZClipboardManager::IsCopyEnabled() const
{
    return m_copyAction && !m_copySlot.isNull() && m_copyAction->isEnabled();
}

bool ZClipboardManager::IsPasteEnabled() const
{
    return m_pasteAction && !m_pasteSlot.isNull() && m_pasteAction->isEnabled();
}

void ZClipboardManager::SetCutEnabled(bool enabled)
{
    if (m_cutAction)
        m_cutAction->setEnabled(enabled);
}

void ZClipboardManager::SetCopyEnabled(bool enabled)
{
    if (m_copyAction)
        m_copyAction->setEnabled(enabled);
}

void ZClipboardManager::SetPasteEnabled(bool enabled)
{
    if (m_pasteAction)
        m_pasteAction->setEnabled(enabled);
}

bool ZClipboardManager::ClipboardHasAcceptedFormat() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return false;
    for (const QString& format : m_formats) {
        if (data->hasFormat(format))
            return true;
    }
    return false;
}

void ZClipboardManager::EnablePasteFromClipboard()
{
    if (m_pasteAction)
        m_pasteAction->setEnabled(ClipboardHasAcceptedFormat() && m_pasteAllowed &&
                                  !m_pasteSlot.isNull());
}

void ZClipboardManager::SlotCopyAvailable(bool isAvailable)
{
    if (!m_copyAction || !m_cutAction)
        return;
    m_copyAction->setEnabled(!m_copySlot.isNull() && isAvailable);
    if (m_cutAvailableSignal.isNull())
        m_cutAction->setEnabled(!m_cutSlot.isNull() && isAvailable);
}

void ZClipboardManager::SlotCutAvailable(bool isAvailable)
{
    if (!m_copyAction || !m_cutAction)
        return;
    m_cutAction->setEnabled(!m_cutSlot.isNull() && isAvailable);
}

void ZClipboardManager::SlotClipboardChanged(QClipboard::Mode mode)
{
    if (mode == QClipboard::Clipboard)
        EnablePasteFromClipboard();
}

void ZClipboardManager::SlotTargetDestroyed(QObject* object)
{
    Q_UNUSED(object);
    ClearTarget();
}

void ZClipboardManager::SlotPasteAvailable(bool isAvailable)
{
    m_pasteAllowed = isAvailable;
    if (m_pasteAction)
        m_pasteAction->setEnabled(isAvailable && ClipboardHasAcceptedFormat());
}

void ZClipboardManager::SlotActionDeleted(QObject* object)
{
    if (object == m_cutAction)
        m_cutAction = nullptr;
    if (object == m_copyAction)
        m_copyAction = nullptr;
    if (object == m_pasteAction)
        m_pasteAction = nullptr;
}
