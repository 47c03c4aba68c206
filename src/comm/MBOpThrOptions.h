#pragma once

#include "comm/MBMaster.h"
#include "platform/DateTime.h"
#include "storage/DBwriteMan.h"

#include <chrono>
#include <functional>
#include <memory>

class TModbusLibrary;

// Timing and plumbing of the operation thread; the defaults are the
// program's, tests inject shorter ones.
struct TMBOpThrOptions {
    // 500 ms answer time-out, 2 repetitions.
    TMBTiming Timing;
    // Pause before a record is offered again while the archive queue is full.
    std::chrono::milliseconds EnqueueRetryDelay{500};
    // Longest wait for the archive to store a device's records before its
    // acknowledge; without that, the acknowledge is not sent.
    std::chrono::milliseconds FlushTimeout{30000};
    // After an abort or on termination: how long the records read so far may
    // take to be stored before the acknowledge; past it the recorder keeps
    // them.
    std::chrono::milliseconds StopFlushTimeout{800};
    // How long the archive may go on writing what is queued when the thread
    // ends before it is given up (never acknowledged, so the recorders keep
    // it).
    std::chrono::milliseconds WriterStopGrace{300};
    // A device that answers but whose new passes bring nothing forward is
    // given up only after this long without progress (and ten such passes),
    // so that a noisy line is read on rather than given up in a burst of
    // quick failures.
    std::chrono::milliseconds GiveUpWithoutProgress{20000};
    // A bus scan asks each address with the full answer time-out; a silent
    // one is asked once more, quickly: what a recorder may take to answer
    // that second probe, beyond the wire time at the line speed.
    std::chrono::milliseconds ProbeAnswerMargin{30};
    // Archive writer settings.
    WriterOptions Writer;
    // The PC's clock, against which record times are believed (a record more
    // than a day ahead of it is not); empty = the system clock.
    std::function<TDateTime()> Now;
    // Makes the Modbus library of the master; empty = libmodbus.
    std::function<std::unique_ptr<TModbusLibrary>()> LibraryFactory;
};
