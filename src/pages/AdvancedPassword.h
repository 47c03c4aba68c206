#pragma once

#include <QString>

#include <string>

class TmainDBoper;

// The password that guards the advanced mode of the device page. Only a salted
// PBKDF2-SHA256 digest is kept, as "salt$iterations$hash" (salt and hash in
// hex) under the name "AdvancedPassword" in the main database's Secrets table.
// While nothing is stored the program's default password applies; its digest
// is built in, not its text. Comparison is exact (case-sensitive) and takes
// the same time wherever the digests differ.
class TAdvancedPassword {
public:
    static constexpr const char* kSecretName = "AdvancedPassword";
    static constexpr int kDefaultIterations = 100000;

    // `iterations` applies to digests made by Change (tests use fewer).
    explicit TAdvancedPassword(TmainDBoper* db, int iterations = kDefaultIterations);

    // True when `password` is the advanced-mode password.
    bool Verify(const QString& password) const;
    // Stores the digest of a new password; 0 on success, -1 when it could not
    // be stored (the previous password stays in force) or is empty.
    int Change(const QString& password);

    // "salt$iterations$hash" for a password with a fresh random salt.
    static std::string MakeDigest(const QString& password, int iterations);
    // Checks a password against a stored "salt$iterations$hash"; false for a
    // malformed record.
    static bool MatchesDigest(const QString& password, const std::string& record);

private:
    TmainDBoper* m_db;
    int m_iterations;
};
