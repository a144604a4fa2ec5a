#pragma once
// Export of the converted picture on screen.

// Renders the shown picture in the chosen export format and saves it.
void exportCurrentImage();

// One step of a batch export per frame, over batchFiles once their
// colour-plus-depth pictures exist.
void batchExport();
