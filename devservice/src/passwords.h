// Password hashes (Argon2id through libsodium) and session tokens.
#pragma once

#include <QByteArray>
#include <QString>

namespace corvani::dev {

// Must run once before any other function here; false when libsodium cannot start.
bool initCrypto();

// The encoded Argon2id hash (salt and limits included); empty on failure (out of memory).
QString hashPassword(const QString& password);
bool verifyPassword(const QString& password, const QString& encodedHash);

// A new random session token (URL-safe text) and the digest kept in the database instead of it.
QString newSessionToken();
QString tokenDigest(const QString& token);

// Random hex text of the given number of bytes, for unguessable file names.
QString randomHex(int bytes);

}  // namespace corvani::dev
