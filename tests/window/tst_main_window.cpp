// The main window as the program opens it: its controls, the display field's layout, exit.

#include "support/TestWindow.h"

#include <QApplication>
#include <QPainter>
#include <QWindow>

#include <map>

namespace {

// Pixels of the control that a focus mark changes plainly: a difference in grey of at least
// a third of the scale between the control with and without the focus.
int plainlyChanged(const QImage &focused, const QImage &unfocused)
{
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (std::abs(qGray(focused.pixel(x, y)) - qGray(unfocused.pixel(x, y))) >= 85)
                ++changed;
    return changed;
}

QImage look(const toolkit::Control &control)
{
    QApplication::processEvents();
    return control.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startUp()
    {
        testing::StartFolder start;
        for (const char *name : {"c.bmp", "a.jpg", "b.gif", "d.wmf", "e.ico", "f.png"})
            start.text(name, "not decoded before it is chosen");
        auto window = testing::openWindow();

        QCOMPARE(window->widget()->windowTitle(), QString("Zinoskop"));
        QVERIFY(window->widget()->windowState() & Qt::WindowMaximized);
        QCOMPARE(testing::rows(testing::listOf(window->lstGröße)),
                 (QStringList{"Bildfeldgröße", "25 %", "50 %", "100 %", "200 %", "400 %"}));
        QCOMPARE(window->lstGröße.ListIndex(), int16_t(3));
        QVERIFY(window->optGröße(1).Value());
        QVERIFY(!window->optGröße(0).Value());
        const std::vector<std::pair<std::string, int>> boxes{
                {"jpg", 1}, {"bmp", 1}, {"wmf", 0}, {"gif", 1}, {"ico", 0}};
        for (int16_t i = 0; i < 5; ++i) {
            QCOMPARE(window->chkDateityp(i).Caption(), boxes[std::size_t(i)].first);
            QCOMPARE(window->chkDateityp(i).Value(), boxes[std::size_t(i)].second);
        }
        QCOMPARE(window->filAuswahl.Pattern(), std::string("*.jpg;*.gif;*.bmp"));
        QCOMPARE(window->filAuswahl.names(), (std::vector<std::string>{"a.jpg", "b.gif", "c.bmp"}));
        QCOMPARE(window->dirAuswahl.Path(), start.native());
        QCOMPARE(window->filAuswahl.Path(), start.native());
        QCOMPARE(window->state().strBilddatei, std::string());

        // The start-up chain loaded the empty picture and took the success path.
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
        QVERIFY(window->imgAnzeige.Visible());
        QVERIFY(window->imgAnzeige.Stretch());
        QCOMPARE(window->message(), std::string());

        QVERIFY(QTest::qWaitForWindowActive(window->widget()));
        QCOMPARE(QApplication::focusWidget(), window->drvAuswahl.widget());
    }

    // Tab follows the control table past the frames and labels, which take no focus, and stops
    // in the option group at the marked button, also after the program marked it.
    void tabFollowsTheControlTable()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->widget()));
        const std::vector<const toolkit::Control *> stops{
                &window->drvAuswahl,     &window->dirAuswahl,     &window->filAuswahl,
                &window->cmdBeenden,     &window->chkDateityp(0), &window->chkDateityp(1),
                &window->chkDateityp(2), &window->chkDateityp(3), &window->chkDateityp(4),
                &window->optGröße(1),    &window->picAnzeige,     &window->lstGröße,
                &window->drvAuswahl};
        QCOMPARE(QApplication::focusWidget(), stops.front()->widget());
        for (std::size_t i = 1; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), stops[i]->widget());
        }

        // With "200 %" chosen the click marks "Originalgröße"; its handler sets the list back to
        // "100 %", whose handler marks "Angepaßt" again.
        testing::clickRow(testing::listOf(window->lstGröße), 4);
        QTest::mouseClick(window->optGröße(0).widget(), Qt::LeftButton, {}, QPoint(6, 6));
        QCOMPARE(QApplication::focusWidget(), window->optGröße(0).widget());
        QVERIFY(window->optGröße(1).Value());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), window->chkDateityp(4).widget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->optGröße(1).widget());
    }

    // Every control that takes the focus shows it plainly, however it got it: the drive list
    // has it from the start, the others here from the program, as after a click.
    void focusMarksArePlain_data()
    {
        QTest::addColumn<QString>("control");
        for (const char *name :
             {"drvAuswahl at start", "drvAuswahl", "dirAuswahl", "filAuswahl", "cmdBeenden",
              "chkDateityp(0)", "chkDateityp(3)", "optGröße(1)", "picAnzeige", "lstGröße"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void focusMarksArePlain()
    {
        QFETCH(QString, control);
        testing::StartFolder start;
        start.picture("a.bmp", 4, 4);
        auto window = testing::openWindow();
        QVERIFY(QTest::qWaitForWindowActive(window->widget()));
        const std::map<QString, const toolkit::Control *> controls{
                {"drvAuswahl at start", &window->drvAuswahl},
                {"drvAuswahl", &window->drvAuswahl},
                {"dirAuswahl", &window->dirAuswahl},
                {"filAuswahl", &window->filAuswahl},
                {"cmdBeenden", &window->cmdBeenden},
                {"chkDateityp(0)", &window->chkDateityp(0)},
                {"chkDateityp(3)", &window->chkDateityp(3)},
                {"optGröße(1)", &window->optGröße(1)},
                {"picAnzeige", &window->picAnzeige},
                {"lstGröße", &window->lstGröße}};
        const toolkit::Control &tested = *controls.at(control);
        const toolkit::Control &other = &tested == &window->dirAuswahl
                ? static_cast<const toolkit::Control &>(window->cmdBeenden)
                : window->dirAuswahl;
        if (!control.endsWith("at start")) {
            other.widget()->setFocus(Qt::OtherFocusReason);
            tested.widget()->setFocus(Qt::OtherFocusReason);
        }
        QCOMPARE(QApplication::focusWidget(), tested.widget());
        const QImage focused = look(tested);
        other.widget()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), other.widget());
        const QImage unfocused = look(tested);

        const int changed = plainlyChanged(focused, unfocused);
        qInfo("%s: %d pixels of the mark", qPrintable(control), changed);
        QVERIFY2(changed >= 60, qPrintable(QString("only %1 pixels show the focus").arg(changed)));
    }

    // The controls placed just below a frame's top edge stay clear of its caption and line.
    void frameLinesClearTheirControls_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("fraDateityp") << "fraDateityp";
        QTest::newRow("frmGröße") << QString::fromUtf8("frmGröße");
    }
    void frameLinesClearTheirControls()
    {
        QFETCH(QString, frame);
        testing::StartFolder start;
        auto window = testing::openWindow();
        const QWidget *box =
                frame == "fraDateityp" ? window->fraDateityp.widget() : window->frmGröße.widget();
        // The frame alone, without the controls it holds.
        QImage image(box->size(), QImage::Format_RGB32);
        const_cast<QWidget *>(box)->render(&image, {}, {}, QWidget::DrawWindowBackground);
        const int x = image.width() - 8; // right of the caption, clear of the corner
        const QRgb background = image.pixel(x, 0);
        int line = 0;
        while (line < image.height() && image.pixel(x, line) == background)
            ++line;
        QVERIFY2(line < image.height(), "no top line");
        int topControl = box->height();
        for (const QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            topControl = std::min(topControl, child->y());
        QVERIFY2(
                line + 1 < topControl,
                qPrintable(
                        QString("the line at %1 meets a control at %2").arg(line).arg(topControl)));
        int ink = 0; // the caption's dark pixels above the controls
        for (int y = 0; y < topControl; ++y)
            for (int i = 0; i < image.width(); ++i)
                ink += qGray(image.pixel(i, y)) < 96 ? 1 : 0;
        QVERIFY2(ink > 20, "no caption above the controls");
    }

    void fieldFillsTheLowerPart()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        auto checkLayout = [&] {
            const QWidget *field = window->picAnzeige.widget();
            QCOMPARE(field->y(), 200); // 3000 twips
            QCOMPARE(field->x(), 0);
            QCOMPARE(window->picAnzeige.Width(), window->ScaleWidth());
            QCOMPARE(field->geometry().bottom(), window->widget()->height() - 1);
            QVERIFY(window->picAnzeige.Visible());
            QCOMPARE(window->imgAnzeige.Width(), window->picAnzeige.ScaleWidth());
            QCOMPARE(window->imgAnzeige.Height(), window->picAnzeige.ScaleHeight());
            QCOMPARE(window->state().sngFeldBreite, window->imgAnzeige.Width());
            QCOMPARE(window->state().sngFeldHoehe, window->imgAnzeige.Height());
        };
        checkLayout();
        const float maximisedWidth = window->state().sngFeldBreite;

        window->widget()->showNormal();
        QTRY_COMPARE(window->ScaleWidth(), 9660.0f);
        QCOMPARE(window->ScaleHeight(), 8025.0f);
        checkLayout();
        QCOMPARE(window->picAnzeige.Height(), 8025.0f - 3000);
        QCOMPARE(window->state().sngFeldBreite, 9660.0f - 60); // the field's border

        window->widget()->showMaximized();
        QTRY_COMPARE(window->state().sngFeldBreite, maximisedWidth);
        checkLayout();
    }

    // The border is fixed: a size dragged by the user goes back to the restored size.
    void restoredSizeIsFixed()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        window->widget()->showNormal();
        QTRY_COMPARE(window->ScaleWidth(), 9660.0f);
        window->widget()->resize(500, 300);
        QTRY_COMPARE(window->ScaleWidth(), 9660.0f);
        QCOMPARE(window->ScaleHeight(), 8025.0f);
        QCOMPARE(window->state().sngFeldHoehe, 8025.0f - 3000 - 60);
    }

    // Lower than the field's top, as a minimised window may be: restored, the size is fixed.
    void lowWindowGetsAnEmptyField()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        window->widget()->setWindowState(window->widget()->windowState() | Qt::WindowMinimized);
        window->widget()->resize(window->widget()->width(), 150); // 2250 twips
        QCOMPARE(window->ScaleHeight(), 2250.0f);
        QCOMPARE(window->picAnzeige.Height(), 0.0f);
        QCOMPARE(window->state().sngFeldHoehe, 0.0f);
        QCOMPARE(window->imgAnzeige.Height(), 0.0f);
        QCOMPARE(window->message(), std::string());
    }

    // That the program then ends is shown end to end, with the real binary.
    void beendenClosesTheWindow()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        QTest::mouseClick(window->cmdBeenden.widget(), Qt::LeftButton);
        QVERIFY(!window->widget()->isVisible());
        QVERIFY(!window->widget()->windowHandle()->isVisible());
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_main_window.moc"
