#pragma once

// The drive list control.

#include "files/Volumes.h"
#include "window/toolkit/Control.h"

#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace toolkit {

// Chooses a mounted volume. It starts on the volume of the start folder.
class DriveListBox : public Control
{
public:
    DriveListBox(Container &container, Bounds bounds);

    // The chosen volume's mount path, which a DirListBox's Path takes.
    std::string Drive() const;

    // Raised when the user picks another volume. When the handler fails, the choice goes
    // back to the volume chosen before.
    void onChange(std::function<void()> handler) { m_change = std::move(handler); }

private:
    void fill(const std::string &chosen);
    void userPicked(int index);

    QComboBox *m_box;
    std::vector<files::Volume> m_volumes;
    int m_chosen = -1;
    std::function<void()> m_change;
};

} // namespace toolkit
