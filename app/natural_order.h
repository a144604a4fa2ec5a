#pragma once
#include <string_view>

// The file-name order of the name sorts: digit runs compare by their number
// ("img2" before "IMG10"), letters without case first and with case second
// ("Photo" before "photo").
bool naturalNameLess(std::string_view a, std::string_view b);
