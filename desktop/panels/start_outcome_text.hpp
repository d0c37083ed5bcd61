#pragma once
// What a start of the service core could not do, in the words of the error
// dialog that the settings page shows after a Save and the application
// delegate after the launch.

#include "host/tarnlink_core_manager.hpp"

#include <QStringList>

namespace orvanta {

// One localised text per failure of the start: the core's configuration file
// that could not be written, the addresses the core could not bind (its own
// lines, one a line), or its code when it named none. Empty when the start
// achieved everything.
QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome);

}  // namespace orvanta
