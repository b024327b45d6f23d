// Questions the experiment control and its settings sets ask about sensors that the hardware
// contract answers only in parts: readiness, whether a sensor is on, of a special kind or
// sampled at a regular rate, and the sensor lists built on those answers.
#pragma once

#include <QList>

namespace Kestrom {
class IInterface;
class IKestrom;
class ISensor;
} // namespace Kestrom

namespace HardwareQueries {

// Datasheet ids of sensors that take no part in regular sampling (digital adapters and the
// photogate timers that ride on them).
bool IsSpecialKind(const Kestrom::ISensor& sensor);
// Turned on by the user and enabled.
bool IsOnAndEnabled(const Kestrom::ISensor& sensor);
// Neither of a special kind nor a photogate timer, whose samples come at the events it times.
bool IsRegularlySampled(const Kestrom::ISensor& sensor);
// Ready to collect: a sensor without an interface only when it is the computer's own sensor
// (21000); otherwise it must sit on at least one channel and its interface must report every
// one of them ready.
bool QueryCapability(Kestrom::IKestrom& root, Kestrom::ISensor& sensor);

// The sensors in display order that are not of a special kind.
QList<Kestrom::ISensor*> GetDigitalSensors(Kestrom::IKestrom& root);
// The interface of the digital adapters, whose channels carry the adapters' sensors; null
// while there is none.
Kestrom::IInterface* GetDigitalInterface(Kestrom::IKestrom& root);
// The hardware root's second sensor list; empty with this hardware root.
QList<Kestrom::ISensor*> GetSecondarySensors(Kestrom::IKestrom& root);

} // namespace HardwareQueries
