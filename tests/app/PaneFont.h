// The font the panes' tests draw with: the monospaced face the window puts
// first for its panes, at the panes' size.
#pragma once

#include <QFont>

inline QFont PaneFont() {
  QFont font;
  font.setFamilies({"Inconsolata", "DejaVu Sans Mono"});
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(11);
  return font;
}
