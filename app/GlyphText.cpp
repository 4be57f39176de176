#include "GlyphText.h"

#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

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

bool WholeNumber(qreal value) {
  return value > 0 && std::abs(value - std::round(value)) < 1e-6;
}

}  // namespace

TGlyphText::TGlyphText(const QFont& font)
    : font_(font),
      raw_(QRawFont::fromFont(font)),
      metrics_(font),
      lineHeight_(metrics_.height()),
      ascent_(metrics_.ascent()) {
  run_.setRawFont(raw_);
  bool sameAdvance = true;
  for (char32_t code = 0x20; code < latin1_.size(); ++code) {
    const QChar unit(static_cast<char16_t>(code));
    const QList<quint32> index = raw_.glyphIndexesForString(QString(unit));
    if (!index.isEmpty() && index.first() != 0) {
      latin1_[code] = {index.first(), raw_.advancesForGlyphIndexes(index).first().x()};
    } else {
      latin1_[code] = {0, metrics_.horizontalAdvance(unit)};
    }
    // Cells need every printable ASCII character at one whole advance;
    // Latin-1 beyond it goes into cells where it has that advance too.
    if (code < 0x7F &&
        (latin1_[code].index == 0 || latin1_[code].advance != latin1_[u' '].advance)) {
      sameAdvance = false;
    }
  }
  latin1_[u'\t'] = {0, TabSpaces * latin1_[u' '].advance};
  if (sameAdvance && WholeNumber(latin1_[u' '].advance)) {
    cellWidth_ = static_cast<int>(std::round(latin1_[u' '].advance));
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
                      QStringView text, const QColor& color, const QColor& background) const {
  if (text.isEmpty() || DrawCells(painter, x, top, height, baseline, text, color, background)) {
    return;
  }
  painter.setPen(color);
  DrawRun(painter, x, top + baseline, text);
}

bool TGlyphText::DrawCells(QPainter& painter, qreal x, int top, int height, int baseline,
                           QStringView text, const QColor& color, const QColor& background) const {
  const QTransform& transform = painter.transform();
  if (cellWidth_ == 0 || height <= 0 || background.alpha() != 255 || x != std::round(x) ||
      painter.device()->devicePixelRatio() != 1 || painter.opacity() != 1 ||
      transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx()) ||
      transform.dy() != std::round(transform.dy())) {
    return false;
  }
  for (const QChar unit : text) {
    const char16_t code = unit.unicode();
    if (code >= latin1_.size() || latin1_[code].index == 0 || latin1_[code].advance != cellWidth_) {
      return false;
    }
  }
  TCells& cells = CellsFor(color.rgba(), background.rgba(), height, baseline);
  RasterizeCells(cells, text);
  const int width = static_cast<int>(text.size()) * cellWidth_;
  if (row_.width() < width || row_.height() < height) {
    row_ = QImage(std::max(width, row_.width()), std::max(height, row_.height()),
                  QImage::Format_RGB32);
  }
  const size_t cellBytes = static_cast<size_t>(cellWidth_) * sizeof(QRgb);
  for (int y = 0; y < height; ++y) {
    auto* target = reinterpret_cast<QRgb*>(row_.scanLine(y));
    const auto* source = reinterpret_cast<const QRgb*>(cells.image.constScanLine(y));
    for (const QChar unit : text) {
      std::memcpy(target, source + unit.unicode() * cellWidth_, cellBytes);
      target += cellWidth_;
    }
  }
  painter.drawImage(QPoint(static_cast<int>(x), top), row_, QRect(0, 0, width, height));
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
    cells_.push_back(
        {color,
         background,
         height,
         baseline,
         QImage(cellWidth_ * static_cast<int>(latin1_.size()), height, QImage::Format_RGB32),
         {}});
    found = cells_.end() - 1;
  }
  return *found;
}

void TGlyphText::RasterizeCells(TCells& cells, QStringView text) const {
  QPainter painter;
  for (const QChar& unit : text) {
    const char16_t code = unit.unicode();
    if (cells.drawn.test(code)) {
      continue;
    }
    if (!painter.isActive()) {
      painter.begin(&cells.image);
      painter.setPen(QColor::fromRgba(cells.color));
    }
    const QRect cell(code * cellWidth_, 0, cellWidth_, cells.height);
    painter.setClipRect(cell);
    painter.fillRect(cell, QColor::fromRgba(cells.background));
    DrawRun(painter, cell.x(), cells.baseline, QStringView(&unit, 1));
    cells.drawn.set(code);
  }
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
