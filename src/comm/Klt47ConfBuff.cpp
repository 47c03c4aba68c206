/*
 * Caches the configuration window and refills it when a stamp differs: CheckStamp compares without
 * bus traffic, ReadStamp asks the recorder, and ReadConfig reloads Words and then Stamp.
 */
#include "comm/Klt47ConfBuff.h"

#include "comm/DevKLT47.h"
#include "comm/Klt47Util.h"

#include <algorithm>

namespace {
constexpr std::uint16_t kMaxRegistersPerRequest = 32;
}

int Tklt47confBuff::ReadConfig() {
    Stamp = kNoStamp;
    for (std::uint16_t done = 0; done < kWords;) {
        const auto n = std::min<std::uint16_t>(kMaxRegistersPerRequest, kWords - done);
        if (!m_owner.ReadRegisters(kFirstRegister + done, n, Words.data() + done))
            return -1;
        done += n;
    }
    SwapWords(Words.data(), kWords);
    std::uint16_t stamp = 0;
    if (!m_owner.ReadRegisters(kStampRegister, 1, &stamp))
        return -1;
    Stamp = stamp;
    return 0;
}

int Tklt47confBuff::ReadStamp() {
    std::uint16_t stamp = 0;
    if (!m_owner.ReadRegisters(kStampRegister, 1, &stamp))
        return -2;
    // Success means the cache matches the recorder's present stamp; a block recorded under another
    // stamp therefore costs a register read at each check.
    if (stamp != Stamp && ReadConfig() != 0)
        return -2;
    return 0;
}

int Tklt47confBuff::CheckStamp(std::uint16_t blockStamp) {
    return blockStamp == Stamp ? 0 : ReadStamp();
}
