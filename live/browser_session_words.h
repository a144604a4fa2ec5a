#pragma once
// The pure rules on the files a browser video session exchanges with the
// extension: the offer and answer names of a connection number, the word in
// "state", and what an offer's bytes must be before they are parsed.

#include <cstdint>
#include <string>
#include <string_view>

// "offer.sdp" / "answer.sdp" for connection 0, "offer-N.sdp" / "answer-N.sdp"
// for connection N.
std::string sessionOfferName(uint64_t number);
std::string sessionAnswerName(uint64_t number);

// The largest "state" file read; anything bigger counts as empty.
inline constexpr uint64_t maxStateBytes = 4096;
// The largest offer accepted.
inline constexpr uint64_t maxOfferBytes = 65536;

enum class StateWordKind { Other, Waiting, Connection };

struct StateWord {
    StateWordKind kind = StateWordKind::Other;
    uint64_t number = 0; // for Connection
};

// The first whitespace-separated word of "state": exactly "waiting", a run of
// ASCII digits that fits 64 unsigned bits (leading zeros allowed), or other.
StateWord parseStateWord(std::string_view text);

// An offer of 1 to maxOfferBytes bytes without a NUL byte.
bool isAcceptableOfferText(std::string_view bytes);
