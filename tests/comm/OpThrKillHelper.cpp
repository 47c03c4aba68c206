// Runs one history download of an eight-channel recorder at address 1 into
// an archive, for the test that kills it at arbitrary moments.
// Usage: opthr-kill-helper PORT BASES_DIR
#include "comm/HistoryStatus.h"
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"

#include <condition_variable>
#include <mutex>

// Exit codes: 0 for a finished download, 1 for one that ended as failed, 2 when the port does not
// open, 64 for a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = argv[2];
    // The channel count sits in the high byte of the type code: 8 * 256 + 122 = 2170.
    config.Units->AddUnit(types.FindByCode(8 * 256 + 122), 1, 101);

    TMBOpThrOptions options;
    options.Timing = {2000, 2};
    TMBOpThr thread(config.Units.get(), config.BasesDir, options);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    thread.SetMessageSink([&](unsigned, std::uintptr_t, std::intptr_t) {
        const std::int32_t status = thread.History.StatusCode;
        // Other messages pass through here too, so the wait ends only on a final code with the
        // history no longer active.
        if (!thread.History.Active &&
            (status == HistoryStatus::kFinished || status == HistoryStatus::kFinishedFailed)) {
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
        }
    });
    if (thread.OpenPort(argv[1]) != 0)
        return 2;
    thread.SetSpeed(115200);
    thread.StartHistory();
    std::unique_lock lock(mutex);
    // If the download ended before this point, done is already true and the wait returns at once;
    // there is no time limit.
    cv.wait(lock, [&] { return done; });
    return thread.History.StatusCode == HistoryStatus::kFinished ? 0 : 1;
}
