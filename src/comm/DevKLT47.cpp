/*
 * Runs one recorder's register transactions over a bus it borrows: AttachBus must come first, and
 * until then each transaction fails without reaching a port.
 */
#include "comm/DevKLT47.h"

#include "comm/MBMaster.h"
#include "comm/ModbusLibrary.h"

Tklt47::Tklt47() = default;
Tklt47::~Tklt47() = default;

// The handle is copied, so if the master's handle changes later, the driver must be attached
// again.
void Tklt47::AttachBus(TMBMasterRTU& master) {
    AttachBus(&master.Library(), master.Handle());
}

void Tklt47::AttachBus(TModbusLibrary* library, std::int32_t handle) {
    m_bus = library;
    Handle = handle;
}

// A count is an unsigned 16-bit value, 0 to 65535, so -1 can't be mistaken for one.
int Tklt47::ReadUnreadCount() {
    std::uint16_t count = 0;
    if (!ReadRegisters(kUnreadCountRegister, 1, &count))
        return -1;
    return count;
}

// slave() keeps the low byte: Address 261 goes out as 5.
bool Tklt47::ReadRegisters(std::uint16_t first, std::uint16_t count, std::uint16_t* buffer) {
    return m_bus && m_bus->AskForWaitHoldRegisters(Handle, slave(), first, count, buffer) ==
                        TModbusLibrary::kTransactionOk;
}

bool Tklt47::WriteRegister(std::uint16_t reg, std::uint16_t value) {
    return m_bus && m_bus->WriteWaitSingleRegister(Handle, slave(), reg, value) ==
                        TModbusLibrary::kTransactionOk;
}

bool Tklt47::WriteRegisters(std::uint16_t first, std::uint16_t count, const std::uint16_t* values) {
    return m_bus && m_bus->WriteWaitMultiRegisters(Handle, slave(), first, count, values) ==
                        TModbusLibrary::kTransactionOk;
}

// Also 0 with no bus attached.
int Tklt47::LastRepetitions() const {
    return m_bus ? m_bus->LastRepetitions(Handle) : 0;
}

int Tklt47::LastFailures() const {
    return m_bus ? m_bus->LastFailures(Handle) : 0;
}
