#pragma once

// The languages the program speaks: the window German, the command line English.
enum class TLanguage { German, English };
