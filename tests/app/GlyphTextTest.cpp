// The panes' text drawn from glyph cells against Qt's own text drawing: the
// same pixels where a glyph stands alone at any position, within one level
// where neighbouring glyphs' soft edges meet; what cells cannot draw falls
// back to Qt, and nothing goes outside the band or span asked for.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <algorithm>
#include <cstdlib>

#include "GlyphText.h"
#include "PaneFont.h"

namespace {

constexpr int Width = 420;
constexpr int Height = 16;
constexpr int Top = 2;
constexpr int Band = 13;
constexpr int Baseline = 10;

QImage Canvas(const QColor& background) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(background);
  return image;
}

// Qt's own drawing of the text at x, baseline at Top + Baseline.
QImage QtDrawn(const QString& text, qreal x, const QColor& color, const QColor& background) {
  QImage image = Canvas(background);
  QPainter painter(&image);
  painter.setFont(PaneFont());
  painter.setPen(color);
  painter.drawText(QPointF(x, Top + Baseline), text);
  return image;
}

QImage CellDrawn(const app::TGlyphText& glyphs, const QString& text, qreal x, const QColor& color,
                 const QColor& background, bool clip = false) {
  QImage image = Canvas(background);
  QPainter painter(&image);
  glyphs.Draw(painter, x, Top, Band, Baseline, text, color, background, clip);
  return image;
}

// Largest difference of any channel at any pixel.
int Difference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return largest;
}

// Pixels that are not `background`, as the rectangle they span.
QRect Inked(const QImage& image, const QColor& background) {
  QRect inked;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != background.rgb()) {
        inked |= QRect(x, y, 1, 1);
      }
    }
  }
  return inked;
}

}  // namespace

class GlyphTextTest : public QObject {
  Q_OBJECT

 private slots:
  void FaceIsDrawnFromCells() {
    // Without cells every test below would compare Qt with itself.
    QVERIFY(app::TGlyphText(PaneFont()).DrawsCells());
  }

  void AGlyphAloneIsExactAtEvery64thOfAPixel() {
    const app::TGlyphText glyphs(PaneFont());
    for (const QString character : {"C", "h", "0", "W", "|", "\u00B1"}) {
      for (int k = 0; k < 64; ++k) {
        const qreal x = 10 + k / 64.0;
        QCOMPARE(Difference(QtDrawn(character, x, Qt::black, Qt::white),
                            CellDrawn(glyphs, character, x, Qt::black, Qt::white)),
                 0);
      }
    }
  }

  void LinesMatchQtWithinOneLevel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("background");
    const QColor text(Qt::black);
    const QColor base(Qt::white);
    const QColor highlight(48, 140, 198);
    // clang-format off
    QTest::newRow("sample line")         << "Ch  0: -3.5653125 V 1D36F"                      << text        << base;
    QTest::newRow("widest sample line")  << "Ch 15: -3.8137500 V FFFF12F0"                   << text        << base;
    QTest::newRow("wrong count")         << "Error, FIFO has wrong amount of data: 40 != 16" << text        << base;
    QTest::newRow("skipping")            << "...skipping remaining readings (8)"             << text        << base;
    QTest::newRow("wide glyphs abut")    << "mmmm WWWW @@@@ ||| {}[]() %%%"                  << text        << base;
    QTest::newRow("decimal comma")       << "Ch  3: +0,1006250 V 10142"                      << text        << base;
    QTest::newRow("selected, in colour") << "Ch 21: -1.2015625 V 1F0FB"                      << QColor(Qt::white) << highlight;
    // clang-format on
  }

  void LinesMatchQtWithinOneLevel() {
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(QColor, background);
    const app::TGlyphText glyphs(PaneFont());
    for (const qreal x : {3.0, 3.3, 4.75, 5.5, 7.984375}) {
      const int difference = Difference(QtDrawn(text, x, color, background),
                                        CellDrawn(glyphs, text, x, color, background));
      QVERIFY2(difference <= 1, qPrintable(QString("at x %1: %2 levels").arg(x).arg(difference)));
    }
  }

  void OthersFallBackToQt_data() {
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("beyond Latin-1")      << "Ch  1: \u2192 3.1 V";
    QTest::newRow("not in the face")     << "log \u6F22\u5B57 end";
    QTest::newRow("surrogate pair")      << "log \U0001F600 end";
    // clang-format on
  }

  // Drawn through Qt, where its width says, with nothing dropped.
  void OthersFallBackToQt() {
    QFETCH(QString, text);
    const app::TGlyphText glyphs(PaneFont());
    const QImage image = CellDrawn(glyphs, text, 3, Qt::black, Qt::white);
    const QRect inked = Inked(image, Qt::white);
    QVERIFY(!inked.isEmpty());
    const QString tail = text.right(3);
    const qreal tailStart = 3 + glyphs.Width(QStringView(text).chopped(3));
    // The last word is drawn after what precedes it, at its advance.
    QVERIFY(Inked(image.copy(qFloor(tailStart), 0, Width - qFloor(tailStart), Height), Qt::white)
                .isValid());
    QVERIFY(inked.right() <= qCeil(3 + glyphs.Width(text)) + 1);
  }

  void NothingOutsideTheBandOrTheSpan() {
    const app::TGlyphText glyphs(PaneFont());
    const QString text = "gjpqy Ch 15: |W|";
    // A band shorter than the face: descenders and tall glyphs are cut at its edges.
    QImage image = Canvas(Qt::white);
    {
      QPainter painter(&image);
      glyphs.Draw(painter, 20, 4, 6, 6, text, Qt::black, Qt::white);
    }
    const QRect inked = Inked(image, Qt::white);
    QVERIFY(!inked.isEmpty());
    QVERIFY2(inked.top() >= 4 && inked.bottom() < 10,
             qPrintable(QString("rows %1-%2").arg(inked.top()).arg(inked.bottom())));
    // A part of a line drawn with clip stays in its span, on a background
    // of another colour than what is around it.
    const QColor around(200, 0, 0);
    QImage part = Canvas(around);
    {
      QPainter painter(&part);
      glyphs.Draw(painter, 20.5, Top, Band, Baseline, text, Qt::black, Qt::white, true);
    }
    const QRect changed = Inked(part, around);
    QVERIFY(changed.left() >= 20);
    QVERIFY(changed.right() < qCeil(20.5 + glyphs.Width(text)));
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  GlyphTextTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "GlyphTextTest.moc"
