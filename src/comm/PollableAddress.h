#pragma once

// Addresses a recorder may have on the line: every address a bus scan can
// install. 0 is the broadcast address, which every recorder obeys.
constexpr int kFirstPollableAddress = 1;
constexpr int kLastPollableAddress = 253;
constexpr bool IsPollableAddress(int address) {
    return address >= kFirstPollableAddress && address <= kLastPollableAddress;
}
