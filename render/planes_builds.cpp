/*
 * Finds the builds a stereo video will need by laying out the cells of an assumed 1920x1080 view
 * and mapping each cell's draw mode to a build. Whether the eyes count as packed is decided once
 * for the whole grid, then passed to planesBuildOfCell for each cell.
 */
#include "render/planes_builds.h"

#include "render/frame_views.h"
#include "render/packed_eye_planes.h"
#include "render/renderer.h"
#include "render/uniforms.h"

#include <algorithm>

PlanesBuild planesBuildOfCell(int drawMode, bool packed)
{
    // Only an anaglyph is drawn from packed planes (videoDrawnFromPlanes).
    if (packed) return PlanesBuild::PackedAnaglyph;
    if (drawMode == OutputNaturalColor || drawMode == OutputVividColor) return PlanesBuild::Anaglyph;
    // The two colour modes must be picked out before this test, which sends every other mode
    // except DrawPlain to the pair build.
    if (drawMode != DrawPlain) return PlanesBuild::Pair;
    return PlanesBuild::Plain;
}

std::vector<PlanesBuild> videoPlanesBuilds(int outputMode, int sourceFormat, bool fullscreen)
{
    FrameViewInput in;
    in.outputMode = outputMode;
    in.sourceFormat = sourceFormat;
    in.stereoEnabled = true;
    in.fullscreen = fullscreen;
    in.targetWidth = 1920;
    in.targetHeight = 1080;
    const std::vector<ViewCell> cells = layoutContentCells(in);
    std::vector<PlanesBuild> builds;
    if (!gridDrawnFromPlanes(cells, sourceFormat)) return builds;
    // The usual frame sizes are multiples of 4 both ways.
    const bool packed =
        gridDrawsOnlyAnaglyphs(cells) && packableEyeSplit(sourceFormat, 1920, 1080) != EyeSplit::None;
    for (const ViewCell& cell : cells) {
        if (!cellDrawnFromPlanes(cell.drawMode, sourceFormat)) continue;
        const PlanesBuild build = planesBuildOfCell(cell.drawMode, packed);
        // Cells that share a build add it once, so the list keeps the order of first use.
        if (std::find(builds.begin(), builds.end(), build) == builds.end()) builds.push_back(build);
    }
    return builds;
}
