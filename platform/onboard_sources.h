// The computer's own sensors as sample sources: one source per on-board channel gathers fixed-size
// records on a thread of its own and hands them over when asked. The program installs no
// factory, so it has no sources; simulated devices and tests install one.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Platform {

class OnBoardSampleSource {
public:
    virtual ~OnBoardSampleSource() = default;
    // Begin delivering records at the period (seconds); stop delivering.
    virtual bool Start(double periodSeconds) = 0;
    virtual void Stop() = 0;
    // Moves the records gathered since the last read into `records`; safe against the source's
    // own thread.
    virtual bool ReadSamples(std::vector<QByteArray>& records) = 0;
    virtual void Close() {}
    // Whether the source can deliver at all (for example whether access is granted).
    virtual bool IsAvailable() const { return true; }

    // The sound source's own operations.
    virtual bool IsOpen() const { return false; }
    virtual void Reconnect() {}
    virtual void Release() {}
    virtual bool IsDevicePresent() const { return false; }
    // The three settings of a sound capture, in the order the interface passes them.
    virtual void SetCaptureWindow(double /*first*/, double /*second*/, unsigned /*count*/) {}
    virtual void SetCaptureLevels(double /*second*/, double /*first*/) {}
    virtual void SetCaptureBlock(unsigned /*count*/, double /*third*/) {}
};

// Makes the source of an on-board channel (0-4); null for none.
using OnBoardSourceFactory = std::function<std::unique_ptr<OnBoardSampleSource>(int channel)>;

// Whether a name of LUMETRA_SIMULATED_DEVICES is the one that gives the simulated on-board
// sources ("onboard", spaces around it ignored): the device hosts pass over it.
bool IsSimulatedOnBoardModel(const QString& name);

// Replaces the factory (null: no sources).
void SetOnBoardSourceFactory(OnBoardSourceFactory factory);
std::unique_ptr<OnBoardSampleSource> CreateOnBoardSource(int channel);

} // namespace Platform
