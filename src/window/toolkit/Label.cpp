#include "window/toolkit/Label.h"

#include <QLabel>

namespace toolkit {

Label::Label(Container &container, Bounds bounds, const std::string &caption)
    : Control(container, new QLabel, bounds), m_label(static_cast<QLabel *>(widget()))
{
    // No accessible name of its own: Qt then names a label by its text, whatever it says now.
    setCaption(caption);
}

void Label::setCaption(const std::string &caption)
{
    m_label->setText(QString::fromStdString(caption));
}

std::string Label::Caption() const
{
    return m_label->text().toStdString();
}

void Label::setColors(Color background, Color text)
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::Window, QColor(background.red, background.green, background.blue));
    palette.setColor(QPalette::WindowText, QColor(text.red, text.green, text.blue));
    m_label->setPalette(palette);
    m_label->setAutoFillBackground(true);
}

} // namespace toolkit
