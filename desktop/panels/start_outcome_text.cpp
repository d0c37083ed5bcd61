/*
 * Turns the outcome of a core start, or of a Save's store, into the error dialog's title, text
 * lines and the list of failing services. serviceReach and startOutcomeTitle pick the title.
 * startOutcomeProblems gathers one text per failure, and startOutcomeLines adds the addresses that
 * still listen. storeFailureText and storedButNotServedText join these into a dialog body.
 * failingServices maps failed listeners back to services by matching their addresses against the
 * configuration the start ran.
 */
#include "panels/start_outcome_text.hpp"

#include "panels/panel_helpers.hpp"
#include "platform/settings_store.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/language_manager.hpp"

#include <algorithm>

namespace orvanta {
namespace {

// The service names that failingServices returns; a start that gives no narrower answer returns
// all three.
const QString cobaltfin = QStringLiteral("cobaltfin");
const QString wrenfold = QStringLiteral("wrenfold");
const QString restAPI = QStringLiteral("restAPI");

// The hub listens once on each enabled address, written as ip:port.
bool listensOn(const ServiceConfig& service, const QString& listenText) {
  return std::ranges::any_of(service.addresses, [&](const ListenAddress& address) {
    return address.enabled && address.ip + QLatin1Char(':') + QString::number(address.port) == listenText;
  });
}

// Keeps first-seen order, so the result follows the order of the failed listeners.
void addOnce(QStringList& services, const QString& service) {
  if (!services.contains(service)) services.append(service);
}

// Lines from the core or the settings (an address as it was stored), each
// shown on a line of its own whatever it holds.
QString shownLines(const QStringList& lines) {
  QStringList shown;
  shown.reserve(lines.size());
  // Each line passes through shownText on its own before joining, so one line's content cannot
  // merge with the next.
  for (const QString& line : lines) shown.append(shownText(line));
  return shown.join(QLatin1Char('\n'));
}

QString listeningText(const QStringList& lines) {
  return localized(QStringLiteral("settings.listening_on")) + QLatin1Char('\n') + shownLines(lines);
}

// A listener the core could not bind, in the core's words; where those do
// not name the address whole (a host that could not be looked up names only
// the host), in the hub's form, which does.
QString failureLine(const TarnlinkCoreManager::Listener& listener) {
  // The core's text is kept as is when it already names the full address; otherwise the prefix is
  // stripped so it is not repeated. For example, tag "[REST]", address "h:80" and failure "[REST]
  // error: x" become "[REST] address h:80 error: x".
  if (listener.failure.contains(listener.address)) return listener.failure;
  const QString restFailure = QStringLiteral("[REST] error: ");
  const QString reason =
      listener.failure.startsWith(restFailure) ? listener.failure.mid(restFailure.size()) : listener.failure;
  return listener.tag + QStringLiteral(" address ") + listener.address + QStringLiteral(" error: ") + reason;
}

// Collects listeners whose listens() is false, in the outcome's order.
QList<TarnlinkCoreManager::Listener> failedListeners(const TarnlinkCoreManager::StartOutcome& outcome) {
  QList<TarnlinkCoreManager::Listener> failed;
  for (const TarnlinkCoreManager::Listener& listener : outcome.listeners) {
    if (!listener.listens()) failed.append(listener);
  }
  return failed;
}

}  // namespace

ServiceReach serviceReach(const TarnlinkCoreManager::StartOutcome& outcome) {
  // With a nonzero result, servedListeningLines reads only the core's own listener lines, so any
  // of them means some address is bound.
  if (outcome.startResult == 0) return ServiceReach::everywhere;
  // Without the core's lines it is not known what listens: only that not
  // everything does.
  if (outcome.listeners.isEmpty() || !servedListeningLines(outcome).isEmpty()) return ServiceReach::inPart;
  return ServiceReach::nowhere;
}

QString startOutcomeTitle(ServiceReach reach, StartOccasion occasion) {
  const bool save = occasion == StartOccasion::save;
  switch (reach) {
    case ServiceReach::everywhere:
      return localized(save ? QStringLiteral("settings.saved") : QStringLiteral("app.start_problem"));
    case ServiceReach::inPart:
      return localized(save ? QStringLiteral("settings.saved_partly") : QStringLiteral("app.start_partly"));
    case ServiceReach::nowhere:
      break;
  }
  // Reached for nowhere; the switch has no default, so any other value also lands here.
  return localized(save ? QStringLiteral("settings.saved_not_started") : QStringLiteral("app.start_failed"));
}

QStringList servedListeningLines(const TarnlinkCoreManager::StartOutcome& outcome) {
  // The configuration is trusted only when the start returned 0 and wrote the file; otherwise only
  // the listeners the core reported as bound are listed.
  if (outcome.startResult != 0 || !outcome.configFileWritten) {
    QStringList lines;
    for (const TarnlinkCoreManager::Listener& listener : outcome.listeners) {
      if (listener.listens()) lines.append(listener.listeningLine());
    }
    return lines;
  }
  // The core listens on each enabled address once, the hub's (Wrenfold's,
  // then Cobaltfin's) before the REST API's.
  const BridgeConfig& config = outcome.servedConfig;
  QStringList lines;
  const auto add = [&](const ServiceConfig& service, const QString& tag) {
    for (const ListenAddress& address : service.addresses) {
      if (!address.enabled) continue;
      const QString line = tag + QStringLiteral(" listening on ") + address.ip + QLatin1Char(':') +
                           QString::number(address.port);
      // Both hubs use the [WS] tag, so an address enabled in both hubs, or twice in one, yields a
      // single line.
      if (!lines.contains(line)) lines.append(line);
    }
  };
  add(config.wrenfoldWS, QStringLiteral("[WS]"));
  add(config.cobaltfinWS, QStringLiteral("[WS]"));
  add(config.restAPI, QStringLiteral("[REST]"));
  return lines;
}

QString storeFailureText(const TarnlinkCoreManager::StoreOutcome& outcome,
                         const TarnlinkCoreManager::StartOutcome* lastStart) {
  QStringList parts;
  // Both messages take the same two arguments, the settings file name and the core's configuration
  // path; only the wording differs.
  if (outcome.rollbackFailed) {
    parts.append(fillFormat(localized(QStringLiteral("settings.save_failed.rollback")),
                            {shownText(SettingsStore::fileName()), shownText(coreConfigFilePath())}));
  } else {
    parts.append(fillFormat(localized(QStringLiteral("settings.save_failed.not_stored")),
                            {shownText(SettingsStore::fileName()), shownText(coreConfigFilePath())}));
  }
  if (!outcome.settingsFileProblem.isEmpty()) {
    parts.append(fillFormat(localized(QStringLiteral("settings.file_problem")), {shownText(outcome.settingsFileProblem)}));
  }
  if (!outcome.configFileError.isEmpty()) {
    parts.append(fillFormat(localized(QStringLiteral("settings.save_failed.config_file")), {shownText(outcome.configFileError)}));
  }
  // With no earlier start, nothing is said about what still listens.
  if (lastStart != nullptr) {
    if (const QStringList lines = servedListeningLines(*lastStart); !lines.isEmpty()) parts.append(listeningText(lines));
  }
  return parts.join(QLatin1Char('\n'));
}

QString storedButNotServedText(const TarnlinkCoreManager::StartOutcome& outcome) {
  return (QStringList{localized(QStringLiteral("settings.saved.stored"))} + startOutcomeLines(outcome))
      .join(QLatin1Char('\n'));
}

QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome) {
  QStringList problems;
  // A kept file means the core could still read an earlier one, so the write error is reported
  // only when neither holds.
  if (!outcome.configFileWritten && !outcome.configFileKept) {
    problems.append(
        fillFormat(localized(QStringLiteral("settings.save_failed.config_file")), {shownText(outcome.configFileError)}));
  }
  if (!outcome.configFileWritten) {
    // Where the addresses it serves come from.
    const char* source = outcome.servedDefaults ? "settings.served_defaults" : "settings.served_last_saved";
    problems.append(fillFormat(localized(source), {shownText(coreConfigFilePath())}));
  }
  if (outcome.startResult != 0) {
    const QList<TarnlinkCoreManager::Listener> failed = failedListeners(outcome);
    // A nonzero result without a failed listener can only be reported by its code.
    if (failed.isEmpty()) {
      problems.append(
          fillFormat(localized(QStringLiteral("settings.save_failed.start")), {QString::number(outcome.startResult)}));
    } else {
      QStringList lines;
      for (const TarnlinkCoreManager::Listener& listener : failed) lines.append(failureLine(listener));
      problems.append(localized(QStringLiteral("settings.save_failed.addresses")) + QLatin1Char('\n') + shownLines(lines));
    }
  }
  return problems;
}

QStringList startOutcomeLines(const TarnlinkCoreManager::StartOutcome& outcome) {
  QStringList lines = startOutcomeProblems(outcome);
  // No problems means no dialog lines at all, so a start that achieved everything gets no
  // listening text either.
  if (lines.isEmpty()) return lines;
  if (const QStringList served = servedListeningLines(outcome); !served.isEmpty()) lines.append(listeningText(served));
  return lines;
}

QStringList failingServices(const TarnlinkCoreManager::StartOutcome& outcome, const BridgeConfig& config) {
  if (outcome.succeeded()) return {};
  const QList<TarnlinkCoreManager::Listener> failed = failedListeners(outcome);
  // The core ran an earlier file, or did not say what it could not bind.
  if (!outcome.configFileWritten || failed.isEmpty()) return {cobaltfin, wrenfold, restAPI};
  QStringList services;
  for (const TarnlinkCoreManager::Listener& listener : failed) {
    // Any tag other than [WS] is counted for the REST API.
    if (listener.tag != QStringLiteral("[WS]")) {
      addOnce(services, restAPI);
      continue;
    }
    const bool cobaltfinAddress = listensOn(config.cobaltfinWS, listener.address);
    const bool wrenfoldAddress = listensOn(config.wrenfoldWS, listener.address);
    // An address found in exactly one hub marks only that hub; one in both hubs, or in neither,
    // marks both.
    if (cobaltfinAddress || !wrenfoldAddress) addOnce(services, cobaltfin);
    if (wrenfoldAddress || !cobaltfinAddress) addOnce(services, wrenfold);
  }
  return services;
}

}  // namespace orvanta
