// The writers of targets that program themselves: the handheld's extended boot loader, main
// firmware, FPGA configuration and power manager, all sent into its RAM and then copied or
// programmed by the handheld, and the universal interface's firmware, which it copies into its
// configuration EEPROM. The image is sized (and, for the universal interface, summed) before
// anything is sent.
#include "firmware/pelmor_programmer.h"

#include "backends/dalen_device.h"
#include "backends/pelmor_device.h"
#include "firmware/image/firmware_image.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kStagedBootLoaderAddress = 0x20000000;
constexpr quint32 kStagedAreaAddress = 0x20040000;
constexpr quint32 kStagedMainDestination = 0x10000000;
constexpr quint32 kStagedPowerManagerTarget = 0x8000;
constexpr int kStagedChunk = 4096;
constexpr qint32 kStagedNotStarted = 0x7FFFFFFF;
constexpr int kStagedPollMs = 1000;

// The percent of `done` out of `total` in a span.
int StagedShare(qint64 done, qint64 span, qint64 total)
{
    return total > 0 ? int(done * span / total) : 0;
}

} // namespace

// The shares of 0-100 that staging, programming and starting take, from the image size.
struct PelmorProgrammer::StagedShares {
    int staging = 0;
    int program = 0;
    int start = 0;

    StagedShares(qint64 size, qint64 programDivisor, int stagingWeight, int rawStart)
    {
        const qint64 rawStaging = size / 64000;
        const qint64 rawProgram = size / programDivisor;
        const qint64 total = stagingWeight * rawStaging + rawProgram + rawStart;
        staging = int(rawStaging * 100 / total);
        program = int(rawProgram * 100 / total);
        start = int(rawStart * 100 / total);
    }
};

bool PelmorProgrammer::RunFromRam()
{
    if (!m_device)
        return SetError(NoDevice);
    if (m_image.isEmpty() || m_image.size() > 0x1000000)
        return SetError(BadImageSize);
    for (int offset = 0; offset < m_image.size(); offset += kStagedChunk) {
        const int chunk = std::min(kStagedChunk, m_image.size() - offset);
        if (!m_device->WriteMemory(kStagedBootLoaderAddress + quint32(offset),
                                   m_image.constData() + offset, chunk))
            return SetError(ProgramFailed);
    }
    return SetError(m_device->RunAt(kStagedBootLoaderAddress) ? NoError : WriteFailed);
}

bool PelmorProgrammer::StageImage(int progressSpan)
{
    const int size = m_image.size();
    for (int offset = 0; offset < size; offset += kStagedChunk) {
        const int chunk = std::min(kStagedChunk, size - offset);
        if (!m_device->WriteMemory(kStagedAreaAddress + quint32(offset),
                                   m_image.constData() + offset, chunk))
            return SetError(StagedWriteFailed);
        ReportProgress(StagedShare(offset, progressSpan, size));
    }
    return true;
}

bool PelmorProgrammer::VerifyStaged(quint32 address, int progressFrom, int progressSpan)
{
    const int size = m_image.size();
    QByteArray read(kStagedChunk, '\0');
    for (int offset = 0; offset < size; offset += kStagedChunk) {
        const int chunk = std::min(kStagedChunk, size - offset);
        read.fill('\0');
        int got = 0;
        if (!m_device->ReadMemory(address + quint32(offset), read.data(), chunk, &got))
            return SetError(StagedReadFailed);
        if (std::memcmp(read.constData(), m_image.constData() + offset, size_t(chunk)) != 0)
            return SetError(VerifyFailed);
        ReportProgress(progressFrom + StagedShare(offset, progressSpan, size));
    }
    return true;
}

qint32 PelmorProgrammer::WaitForServiceStart(int rounds, int progressFrom, int progressSpan,
                                             int roundsSpan)
{
    for (int round = 0; round < rounds; ++round) {
        quint32 result = 0;
        if (!m_device->ReadServiceResult(result) || qint32(result) < 0)
            return EraseFailed;
        if (qint32(result) != kStagedNotStarted)
            return NoError;
        ReportProgress(progressFrom + round * progressSpan / roundsSpan);
        Sleep(kStagedPollMs);
    }
    return TimedOut;
}

qint32 PelmorProgrammer::WaitForServiceEnd(int rounds, int progressFrom, int progressSpan,
                                           bool timeoutIsDone)
{
    const qint64 size = m_image.size();
    for (int round = 0; round < rounds; ++round) {
        quint32 result = 0;
        if (!m_device->ReadServiceResult(result) || qint32(result) < 0)
            return ReadBackFailed;
        if (result == 0)
            return NoError;
        // The count left comes from the device: a count above the image shows no progress.
        const qint64 left = std::min<qint64>(qint32(result), size);
        ReportProgress(progressFrom + StagedShare(size - left, progressSpan, size));
        Sleep(kStagedPollMs);
    }
    return timeoutIsDone ? NoError : TimedOut;
}

bool PelmorProgrammer::WriteMainFirmwareViaRam(bool verify)
{
    if (!m_device)
        return SetError(NoDevice);
    if (m_image.isEmpty() || m_image.size() > 0x7FFFFF)
        return SetError(BadImageSize);
    const quint32 size = quint32(m_image.size());
    const StagedShares shares(size, 100000, 1, 120);
    ReportProgress(0);
    if (!StageImage(shares.staging))
        return false;
    if (verify && !VerifyStaged(kStagedAreaAddress, 0, shares.staging))
        return false;
    if (!m_device->CopyImage(kStagedMainDestination, kStagedAreaAddress, size + 4))
        return SetError(EraseFailed);
    qint32 code = WaitForServiceStart(180, shares.staging, shares.start, 120);
    if (code != NoError)
        return SetError(code);
    code = WaitForServiceEnd(200, shares.staging + shares.start, shares.program, false);
    if (code != NoError)
        return SetError(code);
    if (verify && !VerifyStaged(kStagedMainDestination,
                                2 * shares.staging + shares.start + shares.program,
                                shares.staging))
        return false;
    ReportProgress(100);
    return SetError(NoError);
}

bool PelmorProgrammer::ProgramViaRam(bool powerManager)
{
    if (!m_device)
        return SetError(NoDevice);
    const int limit = powerManager ? 0x7FFF : 0x7FFFF;
    if (m_image.isEmpty() || m_image.size() > limit)
        return SetError(BadImageSize);
    const quint32 size = quint32(m_image.size());
    const int rawStart = powerManager ? 2 : 5;
    const StagedShares shares(size, 50000, 3, rawStart);
    ReportProgress(0);
    if (!StageImage(shares.staging) ||
        !VerifyStaged(kStagedAreaAddress, shares.staging, shares.staging))
        return false;
    const bool sent =
        powerManager
            ? m_device->ProgramPowerManager(kStagedPowerManagerTarget, kStagedAreaAddress, size + 4)
            : m_device->ProgramFpga(0, kStagedAreaAddress, size + 4);
    if (!sent)
        return SetError(EraseFailed);
    qint32 code = WaitForServiceStart(15, 2 * shares.staging, shares.start, 5);
    if (code != NoError)
        return SetError(code);
    // The device may finish without ever reporting 0: after the last round it counts as done.
    code = WaitForServiceEnd(40, 2 * shares.staging + shares.start, shares.program, true);
    if (code != NoError)
        return SetError(code);
    ReportProgress(100);
    return SetError(NoError);
}

bool PelmorProgrammer::WriteFpgaConfigViaRam()
{
    return ProgramViaRam(false);
}

bool PelmorProgrammer::WritePowerManagerViaRam()
{
    return ProgramViaRam(true);
}

bool PelmorProgrammer::WriteFirmwareToDalen()
{
    if (!m_dalenDevice)
        return SetError(NoDevice);
    if (m_image.isEmpty())
        return SetError(BadImageSize);
    QByteArray image = m_image;
    const int remainder = image.size() % 4;
    if (remainder != 0)
        image.append(QByteArray(4 - remainder, '\0'));
    const quint32 size = quint32(image.size());
    const quint32 checksum = ComplementedWordSum(image);

    const quint32 address = m_dalenDevice->ReserveFirmwareArea(size + 100);
    if (address == 0)
        return SetError(NoDestination);
    qDebug().noquote() << "Copying new firmware to the Dalen/Enmor";
    for (quint32 offset = 0; offset < size; offset += kStagedChunk) {
        const int chunk = int(std::min<quint32>(kStagedChunk, size - offset));
        bool written = false;
        for (int attempt = 0; attempt < 5 && !written; ++attempt)
            written = m_dalenDevice->WriteFirmware(address + offset, image.constData() + offset,
                                                   chunk);
        if (!written)
            return SetError(WriteFailed);
        ReportProgress(StagedShare(offset, 80, size));
    }

    Sleep(kStagedPollMs);
    const quint32 copy[4] = {address, 0, size, checksum};
    // The device answers nothing while it writes its EEPROM, so even a failed request may have
    // started the copy: the polls below tell.
    if (!m_dalenDevice->CommitFirmware(copy))
        qDebug().noquote() << "Failed to copy Enmor/Dalen firmware data to EEPROM";
    constexpr int Polls = 20;
    for (int poll = 0;; ++poll) {
        int a = 0, b = 0, c = 0;
        if (m_dalenDevice->ReadStatus(a, b, c)) {
            // An answered status tells whether the copy took: a negative first byte is the
            // device refusing it, and its old firmware stays.
            if (a < 0) {
                qDebug().noquote()
                    << QStringLiteral("Enmor/Dalen refused the new firmware (status %1)").arg(a);
                return SetError(ProgramFailed);
            }
            break;
        }
        if (poll + 1 == Polls) {
            qDebug().noquote()
                << "Enmor/Dalen timed out while waiting for main firmware to finish writing";
            return false;
        }
        qDebug().noquote()
            << "Waiting for Enmor/Dalen to finish writing main firmware to config EEPROM";
        Sleep(kStagedPollMs);
    }
    ReportProgress(100);
    m_dalenDevice->FinishFirmware();
    return SetError(NoError);
}
