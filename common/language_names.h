#pragma once
// Language names of the ISO 639 codes that tracks and disc titles carry.

#include <string>

// The language name for an ISO 639 code ("FRE" -> "French"); "und" and ""
// give "Unknown", any other code the code itself, lower-cased.
std::string languageNameForCode(const std::string& code);
