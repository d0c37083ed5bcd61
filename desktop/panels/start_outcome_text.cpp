#include "panels/start_outcome_text.hpp"

#include "panels/panel_helpers.hpp"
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

}  // namespace

QStringList startOutcomeProblems(const TarnlinkCoreManager::StartOutcome& outcome) {
  QStringList problems;
  if (!outcome.configFileWritten) {
    problems.append(
        fillFormat(localized(QStringLiteral("settings.save_failed.config_file")), {outcome.configFileError}));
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
