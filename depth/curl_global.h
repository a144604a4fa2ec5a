#pragma once
// libcurl's process-wide set-up, shared by every HTTPS transfer of the program.

// Runs curl_global_init once for the process and returns whether it worked.
// Its set-up is not thread-safe and is therefore done exactly once, whichever
// download starts first; it is never undone, as other threads may be
// transferring.
bool initCurlOnce();
