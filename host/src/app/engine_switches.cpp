/*
 * Appends engine switches to an environment variable, keeping what it already holds.
 */
#include "app/engine_switches.h"

#include <QList>

namespace corvani::engineSwitches {
namespace {

constexpr char kVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

}  // namespace

QByteArray with(const QByteArray& flags, const QByteArray& name) {
    const QList<QByteArray> present = flags.simplified().split(' ');
    // With `--a` asked for, a present `--a` or `--a=1` leaves the flags unchanged; `--ab` does not
    // count, hence the '='.
    for (const QByteArray& flag : present)
        if (flag == name || flag.startsWith(name + '=')) return flags;
    return flags.isEmpty() ? name : flags + ' ' + name;
}

void add(const QByteArray& name) { qputenv(kVariable, with(qgetenv(kVariable), name)); }

void addConsoleSwitches() { add("--no-unsandboxed-zygote"); }

}  // namespace corvani::engineSwitches
