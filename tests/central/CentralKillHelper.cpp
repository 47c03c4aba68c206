// Runs one pass of the central copy and stops dead at a chosen point, so
// that a test can kill it there: "copy" in the middle of the second chunk's
// COPY, "commit" right after the server committed the first chunk and before
// the local mark moved.
#include "central/CentralSync.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::string point = argv[3];
    TCentralSync sync({argv[2], "Linia"}, argv[1]);
    sync.ChunkRows = 4000;
    sync.CopyPieceBytes = 16 * 1024;
    int committed = 0;
    auto parkHere = [] {
        std::printf("READY\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::minutes(2));
        std::_Exit(3);
    };
    sync.OnChunkCommitted = [&] {
        ++committed;
        if (point == "commit")
            parkHere();
    };
    sync.OnCopyProgress = [&](std::int64_t rowsInChunk) {
        if (point == "copy" && committed == 1 && rowsInChunk > 1000)
            parkHere();
    };
    const TSyncOutcome outcome = sync.Run();
    std::printf("ENDED %d\n", static_cast<int>(outcome.Result));
    return 1;
}
