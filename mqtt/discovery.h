#pragma once

#include <string>
#include <string_view>

#include "settings/source_choice.h"

namespace retrosig {

// What Home Assistant (and whatever reads its MQTT discovery) needs to show a station's
// inputs with no configuration of its own: one retained config per entity, under
// `prefix`/<component>/<object id>/config, each naming the topic its state is read on.
struct DiscoveredStation {
    std::string prefix;   // "homeassistant" unless told otherwise
    std::string node;     // this station among others
    std::string version;  // the program's
    std::string statusTopic;
};

// `text` with every character outside [a-zA-Z0-9_-] turned into '_': what an id may hold.
std::string DiscoveryId(std::string_view text);
// "io24", "carte", "clavier": the source's part of its inputs' ids.
std::string_view SourceId(SourceChoice source);

// An input: its config topic and payload. `number` as its source counts its inputs; `name`
// from "entrees.txt", empty when it has none (the number names it then).
std::string InputConfigTopic(const DiscoveredStation& station, SourceChoice source, int number);
std::string InputConfig(const DiscoveredStation& station, SourceChoice source, int number,
                        std::string_view name, std::string_view stateTopic);

// The problem topic as two entities: a problem flag ("OK" is off, anything else on) and its
// text. Topics, then payloads, in the same order.
std::string ProblemFlagConfigTopic(const DiscoveredStation& station);
std::string ProblemTextConfigTopic(const DiscoveredStation& station);
std::string ProblemFlagConfig(const DiscoveredStation& station, SourceChoice source,
                              std::string_view problemTopic);
std::string ProblemTextConfig(const DiscoveredStation& station, SourceChoice source,
                              std::string_view problemTopic);

// Whether `topic` is a config this station may have left on the broker (in a run before this
// one, with another source or with discovery on): its own ids, never another station's.
bool IsOwnConfigTopic(const DiscoveredStation& station, std::string_view topic);

}  // namespace retrosig
