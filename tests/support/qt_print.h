// Lets GoogleTest print Qt texts in failure messages and streamed notes.
#pragma once

#include <QString>

#include <ostream>

inline std::ostream& operator<<(std::ostream& stream, const QString& text)
{
    return stream << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << text;
}
