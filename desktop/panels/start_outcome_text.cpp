#include "panels/start_outcome_text.hpp"

#include "panels/panel_helpers.hpp"
#include "platform/settings_store.hpp"
#include "ui/language_manager.hpp"

#include <QRegularExpression>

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

QString listeningText(const QStringList& lines) {
  return localized(QStringLiteral("settings.listening_on")) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

}  // namespace

QStringList servedListeningLines(const TarnlinkCoreManager::StartOutcome& outcome) {
  if (!outcome.configFileWritten) return outcome.listeningLines;
  // The core listens on each enabled address once, the hub's (Wrenfold's,
  // then Cobaltfin's) before the REST API's.
  const BridgeConfig& config = outcome.servedConfig;
  QStringList lines;
  const auto add = [&](const ServiceConfig& service, const QString& tag) {
    for (const ListenAddress& address : service.addresses) {
      if (!address.enabled) continue;
      const QString listenText = address.ip + QLatin1Char(':') + QString::number(address.port);
      const QString line = tag + QStringLiteral(" listening on ") + listenText;
      const bool failed = std::ranges::any_of(outcome.failedAddressLines,
                                              [&](const QString& failure) { return failure.contains(listenText); });
      if (!failed && !lines.contains(line)) lines.append(line);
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
                            {SettingsStore::fileName(), TarnlinkCoreManager::coreConfigFilePath()}));
  } else {
    parts.append(localized(QStringLiteral("settings.save_failed.not_stored")));
  }
  if (!outcome.settingsFileProblem.isEmpty()) {
    parts.append(fillFormat(localized(QStringLiteral("settings.file_problem")), {outcome.settingsFileProblem}));
  }
  if (!outcome.configFileError.isEmpty()) {
    parts.append(fillFormat(localized(QStringLiteral("settings.save_failed.config_file")), {outcome.configFileError}));
  }
  if (lastStart != nullptr) {
    if (const QStringList lines = servedListeningLines(*lastStart); !lines.isEmpty()) parts.append(listeningText(lines));
  }
  return parts.join(QLatin1Char('\n'));
}

QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome) {
  QStringList problems;
  if (!outcome.configFileWritten && !outcome.configFileKept) {
    problems.append(
        fillFormat(localized(QStringLiteral("settings.save_failed.config_file")), {outcome.configFileError}));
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
                      outcome.failedAddressLines.join(QLatin1Char('\n')));
    }
  }
  return problems;
}

QStringList failingServices(const TarnlinkCoreManager::StartOutcome& outcome, const BridgeConfig& config) {
  if (outcome.succeeded()) return {};
  // The core ran an earlier file, or did not say what it could not bind.
  if (!outcome.configFileWritten || outcome.failedAddressLines.isEmpty()) return {cobaltfin, wrenfold, restAPI};
  static const QRegularExpression hubFailure(QStringLiteral(R"(^\[WS\] address (\S+) error: )"));
  QStringList services;
  for (const QString& line : outcome.failedAddressLines) {
    const QRegularExpressionMatch hub = hubFailure.match(line);
    if (!hub.hasMatch()) {
      addOnce(services, restAPI);
      continue;
    }
    const QString listenText = hub.captured(1);
    const bool cobaltfinAddress = listensOn(config.cobaltfinWS, listenText);
    const bool wrenfoldAddress = listensOn(config.wrenfoldWS, listenText);
    if (cobaltfinAddress || !wrenfoldAddress) addOnce(services, cobaltfin);
    if (wrenfoldAddress || !cobaltfinAddress) addOnce(services, wrenfold);
  }
  return services;
}

}  // namespace orvanta
