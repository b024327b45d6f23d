// Named adapter change requests and their inverses for undo.
#include "foundation/adapter_change_request.h"

#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <limits>

namespace {

// Builds small value objects that describe an adapter change, and works out the request that
// reverses one. The setting and preview factories go through SetRequest, which ties an adapter
// type to its fixed rank, and then fill in just the parameters that type uses; the rest keep their
// defaults. Nothing is applied here, so InverseRequest depends on its caller passing the adapter's
// description as it was before the change.
AdapterChangeRequest SetRequest(qint32 adapterType, qint32 rank)
{
    AdapterChangeRequest request;
    request.kind = AdapterChangeRequest::Set;
    request.adapterType = adapterType;
    request.rank = rank;
    return request;
}

} // namespace

const AdapterChangeRequest& AdapterChangeRequest::Empty()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const AdapterChangeRequest empty;
    return empty;
}

AdapterChangeRequest AdapterChangeRequest::RemoveAdapterRequest(qint32 adapterType)
{
    // The type alone names the adapter to remove; rank and parameters stay at their defaults.
    AdapterChangeRequest request;
    request.kind = Remove;
    request.adapterType = adapterType;
    return request;
}

AdapterChangeRequest AdapterChangeRequest::QuickCalcRequest(qint32 quickCalcKind)
{
    // Kind 0 gets no special treatment and would give a Set request carrying 0.
    AdapterChangeRequest request = SetRequest(QuickCalcAdapterType, QuickCalcRank);
    request.firstParameter = QVariant(quickCalcKind);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::OffsetRequest(double offset)
{
    AdapterChangeRequest request = SetRequest(OffsetAdapterType, OffsetRank);
    request.firstParameter = QVariant(offset);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::SmoothingRequest(qint32 points)
{
    AdapterChangeRequest request = SetRequest(SmoothAdapterType, SmoothRank);
    request.firstParameter = QVariant(points);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::FixedValuePreviewRequest(quint32 first, quint32 second,
                                                                    const ZDataValue& value)
{
    AdapterChangeRequest request = SetRequest(FixedValuePreviewAdapterType, FixedValuePreviewRank);
    request.firstParameter = QVariant(first);
    request.secondParameter = QVariant(second);
    // NaN keeps the parameter a double; since it compares unequal even to itself, a reader has to
    // test for it with isnan.
    request.thirdParameter =
        QVariant(value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.number);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::FixedLengthPreviewRequest(quint32 first, double second)
{
    AdapterChangeRequest request =
        SetRequest(FixedLengthPreviewAdapterType, FixedLengthPreviewRank);
    request.firstParameter = QVariant(first);
    request.secondParameter = QVariant(second);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::SlidingWindowPreviewRequest(quint32 first,
                                                                       quint32 second)
{
    AdapterChangeRequest request =
        SetRequest(SlidingWindowPreviewAdapterType, SlidingWindowPreviewRank);
    request.firstParameter = QVariant(first);
    request.secondParameter = QVariant(second);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::FixedStringPreviewRequest(quint32 first, quint32 second,
                                                                     const ZTextValue& value)
{
    AdapterChangeRequest request =
        SetRequest(FixedStringPreviewAdapterType, FixedStringPreviewRank);
    request.firstParameter = QVariant(first);
    request.secondParameter = QVariant(second);
    request.thirdParameter = QVariant(value.text);
    return request;
}

AdapterChangeRequest AdapterChangeRequest::InverseRequest(const AdapterChangeRequest& request,
                                                          const AdapterChangeRequest& current)
{
    // Type 0 belongs to the empty request, so any other value means the chain held such an
    // adapter.
    const bool present = current.adapterType != 0;
    // Stays empty, with kind None, wherever there is nothing to undo.
    AdapterChangeRequest inverse;
    switch (request.kind) {
    case Add:
        // An Add that met an existing adapter gets the empty request, so undoing it does not
        // remove the earlier adapter.
        if (!present)
            inverse = RemoveAdapterRequest(request.adapterType);
        break;
    case Remove:
        if (present) {
            // The copy brings back the old rank and parameters; only the kind has to be replaced.
            inverse = current;
            inverse.kind = Add;
        }
        break;
    case Change:
        if (present) {
            inverse = current;
            inverse.kind = Change;
        }
        break;
    case Set:
        // Set either changes or creates, so its inverse depends on the earlier state: smoothing
        // set to 5 over 3 points is undone by a Change back to 3, and with no smoothing before, by
        // a Remove of type 1010.
        if (present) {
            inverse = current;
            inverse.kind = Change;
        } else {
            inverse = RemoveAdapterRequest(request.adapterType);
        }
        break;
    default:
        break;
    }
    return inverse;
}

bool AdapterChangeRequest::IsPreviewAdapterType(qint32 adapterType)
{
    // Relies on the preview ids being consecutive, 1013 to 1016; a new preview type must extend
    // this range.
    return adapterType >= FixedValuePreviewAdapterType &&
           adapterType <= FixedStringPreviewAdapterType;
}
