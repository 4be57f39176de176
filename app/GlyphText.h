// Text drawn without shaping or laying out a line. The sample pane's lines repeat a
// small set of characters, so each character is looked up once, and each is
// rasterized by Qt once per colour pair and quarter-pixel position into a
// cell. A line is then its glyphs' cells placed where Qt's raster engine
// would put the glyphs and put on the window in one image: a fraction of the
// cost of blending every glyph's pixels anew through the engine's gamma
// table, which was most of a repaint. Where cells cannot serve (a scaled
// display, a character outside Latin-1 or one the face lacks) the line is
// drawn as one glyph run from Qt's glyph cache, and a missing character by
// QPainter with the font's fallbacks, so no character is lost from view.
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
#include <utility>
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
  // caller has painted. Drawn from cells, nothing is drawn outside the band,
  // and with `clip` nothing outside the text's own span (a part of a line
  // drawn beside its other parts); else a few pixels on either side take
  // the background.
  void Draw(QPainter& painter, qreal x, int top, int height, int baseline, QStringView text,
            const QColor& color, const QColor& background, bool clip = false) const;

 private:
  struct TGlyph {
    quint32 index = 0;  // 0: the face lacks it
    qreal advance = 0;
  };
  static constexpr int Phases = 4;   // quarter pixels, as Qt positions glyphs
  static constexpr int CellPad = 2;  // pixels beside a glyph's advance in its cell
  struct TSpot {
    int pixel;
    int phase;
  };
  static TSpot SpotOf(qreal x);
  // Every Latin-1 character's cells for one colour pair and band, one per
  // quarter-pixel position, drawn when first used.
  struct TCells {
    QRgb color;
    QRgb background;
    int height;
    int baseline;
    QImage image;  // cells side by side, cellWidth_ pixels each
    std::bitset<256 * Phases> drawn;
    std::vector<std::pair<int, int>> ink = std::vector<std::pair<int, int>>(256 * Phases);
  };

  TGlyph Lookup(QStringView text, qsizetype index) const;
  bool DrawCells(QPainter& painter, qreal x, int top, int height, int baseline, QStringView text,
                 const QColor& color, const QColor& background, bool clip) const;
  TCells& CellsFor(QRgb color, QRgb background, int height, int baseline) const;
  void RasterizeCell(TCells& cells, char16_t code, int phase) const;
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
