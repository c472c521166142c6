/*
 * Reads and sets the chosen row of a QListWidget through its selection, and reports only changes
 * that leave a row selected.
 */
#include "window/toolkit/ListRows.h"

#include <QListWidget>
#include <QSignalBlocker>

namespace toolkit {

int chosenRow(const QListWidget &list)
{
    const QModelIndexList selected = list.selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void chooseRow(QListWidget &list, int row)
{
    // Holds back itemSelectionChanged, which onUserChoice listens to, so a choice made here never
    // calls its handler.
    const QSignalBlocker blocker(list);
    if (row < 0) {
        list.clearSelection();
        list.setCurrentRow(-1);
        return;
    }
    list.setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list.scrollToItem(list.item(row));
}

void onUserChoice(QListWidget &list, std::function<void()> chosen)
{
    QObject::connect(&list, &QListWidget::itemSelectionChanged, &list,
                     [&list, chosen = std::move(chosen)] {
                         if (chosenRow(list) >= 0)
                             chosen();
                     });
}

} // namespace toolkit
