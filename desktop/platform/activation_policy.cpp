#include "platform/activation_policy.hpp"

namespace orvanta {

void RecordedActivationPolicy::set(ActivationPolicyKind policy) {
  policy_ = policy;
  calls_.append(policy == ActivationPolicyKind::regular ? QStringLiteral("set regular")
                                                        : QStringLiteral("set accessory"));
}

void RecordedActivationPolicy::activateIgnoringOtherApps() { calls_.append(QStringLiteral("activate")); }

}  // namespace orvanta
