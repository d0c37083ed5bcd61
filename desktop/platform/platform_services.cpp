/*
 * Each accessor returns the facility from the process-wide Replacements record when a test has set
 * one, and otherwise a real object made on the first call that needs it. makeStatusItem builds a
 * new tray host on every call, through the replacement factory when one is set. Override swaps its
 * Replacements in when constructed and puts the previous set back when destroyed, so nested
 * overrides unwind in reverse order.
 */
#include "platform/platform_services.hpp"

#include <utility>

namespace orvanta {
namespace {

// Set only on the main thread, by tests; read on the main thread.
PlatformServices::Replacements& replacements() {
  static PlatformServices::Replacements current;
  return current;
}

template <class Real, class Seam>
Seam& realOrReplacement(Seam* replacement) {
  if (replacement != nullptr) return *replacement;
  // There is one static per Real/Seam instantiation, so each facility gets a single real object.
  // It is built only when first asked for without a replacement, and it lives until the program
  // exits.
  static Real real;
  return real;
}

}  // namespace

ActivationPolicy& PlatformServices::activationPolicy() {
  return realOrReplacement<DesktopActivationPolicy>(replacements().activationPolicy);
}

FileRevealer& PlatformServices::fileRevealer() {
  return realOrReplacement<DesktopFileRevealer>(replacements().fileRevealer);
}

AlertPresenter& PlatformServices::alertPresenter() {
  return realOrReplacement<MessageBoxAlertPresenter>(replacements().alertPresenter);
}

SystemAppearance& PlatformServices::systemAppearance() {
  return realOrReplacement<PaletteAppearance>(replacements().systemAppearance);
}

std::unique_ptr<TrayHost> PlatformServices::makeStatusItem() {
  if (replacements().makeStatusItem) return replacements().makeStatusItem();
  return std::make_unique<SystemTrayHost>();
}

PlatformServices::Override::Override(Replacements replacements_)
    : previous_(std::exchange(replacements(), std::move(replacements_))) {}

PlatformServices::Override::~Override() { replacements() = std::move(previous_); }

}  // namespace orvanta
