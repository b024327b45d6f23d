// Firmware image files as a damaged download or a hostile folder hands them over: read as hex
// and S-record text, as .cyacd rows, as binaries and as banked hex files, each into a window the
// input chooses. Promises: a text read never yields more bytes than its window, a banked read
// never more than the last bank's end, every error is one of the reader's codes, and a failed
// read reports an error.
//
// Input: an options byte (bits 0-1: 0 text, 1 .cyacd, 2 binary, 3 banked; bits 2-3 the window),
// a fill byte, then the file; banked: up to four bank files (3 to 6) separated by `\n@@@@\n`,
// an empty part standing for a missing bank.
#include "firmware/image/firmware_image.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QDir>

namespace {

struct ImageWindow {
    quint32 base;
    quint32 size;
};

constexpr ImageWindow kImageWindows[] = {
    {0, 0x10000}, {0x3000, 0x20000}, {0x6000, 0x20000}, {0x2000, 0x6000}};

void CheckOutcome(const FirmwareImage& image, bool ok)
{
    FUZZ_CHECK(image.Error() <= FirmwareImage::NotRegular);
    FUZZ_CHECK(ok == (image.Error() == FirmwareImage::NoError));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t options = input.Byte();
    const std::uint8_t fill = input.Byte();
    const QByteArray rest = input.Rest();
    const ImageWindow window = kImageWindows[(options >> 2) & 3];
    FuzzSupport::ResetScratchFolder(QStringLiteral("firmware"));
    const QString folder = FuzzSupport::ScratchPath() + QStringLiteral("/firmware/");

    FirmwareImage image;
    switch (options & 3) {
    case 0:
    case 1: {
        const QString name = (options & 3) == 0 ? QStringLiteral("Image.hex")
                                                : QStringLiteral("Image.cyacd");
        FuzzSupport::WriteScratchFile(QStringLiteral("firmware/") + name, rest);
        const bool ok = image.ReadImage(folder + name, window.base, window.size, fill);
        CheckOutcome(image, ok);
        if (ok) {
            FUZZ_CHECK(quint32(image.Data().size()) <= window.size);
            FUZZ_CHECK(image.BankFlags() == 0x0F);
        }
        break;
    }
    case 2: {
        FuzzSupport::WriteScratchFile(QStringLiteral("firmware/Image.bin"), rest);
        const bool ok = image.ReadBinary(folder + QStringLiteral("Image.bin"));
        CheckOutcome(image, ok);
        if (ok)
            FUZZ_CHECK(image.Data().size() <= rest.size());
        break;
    }
    default: {
        const QList<QByteArray> banks =
            SplitInput(reinterpret_cast<const std::uint8_t*>(rest.constData()),
                       std::size_t(rest.size()), QByteArrayLiteral("\n@@@@\n"), 4);
        for (int i = 0; i < banks.size(); ++i) {
            if (!banks[i].isEmpty())
                FuzzSupport::WriteScratchFile(QStringLiteral("firmware/Image.h0%1").arg(3 + i),
                                              banks[i]);
        }
        const bool ok =
            image.ReadImage(folder + QStringLiteral("Image.hex"), window.base, window.size, fill);
        CheckOutcome(image, ok);
        if (ok) {
            FUZZ_CHECK(image.Data().size() <= 0x1C000);
            FUZZ_CHECK((image.BankFlags() & 0x0F) == 0x0F);
        }
        break;
    }
    }
    return 0;
}
