#pragma once

#include "Klt47SimHistory.h"
#include "Klt47SimPlant.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace klt47sim {

struct RecorderSpec {
    std::uint8_t address = 1;
    int channels = 8;
    std::uint32_t seed = 1;
    int records = 300;
    std::uint32_t startTime = DefaultStartTime();
    HistoryShape shape = HistoryShape::Test;
};

// The register map of one recorder, as seen from the bus. It answers Modbus
// request PDUs (function code onward) with a response PDU. Thread-safe: the
// simulator thread serves requests while a test reads the state.
class TKlt47SimRecorder {
public:
    static constexpr std::uint16_t kTypeCode = 122;

    explicit TKlt47SimRecorder(const RecorderSpec& spec);

    std::uint8_t Address() const { return m_spec.address; }
    int Channels() const { return m_spec.channels; }
    // The stored history; fixed after construction.
    const std::vector<SimRecord>& Records() const { return m_history.records; }
    const std::vector<SimConfig>& Configs() const { return m_history.configs; }

    // Serves one request PDU; the response PDU (an exception response for
    // unknown registers or values).
    std::vector<std::uint8_t> Serve(const std::vector<std::uint8_t>& pdu);

    std::uint32_t AckTime() const;
    // How many 0x4001 commands were received.
    int BlockCommands() const;
    // A memory fault: every answer that carries the record of time `time` in
    // the history block window is to be garbled (0 = none).
    void SetBadRecord(std::uint32_t time);
    // Whether the answer to this request PDU carries the bad record; asked
    // after Serve, for the block the request read.
    bool CarriesBadRecord(const std::vector<std::uint8_t>& pdu) const;

    // The next `count` acknowledge writes are refused with an exception
    // answer (slave device failure); the acknowledged time stays.
    void RefuseAcknowledges(int count);
    // Gives stored record `index` another time, as a recorder with a wrong
    // clock (or a cleared one: 0) would have stored it. Before serving.
    void SetRecordTime(std::size_t index, std::uint32_t time);
    // Damaged memory: the block that carries the record of time `time` ends
    // with it, and its mask and every word after its values read 0xFFFF, so
    // that it overruns the image or is followed by words that belong to no
    // record (0 = none).
    void SetDamagedRecord(std::uint32_t time);

    // Replaces the current configuration (new stamp), as a user would at the
    // recorder's keyboard.
    void SetConfiguration(const SimConfig& config);
    SimConfig CurrentConfig() const;

private:
    std::optional<std::uint16_t> readRegister(std::uint16_t reg, std::uint16_t first) const;
    void startPass();
    void placeNextBlock();
    int unreadCount() const;

    RecorderSpec m_spec;
    SimHistory m_history;
    mutable std::mutex m_mutex;
    SimConfig m_current;
    std::uint32_t m_ackTime = 0;
    std::size_t m_cursor = 0; // next record to place in a block
    bool m_passActive = false;
    std::vector<std::uint16_t> m_block; // 68-word history image
    int m_blockCommands = 0;
    std::uint32_t m_badTime = 0;
    int m_refusedAcks = 0;
    std::uint32_t m_damagedTime = 0;
};

} // namespace klt47sim
