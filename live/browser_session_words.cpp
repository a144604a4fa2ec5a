/*
 * Builds offer and answer names from a connection number, reads such a number or "waiting" out of
 * the state text, and bounds an offer's bytes, without keeping state or touching a file.
 */
#include "live/browser_session_words.h"

#include <limits>

std::string sessionOfferName(uint64_t number)
{
    return number == 0 ? std::string("offer.sdp") : "offer-" + std::to_string(number) + ".sdp";
}

std::string sessionAnswerName(uint64_t number)
{
    return number == 0 ? std::string("answer.sdp") : "answer-" + std::to_string(number) + ".sdp";
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

StateWord parseStateWord(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !isSpace(text[end])) ++end;
    const std::string_view word = text.substr(start, end - start);
    StateWord result;
    if (word == "waiting") {
        result.kind = StateWordKind::Waiting;
        return result;
    }
    // Blank text must stop here: the digit loop would not run for an empty word, and the result
    // would be connection 0.
    if (word.empty()) return result;
    uint64_t value = 0;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    for (const char c : word) {
        if (c < '0' || c > '9') return result;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying so that value cannot wrap: for 18446744073709551616 the last
        // digit finds value at 1844674407370955161, above (max - 6) / 10 = 1844674407370955160,
        // and the word stays Other.
        if (value > (max - digit) / 10) return result;
        value = value * 10 + digit;
    }
    result.kind = StateWordKind::Connection;
    result.number = value;
    return result;
}

bool isAcceptableOfferText(std::string_view bytes)
{
    return !bytes.empty() && bytes.size() <= maxOfferBytes && bytes.find('\0') == std::string_view::npos;
}
