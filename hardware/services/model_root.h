// The hardware root as the objects it owns reach it: the interfaces, channels, sensors,
// measurements, outputs and macros raise the root's events, ask its state and report to its
// bookkeeping through this interface, so that they need nothing of the root class itself.
//
// The process-wide root registers itself when it is created and withdraws once it is destroyed;
// while none is registered the objects find no root and skip whatever needs one, as they would
// without a hardware root at all.
#pragma once

#include "hardware/kestrom/i_kestrom.h"

#include <QList>
#include <QString>

#include <vector>

class QDomElement;
class UsbDriver;
class UsbDriverEventHandler;
class VarnicInterface;
class VarnicInterfaceChannel;
class VarnicSensor;
class VarnicTriggerState;

class IHardwareModelRoot : public Kestrom::IKestrom {
public:
    // Raise one of the root's events on behalf of a model object, with the root as sender;
    // nothing happens when there is no root.
    template <typename A>
    static void Announce(RootEvent<A> Kestrom::IKestrom::*event, A& args);
    static void AnnounceSensor(RootEvent<Kestrom::SensorEventArgs> Kestrom::IKestrom::*event,
                               Kestrom::ISensor* sensor);
    // Whether a root is registered and sampling.
    static bool InstanceIsSampling();

    // The process-wide texts the hardware objects show; the root's setters of the Kestrom
    // contract change them.
    static QString NoUnitText();
    static QString CalibrationPointText();
    static QString DirectUsbText();
    static QString UnconnectedText();
    static QString ProbeNamePattern();

    // ---- interfaces and channels ----
    // The root as the receiver of the USB managers' driver events, for the drivers an
    // interface releases and opens.
    virtual UsbDriverEventHandler* UsbEventHandler() = 0;
    // Lets go of every reference the root holds to an interface being deleted.
    virtual void ForgetInterface(VarnicInterface* interface) = 0;
    // Lets the managers release an interface's own driver for good.
    virtual void ReleaseOwnDriver(VarnicInterface* interface, UsbDriver* driver) = 0;
    virtual void SetPreferredInterface(VarnicInterface* interface) = 0;
    // Every USB driver of every manager that no listed interface holds.
    virtual void GetUnusedUsbDrivers(std::vector<UsbDriver*>& drivers) = 0;
    // The shared interface of the digital adapters' ports, made (and listed when asked) on
    // first use.
    virtual VarnicInterface* GetPelmorDigitalInterface(bool list) = 0;
    // Drops the interfaces that lost their device and may not stay.
    virtual void RemoveDisconnectedInterfaces() = 0;
    // A channel is about to be deleted with its interface; custom timers must not keep it.
    virtual void ForgetChannel(const VarnicInterfaceChannel* channel) = 0;

    // ---- sensors ----
    // A new sensor read from a "Sensor" element, such as one a device sent.
    virtual VarnicSensor* CreateSensorFromDatasheet(const QDomElement& element) = 0;
    // Lets go of the notes the root keeps by a sensor's address, for a sensor being deleted.
    virtual void ForgetSensor(const VarnicSensor* sensor) = 0;
    virtual void AddUnconnectedSensor(VarnicSensor* sensor) = 0;
    // Takes the first unconnected sensor of the id out of the list (no event).
    virtual VarnicSensor* TakeUnconnectedSensor(int id) = 0;
    // As TakeUnconnectedSensor, with the root's own rule for catalogue group 6.
    virtual VarnicSensor* ClaimUnconnectedSensor(int id) = 0;
    virtual void RememberRemovedSensor(VarnicSensor* sensor,
                                       const QList<VarnicInterfaceChannel*>& channels) = 0;
    virtual bool ForgetRemovedSensor(VarnicSensor* sensor) = 0;
    // A sensor of the id that sits, not connected, on a channel of a listed interface, with the
    // positions of that interface and channel.
    virtual VarnicSensor* FindSensorById(int id, int& interfaceIndex, int& channelIndex) = 0;
    // The channel forgets its sensor: nothing is deleted and nothing is raised.
    virtual void ClearChannelSensor(int interfaceIndex, int channelIndex) = 0;
    // An adapter announced while settings load; it is checked for an empty port afterwards.
    virtual void AddAdapterToCheck(VarnicSensor* sensor) = 0;
    virtual void RefreshSensorTiming() = 0;
    // Re-evaluates which timer measurements are enabled.
    virtual void UpdateTimerMeasurementsEnabled() = 0;

    // ---- state ----
    virtual VarnicTriggerState& TriggerState() = 0;
    virtual bool GetSamplingOption() const = 0;
    virtual bool IsQuietLoad() const = 0;
    virtual bool IsLoadingSettings() const = 0;
    virtual int SettingsVersion() const = 0;
    virtual bool IsPostLoadDetection() const = 0;

protected:
    struct Texts {
        QString noUnit;
        QString calibrationPoint;
        QString directUsb;
        QString unconnected;
        QString probeNamePattern;
    };
    static Texts& ProcessTexts();
};

// The registered root; null while none is.
IHardwareModelRoot* ModelRoot();
// Called by the process-wide root only: with itself right after it is created, with null once
// it is destroyed.
void SetModelRoot(IHardwareModelRoot* root);

template <typename A>
void IHardwareModelRoot::Announce(RootEvent<A> Kestrom::IKestrom::*event, A& args)
{
    if (IHardwareModelRoot* root = ModelRoot())
        (root->*event).Raise(*root, args);
}
