#pragma once
// Export of the converted picture on screen.

// Renders the shown picture in the chosen export format and saves it.
void exportCurrentImage();
