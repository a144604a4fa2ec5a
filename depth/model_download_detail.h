#pragma once
// Shared by the files of the model download; not for other callers.

#include <exception>
#include <string>
#include <string_view>

// Turns an exception caught at an operation's boundary into its error text;
// never throws itself, so a failing allocation here cannot escape a worker.
inline void setErrorFromException(std::string& error, std::string_view what, std::exception_ptr caught) noexcept
{
    try {
        error = what;
        try {
            if (caught) {
                std::rethrow_exception(caught);
            }
        } catch (const std::exception& e) {
            error += ": ";
            error += e.what();
        } catch (...) {
        }
        error += '.';
    } catch (...) {
    }
}
