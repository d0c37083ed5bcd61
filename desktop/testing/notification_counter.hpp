#pragma once
// Counts the posts of one notification name on the default centre while it
// lives.

#include "platform/notification_center.hpp"

#include <QObject>
#include <QString>

namespace orvanta::testing {

class NotificationCounter : public QObject {
public:
  explicit NotificationCounter(const QString& name) {
    NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification&) { ++count_; });
  }
  int count() const { return count_; }

private:
  int count_ = 0;
};

}  // namespace orvanta::testing
