/*
 * Checks and changes the advanced-mode password through salted, iterated digests. Change turns a
 * password into a text record with MakeDigest and stores it; Verify reads that record, or takes
 * the built-in one, and hands it to MatchesDigest. The record carries its own salt and iteration
 * count, so records made with another count still verify.
 */
#include "pages/AdvancedPassword.h"

#include "storage/MainDB.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cstdint>
#include <vector>

namespace {

// Must stay a multiple of 4, because MakeDigest fills the salt in 32-bit words.
constexpr int kSaltBytes = 16;
// Equals the SHA-256 output size, so derive needs a single block.
constexpr int kHashBytes = 32;
// Largest iteration count accepted from a stored record; a corrupted number
// must not freeze the window.
constexpr long kMaxIterations = 10'000'000;

// Digest of the default password "kal vortex" (salt fixed once at build time).
constexpr const char* kDefaultDigest =
    "5b1e7c0a9d3f4e2681a7c4d9e0f3b265$100000$"
    "15afc54b72ef369a43865088ae2f166343c13a10e2685879e55678e0bfe0c3f5";

// PBKDF2 with HMAC-SHA256 (RFC 8018), on Qt Core's HMAC: the same key
// Qt Network's QPasswordDigestor derives, without linking Qt Network for it.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    QMessageAuthenticationCode hmac(QCryptographicHash::Sha256, password.toUtf8());
    QByteArray key;
    for (quint32 block = 1; key.size() < kHashBytes; ++block) {
        // The block number goes in big-endian, as PBKDF2 requires: block 1 is the bytes 0, 0, 0,
        // 1.
        const char index[4] = {static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                               static_cast<char>(block >> 8), static_cast<char>(block)};
        hmac.reset();
        hmac.addData(salt);
        hmac.addData(index, 4);
        QByteArray u = hmac.result();
        QByteArray t = u;
        // Starts at 1 because the first round is already in u and t; an iteration count of 1 skips
        // the loop.
        for (int i = 1; i < iterations; ++i) {
            // Drops the message but keeps the key, so the password is set only once.
            hmac.reset();
            hmac.addData(u);
            u = hmac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = static_cast<char>(t[j] ^ u[j]);
        }
        key += t;
    }
    return key.left(kHashBytes);
}

// Equal-length comparison whose time does not depend on where the bytes differ.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of all byte pairs and stays 0 only if every pair matches.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// A count of 0 or less becomes the default, since MatchesDigest rejects such records. It also
// rejects counts above kMaxIterations, so larger values must not be passed.
TAdvancedPassword::TAdvancedPassword(TmainDBoper* db, int iterations)
    : m_db(db), m_iterations(iterations > 0 ? iterations : kDefaultIterations) {}

bool TAdvancedPassword::Verify(const QString& password) const {
    std::string record;
    if (m_db == nullptr || m_db->ReadSecret(kSecretName, record) != 0)
        record = kDefaultDigest;
    return MatchesDigest(password, record);
}

int TAdvancedPassword::Change(const QString& password) {
    if (m_db == nullptr || password.isEmpty())
        return -1;
    return m_db->WriteSecret(kSecretName, MakeDigest(password, m_iterations));
}

std::string TAdvancedPassword::MakeDigest(const QString& password, int iterations) {
    std::vector<quint32> words(kSaltBytes / sizeof(quint32));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray salt(reinterpret_cast<const char*>(words.data()), kSaltBytes);
    const QByteArray hash = derive(password, salt, iterations);
    // With 100000 iterations the record has 32 + 1 + 6 + 1 + 64 = 104 characters.
    return salt.toHex().toStdString() + "$" + std::to_string(iterations) + "$" +
           hash.toHex().toStdString();
}

bool TAdvancedPassword::MatchesDigest(const QString& password, const std::string& record) {
    // split keeps empty fields, so "a$$b" has three parts and fails at the number instead.
    const QList<QByteArray> parts = QByteArray::fromStdString(record).split('$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const long iterations = parts[1].toLong(&ok);
    if (!ok || iterations <= 0 || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[0]);
    const QByteArray hash = QByteArray::fromHex(parts[2]);
    // fromHex skips characters that are not hex digits, so a damaged hash shows up here as a wrong
    // length.
    if (salt.isEmpty() || hash.size() != kHashBytes)
        return false;
    return constantTimeEqual(derive(password, salt, static_cast<int>(iterations)), hash);
}
