#pragma once

#include <cstddef>

#include "feedback/event_yield.h"
#include "feedback/kept_reports.h"
#include "base/clock.h"
#include "serial/serial_link.h"

namespace retrosig {

// How long a stop lets the feedback link take what it still holds. The link's own Close may
// wait up to 0.5 s more for bytes already queued; the two stay within 1 s.
inline constexpr double kStopDrainSeconds = 0.5;

// The stop path of both front ends, whatever the end (window closed, SIGTERM, SIGINT, SIGHUP,
// a source that failed): sends what `kept` holds while `link` takes it, for at most `budget`
// seconds of `clock`, yielding to `events` meanwhile; then closes `link` and settles `kept`
// against what its OS took. Returns how many reports are still kept: the caller journals them
// (KeptJournal::Save) or gives them up (KeptReports::GiveUp), then tells
// KeptReports::TakeLostNotice.
std::size_t DrainFeedback(SerialLink& link, EventYield& events, Clock& clock, KeptReports& kept,
                          double budget = kStopDrainSeconds);

}  // namespace retrosig
