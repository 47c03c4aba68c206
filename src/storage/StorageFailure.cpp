/*
 * Separates failures that concern one file from those that stop the whole archive, and words them
 * for the user. The list in isDamage serves both FileOnly and StorageFailureText, so a reason
 * added there changes the decision and the wording together.
 */
#include "storage/StorageFailure.h"

#include <filesystem>

namespace {

bool isDamage(TReason reason) {
    return reason == TReason::Damaged || reason == TReason::NotADatabase ||
           reason == TReason::ForeignDatabase || reason == TReason::EmptyFile ||
           reason == TReason::IsDirectory || reason == TReason::MissingTable;
}

} // namespace

// A locked file or a broken link is not damage, but it too leaves the other months writable.
bool TStorageFailure::FileOnly() const {
    return isDamage(Reason) || Reason == TReason::Locked || Reason == TReason::DanglingLink ||
           Reason == TReason::SymlinkLoop;
}

std::string StorageFailureText(const TStorageFailure& failure) {
    const std::string name = std::filesystem::path(failure.Path).filename().string();
    const std::string reason = ReasonText(failure.Reason);
    // Reasons about the disk as a whole return without a file name, which would not help the user.
    switch (failure.Reason) {
    case TReason::NoSpace:
    case TReason::FileTooLarge:
    case TReason::ReadOnlyFs:
    case TReason::WriteTimeout:
        return reason;
    case TReason::NoRight:
        return "brak prawa zapisu w katalogu danych lub do pliku " + name;
    case TReason::NoSuchFile:
        return "katalog danych nie istnieje";
    case TReason::Locked:
        return "plik " + name + " jest używany przez inny program";
    case TReason::DanglingLink:
    case TReason::SymlinkLoop:
        return "plik miesiąca " + name + ": " + reason + "; pozostawiono go bez zmian";
    default:
        break;
    }
    // Damage reasons have no case of their own above and arrive here through default; the last
    // line takes what remains.
    if (isDamage(failure.Reason))
        return "plik miesiąca " + name + ": " + reason + "; pozostawiono go bez zmian";
    return "plik " + name + ": " + reason;
}
