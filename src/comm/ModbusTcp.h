#pragma once

#include "comm/GatewayLink.h"

// Ports "modbus+tcp://host:port": Modbus TCP to a gateway that frames RTU on
// the line itself; the unit identifier is the recorder's address. libmodbus
// frames the requests (its TCP context on the connected socket); addresses
// 248..253, which libmodbus refuses, get the same MBAP frames from here.
// A gateway's own exceptions (10 path unavailable, 11 target failed to
// respond) count as a missing answer and are repeated like one.
class TModbusTcp final : public TGatewayLibrary {
public:
    explicit TModbusTcp(TGatewayTiming timing = {}) : TGatewayLibrary(timing) {}

private:
    bool Accepts(TGatewayAddress::Kind kind) const override {
        return kind == TGatewayAddress::Kind::ModbusTcp;
    }
    std::unique_ptr<Session> Attach(int fd, const TGatewayAddress& address) override;
};
