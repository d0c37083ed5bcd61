#pragma once
// What assistive technology is told, recorded for a test. Qt tells it
// nothing unless a screen reader has switched its accessibility on, which
// never happens on the offscreen platform and which Qt offers no public call
// for: the recorder switches it on through the platform layer's own switch
// for as long as it lives. Main thread only; one recorder at a time.

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

#include <ostream>

namespace orvanta::testing {

class AccessibilityEvents {
public:
  struct Event {
    QAccessible::Event type;
    QPointer<QObject> object;
  };

  AccessibilityEvents();
  ~AccessibilityEvents();
  AccessibilityEvents(const AccessibilityEvents&) = delete;
  AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

  // False when the platform layer's switch could not be found.
  bool recording() const;
  const QList<Event>& events() const;
  void clear();
  // Whether an event of type about object was recorded.
  bool contains(QAccessible::Event type, const QObject* object) const;
};

// The description assistive technology gets of a widget (never null for a
// widget).
QAccessibleInterface* describedAs(QObject* object);

// How assistive technology reads one item of a list.
struct ListItemReading {
  QAccessible::Role role;
  QString name;
  bool selected;
  bool focused;

  bool operator==(const ListItemReading&) const = default;
};
// For test failures: role, name and states as words.
void PrintTo(const ListItemReading& item, std::ostream* out);
// Every child of list as assistive technology reads it, in order; an item
// whose parent is not the list reads with an empty role.
QList<ListItemReading> readList(QObject* list);
// Shows the window holding widget, makes it the active one and gives widget
// the focus from the keyboard; returns whether widget has the focus.
bool focusFromKeyboard(QWidget* widget);

}  // namespace orvanta::testing
