// The log image a wireless sensor records into its flash: a walk over its tagged blocks and the
// per-channel accumulator that hands whole samples on. Plain byte code, apart from the interface
// that reads the image from the device.
#pragma once

#include <QByteArray>

#include <cstdint>

// Block tags of a log image.
enum WirelessLogTag : int {
    kLogTagVersion = 1,
    kLogTagStart = 2,
    kLogTagStop = 3,
    kLogTagPeriod = 4,
    kLogTagStartOffset = 5,
    kLogTagFirstChannel = 64,
    kLogTagLastChannel = 68,
};

// What a walk finds, block by block. The default handlers ignore the block.
class WirelessLogHandler {
public:
    virtual ~WirelessLogHandler() = default;
    virtual void OnVersion(int /*version*/) {}
    virtual void OnStartTime(std::uint64_t /*msSinceEpoch*/) {}
    virtual void OnStop() {}
    virtual void OnChannelPeriod(int /*channel*/, std::uint32_t /*microseconds*/) {}
    virtual void OnStartOffset(std::uint32_t /*ms*/) {}
    // Samples of channel 0-4 at `offset` in the image; false ends the walk.
    virtual bool OnSamples(int /*channel*/, const std::uint8_t* /*bytes*/, int /*count*/,
                           int /*offset*/)
    {
        return true;
    }
    // Asked before every block: true stops the walk (an export cancelled by its listener).
    virtual bool Cancelled() const { return false; }
};

enum class WirelessLogWalk {
    Complete,  // every block up to the end of the bytes read
    Ended,     // a sample handler ended it
    Cancelled, // the handler reported a cancel
    Cut,       // a block runs past the bytes read; nothing of it was handed on
};

// Walks the blocks of `image` from offset 0. Only the first `readLength` bytes are looked at (the
// bytes actually copied from the device, at most the image's size); a block whose header or
// payload passes them ends the walk as cut. Unknown tags and header blocks too short for their
// value are passed over with a debug line.
WirelessLogWalk WalkWirelessLog(const QByteArray& image, int readLength, WirelessLogHandler& handler);

// The bytes of one channel not yet processed: whole samples are handed on, a remainder waits for
// the channel's next block.
class WirelessLogAccumulator {
public:
    explicit WirelessLogAccumulator(int sampleSize = 2) : m_sampleSize(sampleSize > 0 ? sampleSize : 2) {}
    int SampleSize() const { return m_sampleSize; }
    int Pending() const { return int(m_pending.size()); }
    // Appends `count` bytes and calls `process(data, length)` once with every whole sample held.
    template <class Process>
    void Feed(const std::uint8_t* bytes, int count, Process&& process)
    {
        m_pending.append(reinterpret_cast<const char*>(bytes), count);
        const int whole = m_pending.size() - m_pending.size() % m_sampleSize;
        if (whole == 0)
            return;
        process(reinterpret_cast<const std::uint8_t*>(m_pending.constData()), whole);
        m_pending.remove(0, whole);
    }

private:
    int m_sampleSize;
    QByteArray m_pending;
};
