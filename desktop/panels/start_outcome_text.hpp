#pragma once
// What a start of the service core, or the store of a Save, could not do,
// in the words of the error dialog that the settings page shows after a
// Save and the application delegate after the launch, and which of the
// settings page's services it failed for.

#include "host/service_config.hpp"
#include "host/tarnlink_core_manager.hpp"

#include <QStringList>

namespace orvanta {

// One localised text per failure of the start: the core's configuration file
// that could not be written, the addresses the core could not bind (its own
// lines, one a line), or its code when it named none. Empty when the start
// achieved everything.
// When the configuration file was not written, where the addresses the core
// serves come from (what was last saved in that file, or the core's
// defaults when it held nothing to read) and the addresses it listens on
// follow, in its own lines.
QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome);

// The lines of the addresses the core listens on after a start: its own
// lines when the configuration file was not written, else those it logs for
// the configuration that start wrote (leaving out the ones it could not
// bind).
QStringList servedListeningLines(const TarnlinkCoreManager::StartOutcome& outcome);

// The error dialog's text for a Save that stored nothing: why, which file
// holds what when the earlier settings could not be put back, and, with the
// outcome of the core's last start, the addresses it still listens on.
QString storeFailureText(const TarnlinkCoreManager::StoreOutcome& outcome,
                         const TarnlinkCoreManager::StartOutcome* lastStart);

// The error dialog's text for a Save that was stored while the start that
// ran it did not achieve everything: that it was stored, what failed, and
// the addresses the core listens on.
QString storedButNotServedText(const TarnlinkCoreManager::StartOutcome& outcome);

// The services ("cobaltfin", "wrenfold", "restAPI") whose addresses in
// config, the configuration the start ran, the core named as not bound. A
// failure that names no address of a service (the configuration file not
// written, a code without lines, a hub address in neither hub's list)
// counts for every service it may concern. Empty when the start achieved
// everything.
QStringList failingServices(const TarnlinkCoreManager::StartOutcome& outcome, const BridgeConfig& config);

}  // namespace orvanta
