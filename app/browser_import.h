#pragma once
// The browser extension's photos and video as what the window shows. Main
// thread only.

#include "live/browser_bridge.h"

#include <cstdint>
#include <string>

// The bridge's handler: takes a photo (copied into the runtime folder and
// decoded on a worker; shown by serveBrowserPhoto once decoded) or starts the
// browser video as the live source. "" when the request was taken, else the
// sentence for the extension; a photo's reply waits for its decode and is
// sent by serveBrowserPhoto.
std::string importBrowserImage(const BrowserBridge::Request& request);
// Once per frame: shows the browser photo whose decode has finished, or
// reports its failure on screen.
void serveBrowserPhoto();
// Whether a browser photo is still being decoded.
bool browserPhotoPending();
// Joins a photo decode still running (shut-down); its request is answered
// with "Could not display the browser image.".
void cancelBrowserPhoto();
// Ends whatever is shown: live source and browser session, player, video
// depth, slideshow, queued selections, and the media list.
void resetMediaSession();

// The photo's folder in the runtime folder and its file name, whose 3D tag
// tells how it is shown: "Photo_rgb.png" (flat, made 3D from its depth),
// "Photo_sbs_half_width.png" or "Photo_sbs.png".
std::string browserPhotoFolderName(uint64_t counter);
std::string browserPhotoFileName(bool mono, bool halfSbs);
