#pragma once
// Whether the program shows in the Dock and application switcher (regular)
// or only in the menu bar (accessory), and bringing it to the front.
// Linux has no such switch: the policy is only recorded, so the rest of the
// program (and its tests) can follow it.

#include <QString>
#include <QStringList>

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

}  // namespace orvanta
