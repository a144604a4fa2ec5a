#pragma once
// Moving through the media list: steps among items of the same kind, the
// slideshow, jumps between videos, the view keys, and the neighbour pre-load.

#include "common/media_item.h"

#include <vector>

// The next (+1) or previous (-1) index whose kind equals the item at
// `current`, wrapping around; current itself when no other item has that
// kind; -1 for an empty list or a negative current index.
int indexOfSameKind(const std::vector<MediaItem>& items, int current, int direction);
int nextIndexOfSameKind();
int previousIndexOfSameKind();
// The minimum time between item changes: 0.25 s with 3D on, 0.125 s off.
double stepGuardSeconds(bool stereoOn);
// True while a change at lastChange forbids another one at now.
bool stepGuardHolds(double lastChange, double now, bool stereoOn);

void stepBack(bool fromKey);
void stepForward(bool fromKey);
bool jumpToIndex(int index);
void slideshowStep();
void toggleSlideshow(bool on);
int randomSlideshowIndex();
// Starts the pre-load thread, unless one exists: for the enlarged copy of the
// picture on screen when that is awaited (enlargementAwaited), else for the
// picture at `index` (-1: the neighbour in the direction of travel) when it
// is not the current one and not decoded yet.
void startNeighbourPreload(int index);
void applyViewKey(int kind);
void applyViewKeyIfIdle(int kind);
// The 2D/3D switch: toggles 3D; in "Disabled" it turns 3D on in the last 3D
// mode, as the 3 key does.
void stereoSwitchAction();
// Count 0, flat-preview flags off, preview time 0.
void clearConversionSkipState();
// Stops a running slideshow, first returning from the internal flat view.
void stopSlideshowRestoringMode();
