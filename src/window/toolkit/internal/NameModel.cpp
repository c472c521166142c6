#include "window/toolkit/internal/NameModel.h"

#include <QFile>

namespace toolkit {

namespace {

QString decoded(std::string_view name)
{
    return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
}

// A name with a newline would take two lines and one with a tab a gap: each control character
// shows as its mark, so every name keeps to its row and can be told apart.
QString inOneLine(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(char16_t(0x2421));
        else if (c.unicode() == 0x2028 || c.unicode() == 0x2029 || c.unicode() == 0x85)
            c = QChar(char16_t(0x2424));
    }
    return text;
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
        return inOneLine(decoded(name(index.row())));
    case Qt::ToolTipRole: // the whole name, for where the view cuts it
        return inOneLine(m_tip ? decoded(m_tip(index.row())) : decoded(name(index.row())));
    case Qt::DecorationRole:
        return m_decoration ? m_decoration(index.row()) : QVariant();
    default:
        return {};
    }
}

} // namespace toolkit
