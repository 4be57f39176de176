// Text drawn from a table of glyphs looked up once per character: no shaping
// and no layout per line. Meant for the panes' lines, which repeat a small
// set of characters in a fixed-pitch face: a line costs one table lookup and
// one advance per character, and is drawn as one glyph run from Qt's glyph
// cache. A character the face lacks is drawn by QPainter with the font's
// fallbacks, so nothing typed is lost from view.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QStringView>
#include <array>
#include <vector>

class QPainter;

namespace app {

class TGlyphText {
 public:
  explicit TGlyphText(const QFont& font);

  const QFont& Font() const { return font_; }
  // Distance from one line's top to the next, and from a line's top to its baseline.
  qreal LineHeight() const { return lineHeight_; }
  qreal Ascent() const { return ascent_; }

  // Advance of the code unit at `index`: a surrogate pair advances once, on
  // its first unit.
  qreal Advance(QStringView text, qsizetype index) const;
  qreal Width(QStringView text) const;

  // Draws `text` with its first character's left edge at x and its baseline at y.
  void Draw(QPainter& painter, qreal x, qreal y, QStringView text) const;

 private:
  struct TGlyph {
    quint32 index = 0;  // 0: the face lacks it
    qreal advance = 0;
  };
  TGlyph Lookup(QStringView text, qsizetype index) const;

  QFont font_;
  QRawFont raw_;
  QFontMetricsF metrics_;
  qreal lineHeight_;
  qreal ascent_;
  std::array<TGlyph, 256> latin1_{};  // looked up at construction
  mutable QHash<char32_t, TGlyph> others_;
  // Reused by Draw, which hands them to the glyph run uncopied: a paint
  // allocates nothing once they have grown.
  mutable std::vector<quint32> indexes_;
  mutable std::vector<QPointF> positions_;
  mutable QGlyphRun run_;
};

}  // namespace app
