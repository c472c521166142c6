#include "window/toolkit/FileListBox.h"

#include "window/toolkit/Folder.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/ListRows.h"
#include "window/toolkit/Names.h"

#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>

namespace toolkit {

namespace {

// A click on the file already chosen chooses it again: the file may have changed since.
class FileList : public QListWidget
{
public:
    std::function<void()> chosenAgain;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const int before = chosenRow(*this);
        QListWidget::mousePressEvent(event);
        const QListWidgetItem *pressed = itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && pressed && before >= 0 && row(pressed) == before
            && chosenRow(*this) == before && chosenAgain)
            chosenAgain();
    }
};

} // namespace

FileListBox::FileListBox(Container &container, Bounds bounds)
    : Control(container, new FileList, bounds)
    , m_list(static_cast<QListWidget *>(widget()))
    , m_path(form().startFolder())
{
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click, or a move with the arrow, Home, End or page keys, so a person can walk a folder
    // and see each picture.
    onUserChoice(*m_list, [this] { raiseUserEvent(m_click); });
    static_cast<FileList *>(m_list)->chosenAgain = [this] { raiseUserEvent(m_click); };
}

void FileListBox::setPath(const std::string &path)
{
    refill(normalFolderPath(path), m_pattern);
}

void FileListBox::setPattern(const std::string &pattern)
{
    refill(m_path, pattern);
}

std::string FileListBox::FileName() const
{
    const int row = chosenRow(*m_list);
    return row >= 0 ? m_names[std::size_t(row)] : std::string();
}

std::string FileListBox::entryBeside(int offset) const
{
    const int row = chosenRow(*m_list);
    const long long at = (long long)row + offset;
    if (row < 0 || at < 0 || at >= (long long)m_names.size())
        return {};
    return m_names[std::size_t(at)];
}

void FileListBox::refill(const std::string &path, const std::string &pattern)
{
    std::vector<std::string> names = readFolder(path).files;
    std::erase_if(names, [&](const std::string &name) { return !matchesPattern(name, pattern); });
    sortForPeople(names);
    QStringList shown;
    shown.reserve(qsizetype(names.size()));
    for (const std::string &name : names)
        shown.append(QFile::decodeName(QByteArray::fromStdString(name)));

    const QSignalBlocker blocker(m_list);
    m_list->clear();
    m_list->addItems(shown);
    m_path = path;
    m_pattern = pattern;
    m_names = std::move(names);
}

} // namespace toolkit
