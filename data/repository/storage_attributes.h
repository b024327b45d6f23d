// Number attributes of saved storages: doubles written so that they read back exactly.
#pragma once

#include "foundation/document_read_notes.h"

#include <QDebug>
#include <QDomElement>
#include <QLocale>
#include <QString>

#include <cmath>

inline QString StorageDoubleText(double x)
{
    if (x == 0.0 && std::signbit(x))
        return QStringLiteral("-0");
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

// The attribute as a double; fallback when it is absent or no finite number. Every such number
// (a start, a step, an offset, a tolerance) enters the values a storage hands out, and those
// must be numbers that compare and subtract.
inline double ReadStorageDouble(const QDomElement& element, const QString& name, double fallback)
{
    if (!element.hasAttribute(name))
        return fallback;
    bool ok = false;
    const QString text = element.attribute(name);
    const double x = text.toDouble(&ok);
    // Past the largest double ("1e999") the text reads as an infinity that is not ok.
    if (!std::isfinite(x)) {
        qDebug().noquote() << QStringLiteral("Refused %1=\"%2\" of \"%3\": not a finite number")
                                  .arg(name, text, element.tagName());
        DocumentReadNotes::NoteValuesNotFinite();
        return fallback;
    }
    return ok ? x : fallback;
}

// The attribute as an unsigned count, clamped to [0, maximum]; fallback when absent or no number.
inline quint32 ReadStorageCount(const QDomElement& element, const QString& name, quint32 maximum,
                                quint32 fallback)
{
    if (!element.hasAttribute(name))
        return fallback;
    bool ok = false;
    const qlonglong n = element.attribute(name).toLongLong(&ok);
    if (!ok)
        return fallback;
    if (n < 0)
        return 0;
    return n > qlonglong(maximum) ? maximum : quint32(n);
}
