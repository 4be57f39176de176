#include "GlyphText.h"

#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace app {

namespace {

constexpr int TabSpaces = 4;
constexpr size_t MaxCellSets = 8;  // colour pairs in use at once: text, selection, disabled

char32_t CodePoint(QStringView text, qsizetype index) {
  const QChar unit = text[index];
  if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
    return QChar::surrogateToUcs4(unit, text[index + 1]);
  }
  return unit.unicode();
}

// Qt blends text in a linear light space, gamma 1.7 (its font smoothing
// gamma on X11 and offscreen). Two glyphs' edges in one pixel, each blended
// alone over `ground`, combine there as blending one over the other does:
// coverage a and b of `ink` add up to a + b - ab.
constexpr qreal TextGamma = 1.7;
constexpr int LinearSteps = 4096;

struct TGammaTables {
  std::array<float, 256> toLinear{};
  std::array<uint8_t, LinearSteps + 1> fromLinear{};
  TGammaTables() {
    for (int i = 0; i < 256; ++i) {
      toLinear[static_cast<size_t>(i)] = static_cast<float>(std::pow(i / 255.0, TextGamma));
    }
    for (int i = 0; i <= LinearSteps; ++i) {
      fromLinear[static_cast<size_t>(i)] = static_cast<uint8_t>(
          std::lround(255.0 * std::pow(static_cast<double>(i) / LinearSteps, 1 / TextGamma)));
    }
  }
};

QRgb Overlap(QRgb first, QRgb second, QRgb ground, QRgb ink) {
  static const TGammaTables Gamma;
  QRgb result = 0xFF000000u;
  for (const int shift : {16, 8, 0}) {
    const auto linear = [&](QRgb pixel) { return Gamma.toLinear[(pixel >> shift) & 0xFF]; };
    const float g = linear(ground);
    const float span = linear(ink) - g;
    QRgb value = (ground >> shift) & 0xFF;
    if (span != 0) {
      const float a = (linear(first) - g) / span;
      const float b = (linear(second) - g) / span;
      const float combined = std::clamp(g + span * (a + b - a * b), 0.0F, 1.0F);
      value = Gamma.fromLinear[static_cast<size_t>(std::lround(combined * LinearSteps))];
    }
    result |= value << shift;
  }
  return result;
}

}  // namespace

TGlyphText::TGlyphText(const QFont& font)
    : font_(font),
      raw_(QRawFont::fromFont(font)),
      metrics_(font),
      lineHeight_(metrics_.height()),
      ascent_(metrics_.ascent()) {
  run_.setRawFont(raw_);
  // One lookup for all of Latin-1: one glyph a character, no shaping.
  QString characters;
  for (char16_t code = 0x20; code < latin1_.size(); ++code) {
    characters += QChar(code);
  }
  const QList<quint32> indexes = raw_.glyphIndexesForString(characters);
  const QList<QPointF> advances = raw_.advancesForGlyphIndexes(indexes);
  qreal widest = 0;
  for (qsizetype i = 0; i < characters.size() && i < indexes.size() && i < advances.size(); ++i) {
    const char16_t code = characters[i].unicode();
    if (indexes[i] != 0) {
      latin1_[code] = {indexes[i], advances[i].x()};
      widest = std::max(widest, advances[i].x());
    } else {
      latin1_[code] = {0, metrics_.horizontalAdvance(characters[i])};
    }
  }
  latin1_[u'\t'] = {0, TabSpaces * latin1_[u' '].advance};
  // A cell holds a glyph with room on both sides for ink beyond its advance.
  if (widest > 0) {
    cellWidth_ = static_cast<int>(std::ceil(widest)) + 1 + 2 * CellPad;
  }
}

TGlyphText::TGlyph TGlyphText::Lookup(QStringView text, qsizetype index) const {
  const char32_t code = CodePoint(text, index);
  if (code < latin1_.size()) {
    return latin1_[code];
  }
  if (QChar(text[index]).isLowSurrogate()) {
    return {};  // the second half of a pair, advanced with the first
  }
  const auto found = others_.constFind(code);
  if (found != others_.constEnd()) {
    return *found;
  }
  const QString character = QString::fromUcs4(&code, 1);
  const QList<quint32> glyphs = raw_.glyphIndexesForString(character);
  TGlyph glyph;
  if (glyphs.size() == 1 && glyphs.first() != 0) {
    glyph = {glyphs.first(), raw_.advancesForGlyphIndexes(glyphs).first().x()};
  } else {
    glyph = {0, metrics_.horizontalAdvance(character)};
  }
  others_.insert(code, glyph);
  return glyph;
}

qreal TGlyphText::Advance(QStringView text, qsizetype index) const {
  return Lookup(text, index).advance;
}

qreal TGlyphText::Width(QStringView text) const {
  qreal width = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    width += Lookup(text, i).advance;
  }
  return width;
}

void TGlyphText::Draw(QPainter& painter, qreal x, int top, int height, int baseline,
                      QStringView text, const QColor& color, const QColor& background,
                      bool clip) const {
  if (text.isEmpty() ||
      DrawCells(painter, x, top, height, baseline, text, color, background, clip)) {
    return;
  }
  painter.setPen(color);
  DrawRun(painter, x, top + baseline, text);
}

// Where Qt's raster engine puts a glyph drawn at x: x in 64ths of a pixel,
// the glyph rendered for the quarter pixel it falls in once a 64th is added
// (the engine's guard against rounding), at the whole pixel below.
TGlyphText::TSpot TGlyphText::SpotOf(qreal x) {
  const auto fixed = static_cast<int64_t>(std::llround(x * 64)) + 1;
  const int64_t pixel = fixed >= 0 ? fixed / 64 : -((-fixed + 63) / 64);
  return {static_cast<int>(pixel), static_cast<int>(((fixed - pixel * 64) * Phases) / 64)};
}

bool TGlyphText::DrawCells(QPainter& painter, qreal x, int top, int height, int baseline,
                           QStringView text, const QColor& color, const QColor& background,
                           bool clip) const {
  const QTransform& transform = painter.transform();
  if (cellWidth_ == 0 || height <= 0 || background.alpha() != 255 ||
      painter.device()->devicePixelRatio() != 1 || painter.opacity() != 1 ||
      transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx()) ||
      transform.dy() != std::round(transform.dy())) {
    return false;
  }
  qreal end = x;
  for (const QChar unit : text) {
    const char16_t code = unit.unicode();
    if (code >= latin1_.size() || latin1_[code].index == 0) {
      return false;
    }
    end += latin1_[code].advance;
  }
  TCells& cells = CellsFor(color.rgba(), background.rgba(), height, baseline);
  const int left = SpotOf(x).pixel - CellPad;
  const int width = SpotOf(end).pixel + cellWidth_ - left;
  if (row_.width() < width || row_.height() < height) {
    row_ = QImage(std::max(width, row_.width()), std::max(height, row_.height()),
                  QImage::Format_RGB32);
  }
  const QRgb ground = background.rgb();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(row_.scanLine(y));
    std::fill(line, line + width, ground);
  }
  // Each glyph's cell goes where the engine would put the glyph; only its
  // inked pixels are copied. Where a neighbour's ink is there already (the
  // soft edges of glyphs closer than a pixel) the two coverages add up as
  // blending one over the other does.
  const QRgb ink = color.rgb();
  qreal pen = x;
  for (const QChar unit : text) {
    const char16_t code = unit.unicode();
    const TSpot spot = SpotOf(pen);
    pen += latin1_[code].advance;
    const int cell = code * Phases + spot.phase;
    if (!cells.drawn.test(static_cast<size_t>(cell))) {
      RasterizeCell(cells, code, spot.phase);
    }
    const int target = spot.pixel - CellPad - left;
    const auto [inkFrom, inkTo] = cells.ink[static_cast<size_t>(cell)];
    for (int y = 0; y < height; ++y) {
      const auto* from =
          reinterpret_cast<const QRgb*>(cells.image.constScanLine(y)) + cell * cellWidth_;
      auto* to = reinterpret_cast<QRgb*>(row_.scanLine(y)) + target;
      for (int k = inkFrom; k < inkTo; ++k) {
        if (from[k] != ground) {
          to[k] = to[k] == ground ? from[k] : Overlap(to[k], from[k], ground, ink);
        }
      }
    }
  }
  // A part of a line (a selection's) stays within its own span.
  QRect source(0, 0, width, height);
  if (clip) {
    const int from = SpotOf(x).pixel;
    const int to = static_cast<int>(std::ceil(end));
    source = QRect(from - left, 0, std::max(0, to - from), height);
  }
  painter.drawImage(QPoint(left + source.x(), top), row_, source);
  return true;
}

TGlyphText::TCells& TGlyphText::CellsFor(QRgb color, QRgb background, int height,
                                         int baseline) const {
  auto found = std::find_if(cells_.begin(), cells_.end(), [&](const TCells& cells) {
    return cells.color == color && cells.background == background && cells.height == height &&
           cells.baseline == baseline;
  });
  if (found == cells_.end()) {
    if (cells_.size() == MaxCellSets) {
      cells_.erase(cells_.begin());
    }
    const int cellCount = static_cast<int>(latin1_.size()) * Phases;
    cells_.push_back({color,
                      background,
                      height,
                      baseline,
                      QImage(cellWidth_ * cellCount, height, QImage::Format_RGB32),
                      {}});
    found = cells_.end() - 1;
  }
  return *found;
}

void TGlyphText::RasterizeCell(TCells& cells, char16_t code, int phase) const {
  const int cell = code * Phases + phase;
  const QRect area(cell * cellWidth_, 0, cellWidth_, cells.height);
  QPainter painter(&cells.image);
  painter.setClipRect(area);
  painter.fillRect(area, QColor::fromRgba(cells.background));
  painter.setPen(QColor::fromRgba(cells.color));
  const QChar unit(code);
  DrawRun(painter, area.x() + CellPad + static_cast<qreal>(phase) / Phases, cells.baseline,
          QStringView(&unit, 1));
  painter.end();
  // The columns the glyph inked: placing it looks at no others.
  const QRgb ground = QColor::fromRgba(cells.background).rgb();
  int inkFrom = cellWidth_;
  int inkTo = 0;
  for (int y = 0; y < cells.height; ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(cells.image.constScanLine(y)) + area.x();
    for (int k = 0; k < cellWidth_; ++k) {
      if (pixels[k] != ground) {
        inkFrom = std::min(inkFrom, k);
        inkTo = std::max(inkTo, k + 1);
      }
    }
  }
  cells.ink[static_cast<size_t>(cell)] = {inkFrom, std::max(inkFrom, inkTo)};
  cells.drawn.set(static_cast<size_t>(cell));
}

void TGlyphText::DrawRun(QPainter& painter, qreal x, qreal y, QStringView text) const {
  indexes_.clear();
  positions_.clear();
  bool missing = false;
  qreal pen = x;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const TGlyph glyph = Lookup(text, i);
    if (glyph.index != 0) {
      indexes_.push_back(glyph.index);
      positions_.emplace_back(pen, y);
    } else if (glyph.advance > 0 && text[i] != u'\t') {
      missing = true;
    }
    pen += glyph.advance;
  }
  if (!indexes_.empty()) {
    run_.setRawData(indexes_.data(), positions_.data(), static_cast<int>(indexes_.size()));
    painter.drawGlyphRun(QPointF(0, 0), run_);
  }
  if (!missing) {
    return;
  }
  // What the face lacks, one character at a time through the font's fallbacks.
  painter.setFont(font_);
  pen = x;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const TGlyph glyph = Lookup(text, i);
    if (glyph.index == 0 && glyph.advance > 0 && text[i] != u'\t') {
      const qsizetype units = QChar(text[i]).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      painter.drawText(QPointF(pen, y), text.sliced(i, units).toString());
    }
    pen += glyph.advance;
  }
}

}  // namespace app
