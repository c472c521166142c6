#pragma once

// What the window tests share: a folder of their own to start in, the window opened as the
// program opens it, and a person's clicks and keys on its controls.

#include "driver/Person.h"
#include "window/frmZinoskop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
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

// A person's click on the entry of a list that shows `text`.
inline void clickRow(QListWidget &list, const QString &text)
{
    const auto found = list.findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    driver::clickRow(list, list.row(found.first()));
}

// The entry of a list that shows `text`, indented or not; null when there is none.
inline QListWidgetItem *itemOf(QListWidget &list, const QString &text)
{
    return list.item(driver::rowOf(list, text));
}

// A person's double-click on the entry of the directory list that shows `text`.
inline void openFolder(frmZinoskop &window, const QString &text)
{
    QListWidget &list = listOf(window.dirAuswahl);
    const int row = driver::rowOf(list, text);
    QVERIFY2(row >= 0, qPrintable(text));
    driver::doubleClickRow(list, row);
}

inline QStringList rows(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text().trimmed();
    return texts;
}

} // namespace testing
