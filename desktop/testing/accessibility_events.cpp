/*
 * Records what Qt tells assistive technology while an AccessibilityEvents lives. The constructor
 * empties one process-wide list, installs a plain update handler that appends each event's type
 * and object to it, and then switches accessibility on through the platform layer's exported
 * functions. The destructor undoes these steps in reverse order. The readers scan that same shared
 * list, so two recorders would share and clear each other's events. The file also has helpers that
 * read a list's children as assistive technology sees them and that give a widget keyboard focus.
 */
#include "testing/accessibility_events.hpp"

#include "testing/event_loop.hpp"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <dlfcn.h>

namespace orvanta::testing {
namespace {

QList<AccessibilityEvents::Event>& recorded() {
  // A function-local static because the update handler is a bare function pointer that cannot
  // capture, so the handler and every recorder must reach the list this way.
  static QList<AccessibilityEvents::Event> events;
  return events;
}

// The object is held in a QPointer, so one destroyed after the event reads back as null instead of
// dangling.
void record(QAccessibleEvent* event) { recorded().append({event->type(), event->object()}); }

// QPlatformIntegration::accessibility() and QPlatformAccessibility::
// setActive(bool) of Qt's platform layer, found by their exported names; the
// offscreen platform keeps the base class's accessibility object.
bool switchAccessibility(bool on) {
  using Accessibility = void* (*)(const void* integration);
  using SetActive = void (*)(void* accessibility, bool active);
  void* integration = dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate20platform_integrationE");
  void* accessibility = dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv");
  void* setActive = dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb");
  if (integration == nullptr || accessibility == nullptr || setActive == nullptr) return false;
  // The looked-up symbol is the address of a static pointer variable, so it is dereferenced once
  // to reach the integration object itself.
  void* platform = *static_cast<void**>(integration);
  if (platform == nullptr) return false;
  void* switchable = reinterpret_cast<Accessibility>(accessibility)(platform);
  if (switchable == nullptr) return false;
  reinterpret_cast<SetActive>(setActive)(switchable, on);
  // Success is judged by Qt's own reported state after the call, not by the call having run.
  return QAccessible::isActive() == on;
}

}  // namespace

AccessibilityEvents::AccessibilityEvents() {
  recorded().clear();
  QAccessible::installUpdateHandler(record);
  // The result is not kept; recording() asks Qt later whether the switch took.
  switchAccessibility(true);
}

AccessibilityEvents::~AccessibilityEvents() {
  // Accessibility is switched off before the handler goes, so nothing arrives with no handler
  // installed.
  switchAccessibility(false);
  QAccessible::installUpdateHandler(nullptr);
  recorded().clear();
}

bool AccessibilityEvents::recording() const { return QAccessible::isActive(); }

const QList<AccessibilityEvents::Event>& AccessibilityEvents::events() const { return recorded(); }

void AccessibilityEvents::clear() { recorded().clear(); }

bool AccessibilityEvents::contains(QAccessible::Event type, const QObject* object) const {
  for (const Event& event : recorded()) {
    // An event whose object was destroyed holds null, so it matches only a null object argument.
    if (event.type == type && event.object == object) return true;
  }
  return false;
}

QAccessibleInterface* describedAs(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

QList<ListItemReading> readList(QObject* list) {
  QList<ListItemReading> items;
  QAccessibleInterface* whole = describedAs(list);
  for (int index = 0; index < whole->childCount(); ++index) {
    QAccessibleInterface* item = whole->child(index);
    // Null children are skipped, so the result can be shorter than childCount().
    if (item == nullptr) continue;
    // An item counts as placed only if it names the list as its parent and the list finds it back
    // at this same index; otherwise only its role is blanked, and its name and states are still
    // read.
    const bool placed = item->parent() == whole && whole->indexOfChild(item) == index;
    items.append({placed ? item->role() : QAccessible::NoRole, item->text(QAccessible::Name), item->state().selected != 0,
                  item->state().focused != 0});
  }
  return items;
}

void PrintTo(const ListItemReading& item, std::ostream* out) {
  *out << "{role " << static_cast<int>(item.role) << ", \"" << item.name.toStdString() << "\""
       << (item.selected ? ", selected" : "") << (item.focused ? ", focused" : "") << "}";
}

bool focusFromKeyboard(QWidget* widget) {
  QWidget* window = widget->window();
  window->show();
  window->activateWindow();
  // If the window never becomes active, focus is not touched and the function returns false.
  if (!QTest::qWaitForWindowActive(window)) return false;
  widget->setFocus(Qt::TabFocusReason);
  // Focus can land through later events, so this waits up to spinUntil's default 10 seconds.
  return spinUntil([&] { return widget->hasFocus(); });
}

}  // namespace orvanta::testing
