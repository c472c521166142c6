/*
 * Wraps a QPushButton so that each click runs the stored handler through Control's raiseUserEvent,
 * which reads it at click time.
 */
#include "window/toolkit/CommandButton.h"

#include <QPushButton>

namespace toolkit {

CommandButton::CommandButton(Container &container, Bounds bounds, const std::string &caption)
    : Control(container, new QPushButton(QString::fromStdString(caption)), bounds)
{
    QObject::connect(static_cast<QPushButton *>(widget()), &QPushButton::clicked, widget(),
                     [this] { raiseUserEvent(m_click); });
}

} // namespace toolkit
