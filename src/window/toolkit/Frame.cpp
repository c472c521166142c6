#include "window/toolkit/Frame.h"

#include <QGroupBox>

namespace toolkit {

Frame::Frame(Container &container, Bounds bounds, const std::string &caption)
    : Control(container, new QGroupBox(QString::fromStdString(caption)), bounds)
{ }

} // namespace toolkit
