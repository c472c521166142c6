#pragma once

// The file list control.

#include "window/toolkit/Control.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace files {
struct Listing;
}

namespace toolkit {

class ListView;

// The regular files of a folder whose names match the pattern, in a person's order.
class FileListBox : public Control
{
public:
    FileListBox(Container &container, Bounds bounds);

    // Setting either refills the list with nothing chosen, at its top, and raises nothing. A
    // folder that cannot be read fails, and the list keeps its folder, pattern and entries.
    void setPath(const std::string &path);
    // Patterns joined by ";", such as "*.jpg;*.gif"; the empty pattern lists nothing.
    void setPattern(const std::string &pattern);
    std::string Path() const { return m_path; }
    std::string Pattern() const { return m_pattern; }

    // The chosen entry's name, without folder; empty when none is chosen.
    std::string FileName() const;
    // The name `offset` entries after the chosen one (before it when negative); empty when
    // nothing is chosen or there is no such entry.
    std::string entryBeside(int offset) const;
    // The names on offer, in their order.
    std::vector<std::string> names() const;

    // Raised by every click on an entry, also on the one already chosen, and by every move
    // to another entry with the keyboard.
    void onClick(std::function<void()> handler) { m_click = std::move(handler); }

private:
    void refill(const std::string &path, const std::string &pattern);

    ListView *m_list;
    std::string m_path;
    std::string m_pattern;
    std::shared_ptr<const files::Listing> m_listing;
    std::function<void()> m_click;
};

} // namespace toolkit
