#pragma once
// The update stage of start-up: create the updater, check, and when a newer version exists download,
// verify and install it, then restart. Every outcome other than "no update" ends start-up.
#include <functional>

#include "app/status_reporter.h"
#include "updater/updater.h"

namespace corvani {

enum class UpdateStageOutcome { NoUpdate, Stopped, Restarted };

// Runs the whole stage on the calling (worker) thread, which needs no running event loop, and reports
// through `reporter`. After a successful install it waits `restartDelayMs` and calls `restart`; without
// one it re-executes the program, and only if that fails does the stage report an error and stop.
UpdateStageOutcome runUpdateStage(const UpdaterSettings& settings, StatusReporter& reporter,
                                  std::function<void(const UpdaterSettings&)> restart = {});

}  // namespace corvani
