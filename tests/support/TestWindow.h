#pragma once

// What the window tests share: a folder of their own to start in, the window opened as the
// program opens it, and a person's clicks and keys on its controls.

#include "driver/Person.h"
#include "window/frmZinoskop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace testing {

// A temporary folder that is the process's current folder while it lives.
class StartFolder
{
public:
    StartFolder() : m_previous(QDir::currentPath())
    {
        QVERIFY2(m_dir.isValid(), "no temporary folder");
        QDir::setCurrent(m_dir.path());
    }
    StartFolder(const StartFolder &) = delete;
    StartFolder &operator=(const StartFolder &) = delete;
    ~StartFolder() { QDir::setCurrent(m_previous); }

    QString path() const { return QDir(m_dir.path()).canonicalPath(); }
    std::string native() const { return QFile::encodeName(path()).toStdString(); }
    QString file(const QString &name) const { return path() + "/" + name; }

    // A picture of one colour; the format follows the name's extension.
    void picture(const QString &name, int width, int height, QColor colour = Qt::red) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY2(image.save(file(name)), qPrintable(name));
    }

    void text(const QString &name, const QByteArray &bytes) const
    {
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// A person's clicks and keys come from the driver the tools use.
using driver::click;
using driver::clickRow;
using driver::listOf;
using driver::openWindow;
using driver::placeOf;

inline QModelIndex indexOf(const QListView &list, int row)
{
    return list.model()->index(row, 0);
}

inline QString textOf(const QListView &list, int row)
{
    return indexOf(list, row).data().toString();
}

inline int count(const QListView &list)
{
    return list.model()->rowCount();
}

// The row of a list that shows `text`; -1 when there is none.
inline int rowOf(const QListView &list, const QString &text)
{
    return driver::rowOf(list, text);
}

// A person's click on the entry of a list that shows `text`.
inline void clickRow(QListView &list, const QString &text)
{
    const int row = rowOf(list, text);
    QVERIFY2(row >= 0, qPrintable(text));
    driver::clickRow(list, row);
}

// A person's double-click on the entry of the directory list that shows `text`.
inline void openFolder(frmZinoskop &window, const QString &text)
{
    QListView &list = listOf(window.dirAuswahl);
    const int row = rowOf(list, text);
    QVERIFY2(row >= 0, qPrintable(text));
    driver::doubleClickRow(list, row);
}

inline QStringList rows(const QListView &list)
{
    QStringList texts;
    for (int row = 0; row < count(list); ++row)
        texts << textOf(list, row).trimmed();
    return texts;
}

} // namespace testing
