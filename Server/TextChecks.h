// Checks of text that clients send and that ends up in names, logs and other players' screens.
#pragma once

#include <string>

// Strict UTF-8 without control characters: no C0 or C1 controls, no DEL, no over-long
// encodings, no surrogates, nothing above U+10FFFF. Names must pass it.
bool IsPrintableUTF8(const char* szText);

// The text with every control character and every byte of broken UTF-8 shown as '?', so that
// it cannot forge log lines or drive the operator's terminal.
std::string PrintableForLog(const char* szText);
