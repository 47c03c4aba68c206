#pragma once

// The licence the programs state with --version (GNU's usual short notice,
// in Polish like every text the user sees).
namespace vs {
inline constexpr const char* kLicenseNotice =
    "Licencja GPL-3.0-or-later: GNU GPL w wersji 3 lub dowolnej późniejszej\n"
    "<https://www.gnu.org/licenses/gpl-3.0.html>.\n"
    "To jest wolne oprogramowanie: wolno je zmieniać i rozpowszechniać.\n"
    "Program nie jest objęty żadną gwarancją w granicach dopuszczonych przez prawo.\n";
} // namespace vs
