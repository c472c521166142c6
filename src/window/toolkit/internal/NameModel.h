#pragma once

// The rows of a list control, picked from a shared list of names.

#include "files/NameList.h"

#include <QAbstractListModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// The rows of a list control: names picked from a shared list, without an object per row.
// Each row shows its name, decoded from the file system's bytes, in one line: control
// characters show as their visible marks (U+2400 on). Its tooltip is the whole name.
class NameModel : public QAbstractListModel
{
public:
    // Shows the names that `rows` picks from `names`, in that order; all of them without `rows`.
    void show(std::shared_ptr<const files::NameList> names,
              std::optional<files::RowNumbers> rows = std::nullopt);
    void append(std::string_view name);

    std::string_view name(int row) const;

    // How many steps in each row is set in, when the list indents, and the most of any row.
    void setDepth(std::function<int(int row)> depth, int deepest)
    {
        m_depth = std::move(depth);
        m_deepest = deepest;
    }
    int depth(int row) const { return m_depth ? m_depth(row) : 0; }
    int deepest() const { return m_depth ? m_deepest : 0; }

    // The icon of each row, when the list shows one.
    void setDecoration(std::function<QVariant(int row)> decoration)
    {
        m_decoration = std::move(decoration);
    }

    // What each row's tooltip names in place of its name, such as a folder's full path: the
    // file system's bytes.
    void setToolTip(std::function<std::string(int row)> tip) { m_tip = std::move(tip); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::uint32_t at(int row) const { return m_rows ? (*m_rows)[std::size_t(row)] : row; }

    std::shared_ptr<const files::NameList> m_names = std::make_shared<const files::NameList>();
    std::optional<files::RowNumbers> m_rows;
    std::function<QVariant(int)> m_decoration;
    std::function<int(int)> m_depth;
    int m_deepest = 0;
    std::function<std::string(int)> m_tip;
};

} // namespace toolkit
