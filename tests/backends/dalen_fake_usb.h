// A universal interface's USB side for tests: every vendor request is recorded; IN requests
// answer from per-request reply queues (the last reply repeats) and fail when none is set;
// the bulk stream hands out queued chunks, then empty reads or a failure.
#pragma once

#include "transports/usb_driver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>

namespace TestSupport {

class DalenFakeUsb : public UsbDriver {
public:
    struct Request {
        bool in = false;
        quint8 request = 0;
        quint16 value = 0;
        quint16 index = 0;
        QByteArray data;
    };
    struct Reply {
        QByteArray bytes;
        bool ok = true;
    };

    int ProductId() const override { return productId; }
    QString DeviceName() const override { return QStringLiteral("Dalen test device"); }

    // Queues an answer to the IN request; `ok` false makes that read fail.
    void Answer(quint8 request, quint16 value, quint16 index, const QByteArray& bytes,
                bool ok = true)
    {
        QMutexLocker lock(&mutex);
        replies[Key(request, value, index)].append({bytes, ok});
    }
    void QueueChunk(const QByteArray& chunk)
    {
        QMutexLocker lock(&mutex);
        chunks.append(chunk);
    }
    // Requests sent so far with the request number, in order.
    QList<Request> Sent(quint8 request) const
    {
        QMutexLocker lock(&mutex);
        QList<Request> found;
        for (const Request& r : requests)
            if (r.request == request)
                found.append(r);
        return found;
    }
    QList<Request> All() const
    {
        QMutexLocker lock(&mutex);
        return requests;
    }
    void ClearLog()
    {
        QMutexLocker lock(&mutex);
        requests.clear();
    }

    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        QMutexLocker lock(&mutex);
        requests.append({true, request, value, index, QByteArray()});
        if (actual)
            *actual = 0;
        auto it = replies.find(Key(request, value, index));
        if (it == replies.end() || it->isEmpty())
            return false;
        const Reply reply = it->size() > 1 ? it->takeFirst() : it->first();
        if (!reply.ok)
            return false;
        const int count = std::min(length, int(reply.bytes.size()));
        std::memcpy(buffer, reply.bytes.constData(), size_t(count));
        if (actual)
            *actual = count;
        return true;
    }
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        QMutexLocker lock(&mutex);
        requests.append(
            {false, request, value, index,
             buffer ? QByteArray(static_cast<const char*>(buffer), length) : QByteArray()});
        return !refuseOut.contains(request);
    }
    bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual) override
    {
        QMutexLocker lock(&mutex);
        if (actual)
            *actual = 0;
        if (endpoint != 0x82)
            return false;
        if (chunks.isEmpty())
            return !failWhenEmpty;
        const QByteArray chunk = chunks.takeFirst().left(length);
        std::memcpy(buffer, chunk.constData(), size_t(chunk.size()));
        if (actual)
            *actual = chunk.size();
        return true;
    }
    bool ResetPipe(quint8 endpoint) override
    {
        QMutexLocker lock(&mutex);
        resets.append(endpoint);
        return true;
    }

    int productId = 12;
    std::atomic<bool> failWhenEmpty{false};
    QList<quint8> refuseOut;
    QList<quint8> resets;

private:
    static quint64 Key(quint8 request, quint16 value, quint16 index)
    {
        return quint64(request) << 32 | quint64(value) << 16 | index;
    }

    mutable QMutex mutex;
    QList<Request> requests;
    QMap<quint64, QList<Reply>> replies;
    QList<QByteArray> chunks;
};

inline QByteArray DalenWord(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

inline QByteArray DalenDouble(double value)
{
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

} // namespace TestSupport
