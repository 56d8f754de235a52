#include "simulation/io24_module.h"

#include <algorithm>
#include <string_view>

#include "settings/regular_file.h"

namespace retrosig {
namespace {

const std::string_view kRequest(reinterpret_cast<const char*>(kIo24Request.data()),
                                kIo24Request.size());

}  // namespace

void Io24Module::Play(Io24Script script) {
    script_ = std::move(script);
    at_ = 0;
    taken_ = 0;
    since_ = -1;
}

int Io24Module::Receive(std::span<const std::uint8_t> bytes) {
    partial_.append(bytes.begin(), bytes.end());
    int requests = 0;
    for (std::size_t at = partial_.find(kRequest); at != std::string::npos;
         at = partial_.find(kRequest)) {
        partial_.erase(0, at + kRequest.size());
        ++requests;
    }
    // Keep only what may still begin a request.
    if (partial_.size() >= kRequest.size())
        partial_.erase(0, partial_.size() - (kRequest.size() - 1));
    return requests;
}

bool Io24Module::StepOver(double now) const {
    const Io24Step& step = script_.steps[at_];
    if (step.requests > 0) return taken_ >= step.requests;
    if (step.lasts.count() > 0) return now - since_ >= step.lasts.count() / 1e6;
    // Untimed: one request, but the last state of a script that does not loop holds for ever.
    const bool last = at_ + 1 == script_.steps.size();
    return (!last || script_.loop) && taken_ >= 1;
}

const Io24Step* Io24Module::Answer(double now) {
    if (script_.steps.empty()) return nullptr;
    if (since_ < 0) since_ = now;
    // A state that holds for a time hands over when its time is up, counted from when it was
    // due to begin, so a script's times do not drift with the requests' pace.
    while (StepOver(now)) {
        const Io24Step& over = script_.steps[at_];
        const bool last = at_ + 1 == script_.steps.size();
        if (last && !script_.loop) break;
        since_ =
            over.requests == 0 && over.lasts.count() > 0 ? since_ + over.lasts.count() / 1e6 : now;
        at_ = last ? 0 : at_ + 1;
        taken_ = 0;
    }
    ++taken_;
    return &script_.steps[at_];
}

bool Io24ScriptFile::Refresh(Io24Module& module) {
    // A few lines are all it holds: a bounded read, and never of a FIFO or a device.
    constexpr std::size_t kLimit = 64 * 1024;
    const RegularFileRead file = ReadRegularFile(path_, kLimit);
    if (file.error == RegularFileError::NotRegular) {
        problem_ = "fichier de simulation \"" + path_ + "\" : " + file.detail;
        return false;
    }
    problem_.clear();
    if (file.error == RegularFileError::Unreadable) return true;
    const std::string content =
        file.error == RegularFileError::Missing ? std::string("missing") : "=" + file.content;
    if (read_ && content == content_) return true;
    if (file.error == RegularFileError::Missing) {
        module.Play({{Io24Step{Io24Reply(0)}}});
    } else {
        Io24ScriptRead script = ReadIo24Script(file.content);
        if (!script.script) {
            // Keeps the module as it was, read again next time; one never read starts off.
            if (!read_) module.Play({{Io24Step{Io24Reply(0)}}});
            return true;
        }
        module.Play(std::move(*script.script));
    }
    read_ = true;
    content_ = content;
    return true;
}

}  // namespace retrosig
