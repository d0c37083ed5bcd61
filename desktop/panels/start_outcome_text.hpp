#pragma once
// What a start of the service core, or the store of a Save, could not do,
// in the words of the error dialog that the settings page shows after a
// Save and the application delegate after the launch, and which of the
// settings page's services it failed for.

#include "host/service_config.hpp"
#include "host/tarnlink_core_manager.hpp"

#include <QStringList>

namespace orvanta {

// How far a start got, as every dialog that tells it says: the service
// listens on every address it was given, on some of them (others failed),
// or on none.
enum class ServiceReach { everywhere, inPart, nowhere };
ServiceReach serviceReach(const TarnlinkCoreManager::StartOutcome& outcome);

// What asked for the start a dialog tells of.
enum class StartOccasion { launch, save };

// The error dialog's title for a start that did not achieve everything:
// after a Save, that the settings were saved and how far the service got;
// at launch, how far the service got.
QString startOutcomeTitle(ServiceReach reach, StartOccasion occasion);

// One localised text per failure of the start: the core's configuration file
// that could not be written, each address the core could not bind with the
// core's reason (the address named even where the core's reason does not
// name it whole), or its code when it named none. Empty when the start
// achieved everything.
// When the configuration file was not written, where the addresses the core
// serves come from (what was last saved in that file, or the core's
// defaults when it held nothing to read) follows.
QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome);

// The problems, then the addresses the core listens on: the error dialog's
// lines for a start that did not achieve everything; empty for one that
// did.
QStringList startOutcomeLines(const TarnlinkCoreManager::StartOutcome& outcome);

// The lines of the addresses the core listens on after a start: its own
// lines when it failed or the configuration file was not written, else
// those it logs for the configuration that start wrote.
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
// config, the configuration the start ran, the core could not bind. A
// failure that names no address of a service (the configuration file not
// written, a code without a failed listener, a hub address in neither hub's
// list) counts for every service it may concern. Empty when the start achieved
// everything.
QStringList failingServices(const TarnlinkCoreManager::StartOutcome& outcome, const BridgeConfig& config);

}  // namespace orvanta
