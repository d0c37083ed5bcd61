/*
 * Checks that NotificationCenter calls its observers synchronously, on the posting thread, in the
 * order they were added for a name. It also checks that an observer can limit itself to one
 * poster, and that an observer leaves when its QObject is destroyed, when it is removed during a
 * delivery, or when it is removed for one name only.
 */
#include "platform/notification_center.hpp"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <thread>

namespace orvanta {
namespace {

TEST(NotificationCenterTest, DeliversInRegistrationOrderWithUserInfo) {
  NotificationCenter center;
  QObject first;
  QObject second;
  QStringList calls;
  // "second" is added first, so the expected list starts with "second:hello", whatever the
  // objects' declaration order.
  center.addObserver(&second, "Ping", [&](const Notification& n) {
    calls << "second:" + n.userInfo.value("word").toString();
  });
  center.addObserver(&first, "Ping", [&](const Notification& n) {
    calls << "first:" + n.userInfo.value("word").toString();
  });
  // This observer is for "Other", so the "Ping" post must not reach it; its "other" entry must
  // stay out of the list.
  center.addObserver(&first, "Other", [&](const Notification&) { calls << "other"; });

  center.post("Ping", nullptr, {{"word", "hello"}});
  EXPECT_EQ(calls, (QStringList{"second:hello", "first:hello"}));
}

TEST(NotificationCenterTest, ObjectFilterSelectsThePoster) {
  NotificationCenter center;
  QObject observer;
  int poster = 0;
  int stranger = 0;
  int filtered = 0;
  int unfiltered = 0;
  // The fourth argument filters by poster. Of the three posts below, only the one from &poster
  // reaches this observer.
  center.addObserver(&observer, "Ping", [&](const Notification&) { ++filtered; }, &poster);
  center.addObserver(&observer, "Ping", [&](const Notification&) { ++unfiltered; });

  center.post("Ping", &poster);
  center.post("Ping", &stranger);
  center.post("Ping");
  EXPECT_EQ(filtered, 1);
  // The unfiltered observer hears all three posts, including the one with no object.
  EXPECT_EQ(unfiltered, 3);
}

TEST(NotificationCenterTest, DestroyedObserverLeaves) {
  NotificationCenter center;
  int calls = 0;
  auto observer = std::make_unique<QObject>();
  center.addObserver(observer.get(), "Ping", [&](const Notification&) { ++calls; });
  center.addObserver(observer.get(), "Pong", [&](const Notification&) { ++calls; });
  // The QObject is destroyed before anything is posted. Both its registrations must go, so
  // observerCount() reaches 0 without an explicit removal.
  observer.reset();

  center.post("Ping");
  center.post("Pong");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenterTest, ObserverRemovedDuringDeliveryGetsNoCall) {
  NotificationCenter center;
  QObject remover;
  QObject removed;
  int removedCalls = 0;
  // The first observer's callback removes the second one in the middle of the same post. The
  // second must then get no call, even though it was already registered when the post began.
  center.addObserver(&remover, "Ping", [&](const Notification&) { center.removeObserver(&removed); });
  center.addObserver(&removed, "Ping", [&](const Notification&) { ++removedCalls; });

  center.post("Ping");
  EXPECT_EQ(removedCalls, 0);
}

TEST(NotificationCenterTest, RemovingOneNameKeepsTheOthers) {
  NotificationCenter center;
  QObject observer;
  QStringList calls;
  center.addObserver(&observer, "Ping", [&](const Notification&) { calls << "ping"; });
  center.addObserver(&observer, "Pong", [&](const Notification&) { calls << "pong"; });
  center.removeObserver(&observer, "Ping");

  center.post("Ping");
  center.post("Pong");
  EXPECT_EQ(calls, QStringList{"pong"});
}

TEST(NotificationCenterTest, DeliversOnThePostingThread) {
  NotificationCenter center;
  QObject observer;
  std::thread::id deliveredOn;
  center.addObserver(&observer, "Ping", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });

  std::thread::id posterThread;
  // Posting from another thread, and recording the thread id inside the callback, shows that
  // delivery is not handed over to the main thread.
  std::thread poster([&] {
    posterThread = std::this_thread::get_id();
    center.post("Ping");
  });
  poster.join();
  EXPECT_EQ(deliveredOn, posterThread);
}

}  // namespace
}  // namespace orvanta
