#include "platform/PortTable.h"

#include "platform/GatewayAddress.h"
#include "platform/SystemConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::string trim(std::string_view s) {
    // isspace is undefined for a negative char, so the bytes of non-ASCII text are cast first.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

// Devices of dir whose name is prefix followed by a decimal number, ordered by
// that number.
std::vector<std::string> numberedDevices(const std::filesystem::path& dir,
                                         const std::string& prefix) {
    // The number comes first in the pair, so the sort puts 2 before 10, which sorting by name
    // would not.
    std::vector<std::pair<long, std::string>> found;
    // With an error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        long number = 0;
        const char* begin = name.data() + prefix.size();
        const char* end = name.data() + name.size();
        auto [ptr, err] = std::from_chars(begin, end, number);
        // The number must reach the end of the name: ttyUSB3 passes, ttyUSB3a does not, nor does a
        // number too large for long.
        if (err != std::errc() || ptr != end)
            continue;
        found.emplace_back(number, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

} // namespace

TPortTable TPortTable::Load() {
    return Load(Options{});
}

TPortTable TPortTable::Load(const Options& options) {
    TPortTable table;
    std::ifstream conf(ConfigFileFor(options.workDir, "ports.conf", options.systemDir));
    if (conf) {
        std::stringstream text;
        text << conf.rdbuf();
        table.m_entries = ParseConfig(text.str());
        table.m_fromFile = true;
        return table;
    }
    auto isUart = options.isRealUart ? options.isRealUart : &TPortTable::IsRealUart;
    std::vector<std::string> devices = numberedDevices(options.devDir, "ttyUSB");
    for (auto& path : numberedDevices(options.devDir, "ttyACM"))
        devices.push_back(std::move(path));
    for (auto& path : numberedDevices(options.devDir, "ttyS"))
        if (isUart(path))
            devices.push_back(std::move(path));
    int port = kFirstPort;
    for (auto& path : devices) {
        if (port > kLastPort)
            break;
        table.m_entries.emplace(port++, std::move(path));
    }
    return table;
}

std::map<int, std::string> TPortTable::ParseConfig(const std::string& text) {
    std::map<int, std::string> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string item = trim(line);
        if (item.empty() || item[0] == '#')
            continue;
        // Only the first '=' separates, so a path may contain one.
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(std::string_view(item).substr(0, eq));
        const std::string path = trim(std::string_view(item).substr(eq + 1));
        if (key.size() < 4 || path.empty())
            continue;
        const std::string prefix = key.substr(0, 3);
        if (!std::equal(prefix.begin(), prefix.end(), "COM", [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == b;
            }))
            continue;
        int number = 0;
        // from_chars skips no blanks: com7 gives 7, while "COM 7" and COM7x are dropped.
        auto [ptr, err] = std::from_chars(key.data() + 3, key.data() + key.size(), number);
        if (err != std::errc() || ptr != key.data() + key.size())
            continue;
        if (number < kFirstPort || number > kLastPort)
            continue;
        // A later line for the same port replaces the earlier one.
        entries[number] = path;
    }
    return entries;
}

std::string TPortTable::DevicePath(int port) const {
    auto it = m_entries.find(port);
    return it == m_entries.end() ? std::string() : it->second;
}

std::vector<int> TPortTable::PresentPorts() const {
    std::vector<int> ports;
    for (const auto& [port, path] : m_entries)
        if (IsPresent(path))
            ports.push_back(port);
    return ports;
}

bool TPortTable::IsPresent(const std::string& path) {
    // A gateway is listed as written: finding out would mean connecting to it.
    if (ParseGatewayAddress(path))
        return true;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Missing device nodes and nodes without hardware behind them are absent;
    // a busy port or one we lack the rights for is there.
    return errno != ENOENT && errno != ENXIO && errno != ENODEV && errno != ENOTDIR;
}

bool TPortTable::IsRealUart(const std::filesystem::path& path) {
    // The kernel publishes the port type in sysfs, readable without rights to
    // the device itself; 0 is PORT_UNKNOWN, a placeholder without a UART.
    std::ifstream sysType(std::filesystem::path("/sys/class/tty") / path.filename() / "type");
    int type = PORT_UNKNOWN;
    // A missing or unreadable type file falls through to asking the driver.
    if (sysType >> type)
        return type != PORT_UNKNOWN;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct serial{};
    const bool real = ::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}
