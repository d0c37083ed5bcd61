#pragma once
// Whether the program shows in the Dock and application switcher (regular)
// or only in the menu bar (accessory), and bringing it to the front.

class QWidget;

namespace orvanta {

enum class ActivationPolicyKind { regular, accessory };

class ActivationPolicy {
public:
  virtual ~ActivationPolicy() = default;
  virtual ActivationPolicyKind current() const = 0;
  virtual void set(ActivationPolicyKind policy) = 0;
  // Brings the application to the front, ignoring other applications.
  virtual void activateIgnoringOtherApps() = 0;
};

// The desktop's policy. Linux desktops have no Dock switch: the policy is
// kept so the program can read back what it chose. Activating raises the
// window the user works with, if one is shown.
class DesktopActivationPolicy : public ActivationPolicy {
public:
  ActivationPolicyKind current() const override { return policy_; }
  void set(ActivationPolicyKind policy) override { policy_ = policy; }
  void activateIgnoringOtherApps() override;

  // The window activating brings forward: the modal window in front, else
  // the active window, else the first shown top-level window; none when no
  // window is shown.
  static QWidget* windowToActivate();

private:
  ActivationPolicyKind policy_ = ActivationPolicyKind::regular;
};

}  // namespace orvanta
