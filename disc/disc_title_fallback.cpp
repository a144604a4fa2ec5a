/*
 * Puts the preferred row ahead of the other rows, sorted by falling duration; a preferred row
 * outside the table, such as -1, leaves just the sorted list.
 */
#include "disc/disc_title_fallback.h"

#include <algorithm>

std::vector<int> discTitleTryOrder(int preferred, const std::vector<double>& durations)
{
    const int n = static_cast<int>(durations.size());
    std::vector<int> order;
    order.reserve(durations.size());
    for (int i = 0; i < n; ++i)
        if (i != preferred) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return durations[a] > durations[b]; });
    if (preferred >= 0 && preferred < n) order.insert(order.begin(), preferred);
    return order;
}
