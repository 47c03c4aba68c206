#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Number of set bits of a byte sequence.
inline int BitCount(const std::uint8_t* bytes, std::size_t length) {
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i)
        bits += std::popcount(bytes[i]);
    return bits;
}

inline int BitCount(std::uint16_t word) {
    return std::popcount(word);
}

// Exchanges the two bytes of each of the n words in place.
inline void SwapWords(std::uint16_t* words, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        words[i] = static_cast<std::uint16_t>((words[i] << 8) | (words[i] >> 8));
}

// Position of the lowest set bit, -1 for 0.
inline int LowestBit(std::uint32_t value) {
    return value == 0 ? -1 : std::countr_zero(value);
}
