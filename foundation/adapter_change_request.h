// What to do with one adapter of a data bundle's adapter chain (add, remove, change or set it,
// with its parameters), as the graph layer hands it to the bundle, and the request that undoes
// it.
#pragma once

#include <QVariant>
#include <QtGlobal>

class ZDataValue;
class ZTextValue;

class AdapterChangeRequest {
public:
    enum Kind : qint32 { None = 0, Add = 1, Remove = 2, Change = 3, Set = 4 };

    // Adapter type ids and the ranks at which such adapters sit in a chain.
    enum AdapterType : qint32 {
        QuickCalcAdapterType = 1006,
        OffsetAdapterType = 1007,
        SmoothAdapterType = 1010,
        FixedValuePreviewAdapterType = 1013,
        FixedLengthPreviewAdapterType = 1014,
        SlidingWindowPreviewAdapterType = 1015,
        FixedStringPreviewAdapterType = 1016
    };
    enum Rank : qint32 {
        FixedValuePreviewRank = 1,
        FixedLengthPreviewRank = 2,
        SlidingWindowPreviewRank = 3,
        FixedStringPreviewRank = 4,
        SmoothRank = 49,
        QuickCalcRank = 75,
        OffsetRank = 300
    };

    qint32 kind = None;
    qint32 adapterType = 0;
    qint32 rank = 0;
    QVariant firstParameter = QVariant(0.0);
    QVariant secondParameter = QVariant(0.0);
    QVariant thirdParameter;

    // The empty request: nothing to do.
    AdapterChangeRequest() = default;

    // The one empty request the data layer answers when a chain has no adapter of a type.
    static const AdapterChangeRequest& Empty();

    // Turning a setting off removes its adapter: quick calculation kind 0, an offset of exactly
    // 0 and a smoothing window below 2 points are asked for with this.
    static AdapterChangeRequest RemoveAdapterRequest(qint32 adapterType);
    static AdapterChangeRequest QuickCalcRequest(qint32 quickCalcKind);
    static AdapterChangeRequest OffsetRequest(double offset);
    static AdapterChangeRequest SmoothingRequest(qint32 points);
    // The third parameter is the value's number, NaN for an imaginary value.
    static AdapterChangeRequest FixedValuePreviewRequest(quint32 first, quint32 second,
                                                         const ZDataValue& value);
    static AdapterChangeRequest FixedLengthPreviewRequest(quint32 first, double second);
    static AdapterChangeRequest SlidingWindowPreviewRequest(quint32 first, quint32 second);
    static AdapterChangeRequest FixedStringPreviewRequest(quint32 first, quint32 second,
                                                          const ZTextValue& value);

    // The request that undoes `request`, given `current`, the description of the chain's adapter
    // of that type before the request is applied (the empty request when there is none).
    static AdapterChangeRequest InverseRequest(const AdapterChangeRequest& request,
                                               const AdapterChangeRequest& current);

    static bool IsPreviewAdapterType(qint32 adapterType);
};
