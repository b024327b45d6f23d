// Little-endian words appended to byte strings: the one byte-order job <QtEndian> leaves to us.
// A word read or written in place needs nothing of ours: qFromLittleEndian<T>(bytes + offset)
// and qToLittleEndian<T>(value, bytes + offset) handle unaligned buffers, float and double.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <type_traits>

namespace LittleEndian {

// The word type is never deduced from the argument, so each call names its width on the wire:
// Append<quint16>(bytes, value) writes two bytes whatever type value has.
template <typename T>
using Word = typename std::enable_if<std::is_arithmetic<T>::value, T>::type;

// The bytes of value, least significant first; a float or double keeps its bit pattern.
template <typename T>
QByteArray Bytes(Word<T> value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    return QByteArray(bytes, int(sizeof(T)));
}

template <typename T>
void Append(QByteArray& bytes, Word<T> value)
{
    char word[sizeof(T)];
    qToLittleEndian<T>(value, word);
    bytes.append(word, int(sizeof(T)));
}

} // namespace LittleEndian
