// PNG pictures of any size for the benchmarks, written without ever holding the picture whole:
// the journal's pictures are measured at sizes no test keeps in memory.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <functional>

namespace Bench {

// One PNG chunk: length, type, data, CRC of type and data.
inline void AppendPngChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const quint32 length = qToBigEndian(quint32(data.size()));
    const quint32 crc = qToBigEndian(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    png.append(reinterpret_cast<const char*>(&length), 4);
    png.append(typed);
    png.append(reinterpret_cast<const char*>(&crc), 4);
}

// An 8-bit RGB picture whose rows `fill` gives (the row's bytes after its filter byte),
// deflated at `level` row by row.
inline QByteArray Png(int width, int height,
                      const std::function<void(int y, QByteArray& row)>& fill, int level = 6)
{
    QByteArray header(13, '\0');
    const quint32 w = qToBigEndian(quint32(width));
    const quint32 h = qToBigEndian(quint32(height));
    std::memcpy(header.data(), &w, 4);
    std::memcpy(header.data() + 4, &h, 4);
    header[8] = 8;
    header[9] = 2;
    QByteArray row(1 + 3 * width, '\0');
    QByteArray deflated;
    z_stream stream{};
    deflateInit(&stream, level);
    QByteArray chunk(1 << 16, '\0');
    for (int y = 0; y < height; ++y) {
        row[0] = 0;
        fill(y, row);
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            deflated.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", deflated);
    AppendPngChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace Bench
