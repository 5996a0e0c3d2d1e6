/*
 * Reads the machine id from the first usable file and turns it into a keyed hash with libsodium.
 * Both functions return nothing on failure, so the caller has to handle a missing identity.
 */
#include "core/device_identity.h"

#include <sodium.h>

#include <fstream>

namespace corvani {

std::optional<std::string> deriveDeviceId(std::string_view machineId, std::string_view applicationId) {
    // An empty id would give the same identity on every machine without one. sodium_init() returns
    // 1 when it has already run, so only a negative result is a failure.
    if (machineId.empty() || sodium_init() < 0) return std::nullopt;
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(applicationId.data()),
                                applicationId.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(machineId.data()),
                                  machineId.size());
    crypto_auth_hmacsha256_final(&state, mac);
    // sodium_bin2hex() also writes a closing zero: 32 bytes need 65 characters, and pop_back()
    // leaves 64.
    std::string hex(sizeof mac * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), mac, sizeof mac);
    hex.pop_back();
    return hex;
}

std::optional<std::string> readMachineId(std::initializer_list<const char*> files) {
    for (const char* file : files) {
        std::ifstream in(file);
        std::string line;
        if (in && std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) return line;
        }
    }
    return std::nullopt;
}

}  // namespace corvani
