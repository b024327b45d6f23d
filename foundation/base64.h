// Base64 (RFC 4648, standard alphabet, "=" padding) of raw memory, as data sets hand out
// their values as text.
#pragma once

#include <cstddef>

// Writes the encoding and a terminating NUL; `output` must hold 4 * ceil(length / 3) + 1 bytes.
void Base64Encode(const void* data, std::size_t length, char* output);

// Encodes two ranges as one stream (a group of three bytes may span both), for values that
// wrap around the end of a circular storage. `output` must hold the size for the sum of both
// lengths.
void Base64EncodeTwoRanges(const void* first, std::size_t firstLength, const void* second,
                           std::size_t secondLength, char* output);

// The six-bit value of a character of the alphabet; 64 for the pad "=", 0 for anything else.
int Base64DecodeChar(char character);
