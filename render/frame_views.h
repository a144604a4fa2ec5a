#pragma once
// How the content of one frame is split into views: the grid for each output
// mode, each cell's viewport, and what each cell is asked to show. Pure logic,
// shared by the frame drawing and its tests.

#include <vector>

struct ViewCell {
    int row = 0;
    int column = 0;
    float x = 0, y = 0, width = 0, height = 0;  // viewport in target pixels
    int drawMode = 0;
    int depthMissing = 0;
};

struct FrameViewInput {
    int outputMode = 0;
    int sourceFormat = 0;
    bool stereoEnabled = false;
    bool fullscreen = false;
    bool hasDepthTexture = false;
    float targetWidth = 0;
    float targetHeight = 0;
};

// Rows and columns of the content grid.
void contentGrid(int outputMode, bool fullscreen, int& rows, int& columns);
// The drawMode of the cell at (row, column).
int cellDrawMode(int outputMode, int sourceFormat, bool stereoEnabled, int row, int column);
// Whether a cell shows the content texture whole, as it is: DrawPlain, or
// the flat view of a picture whose colour is the whole texture (a flat
// picture; a converted video, whose depth map has a texture of its own).
// Such a cell is drawn by the plain build of the image program, which reads
// the picture once.
bool cellShowsWholeTexture(int drawMode, int sourceFormat, bool hasDepthTexture);
// Whether a cell shows the views of a stereo pair as they are stored: its
// flat view, one eye, the two eyes as an anaglyph or interlaced. Such a cell
// is drawn by the pair build of the image program, which reads only the eyes
// it shows; an opaque picture stays opaque in every one of these views.
bool cellDrawsPairViews(int drawMode, int sourceFormat);
// Whether a cell shows eye views synthesised from colour plus depth (a
// colour-plus-depth picture, or a picture whose depth map has a texture of
// its own): one eye, the two eyes as an anaglyph or interlaced. Such a cell
// is drawn by the views build of the image program, which searches only for
// the eyes it shows; every pixel takes a colour of the picture, so an opaque
// picture stays opaque.
bool cellSynthesisesViews(int drawMode, int sourceFormat, bool hasDepthTexture);
// Whether any cell of the grid reads a depth map given to the picture (a
// texture of its own): a view synthesised from it, or the map shown as a
// picture. Elsewhere (a flat view, the colour cell alone) nothing drawn
// needs it.
bool cellsReadDepthMap(const std::vector<ViewCell>& cells, int sourceFormat);
// Whether a cell's view is the flat mid grey of a depth map that is not
// there (the depth column of Color + Depth, depthMissing) over a background
// that is that grey already: Blur (backgroundMode 0) draws it behind the
// depth view, Solid (1) clears to it. Drawing the view would change no pixel.
bool depthViewIsItsBackground(const ViewCell& cell, int backgroundMode);
// Whether a cell of a video frame without a depth map can be drawn straight
// from the frame's planes: the picture as it is (cellShowsWholeTexture), or
// the views of a stereo pair stored in the frame (cellDrawsPairViews), which
// read the planes at the eyes' places.
bool cellDrawnFromPlanes(int drawMode, int sourceFormat);
// Whether a cell reads nothing of the picture: the flat grey of a depth map
// that is not there (the depth column of Color + Depth for a stereo pair).
bool cellReadsNoPicture(const ViewCell& cell);
// Whether a video frame's content grid can be drawn from the planes: every
// cell is drawn from them or reads nothing of the picture, and one is.
bool gridDrawnFromPlanes(const std::vector<ViewCell>& cells, int sourceFormat);
// Whether every cell of a content grid (at least one) is an anaglyph of the
// two eyes, which a stereo video frame draws from its eyes packed as they
// were uploaded (render/packed_eye_planes.h).
bool gridDrawsOnlyAnaglyphs(const std::vector<ViewCell>& cells);
// A stereo pair source: anaglyph, side by side, stereo JPEG/PNG, free view, top and bottom.
bool isStereoPairFormat(int sourceFormat);
// Every cell of the content grid with its viewport, drawMode and depth flag.
std::vector<ViewCell> layoutContentCells(const FrameViewInput& input);
// Audio cover factor for a target of the given height.
float audioCoverFactor(float targetHeight);
