#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Maps the port numbers the settings keep (COM1 to COM16) to Linux device
// paths. A "ports.conf" in the working directory, with lines "COMn=/path",
// is the whole table; otherwise the table lists the serial devices present:
// /dev/ttyUSB*, /dev/ttyACM*, then the on-board UARTs among /dev/ttyS*, each
// group in natural order (ttyUSB2 before ttyUSB10), numbered from COM1.
// ports.conf may also name gateways: "COMn=rtu+tcp://host:port" or
// "COMn=modbus+tcp://host:port" (see GatewayAddress.h).
class TPortTable {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 16;

    struct Options {
        std::filesystem::path devDir = "/dev";
        std::filesystem::path workDir = ".";
        // Where the machine's default ports.conf is (platform/SystemConfig.h);
        // empty: none.
        std::filesystem::path systemDir = "/etc/vintra-soft";
        // Whether a ttyS device is a real UART; the default asks the driver
        // (TIOCGSERIAL type other than PORT_UNKNOWN).
        std::function<bool(const std::filesystem::path&)> isRealUart;
    };

    TPortTable() = default;
    static TPortTable Load();
    static TPortTable Load(const Options& options);

    // Device path of port n, empty when the table has no such port.
    std::string DevicePath(int port) const;
    // Ports of the table whose device is present, in increasing order.
    std::vector<int> PresentPorts() const;
    const std::map<int, std::string>& Entries() const { return m_entries; }
    // Whether the table came from ports.conf.
    bool FromFile() const { return m_fromFile; }

    // A device is present when it exists and can be opened, or is busy, or
    // may not be opened for lack of rights. A gateway address
    // (TGatewayAddress) is always present: it is not connected to here.
    static bool IsPresent(const std::string& path);
    static bool IsRealUart(const std::filesystem::path& path);
    // Parses ports.conf text; lines that are not "COMn=/path" with n in 1..16
    // are ignored, as are blank lines and lines starting with '#'.
    static std::map<int, std::string> ParseConfig(const std::string& text);

private:
    std::map<int, std::string> m_entries;
    bool m_fromFile = false;
};
