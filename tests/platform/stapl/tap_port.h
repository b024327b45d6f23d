// The player's JTAG port straight onto a simulated test access port, counting what the run
// asked of it, and a file of one procedure for the tests' statements.
#pragma once

#include "platform/devices/simulated_jtag_tap.h"
#include "platform/stapl/stapl_player.h"

#include <QByteArray>
#include <QStringList>

namespace StaplTestSupport {

class TapPort : public CJAM {
public:
    explicit TapPort(Platform::SimulatedJtagTap& tap) : m_tap(tap)
    {
        SetSleeper([this](qint64 us) { slept += us; });
        SetPrinter([this](const QString& line) { printed.append(line); });
    }
    int JtagIo(int tms, int tdi, int) override
    {
        ++ios;
        return m_tap.Clock(tms != 0, tdi != 0);
    }
    void JtagScan(int count, const unsigned char* tms, const unsigned char* tdi,
                  unsigned char* tdo) override
    {
        ++scans;
        lastTdi.clear();
        for (int i = 0; i < count; ++i) {
            lastTdi += (tdi[i / 8] >> (i % 8) & 1) ? QLatin1Char('1') : QLatin1Char('0');
            const int bit = m_tap.Clock(tms[i / 8] >> (i % 8) & 1, tdi[i / 8] >> (i % 8) & 1);
            if (tdo) {
                if (bit)
                    tdo[i / 8] = static_cast<unsigned char>(tdo[i / 8] | (1u << (i % 8)));
                else
                    tdo[i / 8] = static_cast<unsigned char>(tdo[i / 8] & ~(1u << (i % 8)));
            }
        }
    }
    int ios = 0;
    int scans = 0;
    qint64 slept = 0;
    QStringList printed;
    // The TDI bits of the last scan, in the order shifted.
    QString lastTdi;

private:
    Platform::SimulatedJtagTap& m_tap;
};

// A file whose action RUN calls one procedure holding the statements.
inline QByteArray OneProcedure(const QByteArray& statements)
{
    return "ACTION RUN = MAIN;\nPROCEDURE MAIN;\n" + statements + "\nENDPROC;\n";
}

} // namespace StaplTestSupport
