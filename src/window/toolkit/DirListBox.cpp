/*
 * Lists the folders from the root down to the open one, followed by the open one's subfolders.
 * Activating a row or calling setPath leads to open, which reads the folder, has show rebuild the
 * rows and then calls the change handler. show also updates m_path, m_targets, which gives each
 * row's full path, and m_lastOn, which setPath uses to return to a volume's last folder.
 */
#include "window/toolkit/DirListBox.h"

#include "error/Error.h"
#include "files/Folder.h"
#include "files/Volumes.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/internal/FolderListing.h"
#include "window/toolkit/internal/ListView.h"

#include <QApplication>
#include <QStyle>

#include <filesystem>

namespace toolkit {

DirListBox::DirListBox(Container &container, Bounds bounds)
    : Control(container, new ListView, bounds), m_list(static_cast<ListView *>(widget()))
{
    QObject::connect(m_list, &QAbstractItemView::activated, m_list,
                     [this](const QModelIndex &index) {
                         // Copied, because opening the folder replaces m_targets while this
                         // handler still needs the path.
                         const std::string target = m_targets.at(std::size_t(index.row()));
                         raiseUserEvent([this, target] {
                             try {
                                 open(target);
                             } catch (const Error &error) {
                                 // The list first moves to a folder that still exists; the error
                                 // is then passed on all the same.
                                 if (error.number() == ErrorNumber::PathNotFound)
                                     retreatFrom(target);
                                 throw;
                             }
                         });
                     });
    const std::string start = form().startFolder();
    try {
        show(start, listFolder(start)->folders);
    } catch (const Error &) {
        show(start, {}); // the start folder vanished: it is still where the lists stand
    }
}

void DirListBox::setPath(const std::string &path)
{
    const std::string normal = files::normalFolderPath(path);
    // A drive's root opens the folder last open on that drive, so that a person who goes to
    // another drive and back is where they were. Gone since, the root it is.
    const auto last = m_lastOn.find(normal);
    if (last != m_lastOn.end() && last->second != normal) {
        // A copy, since show overwrites this map entry and the check below needs the old value.
        const std::string folder = last->second;
        try {
            open(folder);
            return;
        } catch (const Error &) {
            if (m_path == folder)
                throw; // it opened; what failed came after
            m_lastOn.erase(normal);
        }
    }
    open(normal);
}

void DirListBox::open(const std::string &path)
{
    const std::string normal = files::normalFolderPath(path);
    if (normal == m_path)
        return;
    // The folder is read before show changes anything, so a failed read leaves path and rows as
    // they were. The handler comes last, when both are already new.
    show(normal, listFolder(normal)->folders);
    if (m_change)
        m_change();
}

// Tries the parents from the nearest upwards: with /a/b/c gone, /a/b, then /a, then /.
void DirListBox::retreatFrom(const std::string &gone)
{
    std::filesystem::path nearest = std::filesystem::path(gone).parent_path();
    for (;; nearest = nearest.parent_path()) {
        try {
            // open would return at once for the current folder, so it is listed afresh here to
            // drop the vanished row, without a change event.
            if (nearest.native() == m_path) {
                show(m_path, listFolder(m_path)->folders);
                return;
            }
            open(nearest.native());
            return;
        } catch (const Error &) {
            // The root's parent is the root itself, so without this check the loop would not end.
            if (nearest == nearest.root_path())
                return; // not even the root: the lists stay where they are
        }
    }
}

// For /home/pics with subfolders x and y the rows are /, home, pics, x, y, and `open` is 2. Their
// depths are 0, 1, 2, 3, 3: each step of the chain is one deeper, and the subfolders share the
// last depth.
void DirListBox::show(const std::string &path, const std::vector<std::string> &subfolders)
{
    auto texts = std::make_shared<files::NameList>();
    std::vector<std::string> targets;
    std::filesystem::path chain;
    for (const auto &part : std::filesystem::path(path)) {
        chain /= part;
        texts->push(part.native());
        targets.push_back(chain.native());
    }
    const int open = int(targets.size()) - 1;
    for (const std::string &name : subfolders) {
        texts->push(name);
        targets.push_back((std::filesystem::path(path) / name).native());
    }

    m_list->rows().setDepth([open](int row) { return std::min(row, open + 1); }, open + 1);
    // Replaced before the new rows are shown, because the tooltips look up m_targets by row
    // number.
    m_targets = std::move(targets);
    m_list->rows().setToolTip([this](int row) { return m_targets.at(std::size_t(row)); });
    const QStyle *style = QApplication::style();
    m_list->rows().setDecoration(
            [chainEnd = open, openIcon = style->standardIcon(QStyle::SP_DirOpenIcon),
             closedIcon = style->standardIcon(QStyle::SP_DirClosedIcon)](int row) -> QVariant {
                return row <= chainEnd ? openIcon : closedIcon;
            });
    m_list->rows().show(std::move(texts));
    m_list->refilled();
    m_list->chooseRow(open);
    m_path = path;
    m_lastOn[files::volumeOf(path)] = path;
}

} // namespace toolkit
