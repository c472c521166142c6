#include "window/toolkit/internal/ListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <utility>

namespace toolkit {

namespace {

class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(ListView &view) : QStyledItemDelegate(&view), m_view(view) { }

    // The view asks for one size for all rows (uniform sizes): its own width, so that nothing
    // scrolls sideways and each name is elided where the view ends.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(m_view.viewport()->width());
        if (m_view.wholeRows()) {
            const int height = m_view.viewport()->height();
            if (height > 0 && size.height() > 0)
                size.setHeight(height / std::max(1, height / size.height()));
        }
        return size;
    }

    // A name wider than its row is elided in the middle, so its ending stays in sight. Rows set
    // in are drawn set in, so that their text stays the name alone, which typing a letter finds.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem cut(option);
        cut.rect.setRight(std::min(cut.rect.right(), m_view.viewport()->rect().right()));
        cut.rect.setLeft(cut.rect.left() + m_view.indent(index.row()));
        QStyledItemDelegate::paint(painter, cut, index);
    }

private:
    ListView &m_view;
};

} // namespace

ListView::ListView()
{
    setModel(&m_rows);
    setItemDelegate(new RowDelegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_quiet || chosenRow() < 0)
            return;
        if (m_inInput > 0)
            m_chosenInInput = true;
        else if (m_chosen)
            m_chosen();
    });
}

// Qt moves the current row after it has changed the selection, and goes on with the input
// event after that: a handler that sets the list back from inside the change would have its
// setting overwritten. It runs once Qt is done.
template<typename Handling>
bool ListView::asInput(Handling handling)
{
    ++m_inInput;
    const bool handled = handling();
    if (--m_inInput == 0 && std::exchange(m_chosenInInput, false) && m_chosen)
        m_chosen();
    return handled;
}

bool ListView::event(QEvent *event)
{
    return asInput([&] { return QListView::event(event); });
}

bool ListView::viewportEvent(QEvent *event)
{
    return asInput([&] { return QListView::viewportEvent(event); });
}

int ListView::indent(int row) const
{
    const int depth = m_rows.depth(row);
    if (depth <= 0)
        return 0;
    // Deep folders would push their names out of the view: the steps narrow once the deepest
    // row would be set in by more than a sixth of the width, so every level still shows set in
    // and a name of a dozen letters whole.
    const int step = fontMetrics().horizontalAdvance(QStringLiteral("  ")); // two spaces a level
    const int deepest = std::max(depth, m_rows.deepest());
    const int room = viewport()->width() / 6;
    if (deepest * step <= room)
        return depth * step;
    return depth * room / deepest;
}

int ListView::chosenRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListView::chooseRow(int row)
{
    const QScopedValueRollback quiet(m_quiet, true);
    if (row < 0) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_rows.index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void ListView::refilled()
{
    // Qt keeps a list mode's arrays of row places at the largest size they had: 8 MB after a
    // folder of a million files. A new mode object starts them afresh.
    const int rows = m_rows.rowCount();
    if (m_laidOutRows > 65536 && rows < m_laidOutRows / 2) {
        setViewMode(IconMode);
        setViewMode(ListMode);
    }
    m_laidOutRows = rows;
    measure();
    scrollToTop();
}

void ListView::setWholeRows(bool whole)
{
    m_wholeRows = whole;
    measure();
}

void ListView::measure()
{
    // The view keeps the one row size it took; a new width or height needs a new one.
    scheduleDelayedItemsLayout();
    setUniformItemSizes(false);
    setUniformItemSizes(true);
}

QItemSelectionModel::SelectionFlags ListView::selectionCommand(const QModelIndex &index,
                                                               const QEvent *event) const
{
    // Qt's single selection lets Ctrl+click or Ctrl+Space clear the choice; a list here always
    // keeps one once it has one, and a click beside the rows changes nothing.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags flags = QListView::selectionCommand(index, event);
    if (flags == QItemSelectionModel::NoUpdate)
        return flags;
    return QItemSelectionModel::ClearAndSelect;
}

void ListView::keyPressEvent(QKeyEvent *event)
{
    // In a list of one column, Right and Left step as Down and Up do, as in the classic list
    // boxes.
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        QKeyEvent stepped(event->type(), event->key() == Qt::Key_Right ? Qt::Key_Down : Qt::Key_Up,
                          event->modifiers(), event->text(), event->isAutoRepeat(),
                          ushort(event->count()));
        keyPressEvent(&stepped);
        event->setAccepted(stepped.isAccepted());
        return;
    }
    // Before anything is chosen, the row Qt made current on focus is no choice to move on from:
    // the first step down or up chooses the first row.
    const bool step = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (step && chosenRow() < 0 && m_rows.rowCount() > 0
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        selectionModel()->setCurrentIndex(m_rows.index(0), QItemSelectionModel::ClearAndSelect);
        scrollToTop();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ListView::mousePressEvent(QMouseEvent *event)
{
    const int before = chosenRow();
    QListView::mousePressEvent(event);
    const QModelIndex pressed = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && pressed.isValid() && before >= 0
        && pressed.row() == before && chosenRow() == before && m_chosenAgain)
        m_chosenAgain();
}

void ListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    measure();
}

void ListView::wheelEvent(QWheelEvent *event)
{
    // Qt scrolls three rows a notch, which in a list of a few whole rows skips entries unseen:
    // here a notch is one row.
    if (!m_wholeRows) {
        QListView::wheelEvent(event);
        return;
    }
    constexpr int notch = 120;
    m_wheelTurned += event->angleDelta().y();
    for (; m_wheelTurned >= notch; m_wheelTurned -= notch)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    for (; m_wheelTurned <= -notch; m_wheelTurned += notch)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    event->accept();
}

void ListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // A list of one row shows its state: scrolled to another entry, which the wheel and the
    // arrows do without choosing it, it shows the chosen one again once the pointer leaves.
    const int row = chosenRow();
    if (m_wholeRows && row >= 0 && viewport()->height() < 2 * sizeHintForRow(row))
        scrollTo(m_rows.index(row), PositionAtTop);
}

void ListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        measure();
}

} // namespace toolkit
