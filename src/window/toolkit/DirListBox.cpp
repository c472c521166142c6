#include "window/toolkit/DirListBox.h"

#include "window/toolkit/Error.h"
#include "window/toolkit/Folder.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/Names.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>

#include <filesystem>

namespace toolkit {

namespace {

constexpr int pathRole = Qt::UserRole;

QString decoded(const std::string &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

DirListBox::DirListBox(Container &container, Bounds bounds)
    : Control(container, new QListWidget, bounds), m_list(static_cast<QListWidget *>(widget()))
{
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(m_list, &QListWidget::itemActivated, m_list, [this](QListWidgetItem *item) {
        const std::string target = item->data(pathRole).toByteArray().toStdString();
        raiseUserEvent([this, target] { setPath(target); });
    });
    try {
        const std::string start = form().startFolder();
        show(start, readFolder(start).folders);
    } catch (const Error &) {
        show(form().startFolder(),
             {}); // the start folder vanished: it is still where the lists stand
    }
}

void DirListBox::setPath(const std::string &path)
{
    const std::string normal = normalFolderPath(path);
    if (normal == m_path)
        return;
    show(normal, readFolder(normal).folders);
    if (m_change)
        m_change();
}

void DirListBox::show(const std::string &path, std::vector<std::string> subfolders)
{
    sortForPeople(subfolders);
    const QStyle *style = QApplication::style();
    const QIcon open = style->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style->standardIcon(QStyle::SP_DirClosedIcon);

    const QSignalBlocker blocker(m_list);
    m_list->clear();
    int depth = 0;
    std::string chain;
    auto add = [&](const QIcon &icon, const QString &text, const std::string &target) {
        auto *item = new QListWidgetItem(icon, QString(qsizetype(depth) * 2, ' ') + text, m_list);
        item->setData(pathRole, QByteArray::fromStdString(target));
    };
    for (const auto &part : std::filesystem::path(path)) {
        chain = chain.empty() ? part.native() : joined(chain, part.native());
        add(open, decoded(part.native()), chain);
        ++depth;
    }
    QListWidgetItem *current = m_list->item(m_list->count() - 1);
    for (const std::string &name : subfolders)
        add(closed, decoded(name), joined(path, name));
    m_list->setCurrentItem(current);
    m_list->scrollToItem(current);
    m_path = path;
}

} // namespace toolkit
