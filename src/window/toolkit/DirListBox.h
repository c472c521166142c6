#pragma once

// The folder list control.

#include "window/toolkit/Control.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace toolkit {

class ListView;

// The open folder's chain of folders from the root down, then its subfolders. A double-click
// or Enter opens an entry. It starts in the start folder.
class DirListBox : public Control
{
public:
    DirListBox(Container &container, Bounds bounds);

    // The open folder's full path.
    std::string Path() const { return m_path; }
    // Opens a folder and raises Change before it returns when the path changes. A folder that
    // cannot be read fails, and the list stays where it was. A drive's mount path opens the
    // folder that was open last on that drive in this run, while it can be read.
    void setPath(const std::string &path);

    void onChange(std::function<void()> handler) { m_change = std::move(handler); }

private:
    void open(const std::string &path);
    void show(const std::string &path, const std::vector<std::string> &subfolders);
    // After an entry could not be opened since its folder is gone: the nearest folder above
    // it that can still be read is opened, or the open one shown anew when that is it.
    void retreatFrom(const std::string &gone);

    ListView *m_list;
    std::string m_path;
    std::vector<std::string> m_targets; // the folder each row opens
    std::map<std::string, std::string> m_lastOn; // by a drive's mount path
    std::function<void()> m_change;
};

} // namespace toolkit
