// One sensor channel's sample stream: packets arrive with a 5-bit sequence number, possibly
// lost or out of order; a 32-entry cache holds early arrivals until the missing ones are
// resent, in-order payloads go through the delta decoder into a byte queue the back-end reads,
// and acknowledgements tell the device which packets to resend.
#pragma once

#include "transports/ble/sample_delta_decoder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Where a channel's acknowledgements go (the driver writes them to the device).
class ISampleAckSink {
public:
    virtual void SendSampleAck(int channel, std::uint8_t lastSequence,
                               std::uint32_t missingMask) = 0;

protected:
    ~ISampleAckSink() = default;
};

class SampleChannel {
public:
    static constexpr int CacheSize = 32;
    static constexpr int SequenceMask = 31;

    explicit SampleChannel(int channel);
    SampleChannel(const SampleChannel&) = delete;
    SampleChannel& operator=(const SampleChannel&) = delete;

    // Back to the state before the first packet (sequence 0 expected next), everything held
    // dropped. The decoder keeps its compression settings.
    void Reset();

    // Takes one notified packet: sequence byte, then payload. Runs on the transport's thread.
    // ackSink may be null (no device attached).
    void HandlePacket(const std::uint8_t* packet, int length, ISampleAckSink* ackSink);

    // Copies out and removes at most maxBytes decoded bytes, a whole number of samples;
    // reports the count (0 when fewer than one sample is held or a triggered capture has not
    // ended). A null buffer only reports what would be taken.
    void ReadData(std::uint8_t* buffer, int maxBytes, int sampleSize, int& count);
    int AvailableBytes() const;

    bool ConfigureCompression(bool compressed, int shift);
    SampleDeltaDecoder& Decoder() { return m_decoder; }

    void SetBurstMode(bool on) { m_burstMode = on; }
    void OnBurstBegin(std::uint32_t timestamp);
    void OnBurstEnd() { m_burstEnded = true; }
    std::int32_t BurstTimestamp() const { return m_burstTimestamp; }

    int LastProcessed() const { return m_lastProcessed; }
    int LastReceived() const { return m_lastReceived; }
    int CachedPackets() const;

private:
    // A first-in first-out byte queue that grows only when it must, so a reader that keeps up
    // causes no allocation.
    class ByteQueue {
    public:
        int Size() const { return int(m_end - m_begin); }
        std::uint8_t* Reserve(int bytes);
        void Commit(int bytes) { m_end += std::size_t(bytes); }
        void Take(std::uint8_t* destination, int bytes);
        void Clear() { m_begin = m_end = 0; }

    private:
        std::unique_ptr<std::uint8_t[]> m_data;
        std::size_t m_capacity = 0;
        std::size_t m_begin = 0;
        std::size_t m_end = 0;
    };

    void DecodeLocked(const std::uint8_t* packet, int length);
    void Acknowledge(ISampleAckSink* ackSink);
    void TraceState(int sequence) const;

    const int m_channel;
    SampleDeltaDecoder m_decoder;
    std::atomic<bool> m_burstMode{false};
    std::atomic<bool> m_burstEnded{false};
    mutable std::mutex m_mutex;
    ByteQueue m_output;
    std::atomic<std::int32_t> m_burstTimestamp{-1};
    // Written on the receive thread; atomic because the command path resets them.
    std::atomic<int> m_lastProcessed{SequenceMask};
    std::atomic<int> m_lastReceived{SequenceMask};
    std::atomic<int> m_inOrderCount{0};
    std::array<std::vector<std::uint8_t>, CacheSize> m_cache;
};
