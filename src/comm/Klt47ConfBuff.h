#pragma once

#include <array>
#include <cstdint>

class Tklt47;

// Cached per-channel configuration of a recorder (the 20-word configuration
// window) and the stamp it was read under.
class Tklt47confBuff {
public:
    static constexpr std::uint16_t kNoStamp = 0xFFFF;
    static constexpr std::uint16_t kFirstRegister = 4162;
    static constexpr std::uint16_t kWords = 20;
    static constexpr std::uint16_t kStampRegister = 4363;

    explicit Tklt47confBuff(Tklt47& owner) : m_owner(owner) {}

    std::array<std::uint16_t, 128> Words{};
    std::uint16_t Stamp = kNoStamp;

    // Reads the window and then the stamp; -1 on a failed read (Stamp stays
    // invalid, so the next check reads the configuration again).
    int ReadConfig();
    // Reads the recorder's current stamp and rereads the configuration when it
    // changed; -2 on a failed read.
    int ReadStamp();
    // 0 when the block's stamp is the cached one, else ReadStamp().
    int CheckStamp(std::uint16_t blockStamp);

    // Byte b of the configuration image.
    std::uint8_t Byte(int b) const {
        const std::uint16_t word = Words[static_cast<std::size_t>(b / 2)];
        return static_cast<std::uint8_t>(b % 2 == 0 ? word & 0xFF : word >> 8);
    }

private:
    Tklt47& m_owner;
};
