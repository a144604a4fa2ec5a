#pragma once
// Presenting the open video's frames at the media clock's pace.

// Takes the frames that are due from the player and shows the newest one;
// once per frame while a video is open.
void paceVideoPlayback();
