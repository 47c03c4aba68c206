#pragma once

#include "platform/ReasonText.h"

#include <string>

// Why the archive could not store records, and in which file.
struct TStorageFailure {
    TReason Reason = TReason::None;
    std::string Path; // the month file (or the directory) concerned

    bool Failed() const { return Reason != TReason::None; }
    // The file itself is unusable (damaged, not an archive of ours): only its
    // month is affected, the other months can still be written.
    bool FileOnly() const;
};

// Polish words for the user, without a final period: what went wrong and
// where, e.g. "brak miejsca na dysku" or "plik miesiąca 2026-01.mdb jest
// uszkodzony; pozostawiono go bez zmian".
std::string StorageFailureText(const TStorageFailure& failure);
