#pragma once
// The role a widget acts as for assistive technology where its class says
// something else: a label that copies its text on a click is a button, a
// segment that is one choice of several is a radio button, a card that holds
// what it shows is a group. Main thread only.

#include <QAccessible>

#include <functional>

class QComboBox;
class QWidget;

namespace orvanta {

// Describes widget as a role. press, when given, is what assistive
// technology's press does; a button widget is clicked when none is given.
// The widget keeps its name; a button without one is named by its title,
// and a checkable button reports whether it is checked.
void setAccessibleRole(QWidget* widget, QAccessible::Role role, std::function<void()> press = {});

// Describes box as a pop-up button named by its accessible name (or, without
// one, by its chosen item), with the chosen item (its accessible text where
// it has one) as its value: Qt's own
// description on Linux reads the chosen item as the name whatever the
// accessible name says. Its list, its press (which pops the list up) and
// its expanded state stay as Qt describes them.
void nameComboBoxByAccessibleName(QComboBox* box);

}  // namespace orvanta
