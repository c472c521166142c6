#include "window/toolkit/DriveListBox.h"

#include "files/Folder.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/internal/Accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

namespace toolkit {

namespace {

// Refreshes its volumes when opened, so media plugged in since show up and those unmounted
// leave. Long mount paths are cut in the middle, where they differ least.
class VolumeBox : public QComboBox
{
public:
    explicit VolumeBox(std::function<void()> beforePopup) : m_beforePopup(std::move(beforePopup))
    {
        // Qt gives a drop-down the focus on a wheel notch and lets that notch choose.
        setFocusPolicy(Qt::StrongFocus);
        view()->setTextElideMode(Qt::ElideMiddle);
    }

protected:
    void showPopup() override
    {
        m_beforePopup();
        QComboBox::showPopup();
    }

    // The box sits under the folder list, where a person scrolls: a notch that passes over it
    // on its way chooses nothing. Focused, the wheel steps through the volumes as the arrow
    // keys do; open, it scrolls the list.
    void wheelEvent(QWheelEvent *event) override
    {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }

    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        // Less a few pixels, so that the style's own elision at the right does not cut again.
        option.currentText =
                fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    std::function<void()> m_beforePopup;
};

QString shown(const files::Volume &volume)
{
    const QString root = QFile::decodeName(QByteArray::fromStdString(volume.root));
    return volume.label.empty() ? root : root + "  [" + QString::fromStdString(volume.label) + "]";
}

} // namespace

DriveListBox::DriveListBox(Container &container, Bounds bounds)
    : Control(container, new VolumeBox([this] { fill(Drive()); }), bounds)
    , m_box(static_cast<QComboBox *>(widget()))
{
    nameByAccessibleName(*m_box);
    fill(files::volumeOf(form().startFolder()));
    QObject::connect(m_box, &QComboBox::activated, m_box, [this](int index) { userPicked(index); });
}

std::string DriveListBox::Drive() const
{
    return m_chosen >= 0 ? m_volumes[std::size_t(m_chosen)].root : std::string();
}

void DriveListBox::fill(const std::string &chosen)
{
    m_volumes = files::pickableVolumes();
    // Unmounted since, the chosen volume gives way to the one that now holds its path.
    const std::string holder = chosen.empty() ? chosen : files::volumeOf(chosen);
    auto found = std::find_if(m_volumes.begin(), m_volumes.end(),
                              [&](const files::Volume &v) { return v.root == holder; });
    // The chosen volume stays offered, even one we would not list of our own accord.
    if (found == m_volumes.end() && !holder.empty())
        found = m_volumes.insert(m_volumes.begin(), files::Volume{holder, {}});
    const QSignalBlocker blocker(m_box);
    m_box->clear();
    for (const files::Volume &volume : m_volumes) {
        m_box->addItem(shown(volume));
        m_box->setItemData(m_box->count() - 1, shown(volume), Qt::ToolTipRole);
    }
    m_chosen = found == m_volumes.end() ? -1 : int(found - m_volumes.begin());
    m_box->setCurrentIndex(m_chosen);
}

void DriveListBox::userPicked(int index)
{
    if (index == m_chosen)
        return;
    const int before = m_chosen;
    // Set before the event so that a handler calling Drive gets the new volume; `before` restores
    // both index and box on failure.
    m_chosen = index;
    if (!raiseUserEvent(m_change)) {
        m_chosen = before;
        const QSignalBlocker blocker(m_box);
        m_box->setCurrentIndex(before);
    }
}

} // namespace toolkit
