/*
 * Provides recording fakes for the platform seams. FakePlatform's constructor installs them
 * through a PlatformServices override for its own lifetime. Each status item requested makes a new
 * FakeTrayHost, and a raw pointer to it is recorded in statusItems.
 */
#include "testing/fake_platform.hpp"

#include <QAction>
#include <QMenu>

namespace orvanta::testing {

void RecordedActivationPolicy::set(ActivationPolicyKind policy) {
  policy_ = policy;
  // Any policy other than regular is recorded as "set accessory".
  calls_.append(policy == ActivationPolicyKind::regular ? QStringLiteral("set regular")
                                                        : QStringLiteral("set accessory"));
}

void RecordedActivationPolicy::activateIgnoringOtherApps() { calls_.append(QStringLiteral("activate")); }

void FakeTrayHost::popUpMenu(QMenu& menu) {
  QStringList titles;
  for (const QAction* action : menu.actions()) titles.append(action->text());
  poppedMenus_.append(titles);
}

FakePlatform::FakePlatform(bool trayAvailable)
    : override_(PlatformServices::Replacements{
          .activationPolicy = &activationPolicy,
          .fileRevealer = &fileRevealer,
          .alertPresenter = &alertPresenter,
          .systemAppearance = nullptr,
          .makeStatusItem =
              [this, trayAvailable] {
                auto item = std::make_unique<FakeTrayHost>(trayAvailable);
                // Only a raw pointer is kept while ownership passes to the caller, so a test must
                // not use it after the caller frees the item.
                statusItems.push_back(item.get());
                return std::unique_ptr<TrayHost>(std::move(item));
              },
      }) {}

}  // namespace orvanta::testing
