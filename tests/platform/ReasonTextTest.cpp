// The Polish words for reasons that come from the system.
#include "platform/ReasonText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Each number is checked twice, for its reason and for its text, because the text cannot always be
// had from the reason: different errors may share TReason::Other and still need different words.
TEST(ReasonText, everySystemErrorAUserMeetsHasPolishWords) {
    struct Case {
        int error;
        TReason reason;
        const char* text;
    };
    // ENOSPC and EDQUOT share both reason and text, as do ENOENT and ENOTDIR. EIO and EXDEV are
    // both Other, yet EIO has its own words while EXDEV gets the numbered form; 18 is its value on
    // Linux.
    const Case cases[] = {
        {ENOSPC, TReason::NoSpace, "brak miejsca na dysku"},
        {EDQUOT, TReason::NoSpace, "brak miejsca na dysku"},
        {EFBIG, TReason::FileTooLarge, "przekroczono dopuszczalny rozmiar pliku"},
        {EACCES, TReason::NoRight, "brak uprawnień do zapisu lub odczytu"},
        {EPERM, TReason::NoRight, "brak uprawnień do zapisu lub odczytu"},
        {EROFS, TReason::ReadOnlyFs, "dysk jest dostępny tylko do odczytu"},
        {ENOENT, TReason::NoSuchFile, "plik lub katalog nie istnieje"},
        {ENOTDIR, TReason::NoSuchFile, "plik lub katalog nie istnieje"},
        {EISDIR, TReason::IsDirectory, "w miejscu pliku jest katalog"},
        {ENOTTY, TReason::NotATerminal, "to urządzenie nie jest portem szeregowym"},
        {EBUSY, TReason::Busy, "urządzenie jest używane przez inny program"},
        {EIO, TReason::Other, "błąd wejścia/wyjścia (urządzenie odłączone lub uszkodzone)"},
        {EXDEV, TReason::Other, "błąd systemu nr 18"},
        {ELOOP, TReason::SymlinkLoop, "dowiązania symboliczne tworzą pętlę"},
        {ENAMETOOLONG, TReason::NameTooLong, "nazwa pliku lub ścieżka jest zbyt długa"},
    };
    for (const Case& c : cases) {
        // Adds the error number to a failure message, since the loop runs the same two checks for
        // every row.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ReasonFromErrno(c.error), c.reason);
        EXPECT_EQ(ErrnoText(c.error), c.text);
    }
    // Zero is errno's "no error", so it must not end up as Other.
    EXPECT_EQ(ReasonFromErrno(0), TReason::None);
    // The reasons from here on have no row in the table above, so their words are asked for by the
    // reason itself.
    EXPECT_EQ(ReasonText(TReason::Locked), "plik jest używany przez inny program");
    EXPECT_EQ(ReasonText(TReason::NotADatabase), "plik nie jest bazą danych");
    EXPECT_EQ(ReasonText(TReason::ForeignDatabase), "plik jest bazą danych innego programu");
    EXPECT_EQ(ReasonText(TReason::EmptyFile), "plik jest pusty");
    EXPECT_EQ(ReasonText(TReason::Damaged), "plik jest uszkodzony");
    EXPECT_EQ(ReasonText(TReason::DanglingLink),
              "dowiązanie symboliczne wskazuje plik, którego nie ma");
    EXPECT_EQ(ReasonText(TReason::MissingTable), "w pliku brak tabeli pomiarów Measure");
}

} // namespace
