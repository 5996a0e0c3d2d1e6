#pragma once
// Switches of the engine that every start of the host wants, added to the ones the engine reads from
// its environment (QTWEBENGINE_CHROMIUM_FLAGS) before the engine starts; a switch already there is
// not added twice.
#include <QByteArray>

namespace corvani::engineSwitches {

// `flags` with `name` added at the end, unless it already holds it.
QByteArray with(const QByteArray& flags, const QByteArray& name);
// Adds `name` to the engine's environment. Call before QApplication exists.
void add(const QByteArray& name);
// The console's own: no unsandboxed zygote. The engine runs its GPU and network services inside the
// program, so that zygote would start no process here; the few helpers that need no sandbox start
// directly instead. One process less in the tree, about 10 MB of memory.
void addConsoleSwitches();

}  // namespace corvani::engineSwitches
