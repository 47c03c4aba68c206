/*
 * Answers the driver's register reads from plain word vectors and logs the requests it receives. A
 * write of 0x4001 to register 4352 takes the front image out of the queue and makes it the window
 * that later reads see. Reads and writes pass through one gate, which logs the call, then decides
 * whether it fails and how many repetitions it reports. A small builder assembles the images, so a
 * test fills the queue and sets the hooks first, then runs the driver.
 */
#pragma once

#include "comm/ModbusLibrary.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// A recorder behind a fake library, for the driver's decoding rules: each
// 0x4001 command places the next scripted block image in the window. Images
// are given as the little-endian words the driver should end up with; the
// registers carry them byte-swapped, as on the wire.
class FakeRecorderBus : public TModbusLibrary {
public:
    struct Call {
        char kind; // 'r' read, 'w' write single, 'm' write multiple
        std::uint16_t reg;
        std::uint16_t count;
        std::vector<std::uint16_t> values; // written values
    };

    // Used from the front, one image per 0x4001 command carried out. Once the queue is empty the
    // next command leaves a window of zeros, which reads as a block with count 0.
    std::deque<std::vector<std::uint16_t>> blocks;
    std::vector<std::uint16_t> window = std::vector<std::uint16_t>(68, 0);
    std::vector<std::uint16_t> config = std::vector<std::uint16_t>(20, 0);
    std::uint16_t stamp = 1;
    std::uint16_t unread = 0;
    std::vector<Call> calls;
    // Makes a call fail (no answer); it is not carried out.
    std::function<bool(const Call&)> failIf;
    // Repetitions reported for a call that was carried out.
    std::function<int(const Call&)> repetitionsOf;

    // Two channels share a word from word 16 on, the even one in the low byte, so the other half
    // must be kept: giving channel 1 two decimals turns 0x0001 in word 16 into 0x0201.
    void setDecimals(int channel, std::uint8_t decimals) {
        std::uint16_t& w = config[static_cast<std::size_t>(16 + channel / 2)];
        w = channel % 2 == 0 ? static_cast<std::uint16_t>((w & 0xFF00) | decimals)
                             : static_cast<std::uint16_t>((w & 0x00FF) | (decimals << 8));
    }

    // Failed calls count too, because they are logged before the failure is decided.
    int count(char kind, std::uint16_t reg) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.kind == kind && c.reg == reg;
        return n;
    }

    int OpenModBusRTUMaster(std::int32_t& handle, const std::string&) override {
        handle = 7;
        return kOpenOk;
    }
    int CloseModBusRTUMaster(std::int32_t&) override { return kOpenOk; }
    void SetMBTimeouts(std::int32_t, std::int32_t) override {}
    void SetMBnoRetry(std::int32_t, std::int32_t) override {}
    void setCOMSpeed(std::int32_t, std::int32_t) override {}

    int AskForWaitHoldRegisters(std::int32_t, std::uint8_t, std::uint16_t first, std::uint16_t n,
                                std::uint16_t* buffer) override {
        if (!begin({'r', first, n, {}}))
            return kNoAnswer;
        for (std::uint16_t i = 0; i < n; ++i) {
            const int reg = first + i;
            std::uint16_t v = 0xDEAD;
            // Registers 4162 and 4163 lie in both areas, so the start of the read decides: 34
            // words from 4130 are window words 34 to 67, while a read from 4162 gets the
            // configuration.
            if (first >= 4162 && reg >= 4162 && reg < 4182)
                v = Swap(config[static_cast<std::size_t>(reg - 4162)]);
            else if (reg >= 4096 && reg < 4164)
                v = Swap(window[static_cast<std::size_t>(reg - 4096)]);
            else if (reg == 4363)
                v = stamp;
            else if (reg == 56)
                v = unread;
            buffer[i] = v;
        }
        return kTransactionOk;
    }

    int WriteWaitSingleRegister(std::int32_t, std::uint8_t, std::uint16_t reg,
                                std::uint16_t value) override {
        if (!begin({'w', reg, 1, {value}}))
            return kNoAnswer;
        if (reg == 4352 && value == 0x4001) {
            window.assign(68, 0);
            if (!blocks.empty()) {
                window = blocks.front();
                window.resize(68, 0);
                blocks.pop_front();
            }
        }
        return kTransactionOk;
    }

    int WriteWaitMultiRegisters(std::int32_t, std::uint8_t, std::uint16_t first, std::uint16_t n,
                                const std::uint16_t* values) override {
        if (!begin({'m', first, n, std::vector<std::uint16_t>(values, values + n)}))
            return kNoAnswer;
        return kTransactionOk;
    }

    int LastRepetitions(std::int32_t) const override { return m_lastRepetitions; }
    std::string LastErrorText() const override { return {}; }

private:
    bool begin(Call call) {
        calls.push_back(call);
        m_lastRepetitions = 0;
        // A failed call reports 0 repetitions and changes no registers, so a refused 0x4001 leaves
        // its image in the queue.
        if (failIf && failIf(calls.back()))
            return false;
        if (repetitionsOf)
            m_lastRepetitions = repetitionsOf(calls.back());
        return true;
    }

    int m_lastRepetitions = 0;
};

// Builds a history block image: count, stamp, then records.
class BlockBuilder {
public:
    explicit BlockBuilder(std::uint16_t stamp = 1) { m_words = {0, stamp}; }

    // The time goes low half first: 0x00120034 is stored as 0x0034, 0x0012. The values are not
    // checked against the mask; a well-formed record needs one per set bit, in rising bit order.
    BlockBuilder& record(std::uint32_t time, std::uint16_t mask, std::vector<std::int16_t> values) {
        m_words.push_back(static_cast<std::uint16_t>(time & 0xFFFF));
        m_words.push_back(static_cast<std::uint16_t>(time >> 16));
        m_words.push_back(mask);
        for (std::int16_t v : values)
            m_words.push_back(static_cast<std::uint16_t>(v));
        ++m_words[0];
        return *this;
    }
    // Overrides the count word.
    BlockBuilder& count(std::uint16_t n) {
        m_words[0] = n;
        return *this;
    }
    std::vector<std::uint16_t> build() const {
        auto words = m_words;
        // Pads with zeros or cuts to the 68 words of the window. The count word still includes
        // records that were cut off.
        words.resize(68, 0);
        return words;
    }
    std::size_t size() const { return m_words.size(); }

private:
    std::vector<std::uint16_t> m_words;
};
