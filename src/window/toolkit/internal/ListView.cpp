#include "window/toolkit/internal/ListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace toolkit {

namespace {

class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(ListView &view) : QStyledItemDelegate(&view), m_view(view) { }

    // The view asks for one size for all rows (uniform sizes): the widest row's, so that the
    // horizontal scroll bar reaches it.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int widest = m_view.widestRow();
        QSize size =
                QStyledItemDelegate::sizeHint(option,
                                              widest >= 0 ? m_view.rows().index(widest) : index);
        if (widest >= 0)
            size.rwidth() +=
                    m_view.rows().depth(widest) * NameModel::indentStep(option.fontMetrics);
        if (m_view.wholeRows()) {
            const int height = m_view.viewport()->height();
            if (height > 0 && size.height() > 0)
                size.setHeight(height / std::max(1, height / size.height()));
        }
        return size;
    }

    // A name wider than what the view shows of its row is elided at the view's edge, in the
    // middle, so its ending stays in sight; scrolled right, more of it shows. Rows set in are
    // drawn set in, so that their text stays the name alone, which typing a letter finds.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem cut(option);
        cut.rect.setRight(std::min(cut.rect.right(), m_view.viewport()->rect().right()));
        cut.rect.setLeft(cut.rect.left()
                         + m_view.rows().depth(index.row())
                                 * NameModel::indentStep(option.fontMetrics));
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
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_quiet && chosenRow() >= 0 && m_chosen)
            m_chosen();
    });
}

int ListView::chosenRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListView::chooseRow(int row)
{
    m_quiet = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        const QModelIndex index = m_rows.index(row);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    m_quiet = false;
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
    horizontalScrollBar()->setValue(0);
}

void ListView::setWholeRows(bool whole)
{
    m_wholeRows = whole;
    measure();
}

void ListView::measure()
{
    m_widestRow = m_rows.widestRow(fontMetrics());
    // The view keeps the one row size it took; a new widest row or height needs a new one.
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
    if (m_wholeRows)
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

void ListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        measure();
}

} // namespace toolkit
