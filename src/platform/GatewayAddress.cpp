/*
 * Turns the text of a gateway address into kind, host and port, and writes host and port back. The
 * parser strips the scheme, then cuts off the host, bracketed or plain, so that only the port is
 * left to read. A failed step yields no address at all; brackets are dropped on parsing and put
 * back by HostPort.
 */
#include "platform/GatewayAddress.h"

#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view kRtuScheme = "rtu+tcp://";
constexpr std::string_view kModbusScheme = "modbus+tcp://";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string TGatewayAddress::HostPort() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<TGatewayAddress> ParseGatewayAddress(const std::string& text) {
    TGatewayAddress address;
    std::string_view rest(text);
    if (startsWith(rest, kRtuScheme)) {
        address.kind = TGatewayAddress::Kind::RtuOverTcp;
        rest.remove_prefix(kRtuScheme.size());
    } else if (startsWith(rest, kModbusScheme)) {
        address.kind = TGatewayAddress::Kind::ModbusTcp;
        rest.remove_prefix(kModbusScheme.size());
    } else {
        return std::nullopt;
    }
    std::string_view host;
    if (startsWith(rest, "[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        // For "[fd00::7]:502" close is 8: the host is the 7 characters after the bracket, and
        // dropping 10 leaves "502".
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, colon);
        if (host.find(':') != std::string_view::npos)
            return std::nullopt; // an IPv6 host without brackets
        rest.remove_prefix(colon + 1);
    }
    if (host.empty() || host.find_first_of("/ \t") != std::string_view::npos)
        return std::nullopt;
    int port = 0;
    const auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    // The number must use up the whole rest, so "502x" fails, as does an empty port.
    if (err != std::errc() || end != rest.data() + rest.size() || port < 1 || port > 65535)
        return std::nullopt;
    address.host = std::string(host);
    address.port = port;
    return address;
}
