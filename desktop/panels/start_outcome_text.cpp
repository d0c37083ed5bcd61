#include "panels/start_outcome_text.hpp"

#include "panels/panel_helpers.hpp"
#include "ui/language_manager.hpp"

namespace orvanta {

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

}  // namespace orvanta
