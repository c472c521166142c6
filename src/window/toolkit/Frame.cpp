#include "window/toolkit/Frame.h"

#include <QGroupBox>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace toolkit {

namespace {

// The caption sits in the frame's top line, which runs through the caption's middle: the
// controls placed in the frame just below its top edge stay clear of both. Qt's own group box
// puts the caption above a line that runs a text line lower.
class CaptionedFrame : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        // An etched line; the style's own group box frame keeps a text line free above it.
        qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true);
        if (title().isEmpty())
            return;
        const int pad = metrics.horizontalAdvance(' ') / 2 + 1;
        const QRect caption(captionLeft, 0, metrics.horizontalAdvance(title()) + 2 * pad,
                            metrics.height());
        painter.fillRect(caption, palette().window());
        style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }

private:
    static constexpr int captionLeft = 6;
};

} // namespace

Frame::Frame(Container &container, Bounds bounds, const std::string &caption)
    : Control(container, new CaptionedFrame(QString::fromStdString(caption)), bounds)
{ }

} // namespace toolkit
