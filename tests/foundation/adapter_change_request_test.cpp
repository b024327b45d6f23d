// Adapter change requests: the named requests with their types, ranks and parameter types, and
// the inverse request that undo applies.
#include "foundation/adapter_change_request.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Request = AdapterChangeRequest;

void ExpectEmptyParameters(const Request& request, const char* name)
{
    EXPECT_EQ(request.firstParameter.userType(), QMetaType::Double) << name;
    EXPECT_EQ(request.firstParameter.toDouble(), 0.0) << name;
    EXPECT_EQ(request.secondParameter.userType(), QMetaType::Double) << name;
    EXPECT_EQ(request.secondParameter.toDouble(), 0.0) << name;
    EXPECT_FALSE(request.thirdParameter.isValid()) << name;
}

// Compares field by field, so a failure names the field as well as the case. QVariant equality may
// convert between numeric types, so an integer 5 and a double 5.0 would pass here; tests that care
// about the stored type compare userType() as well.
void ExpectSame(const Request& a, const Request& b, const char* name)
{
    EXPECT_EQ(a.kind, b.kind) << name;
    EXPECT_EQ(a.adapterType, b.adapterType) << name;
    EXPECT_EQ(a.rank, b.rank) << name;
    EXPECT_EQ(a.firstParameter, b.firstParameter) << name;
    EXPECT_EQ(a.secondParameter, b.secondParameter) << name;
    EXPECT_EQ(a.thirdParameter, b.thirdParameter) << name;
}

TEST(AdapterChangeRequestTest, EmptyAndRemoveRequests)
{
    const Request empty;
    EXPECT_EQ(empty.kind, Request::None);
    EXPECT_EQ(empty.adapterType, 0);
    EXPECT_EQ(empty.rank, 0);
    ExpectEmptyParameters(empty, "default");
    ExpectSame(Request::Empty(), empty, "shared empty");

    // The constant goes in by name and is checked as the number 1010, so renumbering it fails
    // here. A remove request carries the type alone: its rank stays 0, although a smoothing
    // request of the same type has rank 49.
    const Request remove = Request::RemoveAdapterRequest(Request::SmoothAdapterType);
    EXPECT_EQ(remove.kind, Request::Remove);
    EXPECT_EQ(remove.adapterType, 1010);
    EXPECT_EQ(remove.rank, 0);
    ExpectEmptyParameters(remove, "remove");
}

TEST(AdapterChangeRequestTest, NamedRequests)
{
    // The header is overwritten after construction, so the value no longer counts as the real
    // number 2.0. The last check of this test expects it to reach the request as NaN.
    ZDataValue imaginary(2.0);
    imaginary.header = ZDataValue::KindImaginary;
    struct Case {
        const char* name;
        Request request;
        qint32 type;
        qint32 rank;
        QVariant first;
        QVariant second;
        QVariant third;
    };
    // Types and ranks are written as plain numbers so that a changed constant shows up. The casts
    // matter too: quick calculation and smoothing store a qint32, the previews store their counts
    // as quint32. An unused second parameter is the double 0.0 and an unused third is invalid,
    // whereas an empty ZDataValue still gives a valid third parameter of 0.0.
    const Case cases[] = {
        {"quick calculation", Request::QuickCalcRequest(3), 1006, 75, QVariant(qint32(3)),
         QVariant(0.0), QVariant()},
        {"offset", Request::OffsetRequest(-1.5), 1007, 300, QVariant(-1.5), QVariant(0.0),
         QVariant()},
        {"smoothing", Request::SmoothingRequest(5), 1010, 49, QVariant(qint32(5)), QVariant(0.0),
         QVariant()},
        {"fixed value", Request::FixedValuePreviewRequest(2, 7, ZDataValue(4.25)), 1013, 1,
         QVariant(quint32(2)), QVariant(quint32(7)), QVariant(4.25)},
        {"fixed value, empty", Request::FixedValuePreviewRequest(0, 1, ZDataValue()), 1013, 1,
         QVariant(quint32(0)), QVariant(quint32(1)), QVariant(0.0)},
        {"fixed length", Request::FixedLengthPreviewRequest(9, 0.5), 1014, 2, QVariant(quint32(9)),
         QVariant(0.5), QVariant()},
        {"sliding window", Request::SlidingWindowPreviewRequest(3, 4), 1015, 3,
         QVariant(quint32(3)), QVariant(quint32(4)), QVariant()},
        {"fixed text",
         Request::FixedStringPreviewRequest(1, 2, ZTextValue(QStringLiteral("blank"))), 1016, 4,
         QVariant(quint32(1)), QVariant(quint32(2)), QVariant(QStringLiteral("blank"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.kind, Request::Set) << c.name;
        EXPECT_EQ(c.request.adapterType, c.type) << c.name;
        EXPECT_EQ(c.request.rank, c.rank) << c.name;
        EXPECT_EQ(c.request.firstParameter.userType(), c.first.userType()) << c.name;
        EXPECT_EQ(c.request.firstParameter, c.first) << c.name;
        EXPECT_EQ(c.request.secondParameter.userType(), c.second.userType()) << c.name;
        EXPECT_EQ(c.request.secondParameter, c.second) << c.name;
        EXPECT_EQ(c.request.thirdParameter.userType(), c.third.userType()) << c.name;
        EXPECT_EQ(c.request.thirdParameter, c.third) << c.name;
    }

    // Kept out of the table because NaN is not equal to itself, so the equality check there would
    // fail even for the right result.
    const Request nan = Request::FixedValuePreviewRequest(0, 1, imaginary);
    EXPECT_EQ(nan.thirdParameter.userType(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(nan.thirdParameter.toDouble()));
}

TEST(AdapterChangeRequestTest, InverseRequests)
{
    Request smoothing = Request::SmoothingRequest(5);
    smoothing.kind = Request::Change; // how the data layer describes an existing adapter
    // Serves two purposes below: as the current state it means that no adapter is present, and as
    // the expected inverse it means that there is nothing to undo.
    const Request absent;

    // The named requests come out with kind Set, so the other kinds are made by overwriting that
    // field and leaving type, rank and parameters alone.
    Request changeTo9 = Request::SmoothingRequest(9);
    changeTo9.kind = Request::Change;
    Request addOffset = Request::OffsetRequest(2.0);
    addOffset.kind = Request::Add;
    Request noneKind = Request::SmoothingRequest(9);
    noneKind.kind = Request::None;
    Request unknownKind = Request::SmoothingRequest(9);
    // A number outside the kinds used here; it must give the empty request, just as None does.
    unknownKind.kind = 17;

    // Undoing a removal must bring back the old window and rank, so the expected request is the
    // current adapter with its kind turned from Change to Add.
    Request restoreSmoothing = smoothing;
    restoreSmoothing.kind = Request::Add;
    const Request removeSmoothing = Request::RemoveAdapterRequest(1010);
    const Request removeOffset = Request::RemoveAdapterRequest(1007);

    struct Case {
        const char* name;
        Request request;
        Request current;
        Request inverse;
    };
    // The inverse depends on the kind and on whether an adapter is present. Where one is present,
    // Change and Set give back the current request as it stands, since its kind is already Change.
    // In the first row the present adapter has another type than the request, and it still counts
    // as present.
    const Case cases[] = {
        {"add, present", addOffset, smoothing, absent},
        {"add, absent", addOffset, absent, removeOffset},
        {"remove, present", removeSmoothing, smoothing, restoreSmoothing},
        {"remove, absent", removeSmoothing, absent, absent},
        {"change, present", changeTo9, smoothing, smoothing},
        {"change, absent", changeTo9, absent, absent},
        {"set, present", Request::SmoothingRequest(9), smoothing, smoothing},
        {"set, absent", Request::SmoothingRequest(9), absent, removeSmoothing},
        {"none", noneKind, smoothing, absent},
        {"unknown kind", unknownKind, smoothing, absent},
    };
    for (const Case& c : cases)
        ExpectSame(Request::InverseRequest(c.request, c.current), c.inverse, c.name);

    // Undoing a set of smoothing over an existing 5-point window changes it back to 5.
    const Request undo = Request::InverseRequest(Request::SmoothingRequest(9), smoothing);
    EXPECT_EQ(undo.kind, Request::Change);
    EXPECT_EQ(undo.adapterType, 1010);
    EXPECT_EQ(undo.rank, 49);
    EXPECT_EQ(undo.firstParameter, QVariant(qint32(5)));
}

TEST(AdapterChangeRequestTest, PreviewTypesAndAssignment)
{
    // 1013 and 1016 are the ends of the preview range, and 1012 and 1017 lie just outside it. 1006
    // is a named type that is no preview, and 0 is the type of an empty request.
    for (qint32 type : {1013, 1014, 1015, 1016})
        EXPECT_TRUE(Request::IsPreviewAdapterType(type)) << type;
    for (qint32 type : {1012, 1017, 1006, 0})
        EXPECT_FALSE(Request::IsPreviewAdapterType(type)) << type;

    // The target starts out empty, so its third parameter has to go from invalid to a string, and
    // kind, type and rank all have to change.
    Request assigned;
    const Request text = Request::FixedStringPreviewRequest(1, 2, ZTextValue(QStringLiteral("x")));
    assigned = text;
    ExpectSame(assigned, text, "assigned");
}

} // namespace
