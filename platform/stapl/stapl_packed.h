// The compressed forms of Boolean-array initialisers in STAPL files, both written in characters
// that carry six bits each: ACA, a byte count and then literal runs and back-references into the
// bytes already written; RLC, runs of zeros, of ones and of literal bits. Each can be measured
// (checked whole, without writing anything) while a file is parsed and expanded when its
// declaration runs.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace Stapl {

// The six-bit value of one character of compressed data: '0'-'9' are 0-9, 'A'-'Z' 10-35,
// 'a'-'z' 36-61, '_' 62 and '@' 63; -1 for any other character.
int PackedCharValue(char c);

// How far back ACA data may refer, in bytes: JESD71 files ('@' data) count at most 8191 bytes
// written when they size an offset, the older Jam files (the keyword ACA) 8192. Once that many
// bytes are written the two read offsets of 13 and 14 bits.
constexpr qint64 AcaWindowStapl = 8191;
constexpr qint64 AcaWindowJam = 8192;

// Expands ACA data. The characters form a bit stream, each giving its six bits least
// significant first; fields are read least significant bit first. The stream holds the byte
// count (32 bits), then items until that many bytes are written: a 0 bit and up to three
// literal bytes, or a 1 bit, an offset back into the bytes written and an 8-bit length to copy
// from there (the offset is as wide as the bits needed for the bytes written so far, counting
// at most `window` of them). Element i of the array is bit i % 8 of byte i / 8.
// Returns false with a reason for a character outside the alphabet, a stream that ends early,
// an offset before the first byte, or a byte count above maxBytes (nothing is allocated then).
bool UnpackAca(const QByteArray& text, qint64 maxBytes, qint64 window, QByteArray& bytes,
               QString& error);
// The byte count UnpackAca would give, found by walking the whole stream without writing a
// byte; false with the reason UnpackAca would give.
bool MeasureAca(const QByteArray& text, qint64 maxBytes, qint64 window, qint64& bytes,
                QString& error);

// Expands RLC data into the array's elements from element 0 on, packed as ACA's are (element i
// is bit i % 8 of byte i / 8); `elements` is how many the data gave. The data is a sequence of
// blocks, each a key character and a count of one to five characters (six bits each, the most
// significant first): 'A'-'E' a run of that many zeros, 'I'-'M' a run of ones, 'Q'-'U' that many
// literal bits in the characters that follow (six a character, least significant first, the last
// one partly used); the letter's place in its group is the count's length in characters.
// Returns false with a reason for a character that is no key or count where one belongs, data
// that ends inside a block, or more than maxElements elements (refused before they are written).
bool UnpackRlc(const QByteArray& text, qint64 maxElements, QByteArray& bytes, qint64& elements,
               QString& error);
// The same into an array's elements, one value (0 or 1) each: at most elements.size() are
// written from element 0 on, and `given` is how many the data gave.
bool UnpackRlcElements(const QByteArray& text, std::vector<quint8>& elements, qint64& given,
                       QString& error);
// The element count UnpackRlc would give, found without writing an element; false with the
// reason UnpackRlc would give.
bool MeasureRlc(const QByteArray& text, qint64 maxElements, qint64& elements, QString& error);

} // namespace Stapl
