#pragma once

// The form: a top-level window that holds controls, and the messages it shows.

#include "window/toolkit/Control.h"
#include "window/toolkit/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QStyle;
class QWidget;

namespace toolkit {

class FormWidget;

// A top-level window: shown maximised with a fixed single border, so the user cannot drag its
// size; its title bar offers minimise, maximise and restore, and restored it has the inner size
// it was made with.
class Form : public Container
{
public:
    Form(const std::string &caption, Extent restoredInnerSize);
    Form(const Form &) = delete;
    Form &operator=(const Form &) = delete;
    Form(Form &&) = delete;
    Form &operator=(Form &&) = delete;
    ~Form() override;

    Form &form() override { return *this; }
    QWidget *inner() const override { return widget(); }
    QWidget *widget() const;

    // Raises Load once, then shows the window maximised.
    void Show();
    // Closes the window; the program ends with its last window.
    void Unload();

    void onLoad(std::function<void()> handler) { m_load = std::move(handler); }
    // Raised when the window is first shown and whenever its inner size changes.
    void onResize(std::function<void()> handler) { m_resize = std::move(handler); }

    // Keyboard focus walks the controls in this order; those that take no focus keep their place.
    // The focus starts on the first that takes it.
    void setTabOrder(const std::vector<const Control *> &order);

    // Runs the handler of a user's event. A toolkit failure ends the handler where it happened
    // and is shown as a short message in the window, beside the control the event came from
    // when one is named; the program goes on. False when it failed.
    bool raiseUserEvent(const std::function<void()> &handler,
                        const Control *source = nullptr) noexcept;
    // The message shown last, empty when none is on show. (A picture that cannot be decoded
    // when it is drawn says so in the window's own label, not here.)
    std::string message() const;

    // The folder that the window's drive, directory and file lists all start on.
    const std::string &startFolder() const { return m_startFolder; }

    int dpi() const;
    float twips(int pixels) const;
    // The pixels of a size set in twips; refuses what a widget cannot take.
    int checkedPixels(float twips) const { return checkedPixels(twips, dpi()); }
    // The same at `dpi`, for work away from the form's thread.
    static int checkedPixels(float twips, double dpi);
    // The look that every control of the form takes.
    QStyle &controlStyle() const { return *m_style; }

private:
    friend class FormWidget;
    void resized();

    std::string m_startFolder;
    std::unique_ptr<QStyle> m_style; // outlives the widgets that use it
    std::unique_ptr<FormWidget> m_widget;
    std::function<void()> m_load;
    std::function<void()> m_resize;
    std::vector<const Control *> m_tabOrder;
    bool m_loaded = false;
};

} // namespace toolkit
