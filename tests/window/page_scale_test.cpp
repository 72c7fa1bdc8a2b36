// The page on a screen of device pixel ratio 2 (ctest sets QT_SCALE_FACTOR=2
// before the application starts): the picture holds twice the pixels each
// way, drawn at that resolution, and the widget shows it one to one, so the
// text is as sharp as the screen allows.
#include <QtTest>

#include <memory>

#include "window/main_window.h"
#include "window/result_page_view.h"
#include "window_test_support.h"

namespace vorlex::test {

class PageScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    UseTemporarySettings();
    QVERIFY2(qApp->devicePixelRatio() == 2.0, "run by ctest with QT_SCALE_FACTOR=2");
  }

  void pageIsDrawnAtTheScreensRatio() {
    MainWindow window(Options({"/media/usb"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // "1", "/media/usb/a.txt", "/media/usb/d/a.txt", "".
    ShowRows(window, {{"/a.txt"}, {"/d/a.txt"}});

    const QImage& page = window.pageView->picture();
    QCOMPARE(page.devicePixelRatio(), 2.0);
    QCOMPARE(page.size(), QSize(2 * kPageWidth, 2 * kPageHeight));
    QCOMPARE(PageSizeOf(page), QSize(kPageWidth, kPageHeight));
    QCOMPARE(window.pageView->RowsShown(), kPageRows);
    // The frame is one unit wide: two device pixels, then paper.
    for (const QPoint& at : {QPoint(0, 0), QPoint(1, 1), QPoint(page.width() - 1, page.height() - 2)}) {
      QVERIFY2(IsDark(page.pixel(at)), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }
    QVERIFY(!IsDark(page.pixel(2, 2)));
    QVERIFY(!IsDark(page.pixel(page.width() - 3, page.height() - 3)));

    // Drawn at this resolution, not drawn small and doubled: in row 1's
    // text, blocks of 2 x 2 device pixels are not all of one colour.
    int mixed = 0;
    const QRect band(2 * kPageTextLeft, 2 * (kPageTextTop + kPageRowPitch), 2 * 200, 2 * kPageRowPitch);
    for (int y = band.top(); y < band.bottom(); y += 2) {
      for (int x = band.left(); x < band.right(); x += 2) {
        const QRgb pixel = page.pixel(x, y);
        mixed += page.pixel(x + 1, y) != pixel || page.pixel(x, y + 1) != pixel || page.pixel(x + 1, y + 1) != pixel;
      }
    }
    QVERIFY2(mixed > 20, qPrintable(QString::number(mixed)));
    // The empty line below the group draws nothing.
    QCOMPARE(DarkPixels(page, QRect(4, 2 * (kPageTextTop + 3 * kPageRowPitch) + 2, page.width() - 8,
                                    2 * kPageRowPitch - 4)),
             0);

    // Shown one to one.
    const QImage shown = window.pageView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), page.size());
    QVERIFY(shown == page.convertToFormat(QImage::Format_RGB32));
  }
};

}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::PageScaleTest)
#include "page_scale_test.moc"
