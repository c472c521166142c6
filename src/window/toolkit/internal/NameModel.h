#pragma once

#include "files/NameList.h"

#include <QAbstractListModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QFontMetrics;

namespace toolkit {

// The rows of a list control: names picked from a shared list, without an object per row.
// Each row shows its name, decoded from the file system's bytes, and has it as its tooltip.
class NameModel : public QAbstractListModel
{
public:
    // Shows the names that `rows` picks from `names`, in that order; all of them without `rows`.
    void show(std::shared_ptr<const files::NameList> names,
              std::optional<files::RowNumbers> rows = std::nullopt);
    void append(std::string_view name);

    std::string_view name(int row) const;
    // The row whose text is widest in `metrics`. Measured in order of length until no longer
    // name can be wider, at most a few hundred of them, so a huge folder costs no more than a
    // small one.
    int widestRow(const QFontMetrics &metrics) const;

    // How many steps in each row is set in, when the list indents.
    void setDepth(std::function<int(int row)> depth) { m_depth = std::move(depth); }
    int depth(int row) const { return m_depth ? m_depth(row) : 0; }
    // The width of one step in, in `metrics`.
    static int indentStep(const QFontMetrics &metrics);

    // The icon of each row, when the list shows one.
    void setDecoration(std::function<QVariant(int row)> decoration)
    {
        m_decoration = std::move(decoration);
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::uint32_t at(int row) const { return m_rows ? (*m_rows)[std::size_t(row)] : row; }

    std::shared_ptr<const files::NameList> m_names = std::make_shared<const files::NameList>();
    std::optional<files::RowNumbers> m_rows;
    std::function<QVariant(int)> m_decoration;
    std::function<int(int)> m_depth;
};

} // namespace toolkit
