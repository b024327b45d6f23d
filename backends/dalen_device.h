// The command layer of the universal interfaces (Dalen and Enmor): vendor requests, channel
// parameters collected into one batch while a run is configured, and a thread that drains the
// bulk-in block stream into a ring the back-end reads on each poll.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class UsbDriver;
class ZRingBuffer;
class DalenDevice;

class DalenThread : public QThread {
public:
    explicit DalenThread(DalenDevice& device) : m_device(device) {}

protected:
    void run() override;

private:
    DalenDevice& m_device;
};

// The interface's factory calibration of an Enmor, in volts.
struct EnmorCalibration {
    double mux0 = 0.0;
    double mux1 = 0.0;
    double vout = 0.0;
    double iout = 0.0;
};

class DalenDevice {
public:
    static constexpr int RingSize = 262144;
    static constexpr quint8 StreamPipe = 0x82;
    static constexpr int ReadBufferSize = 16384;
    static constexpr int DalenCalibrationSize = 104;
    static constexpr int EnmorCalibrationSize = 48;
    static constexpr quint32 EnmorCalibrationMagic = 0xC0EDBABEu;
    static constexpr int FirmwareChunkLimit = 4096;

    // Channel parameter codes (request 0x61, or a batch entry).
    enum Parameter {
        PeriodMs = 3,
        PeriodNs = 4,
        SampleSize = 5,
        Gain = 6,
        TriggerEdge = 7,
        TriggerLevel = 8,
        PreTrigger = 9,
        PostTrigger = 10,
        PrescalerA = 11,
        PrescalerB = 12,
        SensorMode = 13,
        TriggerSource = 15,
        ConversionInterval = 16,
        TimeOffset = 17,
        FirstAnalog = 18,
        OutputOffsetVoltage = 19,
        OutputFrequency = 101,
        OutputWaveform = 106,
        OutputVoltage = 107,
        OutputDCOffset = 108,
        OutputOn = 110,
        OutputCurrentLimit = 111,
        OutputSweepType = 112,
        OutputSweepDuration = 113,
        OutputSweepStart = 114,
        OutputSweepEnd = 115,
        OutputSweepStep = 116,
        OutputPhase = 118,
        OutputAutoMode = 119,
        DigitalMode = 201,
        EventFilter = 205,
        MotionOffset = 206,
        MotionOffsetLate = 207,
        EncoderResolution = 208,
    };

    DalenDevice();
    ~DalenDevice();
    DalenDevice(const DalenDevice&) = delete;
    DalenDevice& operator=(const DalenDevice&) = delete;

    // Attaches a driver; null restores the plain one on which every request fails. Always true.
    bool SetDriver(UsbDriver* driver);
    // The attached driver, null while none is.
    UsbDriver* Driver() const;

    bool ReadStatus(int& first, int& second, int& third);

    // ---- sampling ----
    // True whether or not the device took the request: the thread samples either way.
    bool StartSampling(int startValue);
    // Waits (at most a second) for the stream to run dry, then empties the ring.
    bool StopSampling();
    // Takes up to length bytes from the ring; true when bytes were taken or sampling runs.
    bool ReadStream(void* buffer, int length, int* received);
    // Bytes held in the ring.
    int StreamBytes();
    // Milliseconds between bulk reads while sampling.
    void SetReadWait(int ms) { m_readWait = ms; }
    int ReadWait() const { return m_readWait; }
    bool IsSampling() const { return m_sampling; }
    bool IsStopPending() const { return m_stopPending; }
    bool Overflowed() const { return m_overflow; }
    bool ReadFailed() const { return m_readError; }

    // ---- channel parameters ----
    void SetBatch(bool on) { m_batchOn = on; }
    bool IsBatching() const { return m_batchOn; }
    // The pairs collected so far: (channel + 65536 × code, value).
    const QVector<std::int32_t>& Batch() const { return m_batch; }
    bool SetParameter(int channel, int code, std::int32_t value);
    // Sends a non-empty batch with request 0x62 and empties it; true when there was nothing.
    bool FlushBatch();

    // Code 3 (ms) for a second or more, else code 4 (ns).
    bool SetSamplePeriod(int channel, double seconds);
    bool SetSampleSize(int channel, int bytes) { return SetParameter(channel, SampleSize, bytes); }
    bool SetGain(int channel, int gain) { return SetParameter(channel, Gain, gain); }
    bool SetTriggerEdge(int edge) { return SetParameter(0, TriggerEdge, edge); }
    bool SetTriggerLevel(int code) { return SetParameter(0, TriggerLevel, code); }
    bool SetPreTrigger(int samples) { return SetParameter(0, PreTrigger, samples); }
    bool SetPostTrigger(int samples) { return SetParameter(0, PostTrigger, samples); }
    // Codes 11 and 12 on channel 4, both the prescaler.
    bool SetPrescaler(int prescaler);
    bool SetSensorMode(int channel, int mode) { return SetParameter(channel, SensorMode, mode); }
    bool SetTriggerSource(int channel) { return SetParameter(channel, TriggerSource, 0); }
    bool SetConversionInterval(int channel, std::int32_t value)
    {
        return SetParameter(channel, ConversionInterval, value);
    }
    bool SetTimeOffset(int channel, double seconds);
    bool SetOutputOffsetVoltage(int channel, std::int32_t microvolts)
    {
        return SetParameter(channel, OutputOffsetVoltage, microvolts);
    }
    bool SetDigitalMode(int channel, int mode) { return SetParameter(channel, DigitalMode, mode); }
    bool SetEventFilter(int channel) { return SetParameter(channel, EventFilter, 100); }
    // Codes 206 and 207 (the same offset in µs, and 200 µs later).
    bool SetMotionTiming(int channel, double offsetSeconds);
    bool SetEncoderResolution(int channel, int divisions)
    {
        return SetParameter(channel, EncoderResolution, divisions);
    }
    bool SetOutputPhase(int channel, double degrees)
    {
        return SetParameter(channel, OutputPhase, std::int32_t(PhaseValue(degrees)));
    }

    // The 32-bit phase word: (−degrees × 1000) modulo a full turn, in 2^32 steps of a turn.
    static quint32 PhaseValue(double degrees);
    // trunc(seconds × scale + 0.5) held to the 32-bit range.
    static std::int32_t Rounded(double seconds, double scale);

    // ---- sensors and status ----
    // The channel's sensor id once it read the same four times in a row; 0 when it never
    // settles or reads keep failing.
    int ReadSensorId(int channel);
    bool ReadSensorBytes(int channel, void* buffer, int length);
    bool WriteSensorBytes(int channel, const void* buffer, int length);
    bool ReadSample(int channel, void* buffer, int length, int* received);
    bool ReadMemory(int channel, void* buffer, int length);
    bool WriteSensorId(int channel, int id);
    bool ReadConnectionBits(quint32& bits);
    bool ReadOutputStatus(bool& set);
    bool ClearConfiguration();
    bool SetSequence(const QByteArray& sequence);
    bool ReadDalenCalibration(quint8 block[DalenCalibrationSize]);
    // False unless the block came whole with its magic word and size.
    bool ReadEnmorCalibration(EnmorCalibration& calibration);

    // ---- firmware ----
    // The address of a reserved area of the size; 0 when the device refused.
    quint32 ReserveFirmwareArea(quint32 size);
    bool WriteFirmware(quint32 address, const void* data, int length);
    bool CommitFirmware(const quint32 values[4]);
    bool FinishFirmware();

    // The waits between sensor id reads; the platform's sleep unless replaced.
    void SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }

private:
    friend class DalenThread;
    void RunStream();
    void Wake();
    void Pause(int ms);
    bool SendBatch();
    UsbDriver& Usb() const { return *m_usb.load(); }

    std::unique_ptr<UsbDriver> m_plain;
    std::atomic<UsbDriver*> m_usb;
    QVector<std::int32_t> m_batch;
    bool m_batchOn = false;
    std::unique_ptr<ZRingBuffer> m_ring;
    QMutex m_ringMutex;
    QMutex m_wakeMutex;
    QWaitCondition m_wake;
    // StopSampling waits here for the thread to see the stream run dry.
    QMutex m_stopMutex;
    QWaitCondition m_stopped;
    std::atomic<int> m_readWait{10};
    std::atomic<bool> m_threadStop{false};
    // The stream thread is in (or about to begin) a stream read.
    std::atomic<bool> m_streamReading{false};
    std::atomic<bool> m_stopPending{false};
    std::atomic<bool> m_sampling{false};
    std::atomic<bool> m_overflow{false};
    std::atomic<bool> m_readError{false};
    std::function<void(int)> m_sleep;
    DalenThread m_thread;
};
