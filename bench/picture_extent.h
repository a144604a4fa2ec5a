#pragma once
// Where a window's picture lies, read from the window's pixels: the
// benchmark clips carry noise of their own in every frame, and the blurred
// background the program draws around a picture has next to none. The rows
// whose fine detail (the mean absolute second difference of the grey level
// along them) stands out are the picture's: in a window taller than the
// picture their span is its height, and so the aspect the picture is drawn
// at.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace extent {

// The window's pixels as grey levels (and as RGB for a saved copy).
struct Grab {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::vector<int> grey;

    int at(int x, int y) const { return grey[static_cast<size_t>(y) * width + x]; }
};

inline bool grabWindow(Display* display, Window window, int width, int height, Grab& grab)
{
    if (width < 16 || height < 16) return false;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    grab.width = width;
    grab.height = height;
    grab.rgb.resize(static_cast<size_t>(width) * height * 3);
    grab.grey.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                      b = static_cast<int>(p & 0xff);
            const size_t i = static_cast<size_t>(y) * width + x;
            grab.rgb[3 * i] = static_cast<unsigned char>(r);
            grab.rgb[3 * i + 1] = static_cast<unsigned char>(g);
            grab.rgb[3 * i + 2] = static_cast<unsigned char>(b);
            grab.grey[i] = r + g + b;
        }
    }
    XDestroyImage(image);
    return true;
}

// The grab as a PPM file, for a look at what was on screen.
inline void savePpm(const Grab& grab, const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << grab.width << " " << grab.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(grab.rgb.data()), static_cast<std::streamsize>(grab.rgb.size()));
}

// Fine detail along each row, in grey levels of 0..255.
inline std::vector<double> rowDetail(const Grab& grab)
{
    std::vector<double> profile(static_cast<size_t>(grab.height), 0);
    for (int y = 0; y < grab.height; ++y) {
        long sum = 0;
        for (int x = 1; x + 1 < grab.width; ++x)
            sum += std::abs(2 * grab.at(x, y) - grab.at(x - 1, y) - grab.at(x + 1, y));
        profile[static_cast<size_t>(y)] = static_cast<double>(sum) / (3.0 * (grab.width - 2));
    }
    return profile;
}

// The rows around the middle whose detail is at least 0.4 of the middle's
// (a smooth row or two of the pattern is bridged), and the picture's mean
// colour over them.
struct Extent {
    int top = -1, bottom = -1;
    double middleDetail = 0;
    std::array<double, 3> meanColour{};
    int height() const { return top < 0 ? 0 : bottom - top + 1; }
    std::string text() const
    {
        if (top < 0) return fmt::format("no picture found (detail {:.2f} grey levels at the middle)", middleDetail);
        return fmt::format("picture rows {}..{} ({} high; detail {:.1f} grey levels at the middle), mean colour "
                           "({:.0f}, {:.0f}, {:.0f})",
                           top, bottom, height(), middleDetail, meanColour[0], meanColour[1], meanColour[2]);
    }
};

inline Extent measureExtent(const Grab& grab)
{
    Extent e;
    const std::vector<double> profile = rowDetail(grab);
    const int n = grab.height;
    std::vector<double> middle(profile.begin() + n / 2 - n / 20, profile.begin() + n / 2 + n / 20 + 1);
    std::sort(middle.begin(), middle.end());
    e.middleDetail = middle[middle.size() / 2];
    // The blurred background has about a tenth of a grey level of detail.
    if (e.middleDetail < 0.5) return e;
    const double threshold = 0.4 * e.middleDetail;
    constexpr int bridged = 3;
    const auto edge = [&](int step) {
        int at = n / 2, gap = 0;
        for (int y = n / 2; y >= 0 && y < n; y += step) {
            if (profile[static_cast<size_t>(y)] >= threshold) {
                at = y;
                gap = 0;
            } else if (++gap > bridged) {
                break;
            }
        }
        return at;
    };
    e.top = edge(-1);
    e.bottom = edge(1);
    double sum[3] = {};
    for (int y = e.top; y <= e.bottom; ++y) {
        for (int x = 0; x < grab.width; ++x) {
            for (int c = 0; c < 3; ++c) sum[c] += grab.rgb[3 * (static_cast<size_t>(y) * grab.width + x) + c];
        }
    }
    const double count = static_cast<double>(e.height()) * grab.width;
    for (int c = 0; c < 3; ++c) e.meanColour[c] = sum[c] / count;
    return e;
}

}  // namespace extent
