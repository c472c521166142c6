#pragma once

// The view behind the toolkit's lists.

#include "window/toolkit/internal/NameModel.h"

#include <QListView>

#include <functional>

namespace toolkit {

// The view behind the toolkit's lists: one row chosen at most, never lost to a click, rows of
// one height and of the view's width, each with its full name as tooltip, long names elided in
// the middle; no horizontal scrolling, so every row shows its name's ending.
class ListView : public QListView
{
public:
    ListView();

    NameModel &rows() { return m_rows; }

    // The row a person has chosen: the selected one, -1 for none. The current row alone does not
    // count, since Qt makes the first row current when the list merely gets the focus.
    int chosenRow() const;
    // Chooses a row (-1: none) without raising anything, and scrolls it into view.
    void chooseRow(int row);
    // After the rows were replaced: nothing chosen, the view at its top left.
    void refilled();

    // Called whenever the user chooses another row, by mouse or keyboard, once the view has
    // handled the input; not for the program's own choices.
    void onUserChoice(std::function<void()> chosen) { m_chosen = std::move(chosen); }
    // Called when the user clicks the row already chosen.
    void onChosenAgain(std::function<void()> again) { m_chosenAgain = std::move(again); }

    // Rows as high as makes a whole number of them fill the view, so no part of one shows.
    void setWholeRows(bool whole);
    bool wholeRows() const { return m_wholeRows; }
    // How far a row's name is set in, in pixels.
    int indent(int row) const;

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void measure();
    // Runs Qt's handling of an input event; a choice it made is handed on after it.
    template<typename Handling>
    bool asInput(Handling handling);

    NameModel m_rows;
    std::function<void()> m_chosen;
    std::function<void()> m_chosenAgain;
    bool m_quiet = false;
    int m_inInput = 0;
    bool m_chosenInInput = false;
    bool m_wholeRows = false;
    int m_laidOutRows = 0;
    int m_wheelTurned = 0; // eighths of a degree not yet scrolled by
};

} // namespace toolkit
