#pragma once
// Export of the converted picture on screen, and of a whole folder of
// converted pictures one per save round trip. Main thread only: both render
// on the GPU; the save worker (export_save.h) writes the files.

#include <filesystem>

// The file of the last photo imported from the browser; its exports are
// named "Web_Photo" with a number. Empty until one arrives.
extern std::filesystem::path lastBrowserPhoto;

// Renders the shown picture, video frame or live frame in the chosen export
// format and hands it to the save worker, with a status message.
void exportCurrentImage();

// One step of a batch export per frame: once batchListReady is set and the
// previous file's save has been reported, exports the next file of
// batchFiles from its colour-plus-depth picture; after the last one reports
// how the batch ended (batchExportReport): "Batch Export Complete" when every
// picture was exported.
void batchExport();
