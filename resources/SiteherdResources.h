#pragma once

// The pictures live in a static library, whose resource registration the linker may drop unless
// something refers to it: the program calls this once before it loads any of them.
//
//   ":/glyphs/start", ":/glyphs/stop"  tool bar glyphs, 20 x 20, transparent background
//   ":/icon"                           program icon, 32 x 32, transparent background
//   ":/logo"                           about box logo, 197 x 70, on white
void InitSiteherdResources();
