#pragma once

#include "storage/DBMeasRec.h"

#include <cstdint>

// Recorder driver of one installed KLT47 device. This header is the seam the
// device model relies on: a driver is created without a bus connection, the
// device writes its identifier into the driver's history record and sets the
// slave address. The bus layer fills in the rest.
class Tklt47 {
public:
    Tklt47();
    ~Tklt47();
    Tklt47(const Tklt47&) = delete;
    Tklt47& operator=(const Tklt47&) = delete;

    // Bus address; the low 8 bits are sent as the Modbus slave address.
    std::uint16_t Address = 0;

    // The archive record that every decoded history record is written into.
    TDBMeasRec& HistoryRecord() { return m_record; }
    const TDBMeasRec& HistoryRecord() const { return m_record; }

private:
    TDBMeasRec m_record;
};
