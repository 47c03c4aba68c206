#include "platform/SerialAccess.h"

#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// USB ids brltty's rules claim that are common RS-485 adapters.
constexpr const char* kClaimedAdapters[] = {"1a86:7523", "10c4:ea60"};

std::string ReadWord(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

bool ClaimedAdapterPresent(const fs::path& root) {
    std::error_code ec;
    for (const auto& device : fs::directory_iterator(root / "sys/bus/usb/devices", ec)) {
        const std::string id =
            ReadWord(device.path() / "idVendor") + ":" + ReadWord(device.path() / "idProduct");
        for (const char* claimed : kClaimedAdapters)
            if (id == claimed)
                return true;
    }
    return false;
}

} // namespace

std::string BrlttyHint(const fs::path& root) {
    std::error_code ec;
    const bool installed =
        fs::exists(root / "usr/bin/brltty", ec) || fs::exists(root / "bin/brltty", ec);
    if (!installed || !ClaimedAdapterPresent(root))
        return {};
    return "Zainstalowany jest program brltty (obsługa monitorów brajlowskich), który przejmuje "
           "adaptery USB z układem CH340 lub CP210x, tak że ich port znika. Jeśli komputer nie "
           "obsługuje monitora brajlowskiego, usuń go poleceniem: sudo apt remove brltty, i "
           "podłącz adapter ponownie.";
}

std::string DialoutHint(uid_t uid, const std::vector<gid_t>& groups, const std::string& user) {
    if (uid == 0)
        return {};
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr)
        return {};
    for (gid_t g : groups)
        if (g == dialout->gr_gid)
            return {};
    return "Twoje konto nie należy do grupy dialout, więc program może nie mieć dostępu do "
           "portów szeregowych. Dodaj je poleceniem: sudo usermod -aG dialout " +
           (user.empty() ? std::string("NAZWA_KONTA") : user) +
           ", a potem wyloguj się i zaloguj ponownie.";
}

std::string DialoutHintForThisUser() {
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)) + 1);
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    groups.push_back(::getegid());
    const passwd* account = ::getpwuid(::geteuid());
    return DialoutHint(::geteuid(), groups, account ? account->pw_name : "");
}
