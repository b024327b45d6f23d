// The wireless link's receiving side on whatever the link sends while a request waits: frames
// in both length forms, damaged, oversized or cut anywhere, answers to the waited-for request
// and to others, streamed data. The answer buffer is an allocation of exactly the caller's
// capacity, so a copy past it is a sanitizer report; a count copied above the capacity or a
// data buffer beyond 64 KiB is a finding.
//
// Input: a request code byte, a 16-bit capacity (below 8193), then chunks until the input
// ends, each a 16-bit length and that many bytes; a chunk of length 0 starts a new request.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/bluetooth/wisplet_link.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    WispletLink link;
    const int code = 1 + input.Byte() % 255;
    const int capacity = int(input.U16() % (WispletProtocol::MaxData + 1));
    std::vector<unsigned char> answer(static_cast<std::size_t>(capacity));
    link.BeginRequest(code, answer.empty() ? nullptr : answer.data(), capacity);
    while (!input.Empty()) {
        const std::uint16_t length = input.U16();
        if (length == 0) {
            int copied = -1;
            if (link.WaitAnswer(0, &copied))
                FUZZ_CHECK(copied >= 0 && copied <= capacity);
            link.BeginRequest(code, answer.empty() ? nullptr : answer.data(), capacity);
            continue;
        }
        const QByteArray chunk = input.Bytes(length);
        std::vector<char> exact(chunk.begin(), chunk.end());
        link.Feed(exact.data(), int(exact.size()));
        FUZZ_CHECK(link.BufferedBytes() >= 0 &&
                   link.BufferedBytes() <= WispletProtocol::DataBufferSize);
        if (input.Byte() & 1) {
            char taken[512];
            const int count = link.TakeData(taken, int(sizeof taken));
            FUZZ_CHECK(count >= 0 && count <= int(sizeof taken));
        }
    }
    int copied = -1;
    if (link.WaitAnswer(0, &copied))
        FUZZ_CHECK(copied >= 0 && copied <= capacity);
    return 0;
}
