#pragma once

#include "comm/Klt47DateInterpreter.h"
#include "comm/Klt47HistChannels.h"
#include "storage/DBMeasRec.h"

#include <cstdint>

class TModbusLibrary;
class TMBMasterRTU;

// Recorder driver of one installed KLT47 device. A driver is created without
// a bus connection; the device writes its identifier into the driver's history
// record and sets the slave address. The operation thread attaches the bus
// (library and port handle) before each reading pass.
class Tklt47 {
public:
    static constexpr std::uint16_t kUnreadCountRegister = 56;

    Tklt47();
    ~Tklt47();
    Tklt47(const Tklt47&) = delete;
    Tklt47& operator=(const Tklt47&) = delete;

    // Copy of the master's port handle, 0 until the operation thread sets it.
    std::int32_t Handle = 0;
    // Bus address; the low 8 bits are sent as the Modbus slave address.
    std::uint16_t Address = 0;
    Tklt47DateInterpreter DateInterpreter;
    Tklt47HISTmeasChannels Channels{*this};

    void SetAddress(std::uint16_t address) { Address = address; }
    // Uses the master's library and copies its handle.
    void AttachBus(TMBMasterRTU& master);
    void AttachBus(TModbusLibrary* library, std::int32_t handle);

    // Number of stored records still to be read, or -1 when the read fails.
    int ReadUnreadCount();

    // The archive record that every decoded history record is written into.
    TDBMeasRec& HistoryRecord() { return Channels.Record; }
    const TDBMeasRec& HistoryRecord() const { return Channels.Record; }

    // Register transactions with this driver's handle and address; true when
    // the transaction completed. Without a bus every transaction fails.
    bool ReadRegisters(std::uint16_t first, std::uint16_t count, std::uint16_t* buffer);
    bool WriteRegister(std::uint16_t reg, std::uint16_t value);
    bool WriteRegisters(std::uint16_t first, std::uint16_t count, const std::uint16_t* values);
    // Repetitions the last transaction needed, and how its failed attempts
    // failed (TModbusLibrary::LastFailures).
    int LastRepetitions() const;
    int LastFailures() const;

private:
    std::uint8_t slave() const { return static_cast<std::uint8_t>(Address & 0xFF); }

    TModbusLibrary* m_bus = nullptr;
};
