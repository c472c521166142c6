#pragma once

// What every control is, and what holds controls.

#include "window/toolkit/Geometry.h"

#include <QPointer>

#include <functional>
#include <string>

class QWidget;

namespace toolkit {

class Form;

// Something that holds controls: the form, a frame, a picture box.
class Container
{
public:
    Container() = default;
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;
    Container(Container &&) = delete;
    Container &operator=(Container &&) = delete;
    virtual ~Container() = default;

    virtual Form &form() = 0;
    // The widget that the held controls' places are measured from.
    virtual QWidget *inner() const = 0;

    // The inner area, in twips: within the border, where there is one.
    float ScaleWidth() const;
    float ScaleHeight() const;
};

// One control of a form, placed in twips within its container. It owns its widget.
class Control
{
public:
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;
    Control(Control &&) = delete;
    Control &operator=(Control &&) = delete;
    virtual ~Control();

    // The Qt widget behind the control, for tools and tests that act as a user would.
    QWidget *widget() const;
    Form &form() const { return *m_form; }

    // What a screen reader calls the control, for those whose caption does not name them.
    void setAccessibleName(const std::string &name);

    bool Visible() const;
    void setVisible(bool visible);

protected:
    Control(Container &container, QWidget *widget, Bounds bounds);

    // Runs a handler for an event that the user raised: failures stop at this boundary.
    // False when the handler failed.
    bool raiseUserEvent(const std::function<void()> &handler) const;

private:
    Form *m_form;
    QPointer<QWidget> m_widget;
};

} // namespace toolkit
