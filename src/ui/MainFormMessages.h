#pragma once

#include <cstdint>

namespace ui {

// User window messages of the main window. Workers and page controllers send
// them synchronously with TMainForm::SendMessage.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

inline constexpr unsigned kMsgDevicesChanged = 0x8064; // rebuild every device and channel list
inline constexpr unsigned kMsgGroupsChanged = 0x8065;  // rebuild the report page's group tree
inline constexpr unsigned kMsgRefreshStatus = 0x8066;  // status bar for the active page
inline constexpr unsigned kMsgShowWindow = 0x8067;     // wParam 1 shows, 2 hides the window
inline constexpr unsigned kMsgReportState = 0x8068;    // report state, see below

inline constexpr WParam kShowWindow = 1;
inline constexpr WParam kHideWindow = 2;

// wParam of kMsgReportState: high word 1, low word the report event.
inline constexpr WParam kReportNoneYet = 0x10000;
inline constexpr WParam kReportTableStarts = 0x10002;
inline constexpr WParam kReportTableReady = 0x10003;
inline constexpr WParam kReportChartStarts = 0x10012;
inline constexpr WParam kReportChartReady = 0x10013;

// Numbers of the main pages as the measurement logger keeps them in
// ActivePage (0 until a page has been reported).
inline constexpr int kPageNone = 0;
inline constexpr int kPageReports = 1;
inline constexpr int kPageConfiguration = 2;
inline constexpr int kPageInfo = 3;

} // namespace ui
