// An adapter that transforms nothing: every read and edit goes on to its upstream. It stands for
// the transforming adapters of a chain where only the chain's own cost matters. Header only, for
// the benchmarks too.
#pragma once

#include "data/bundles/data_adapter.h"

namespace TestSupport {

class PassThroughAdapter : public ZDataAdapter {
public:
    explicit PassThroughAdapter(quint32 rank) : ZDataAdapter(rank) {}
    qint32 GetAdapterType() const override { return OffsetAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }
};

} // namespace TestSupport
