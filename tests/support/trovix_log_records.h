// Records of a handheld datalogger's log file, built byte by byte for tests: the tag, the
// length (four bytes when the tag's top bit is set) and the body.
#pragma once

#include "tests/support/sds_image_builder.h"

#include <QByteArray>

namespace TestSupport {

inline QByteArray TrovixRecord(int tag, const QByteArray& body)
{
    if (tag & 0x8000)
        return SdsU16(tag) + SdsU32(std::uint32_t(body.size())) + body;
    return SdsU16(tag) + SdsU16(body.size()) + body;
}

} // namespace TestSupport
