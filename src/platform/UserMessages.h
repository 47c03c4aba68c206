#pragma once

#include <cstdint>
#include <functional>

// User window messages to the main window. Workers send them synchronously:
// the sender waits until the main window has handled the message.
namespace UserMsg {
constexpr unsigned kDevicesChanged = 0x8064; // rebuild every list of devices and channels
constexpr unsigned kGroupsChanged = 0x8065;  // rebuild the report page's group tree
constexpr unsigned kRefreshStatus = 0x8066;  // refresh the status bar for the active page
constexpr unsigned kShowHide = 0x8067;       // wParam 1 shows, 2 hides the main window
constexpr unsigned kReportState = 0x8068;    // wParam high word 1, low word a report event
constexpr unsigned kWizardNotify = 0x8190;   // installation engine → wizard
} // namespace UserMsg

// A synchronous send to a window: returns once the window has handled it.
using TMessageSink = std::function<void(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)>;
