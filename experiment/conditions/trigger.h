// The base of every trigger: a condition that frames data instead of starting or stopping a
// recording. It names what the trigger classes share.
#pragma once

#include "experiment/conditions/condition.h"

namespace Conditions {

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
};

} // namespace Conditions
