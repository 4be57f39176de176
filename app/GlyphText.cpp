#include "GlyphText.h"

#include <QPainter>
#include <QString>

namespace app {

namespace {

constexpr int TabSpaces = 4;

char32_t CodePoint(QStringView text, qsizetype index) {
  const QChar unit = text[index];
  if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
    return QChar::surrogateToUcs4(unit, text[index + 1]);
  }
  return unit.unicode();
}

}  // namespace

TGlyphText::TGlyphText(const QFont& font)
    : font_(font),
      raw_(QRawFont::fromFont(font)),
      metrics_(font),
      lineHeight_(metrics_.height()),
      ascent_(metrics_.ascent()) {
  run_.setRawFont(raw_);
  for (char32_t code = 0x20; code < latin1_.size(); ++code) {
    const QChar unit(static_cast<char16_t>(code));
    const QList<quint32> index = raw_.glyphIndexesForString(QString(unit));
    if (!index.isEmpty() && index.first() != 0) {
      latin1_[code] = {index.first(), raw_.advancesForGlyphIndexes(index).first().x()};
    } else {
      latin1_[code] = {0, metrics_.horizontalAdvance(unit)};
    }
  }
  latin1_[u'\t'] = {0, TabSpaces * latin1_[u' '].advance};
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

void TGlyphText::Draw(QPainter& painter, qreal x, qreal y, QStringView text) const {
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
