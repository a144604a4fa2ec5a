#pragma once
// What the application asks of the depth conversion at start-up and shut-down.

#include <filesystem>

// The per-run folder for colour-plus-depth images, computed (and made) once;
// empty when it could not be made.
std::filesystem::path runtimeDepthDirectory();
// Stops all photo depth work and returns converted items to their pictures.
void resetDepthConversions();
// Releases the photo depth and super-resolution models.
void unloadDepthModels();
