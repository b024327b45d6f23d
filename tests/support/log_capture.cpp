#include "tests/support/log_capture.h"

#include <QMutexLocker>
#include <atomic>

namespace TestSupport {
namespace {

std::atomic<LogCapture*> g_active{nullptr};

} // namespace

LogCapture::LogCapture()
{
    m_outer = g_active.exchange(this);
    m_previous = qInstallMessageHandler(&LogCapture::Handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_active.store(m_outer);
}

void LogCapture::Handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    LogCapture* self = g_active.load();
    if (!self)
        return;
    QMutexLocker lock(&self->m_mutex);
    self->m_entries.append({type, message});
}

QList<LogCapture::Entry> LogCapture::Entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QStringList LogCapture::Texts() const
{
    QStringList texts;
    for (const Entry& entry : Entries())
        texts << entry.text;
    return texts;
}

QStringList LogCapture::Texts(QtMsgType type) const
{
    QStringList texts;
    for (const Entry& entry : Entries())
        if (entry.type == type)
            texts << entry.text;
    return texts;
}

bool LogCapture::Has(const QString& text) const
{
    return Count(text) > 0;
}

bool LogCapture::HasFragment(const QString& fragment) const
{
    for (const Entry& entry : Entries())
        if (entry.text.contains(fragment))
            return true;
    return false;
}

int LogCapture::Count(const QString& text) const
{
    int count = 0;
    for (const Entry& entry : Entries())
        if (entry.text == text)
            ++count;
    return count;
}

void LogCapture::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

} // namespace TestSupport
