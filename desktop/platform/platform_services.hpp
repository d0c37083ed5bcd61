#pragma once
// The platform facilities the front end uses through seams, one set per
// process: the activation policy, the status item, revealing files, modal
// alerts and the system appearance. The real ones are made on first use on
// the main thread; tests install recording fakes for their duration.

#include "platform/activation_policy.hpp"
#include "platform/alert_presenter.hpp"
#include "platform/file_revealer.hpp"
#include "platform/system_appearance.hpp"
#include "platform/tray_host.hpp"

#include <functional>
#include <memory>

namespace orvanta {

class PlatformServices {
public:
  static ActivationPolicy& activationPolicy();
  static FileRevealer& fileRevealer();
  static AlertPresenter& alertPresenter();
  static SystemAppearance& systemAppearance();
  // A new status item in the system status area.
  static std::unique_ptr<TrayHost> makeStatusItem();

  // What a test puts in place of the real facilities; a null member keeps
  // the real one.
  struct Replacements {
    ActivationPolicy* activationPolicy = nullptr;
    FileRevealer* fileRevealer = nullptr;
    AlertPresenter* alertPresenter = nullptr;
    SystemAppearance* systemAppearance = nullptr;
    std::function<std::unique_ptr<TrayHost>()> makeStatusItem;
  };

  // Installs replacements until the returned guard is destroyed.
  class Override {
  public:
    explicit Override(Replacements replacements);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

  private:
    Replacements previous_;
  };
};

}  // namespace orvanta
