#pragma once
// The console's device identity: stable for the machine, but not the raw machine id. It is the
// HMAC-SHA256 of the machine id keyed with the application identifier, as lower-case hex.
#include <optional>
#include <string>
#include <string_view>

namespace corvani {

std::optional<std::string> deriveDeviceId(std::string_view machineId, std::string_view applicationId);

// Reads the first of the given files that holds a non-empty id (e.g. /etc/machine-id).
std::optional<std::string> readMachineId(std::initializer_list<const char*> files);

}  // namespace corvani
