/*
 * Collects Qt's messages into the capture made last, so that a test can ask afterwards what was
 * logged. The constructor makes the object the active one and installs a static handler, which
 * finds it through a global pointer and appends each message to its list. Captures nest: while an
 * inner one lives the outer gets nothing, and the inner's destructor hands handler and pointer
 * back, so they must go in reverse order of creation. The queries read the list through one locked
 * walk and give out unshared copies.
 */
#include "tests/support/log_capture.h"

#include <atomic>

namespace TestSupport {
namespace {

std::atomic<LogCapture*> g_active{nullptr};

// A copy that shares no storage with the original, so that the thread holding one and the
// thread holding the other never meet in a reference count.
QString Detached(const QString& text)
{
    return QString(text.constData(), text.size());
}

} // namespace

LogCapture::LogCapture()
{
    // Set before the handler goes in, so that its first message already finds this capture.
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
    Entry entry{type, Detached(message)};
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_entries.push_back(std::move(entry));
}

template <typename Visit>
void LogCapture::ForEach(Visit visit) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& entry : m_entries)
        if (!visit(entry))
            return;
}

QList<LogCapture::Entry> LogCapture::Entries() const
{
    QList<Entry> entries;
    ForEach([&](const Entry& entry) {
        entries.append({entry.type, Detached(entry.text)});
        return true;
    });
    return entries;
}

QStringList LogCapture::Texts() const
{
    QStringList texts;
    ForEach([&](const Entry& entry) {
        texts << Detached(entry.text);
        return true;
    });
    return texts;
}

QStringList LogCapture::Texts(QtMsgType type) const
{
    QStringList texts;
    ForEach([&](const Entry& entry) {
        if (entry.type == type)
            texts << Detached(entry.text);
        return true;
    });
    return texts;
}

bool LogCapture::Has(const QString& text) const
{
    return Count(text) > 0;
}

bool LogCapture::HasFragment(const QString& fragment) const
{
    bool found = false;
    ForEach([&](const Entry& entry) {
        // Assigned, not accumulated: the walk must stop at the first match, or a later entry would
        // set this back to false.
        found = entry.text.contains(fragment);
        return !found;
    });
    return found;
}

int LogCapture::Count(const QString& text) const
{
    int count = 0;
    ForEach([&](const Entry& entry) {
        if (entry.text == text)
            ++count;
        return true;
    });
    return count;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

} // namespace TestSupport
