/*
 * Narrows disc detection to yes or no, waiting at most detectDiscSource's default deadline.
 */
#include "disc/disc_paths.h"

#include "disc/disc_detect.h"

bool isBlurayPath(const std::filesystem::path& path)
{
    return detectDiscSource(path) == DiscKind::Bluray;
}
