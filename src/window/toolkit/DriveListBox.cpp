#include "window/toolkit/DriveListBox.h"

#include "files/Folder.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/internal/Accessible.h"

#include <QComboBox>
#include <QFile>
#include <QSignalBlocker>

namespace toolkit {

namespace {

// Refreshes its volumes when opened, so media plugged in since show up.
class VolumeBox : public QComboBox
{
public:
    std::function<void()> beforePopup;

protected:
    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

QString shown(const files::Volume &volume)
{
    const QString root = QFile::decodeName(QByteArray::fromStdString(volume.root));
    return volume.label.empty() ? root : root + "  [" + QString::fromStdString(volume.label) + "]";
}

} // namespace

DriveListBox::DriveListBox(Container &container, Bounds bounds)
    : Control(container, new VolumeBox, bounds), m_box(static_cast<QComboBox *>(widget()))
{
    nameByAccessibleName(*m_box);
    fill(files::volumeOf(form().startFolder()));
    static_cast<VolumeBox *>(m_box)->beforePopup = [this] { fill(Drive()); };
    QObject::connect(m_box, &QComboBox::activated, m_box, [this](int index) { userPicked(index); });
}

std::string DriveListBox::Drive() const
{
    return m_chosen >= 0 ? m_volumes[std::size_t(m_chosen)].root : std::string();
}

void DriveListBox::fill(const std::string &chosen)
{
    m_volumes = files::pickableVolumes();
    auto found = std::find_if(m_volumes.begin(), m_volumes.end(),
                              [&](const files::Volume &v) { return v.root == chosen; });
    // The chosen volume stays offered, even one we would not list of our own accord.
    if (found == m_volumes.end() && !chosen.empty())
        found = m_volumes.insert(m_volumes.begin(), files::Volume{chosen, {}});
    const QSignalBlocker blocker(m_box);
    m_box->clear();
    for (const files::Volume &volume : m_volumes)
        m_box->addItem(shown(volume));
    m_chosen = found == m_volumes.end() ? -1 : int(found - m_volumes.begin());
    m_box->setCurrentIndex(m_chosen);
}

void DriveListBox::userPicked(int index)
{
    if (index == m_chosen)
        return;
    const int before = m_chosen;
    m_chosen = index;
    if (!raiseUserEvent(m_change)) {
        m_chosen = before;
        const QSignalBlocker blocker(m_box);
        m_box->setCurrentIndex(before);
    }
}

} // namespace toolkit
