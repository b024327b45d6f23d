// A handheld datalogger's log files as it hands them over: any bytes decoded record by record.
// Promises beyond the sanitizers: every raw block lies inside the file, no more coefficients
// than a measurement can take arrive, and a run starts at most once.
#include "backends/trovix_log.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

class CheckingSink : public TrovixLog::Sink {
public:
    explicit CheckingSink(const QByteArray& file) : m_file(file) {}
    void RunNamed(const QString&) override {}
    void RunStarted(double, double) override
    {
        if (++m_starts > 1)
            std::abort();
    }
    void SensorSelected(int) override {}
    void Point(int, double, double) override {}
    void CoefficientsRead(int, const double*, int count) override
    {
        if (count < 0 || count > TrovixLog::MaxCoefficients)
            std::abort();
    }
    void RawSamples(const quint8* bytes, int count, double) override
    {
        const auto* begin = reinterpret_cast<const quint8*>(m_file.constData());
        if (count < 0 || bytes < begin || bytes + count > begin + m_file.size())
            std::abort();
        volatile quint8 sum = 0;
        for (int i = 0; i < count; ++i)
            sum = quint8(sum + bytes[i]);
    }

private:
    const QByteArray& m_file;
    int m_starts = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > TrovixLog::MaxLogFileBytes)
        return 0;
    // A copy of exactly the input's size, so a read past the file is a sanitizer report.
    const QByteArray file(reinterpret_cast<const char*>(data), int(size));
    CheckingSink sink(file);
    TrovixLog::Decode(file, sink);
    return 0;
}
