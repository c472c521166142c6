#include "window/toolkit/internal/NameModel.h"

#include <QFile>
#include <QFontMetrics>

#include <algorithm>
#include <numeric>

namespace toolkit {

namespace {

QString decoded(std::string_view name)
{
    return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
}

} // namespace

void NameModel::show(std::shared_ptr<const files::NameList> names,
                     std::optional<files::RowNumbers> rows)
{
    beginResetModel();
    m_names = std::move(names);
    m_rows = std::move(rows);
    endResetModel();
}

void NameModel::append(std::string_view name)
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    auto names = std::make_shared<files::NameList>(*m_names);
    names->push(name);
    m_names = std::move(names);
    if (m_rows)
        m_rows->push_back(std::uint32_t(m_names->size() - 1));
    endInsertRows();
}

std::string_view NameModel::name(int row) const
{
    return (*m_names)[at(row)];
}

int NameModel::widestRow(const QFontMetrics &metrics) const
{
    const int count = rowCount();
    if (count == 0)
        return -1;
    // A name's bytes bound its characters, and no character is wider than the font's widest.
    // Rows set in deeply are few (the chain of open folders), so length decides the order.
    std::vector<int, files::PageAllocator<int>> rows(static_cast<std::size_t>(count));
    std::iota(rows.begin(), rows.end(), 0);
    constexpr std::size_t measuredAtMost = 256;
    const std::size_t measured = std::min(rows.size(), measuredAtMost);
    auto longer = [this](int a, int b) { return name(a).size() > name(b).size(); };
    std::partial_sort(rows.begin(), rows.begin() + std::ptrdiff_t(measured), rows.end(), longer);
    int widest = rows.front();
    int widestWidth = -1;
    for (std::size_t i = 0; i < measured; ++i) {
        const int row = rows[i];
        const int indent = depth(row) * indentStep(metrics);
        if (int(name(row).size()) * metrics.maxWidth() + indent <= widestWidth)
            break;
        const int width =
                metrics.horizontalAdvance(data(index(row), Qt::DisplayRole).toString()) + indent;
        if (width > widestWidth) {
            widestWidth = width;
            widest = row;
        }
    }
    return widest;
}

int NameModel::indentStep(const QFontMetrics &metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("  "));
}

int NameModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_rows ? m_rows->size() : m_names->size());
}

QVariant NameModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: // the whole name, for where the view cuts it
        return decoded(name(index.row()));
    case Qt::DecorationRole:
        return m_decoration ? m_decoration(index.row()) : QVariant();
    default:
        return {};
    }
}

} // namespace toolkit
