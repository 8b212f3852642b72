// The main window as a table: every control with its place, look and limits.
// Places are pixels at a window-font text height of kDesignTextHeight and
// scale with the real one.
#pragma once

#include <vector>

namespace layout {

enum class Kind { Label, Edit, CommandEdit, Memo, Button, CheckBox, Radio, Group };

// Text colours: Window is the window font's blue; WindowText the desktop's own.
enum class Ink { Window, Red, Black, White, WindowText };

constexpr int kNoTab = -1;
constexpr int kUnlimited = 0;

struct Control {
    const char *name;
    Kind kind;
    const char *parent; // nullptr for the window itself
    int left, top, width, height;
    const char *caption; // UTF-8; for edits and the memo, their first text
    int tab;             // within the parent
    Ink ink;
    bool bold;
    int maxLength;
};

constexpr const char *kCaption = "Programa de Testes para Dll 32 Bits  ( Quindar ) V 1.0 BETA";
constexpr const char *kFontFamily = "MS Sans Serif";
constexpr int kFontPixelSize = 11;
constexpr int kDesignTextHeight = 13;
// Width of the stand-in font, in percent, when the window's family is missing.
constexpr int kFallbackStretch = 80;
constexpr int kLeft = 132;
constexpr int kTop = 98;
constexpr int kClientWidth = 557;
constexpr int kClientHeight = 373;

// Parents come before their children.
extern const std::vector<Control> kControls;

} // namespace layout
