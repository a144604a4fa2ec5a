#pragma once
// libcurl's process-wide set-up and option setting, shared by every HTTPS
// transfer of the program.

#include <curl/curl.h>

// Runs curl_global_init once for the process and returns whether it worked.
// Its set-up is not thread-safe and is therefore done exactly once, whichever
// download starts first; it is never undone, as other threads may be
// transferring.
bool initCurlOnce();

// Sets options on a handle until one fails; `result` is then the first
// failure and later options are skipped, so a transfer whose restrictions did
// not all take can be refused before it runs.
struct CurlOptionSetter {
    CURL* handle;
    CURLcode result = CURLE_OK;

    template <typename Value>
    void operator()(CURLoption option, Value value)
    {
        if (result == CURLE_OK) {
            result = curl_easy_setopt(handle, option, value);
        }
    }
};
