#pragma once
// Export of the converted picture on screen, and of a whole folder of
// converted pictures one per save round trip. Main thread only: both render
// on the GPU without waiting for it (the exports in flight are looked at once
// per frame, export_in_flight.h); the save worker (export_save.h) writes the
// files.

#include <filesystem>

// The file of the last photo imported from the browser; its exports are
// named "Web_Photo" with a number. Empty until one arrives.
extern std::filesystem::path lastBrowserPhoto;

// Submits the render of the shown picture, video frame or live frame in the
// chosen export format; once its pixels are back, a later frame hands it to
// the save worker with a status message.
void exportCurrentImage();

// One step of a batch export per frame: moves the file under way on (its
// picture decoded on a thread, its pixels staged for upload on another, then
// uploaded and rendered in one submission), and once batchListReady is set,
// no file is under way or in flight and the previous file's save has been
// reported, starts the next file of batchFiles from its colour-plus-depth
// picture; after the last one reports how the batch ended (batchExportReport):
// "Batch Export Complete" when every picture was exported. Never waits.
void batchExport();

// Whether a batch file is being read or staged (it is not yet in flight).
bool batchFileInProgress();
// Shut-down: drops the batch file under way and the read-ahead, and gives
// back the GPU objects the batch kept, unless a batch export is still in
// flight (finishExportRenders or cancelExportRenders first).
void cancelBatchFile();
