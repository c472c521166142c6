#pragma once

#include <functional>

class QListWidget;

// Choosing rows in a list widget, as the list controls need it.
namespace toolkit {

// The row a person has chosen: the selected one, -1 for none. The current row alone does not
// count, since Qt makes the first row current when the list merely gets the focus.
int chosenRow(const QListWidget &list);

// Chooses a row (-1: none) without raising anything.
void chooseRow(QListWidget &list, int row);

// Calls `chosen` whenever the user chooses another row, by mouse or keyboard; not when the
// choice is merely cleared, nor for the program's own choices.
void onUserChoice(QListWidget &list, std::function<void()> chosen);

} // namespace toolkit
