#pragma once
// Track names and labels of the audio and caption buttons, and the rules
// by which the buttons step through the tracks.

#include "common/language_names.h"

#include <string>

struct AVStream;

// A stream's name: its "title" tag when not empty, else the name of its
// "language" tag, else "Unknown" (also for no stream).
std::string languageDisplayName(const AVStream* stream);

enum class TrackKind { Audio, Caption };

// "English (Track 2/3)", or "Track 2/3" when the name says nothing
// ("Unknown", "unknown" or the muxer's handler name of the kind);
// captions read "Captions" in place of "Track".
std::string formatTrackLabel(TrackKind kind, const std::string& name, int shown, int count);

// The choice the label shows: a pending request (requested != noRequest)
// before the current one.
int shownTrack(int requested, int noRequest, int current);

// The audio track after `base` (the pending request, else the current track);
// count must be 2 or more.
int nextAudioTrack(int requested, int current, int count);
// The caption choice after `base`: Off (-1) -> 0, i -> i + 1, the last -> Off.
int nextCaptionChoice(int requested, int current, int count);
