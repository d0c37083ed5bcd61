#include "panels/start_outcome_text.hpp"

#include "panels/panel_helpers.hpp"
#include "platform/settings_store.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/language_manager.hpp"

#include <algorithm>

namespace orvanta {
namespace {

const QString cobaltfin = QStringLiteral("cobaltfin");
const QString wrenfold = QStringLiteral("wrenfold");
const QString restAPI = QStringLiteral("restAPI");

// The hub listens once on each enabled address, written as ip:port.
bool listensOn(const ServiceConfig& service, const QString& listenText) {
  return std::ranges::any_of(service.addresses, [&](const ListenAddress& address) {
    return address.enabled && address.ip + QLatin1Char(':') + QString::number(address.port) == listenText;
  });
}

void addOnce(QStringList& services, const QString& service) {
  if (!services.contains(service)) services.append(service);
}

// Lines from the core or the settings (an address as it was stored), each
// shown on a line of its own whatever it holds.
QString shownLines(const QStringList& lines) {
  QStringList shown;
  shown.reserve(lines.size());
  for (const QString& line : lines) shown.append(shownText(line));
  return shown.join(QLatin1Char('\n'));
}

QString listeningText(const QStringList& lines) {
  return localized(QStringLiteral("settings.listening_on")) + QLatin1Char('\n') + shownLines(lines);
}

}  // namespace

QStringList servedListeningLines(const TarnlinkCoreManager::StartOutcome& outcome) {
  if (!outcome.configFileWritten) return outcome.listeningLines;
  // The core listens on each enabled address once, the hub's (Wrenfold's,
  // then Cobaltfin's) before the REST API's.
  const BridgeConfig& config = outcome.servedConfig;
  const QStringList failed = TarnlinkCoreManager::failedListeningLines(outcome.failedAddressLines);
  QStringList lines;
  const auto add = [&](const ServiceConfig& service, const QString& tag) {
    for (const ListenAddress& address : service.addresses) {
      if (!address.enabled) continue;
      const QString listenText = address.ip + QLatin1Char(':') + QString::number(address.port);
      const QString line = tag + QStringLiteral(" listening on ") + listenText;
      if (!failed.contains(line) && !lines.contains(line)) lines.append(line);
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
  if (lastStart != nullptr) {
    if (const QStringList lines = servedListeningLines(*lastStart); !lines.isEmpty()) parts.append(listeningText(lines));
  }
  return parts.join(QLatin1Char('\n'));
}

QString storedButNotServedText(const TarnlinkCoreManager::StartOutcome& outcome) {
  QStringList parts{localized(QStringLiteral("settings.saved.stored"))};
  parts.append(startOutcomeProblems(outcome));
  // Where the file was not written the core's own lines are among them.
  if (outcome.configFileWritten) {
    if (const QStringList lines = servedListeningLines(outcome); !lines.isEmpty()) parts.append(listeningText(lines));
  }
  return parts.join(QLatin1Char('\n'));
}

QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome) {
  QStringList problems;
  if (!outcome.configFileWritten && !outcome.configFileKept) {
    problems.append(
        fillFormat(localized(QStringLiteral("settings.save_failed.config_file")), {shownText(outcome.configFileError)}));
  }
  if (!outcome.configFileWritten) {
    // Where the addresses it serves come from.
    const char* source = outcome.servedDefaults ? "settings.served_defaults" : "settings.served_last_saved";
    problems.append(fillFormat(localized(source), {shownText(coreConfigFilePath())}));
  }
  if (!outcome.configFileWritten && !outcome.listeningLines.isEmpty()) {
    problems.append(listeningText(outcome.listeningLines));
  }
  if (outcome.startResult != 0) {
    if (outcome.failedAddressLines.isEmpty()) {
      problems.append(
          fillFormat(localized(QStringLiteral("settings.save_failed.start")), {QString::number(outcome.startResult)}));
    } else {
      problems.append(localized(QStringLiteral("settings.save_failed.addresses")) + QLatin1Char('\n') +
                      shownLines(outcome.failedAddressLines));
    }
  }
  return problems;
}

QStringList failingServices(const TarnlinkCoreManager::StartOutcome& outcome, const BridgeConfig& config) {
  if (outcome.succeeded()) return {};
  // The core ran an earlier file, or did not say what it could not bind.
  if (!outcome.configFileWritten || outcome.failedAddressLines.isEmpty()) return {cobaltfin, wrenfold, restAPI};
  QStringList services;
  for (const QString& line : outcome.failedAddressLines) {
    if (!line.startsWith(QStringLiteral("[WS] "))) {
      addOnce(services, restAPI);
      continue;
    }
    const QString listenText = TarnlinkCoreManager::failedAddress(line).value_or(QString());
    const bool cobaltfinAddress = listensOn(config.cobaltfinWS, listenText);
    const bool wrenfoldAddress = listensOn(config.wrenfoldWS, listenText);
    if (cobaltfinAddress || !wrenfoldAddress) addOnce(services, cobaltfin);
    if (wrenfoldAddress || !cobaltfinAddress) addOnce(services, wrenfold);
  }
  return services;
}

}  // namespace orvanta
