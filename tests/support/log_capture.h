// Captures Qt messages (qDebug, qInfo, qWarning, qCritical) for the lifetime of the object,
// from every thread, and restores the previous handler afterwards.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace TestSupport {

class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Entry> Entries() const;
    // Texts of every message, or of one type only.
    QStringList Texts() const;
    QStringList Texts(QtMsgType type) const;
    // True when some message equals the text exactly / contains the fragment.
    bool Has(const QString& text) const;
    bool HasFragment(const QString& fragment) const;
    int Count(const QString& text) const;
    void Clear();

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // Calls visit with every entry, in order, under the lock; stops when it answers false.
    template <typename Visit>
    void ForEach(Visit visit) const;

    // A lock the thread sanitizer sees (Qt's own are built without it), held while the list is
    // read or changed: messages arrive on every thread while the test reads them.
    mutable std::mutex m_mutex;
    // Each entry's text is a copy of its own, never shared with a reader.
    std::vector<Entry> m_entries;
    QtMessageHandler m_previous = nullptr;
    LogCapture* m_outer = nullptr;
};

} // namespace TestSupport
