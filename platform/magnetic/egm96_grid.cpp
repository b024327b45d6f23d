// The EGM96 15-arc-minute geoid grid, its bytes assembled into the program's read-only data.
#include "platform/magnetic/geoid_grid.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>

#ifdef LUMETRA_EGM96_GRID
asm(".section .rodata\n"
    ".balign 8\n"
    ".global lumetra_egm96_grid_begin\n"
    "lumetra_egm96_grid_begin:\n"
    ".incbin \"" LUMETRA_EGM96_GRID "\"\n"
    ".global lumetra_egm96_grid_end\n"
    "lumetra_egm96_grid_end:\n"
    ".previous\n");
extern "C" const char lumetra_egm96_grid_begin[];
extern "C" const char lumetra_egm96_grid_end[];
#endif

namespace {

GeoidGrid* Egm96Read()
{
    static GeoidGrid grid;
    QString error;
#ifdef LUMETRA_EGM96_GRID
    const QByteArray bytes = QByteArray::fromRawData(
        lumetra_egm96_grid_begin, int(lumetra_egm96_grid_end - lumetra_egm96_grid_begin));
    if (grid.Parse(bytes, &error))
        return &grid;
    qWarning() << "Built-in geoid grid:" << error;
#endif
    const QString path = QString::fromLatin1(kEgm96GridPath);
    if (QFileInfo::exists(path) && grid.Load(path, &error))
        return &grid;
    return nullptr;
}

} // namespace

const GeoidGrid* Egm96Geoid()
{
    static GeoidGrid* const grid = Egm96Read();
    return grid;
}
