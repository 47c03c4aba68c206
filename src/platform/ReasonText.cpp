#include "platform/ReasonText.h"

#include <cerrno>

TReason ReasonFromErrno(int error) {
    switch (error) {
    case 0:
        return TReason::None;
    case ENOSPC:
    case EDQUOT:
        return TReason::NoSpace;
    case EFBIG:
        return TReason::FileTooLarge;
    case EACCES:
    case EPERM:
        return TReason::NoRight;
    case EROFS:
        return TReason::ReadOnlyFs;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return TReason::NoSuchFile;
    case EISDIR:
        return TReason::IsDirectory;
    case ELOOP:
        return TReason::SymlinkLoop;
    case ENAMETOOLONG:
        return TReason::NameTooLong;
    case ENOTTY:
        return TReason::NotATerminal;
    case EBUSY:
    case EWOULDBLOCK:
        return TReason::Busy;
    default:
        return TReason::Other;
    }
}

std::string ReasonText(TReason reason, int error) {
    switch (reason) {
    case TReason::None:
        return {};
    case TReason::NoSpace:
        return "brak miejsca na dysku";
    case TReason::FileTooLarge:
        return "przekroczono dopuszczalny rozmiar pliku";
    case TReason::NoRight:
        return "brak uprawnień do zapisu lub odczytu";
    case TReason::ReadOnlyFs:
        return "dysk jest dostępny tylko do odczytu";
    case TReason::NoSuchFile:
        return "plik lub katalog nie istnieje";
    case TReason::IsDirectory:
        return "w miejscu pliku jest katalog";
    case TReason::NotATerminal:
        return "to urządzenie nie jest portem szeregowym";
    case TReason::Busy:
        return "urządzenie jest używane przez inny program";
    case TReason::Locked:
        return "plik jest używany przez inny program";
    case TReason::NotADatabase:
        return "plik nie jest bazą danych";
    case TReason::ForeignDatabase:
        return "plik jest bazą danych innego programu";
    case TReason::EmptyFile:
        return "plik jest pusty";
    case TReason::Damaged:
        return "plik jest uszkodzony";
    case TReason::WriteTimeout:
        return "zapis do archiwum nie zakończył się w wyznaczonym czasie";
    case TReason::SymlinkLoop:
        return "dowiązania symboliczne tworzą pętlę";
    case TReason::NameTooLong:
        return "nazwa pliku lub ścieżka jest zbyt długa";
    case TReason::DanglingLink:
        return "dowiązanie symboliczne wskazuje plik, którego nie ma";
    case TReason::MissingTable:
        return "w pliku brak tabeli pomiarów Measure";
    case TReason::Other:
        break;
    }
    // A device that went away under an open file or port (a USB adapter
    // pulled out), or a medium that cannot be read.
    if (error == EIO)
        return "błąd wejścia/wyjścia (urządzenie odłączone lub uszkodzone)";
    return error != 0 ? "błąd systemu nr " + std::to_string(error) : "nieznany błąd";
}

std::string ErrnoText(int error) {
    return ReasonText(ReasonFromErrno(error), error);
}
