// The base of every trigger: a condition that frames data instead of starting or stopping a
// recording. It names what the trigger classes share.
#pragma once

#include "experiment/conditions/condition.h"

namespace Conditions {

class ITriggerHost;
class ITriggerSettings;

class ZTrigger : public ZCondition {
public:
    using ZCondition::ZCondition;

protected:
    // Watches the bundles another condition watches: its main bundle with the input it tests (a
    // one-input bundle has no input 1), then the others.
    void CopyBundlesFrom(const ICondition& other)
    {
        ZData::IDataBundle* main = nullptr;
        int input = 1;
        other.GetBundle(main, input);
        SetBundle(main, input);
        QList<ZData::IDataBundle*> bundles = other.GetBundles();
        if (main && !bundles.isEmpty())
            bundles.removeFirst();
        for (ZData::IDataBundle* extra : bundles)
            AddBundle(extra);
    }

    // The input of the main bundle the trigger watches.
    int WatchedInput() const;
    // The hardware sensor behind an input of the main bundle; null when none is.
    Kestrom::ISensor* InputSensor(int inputIndex) const;
    // What follows a rate the active set gave the trigger's sensors: unless the set's active
    // sensor is one of them, the sensor behind the input becomes the active one, provided the
    // set the trigger belongs to is the active set or the one in use.
    void FollowInputSensor(ITriggerHost& host, const ITriggerSettings& active, int inputIndex,
                           int ownerSettingsId) const;
};

} // namespace Conditions
