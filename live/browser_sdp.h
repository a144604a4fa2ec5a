#pragma once
// The SDP edits of the browser stream's negotiation, on GStreamer's SDP
// messages: which of the offer's candidates stay, the codec preferences the
// offer's video media asks for, and the receiver limits the answer states.

#include "live/browser_candidates.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <functional>
#include <string>

// Called for every dropped candidate with its address and the reason.
using CandidateDropped = std::function<void(const std::string& address, const std::string& reason)>;

// Removes every candidate attribute of every media that judgeCandidate does
// not keep; returns how many candidates are left.
unsigned filterOfferCandidates(GstSDPMessage* offer, const AddressList& ownAddresses, const MdnsResolver& resolve,
                               const CandidateDropped& dropped);

// "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000" with a
// field "extmap-N" for each of the media's extmap attributes that names the
// transport-wide congestion control extension with an id of 1 to 255, no
// direction and no extension attributes. The caller unrefs the caps.
GstCaps* videoCodecPreferences(const GstSDPMedia* media);

// Gives the answer's first media one fmtp attribute: its format followed by
// " max-fs=16320;max-fr=60". False when that media is missing, has not exactly
// one format or has port 0.
bool limitAnswerVideo(GstSDPMessage* answer);
