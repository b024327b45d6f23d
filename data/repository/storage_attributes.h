// Number attributes of saved storages: doubles written so that they read back exactly.
#pragma once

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

// The attribute as a double; fallback when it is absent or no number.
inline double ReadStorageDouble(const QDomElement& element, const QString& name, double fallback)
{
    if (!element.hasAttribute(name))
        return fallback;
    bool ok = false;
    const double x = element.attribute(name).toDouble(&ok);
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
