#pragma once

#include "comm/GatewayLink.h"

// Ports "rtu+tcp://host:port": RTU frames over a TCP connection to a
// transparent gateway (ser2net, a converter in "TCP server" mode). The
// framing, CRC, repetitions and addresses 248..253 are the serial master's
// own (TLibModbusRTU on the connected socket).
class TRtuOverTcp final : public TGatewayLibrary {
public:
    explicit TRtuOverTcp(TGatewayTiming timing = {}) : TGatewayLibrary(timing) {}

private:
    bool Accepts(TGatewayAddress::Kind kind) const override {
        return kind == TGatewayAddress::Kind::RtuOverTcp;
    }
    std::unique_ptr<Session> Attach(int fd, const TGatewayAddress& address) override;
};
