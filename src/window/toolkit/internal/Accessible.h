#pragma once

// What screen readers are told about the toolkit's widgets.

#include <QAccessible>

class QComboBox;
class QWidget;

namespace toolkit {

// What a screen reader is told about the toolkit's widgets where Qt's own guess is wrong. Each
// takes effect only when set before anything asks the widget for its accessible interface.

// The role the widget is announced with.
void setAccessibleRole(QWidget &widget, QAccessible::Role role);

// Qt names a combo box on Linux by the entry it shows, which tells nothing of what the box is
// for; such a box is named by its accessible name and offers the entry as its value.
void nameByAccessibleName(QComboBox &box);

} // namespace toolkit
