/*
 * Publishes one delegate through an atomic pointer that any thread may read.
 */
#include "host/app_delegate.hpp"

namespace orvanta {

std::atomic<AppDelegate*> AppDelegate::shared_{nullptr};

AppDelegate::AppDelegate() = default;

AppDelegate::AppDelegate(TarnlinkCoreInterface& core, TarnlinkCoreManager::LogAppend log)
    : coreServer_(core, std::move(log)) {}

AppDelegate::~AppDelegate() {
  // Clears the pointer only while it still names this delegate, so another published one stays.
  AppDelegate* self = this;
  shared_.compare_exchange_strong(self, nullptr);
}

AppDelegate* AppDelegate::shared() { return shared_.load(); }

void AppDelegate::setShared(AppDelegate* delegate) { shared_.store(delegate); }

}  // namespace orvanta
