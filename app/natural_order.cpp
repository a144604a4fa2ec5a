/*
 * Orders two names by walking their bytes side by side, without building keys or converting digits
 * to integers. A second, case-sensitive walk decides only when the first, case-blind one finds no
 * difference.
 */
#include "app/natural_order.h"

#include <cctype>

namespace {

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// -1, 0 or 1 for a against b in one pass; `foldCase` compares letters without case.
int comparePass(std::string_view a, std::string_view b, bool foldCase)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // The unsigned cast keeps bytes above 127 non-negative, as std::tolower requires.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (isDigit(ca) && isDigit(cb)) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && isDigit(static_cast<unsigned char>(b[je]))) ++je;
            size_t is = i, js = j;
            while (is < ie && a[is] == '0') ++is;
            while (js < je && b[js] == '0') ++js;
            // Without leading zeros the longer run is the larger number, so runs of great length
            // cannot overflow: "img2" against "IMG10" has 1 digit against 2 and gives -1. Equal
            // lengths are decided by the first differing digit.
            const size_t significantA = ie - is, significantB = je - js;
            if (significantA != significantB) return significantA < significantB ? -1 : 1;
            for (size_t k = 0; k < significantA; ++k) {
                const auto da = static_cast<unsigned char>(a[is + k]);
                const auto db = static_cast<unsigned char>(b[js + k]);
                if (da != db) return da < db ? -1 : 1;
            }
            // Equal numbers: fewer leading zeros first ("7" before "07").
            if (ie - i != je - j) return (ie - i) < (je - j) ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const int fa = foldCase ? std::tolower(ca) : ca;
        const int fb = foldCase ? std::tolower(cb) : cb;
        if (fa != fb) return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is the beginning of the other, the shorter one sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool naturalNameLess(std::string_view a, std::string_view b)
{
    if (a.empty()) return !b.empty();
    const int folded = comparePass(a, b, true);
    if (folded != 0) return folded < 0;
    return comparePass(a, b, false) < 0;
}
