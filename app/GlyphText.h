// Text drawn without shaping or laying out a line: the panes' lines repeat a
// small set of characters in a fixed-pitch face, so each character is looked
// up once and, where the face has a whole number of pixels per character,
// rasterized once per colour pair into a cell. A line is then its cells
// copied side by side and put on the window in one image, which costs a
// fraction of blending every glyph's pixels anew (Qt blends text through a
// gamma table, pixel by pixel). Where cells cannot serve (a fractional
// advance, a scaled display, a character outside Latin-1) the line is drawn
// as one glyph run from Qt's glyph cache, and a character the face lacks by
// QPainter with the font's fallbacks, so nothing typed is lost from view.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QStringView>
#include <array>
#include <bitset>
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
  // Whether lines are drawn from cells (tests and benchmarks say which way they measured).
  bool DrawsCells() const { return cellWidth_ > 0; }

  // Advance of the code unit at `index`: a surrogate pair advances once, on
  // its first unit.
  qreal Advance(QStringView text, qsizetype index) const;
  qreal Width(QStringView text) const;

  // Draws `text` in the band of `height` pixels from `top`, its first
  // character's left edge at x and its baseline `baseline` pixels below
  // `top`, over a background of the solid colour `background` that the
  // caller has painted; nothing is drawn outside the band.
  void Draw(QPainter& painter, qreal x, int top, int height, int baseline, QStringView text,
            const QColor& color, const QColor& background) const;

 private:
  struct TGlyph {
    quint32 index = 0;  // 0: the face lacks it
    qreal advance = 0;
  };
  // Every Latin-1 character's cell for one colour pair and band, drawn when first used.
  struct TCells {
    QRgb color;
    QRgb background;
    int height;
    int baseline;
    QImage image;  // cells side by side, cellWidth_ pixels each
    std::bitset<256> drawn;
  };

  TGlyph Lookup(QStringView text, qsizetype index) const;
  bool DrawCells(QPainter& painter, qreal x, int top, int height, int baseline, QStringView text,
                 const QColor& color, const QColor& background) const;
  TCells& CellsFor(QRgb color, QRgb background, int height, int baseline) const;
  void RasterizeCells(TCells& cells, QStringView text) const;
  void DrawRun(QPainter& painter, qreal x, qreal y, QStringView text) const;

  QFont font_;
  QRawFont raw_;
  QFontMetricsF metrics_;
  qreal lineHeight_;
  qreal ascent_;
  int cellWidth_ = 0;                 // 0: the face's advances are not one whole number of pixels
  std::array<TGlyph, 256> latin1_{};  // looked up at construction
  mutable QHash<char32_t, TGlyph> others_;
  mutable std::vector<TCells> cells_;  // a handful: one per colour pair in use
  mutable QImage row_;                 // a line's cells, put on the window at once
  // Reused by the glyph run, which takes them uncopied: a paint allocates
  // nothing once they have grown.
  mutable std::vector<quint32> indexes_;
  mutable std::vector<QPointF> positions_;
  mutable QGlyphRun run_;
};

}  // namespace app
