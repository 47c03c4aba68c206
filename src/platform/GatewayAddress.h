#pragma once

#include <optional>
#include <string>

// A port that is a serial-to-Ethernet gateway rather than a device on this
// computer, as ports.conf names it: "rtu+tcp://host:port" (RTU frames through
// a transparent gateway such as ser2net) or "modbus+tcp://host:port" (Modbus
// TCP, the gateway frames RTU itself). IPv6 hosts go in brackets:
// "modbus+tcp://[fd00::7]:502".
struct TGatewayAddress {
    enum class Kind { RtuOverTcp, ModbusTcp };
    Kind kind = Kind::RtuOverTcp;
    std::string host;
    int port = 0;

    // "host:port" ("[host]:port" for IPv6), as the user sees it.
    std::string HostPort() const;
};

// The gateway named by a ports.conf value; nothing for a device path or a
// malformed address (no host, a port outside 1..65535).
std::optional<TGatewayAddress> ParseGatewayAddress(const std::string& text);
