#pragma once

#include "storage/StorageFailure.h"

#include <cstdint>
#include <string>

class TUnitV4;

// How a download ended for one device.
struct TDeviceOutcome {
    enum class Kind {
        Complete,   // read to the newest record and acknowledged
        NoAnswer,   // never answered: given up, nothing read
        LeftUnread, // answered, then line errors ended it before the newest record
        NotStored,  // records could not be stored; the recorder keeps them
        BadAddress, // the stored address is outside 1..253: not polled at all
        Stopped,    // the download was stopped (abort, end of the program)
        PortLost,   // the port's device went away (adapter unplugged); no fault of the recorder
        // Stored, but the recorder did not take the acknowledge.
        NotAcknowledged,
    };
    const TUnitV4* Device = nullptr;
    Kind What = Kind::Complete;
    std::string TypeName;
    // The address as stored, also when it is no bus address at all.
    int Address = 0;
    // Records the recorder reported unread when the device ended; -1 when it
    // could not be asked (never reached, not answering).
    std::int32_t Unread = -1;
    // Rows of this device the archive really added in this download (as far
    // as committed when the device ended).
    std::uint64_t StoredRecords = 0;
    // Records of this device the archive could not store, and why.
    std::uint64_t NotStoredRecords = 0;
    TStorageFailure Failure;
    // Downloads in a row (this one included) whose reading stopped at the
    // same record of this device, and the recorder time of the newest record
    // stored before it; 0 when this download did not stop at a record.
    std::int32_t FailedDownloads = 0;
    std::uint32_t StuckAfter = 0;
    // Records whose time could not be believed (kept raw in the journal, not
    // archived, not acknowledged), and the first such time.
    std::int32_t RejectedRecords = 0;
    std::uint32_t RejectedTime = 0;
    // A damaged block was passed (its bytes kept in the journal), after the
    // record of this time (0 = at the start of the history).
    bool PassedDamage = false;
    std::uint32_t DamageAfter = 0;
    // The reading stopped at a damaged block (LeftUnread): not a line error.
    bool StoppedAtDamage = false;
};

// Why a download ended with Kind::PortLost, in Polish.
inline constexpr const char* kPortLostText = "przejściówka USB została odłączona";

// From this many downloads in a row on, a record that stops every reading is
// named to the user.
constexpr std::int32_t kRepeatedFailureDownloads = 3;

// Polish, without a final full stop: "rekord po … nie daje się odczytać od …
// pobrań – sprawdź rejestrator"; empty below kRepeatedFailureDownloads.
std::string RepeatedFailureText(const TDeviceOutcome& outcome);
// What else the user must know of a device, Polish, without a final full
// stop, "; "-separated: "rekord z datą 2136-02-01 – sprawdź zegar
// rejestratora", "uszkodzony rekord po … zachowano w dzienniku i pominięto";
// empty when nothing.
std::string OutcomeNotes(const TDeviceOutcome& outcome);
// "uszkodzony rekord po … w pamięci rejestratora (zachowano w dzienniku)"
// when the reading stopped at a damaged block; empty otherwise.
std::string DamageStopText(const TDeviceOutcome& outcome);
// The text of a device that stored its records but could not acknowledge them.
constexpr const char* kNotAcknowledgedText = "zapisane, ale niepotwierdzone w rejestratorze";
