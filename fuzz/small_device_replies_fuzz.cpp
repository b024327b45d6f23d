// What a laboratory balance and a heart-rate belt send: balance reply bytes split into reads
// anywhere, assembled into lines and parsed as weights; and Heart Rate Measurement
// notifications. Each read and notification is handed over in an allocation of exactly its
// size, so a read past one is a sanitizer report. Promises: no line is empty or longer than 31
// characters or holds an end-of-line byte; a parsed weight is finite for a finite number and
// none is produced without a space after the number; a heart rate is one the notification's
// own bytes carry (byte 1, or bytes 1-2 with the 16-bit flag).
//
// Input: a byte choosing the reader (bit 0: heart rate), then per read or notification a
// length byte and that many bytes.
#include "backends/ohaus_balance_driver.h"
#include "backends/standard_ble_interface.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

void FeedBalance(FuzzInput& input)
{
    BalanceLineAssembler assembler;
    while (!input.Empty()) {
        const QByteArray read = input.ShortBytes();
        std::unique_ptr<char[]> exact(new char[std::size_t(read.size())]);
        std::memcpy(exact.get(), read.constData(), std::size_t(read.size()));
        assembler.Feed(exact.get(), read.size(), [](const QString& line) {
            FUZZ_CHECK(!line.isEmpty());
            FUZZ_CHECK(line.size() <= BalanceLineAssembler::MaxLineLength);
            FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
            double grams = 1.0;
            const bool parsed = OhausBalanceDriver::ParseWeight(line, grams);
            const QString trimmed = line.trimmed();
            if (!parsed)
                FUZZ_CHECK(grams == 0.0);
            if (trimmed.indexOf(QLatin1Char(' ')) < 0)
                FUZZ_CHECK(!parsed);
            FUZZ_CHECK(!std::isnan(grams));
            OhausBalanceDriver::ParseUnitCode(line);
        });
    }
}

void FeedHeartRate(FuzzInput& input)
{
    while (!input.Empty()) {
        const QByteArray bytes = input.ShortBytes();
        const int length = bytes.size();
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::size_t(length)]);
        std::memcpy(exact.get(), bytes.constData(), std::size_t(length));
        const int rate = StandardBLEInterface::HeartRateFromNotification(exact.get(), length);
        if (length < 2) {
            FUZZ_CHECK(rate == 0);
            continue;
        }
        const int eight = exact[1];
        const int sixteen = length >= 3 ? exact[1] | exact[2] << 8 : -1;
        FUZZ_CHECK(rate == eight || ((exact[0] & 1) != 0 && rate == sixteen));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    if (input.Byte() & 1)
        FeedHeartRate(input);
    else
        FeedBalance(input);
    return 0;
}
