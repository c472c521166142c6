#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>
#include <string>

class frmZinoskop;
class QListView;
class QWidget;

namespace toolkit {
class Control;
}

// Drives the main window as a person does: clicks and keys on the controls' widgets, so every
// step runs the same code as a person's. For the tests, the render tool and the benchmark.
namespace driver {

// Makes the offscreen platform's one screen `screen` pixels large, at 96 dpi and without window
// frames, so that a maximised window fills it exactly. Call before the application exists.
void useOffscreenScreen(QSize screen);

// The screen on which the maximised window's display field is `field` pixels: the field lies
// 3000 twips (200 pixels) below the window's top, inside a 2-pixel border.
QSize screenForField(QSize field);

// The main window, loaded and shown maximised as at the program's start.
std::unique_ptr<frmZinoskop> openWindow();

class Person
{
public:
    explicit Person(frmZinoskop &window) : m_window(window) { }

    // Clicks the zoom list's entry `index` (0 "Bildfeldgröße" … 5 "400 %").
    void pickZoom(int index);
    // Clicks "Originalgröße" (0) or "Angepaßt" (1).
    void clickOption(int index);
    // Ticks or clears the type box of index `index` (0 jpg … 4 ico).
    void clickType(int index);
    // Picks the drive and double-clicks through the folder list until `folder` is open. False
    // when the lists offer no way there.
    bool openFolder(const std::string &folder);
    // Ticks the type box of `name`'s extension when the file list does not offer `name`. False
    // when no box offers it.
    bool offer(const std::string &name);
    // Clicks `name` in the file list; false when the list does not offer it.
    bool clickFile(const std::string &name);

    // Lets the window handle what is pending, up to and including a repaint if one is due.
    void waitPainted();

private:
    frmZinoskop &m_window;
};

// Lets `topLevel` handle what is pending, up to and including a repaint if one is due.
void waitRepainted(QWidget &topLevel);

// What `widget` shows once the pictures it asked for are rendered: grabs it, waits for the
// renders it started, and grabs it again.
QImage settledGrab(QWidget &widget);
// Lets the window handle what is pending until no picture is left to render.
void waitRendered();

// The view of a list control (a list, the folder list or the file list).
QListView &listOf(const toolkit::Control &control);

// The first row from `from` on that shows `text`; -1 when none does.
int rowOf(const QListView &list, const QString &text, int from = 0);

// Where a person clicks a row: the middle of what the view shows of it, once scrolled to.
QPoint placeOf(QListView &list, int row);

// A person's click on a row of a list, scrolled into view first.
void clickRow(QListView &list, int row, Qt::KeyboardModifiers modifiers = {});

// A person's double-click on a row of a list, as on a folder to open it.
void doubleClickRow(QListView &list, int row);

// A person's click on a control where its box or caption begins, as on a check box or an
// option button.
void click(const toolkit::Control &control);

} // namespace driver
