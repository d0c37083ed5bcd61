#pragma once
// Recording stand-ins for the platform seams, installed for the life of a
// FakePlatform: tests read what the program asked of the platform instead
// of showing menus, alerts or file managers.

#include "platform/platform_services.hpp"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orvanta::testing {

// Keeps the policy and a record of every call: "set regular",
// "set accessory", "activate".
class RecordedActivationPolicy : public ActivationPolicy {
public:
  ActivationPolicyKind current() const override { return policy_; }
  void set(ActivationPolicyKind policy) override;
  void activateIgnoringOtherApps() override;

  const QStringList& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

private:
  ActivationPolicyKind policy_ = ActivationPolicyKind::regular;
  QStringList calls_;
};

class FakeTrayHost : public TrayHost {
public:
  explicit FakeTrayHost(bool available) : available_(available) {}

  bool isAvailable() const override { return available_; }
  // A status area appears (a panel starts) or goes away.
  void setAvailable(bool available) { available_ = available; }
  void setIcon(const QIcon& icon) override { icon_ = icon; }
  void setToolTip(const QString& text) override { toolTip_ = text; }
  void show() override { shown_ = true; }
  void setClickHandler(ClickHandler handler) override { onClick_ = std::move(handler); }
  void popUpMenu(QMenu& menu) override;

  // Acts as if the user clicked the item.
  void click(TrayClick kind) {
    if (onClick_) onClick_(kind);
  }

  const QIcon& icon() const { return icon_; }
  const QString& toolTip() const { return toolTip_; }
  bool shown() const { return shown_; }
  // The item titles of every menu popped, one list per menu.
  const QList<QStringList>& poppedMenus() const { return poppedMenus_; }

private:
  bool available_;
  QIcon icon_;
  QString toolTip_;
  bool shown_ = false;
  ClickHandler onClick_;
  QList<QStringList> poppedMenus_;
};

class RecordingFileRevealer : public FileRevealer {
public:
  void reveal(const QString& filePath) override { revealed.append(filePath); }
  QStringList revealed;
};

class FakeAlertPresenter : public AlertPresenter {
public:
  int runModal(QWidget*, const AlertRequest& request) override {
    shown.push_back(request);
    return answer;
  }
  std::vector<AlertRequest> shown;
  int answer = 0;  // the button index every alert returns
};

// Installs fakes for every seam but the system appearance (tests drive that
// through the application palette).
class FakePlatform {
public:
  // trayAvailable: whether the fake status items report a status area.
  explicit FakePlatform(bool trayAvailable = true);

  RecordedActivationPolicy activationPolicy;
  RecordingFileRevealer fileRevealer;
  FakeAlertPresenter alertPresenter;
  // Every status item made while installed, oldest first; owned by the code
  // that asked for them.
  std::vector<FakeTrayHost*> statusItems;

private:
  PlatformServices::Override override_;
};

}  // namespace orvanta::testing
