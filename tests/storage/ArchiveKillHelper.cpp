// Writes numbered records through the archive writer without end and prints
// "flushed N" each time the first N records are known to be committed. The
// kill test stops it with SIGKILL at an arbitrary moment.
#include "storage/DBwriteMan.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Record i: device 1, channels 0 and 1 holding the two halves of i, one
// record every ten minutes from 2011-01-01, so the stream crosses months.
TDBMeasRec recordNumber(std::uint32_t i) {
    TDBMeasRec rec;
    rec.DeviceId = 1;
    rec.Mask = 0x0003;
    rec.Time = EncodeDateTime({2011, 1, 1, 0, 0, 0}) + SecondsToDateTime(600LL * i);
    for (std::uint16_t w : {static_cast<std::uint16_t>(i & 0xFFFF),
                            static_cast<std::uint16_t>(i >> 16), std::uint16_t{0}}) {
        rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
        rec.BinData.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return rec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BASES_DIR\n", argv[0]);
        return 2;
    }
    WriterOptions options;
    options.CommitInterval = std::chrono::milliseconds(5);
    TDBwriteMan writer(argv[1], options);
    constexpr std::uint32_t kFlushEvery = 250;
    for (std::uint32_t i = 0; i < 4'000'000; ++i) {
        while (writer.Enqueue(recordNumber(i)) != 0)
            std::this_thread::yield();
        if ((i + 1) % kFlushEvery == 0) {
            const FlushResult r = writer.Flush(std::chrono::seconds(30));
            if (r != FlushResult::Stored) {
                std::fprintf(stderr, "flush failed at %u\n", i);
                return 1;
            }
            std::printf("flushed %u\n", i + 1);
            std::fflush(stdout);
        }
    }
    return 0;
}
