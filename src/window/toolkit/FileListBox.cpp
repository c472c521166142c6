#include "window/toolkit/FileListBox.h"

#include "files/Folder.h"
#include "files/Names.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/internal/FolderListing.h"
#include "window/toolkit/internal/ListView.h"

namespace toolkit {

FileListBox::FileListBox(Container &container, Bounds bounds)
    : Control(container, new ListView, bounds)
    , m_list(static_cast<ListView *>(widget()))
    , m_path(form().startFolder())
{
    // A click, or a move with the arrow, Home, End or page keys, so a person can walk a folder
    // and see each picture; a click on the file already chosen chooses it again, since the file
    // may have changed since.
    m_list->onUserChoice([this] { raiseUserEvent(m_click); });
    m_list->onChosenAgain([this] { raiseUserEvent(m_click); });
}

void FileListBox::setPath(const std::string &path)
{
    refill(files::normalFolderPath(path), m_pattern);
}

void FileListBox::setPattern(const std::string &pattern)
{
    refill(m_path, pattern);
}

std::string FileListBox::FileName() const
{
    const int row = m_list->chosenRow();
    return row >= 0 ? std::string(m_list->rows().name(row)) : std::string();
}

std::vector<std::string> FileListBox::names() const
{
    std::vector<std::string> names;
    for (int row = 0; row < m_list->rows().rowCount(); ++row)
        names.emplace_back(m_list->rows().name(row));
    return names;
}

std::string FileListBox::entryBeside(int offset) const
{
    const int row = m_list->chosenRow();
    const long long at = static_cast<long long>(row) + offset;
    if (row < 0 || at < 0 || at >= m_list->rows().rowCount())
        return {};
    return std::string(m_list->rows().name(int(at)));
}

void FileListBox::refill(const std::string &path, const std::string &pattern)
{
    std::shared_ptr<const files::Listing> listing = listFolder(path, m_listing);
    const files::Pattern matching(pattern);
    files::RowNumbers rows;
    for (std::uint32_t i = 0; i < listing->files.size(); ++i)
        if (matching.matches(listing->files[i]))
            rows.push_back(i);
    rows.shrink_to_fit();

    m_list->rows().show(std::shared_ptr<const files::NameList>(listing, &listing->files),
                        std::move(rows));
    m_list->refilled();
    m_path = path;
    m_pattern = pattern;
    m_listing = std::move(listing);
}

} // namespace toolkit
