/*
 * Turns the text of a simulation file into an Io24Script, one state per line. Text after '#' and
 * blank lines are dropped, a line holding only "boucle" makes the script loop, and each other line
 * goes to ReadStep, which sorts its words into a request count, a duration, hex bytes or 0/1
 * inputs. The first bad line ends the read with its number and a French reason; a text with no
 * state is refused as well.
 */
#include "simulation/io24_script.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace retrosig {
namespace {

// Any two hex digits match, so a two-character word such as "10" is taken as a byte before AllBits
// sees it.
bool IsHexByte(const std::string& word) {
    return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
           std::isxdigit(static_cast<unsigned char>(word[1]));
}

bool AllBits(const std::string& word) { return word.find_first_not_of("01") == std::string::npos; }

// "x5": a count of requests.
std::optional<long> RequestCount(const std::string& word) {
    // Only 'x' followed by digits to the end: "x0", a negative count and "x5s" are all refused.
    if (word.size() < 2 || word[0] != 'x') return std::nullopt;
    long count = 0;
    const auto [end, error] = std::from_chars(word.data() + 1, word.data() + word.size(), count);
    if (error != std::errc() || end != word.data() + word.size() || count < 1) return std::nullopt;
    return count;
}

// "2s", "0.5s", "250ms": a length of time.
std::optional<std::chrono::microseconds> Duration(const std::string& word) {
    // "ms" is tested first because "250ms" also ends in 's'. Example: "0.5s" gives 500000 µs and
    // "250ms" gives 250000 µs.
    const bool milli = word.ends_with("ms");
    if (!milli && !word.ends_with('s')) return std::nullopt;
    const std::size_t digits = word.size() - (milli ? 2 : 1);
    // A leading digit is required, which shuts out signs and words such as "inf" or "nan" that
    // from_chars would accept.
    if (digits == 0 || !std::isdigit(static_cast<unsigned char>(word[0]))) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + digits, value);
    if (error != std::errc() || end != word.data() + digits || !(value > 0) || value > 1e6)
        return std::nullopt;
    return std::chrono::microseconds(std::llround(value * (milli ? 1e3 : 1e6)));
}

// One line's state; nullopt with `problem` set when the line cannot be read.
std::optional<Io24Step> ReadStep(const std::string& line, std::string& problem) {
    std::istringstream words(line);
    Io24Step step;
    std::string bits;
    bool bytes = false;
    bool silent = false;
    for (std::string word; words >> word;) {
        if (word == "muet") {
            silent = true;
        } else if (auto count = RequestCount(word)) {
            step.requests = *count;
        } else if (auto lasts = Duration(word)) {
            step.lasts = *lasts;
        } else if (IsHexByte(word)) {
            step.reply.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
            bytes = true;
        } else if (AllBits(word)) {
            bits += word;
        } else {
            problem = "« " + word + " » n'est ni une entrée, ni un octet, ni une durée";
            return std::nullopt;
        }
    }
    // A line carries exactly one kind of reply: silence, bytes or inputs; a count or a duration
    // may join any of them. A silent step keeps an empty reply.
    if (int(silent) + int(bytes) + int(!bits.empty()) != 1) {
        problem = "une ligne tient un seul état : des entrées 0/1, des octets ou « muet »";
        return std::nullopt;
    }
    if (!bits.empty()) {
        // Counted after joining the words, so inputs may be written in groups such as "00000000
        // 00000000".
        if (bits.size() != 16 && bits.size() != 24) {
            problem = std::to_string(bits.size()) + " entrées au lieu de 16 ou 24";
            return std::nullopt;
        }
        std::uint32_t on = 0;
        // Character i is input i and sets bit i; with 16 inputs the third reply byte shows every
        // input off.
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') on |= 1u << i;
        step.reply = Io24Reply(on);
    }
    return step;
}

}  // namespace

// Each input on becomes a 0 bit, low byte first. Example: on = 1 gives ~on = 0xFFFFFFFE, so bytes
// FE FF FF; on = 0 gives FF FF FF.
std::vector<std::uint8_t> Io24Reply(std::uint32_t on) {
    return {static_cast<std::uint8_t>(~on & 0xFF), static_cast<std::uint8_t>(~on >> 8 & 0xFF),
            static_cast<std::uint8_t>(~on >> 16 & 0xFF)};
}

Io24ScriptRead ReadIo24Script(std::string_view text) {
    Io24Script script;
    std::istringstream lines{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // A '#' anywhere starts a comment; the '\r' of CR LF endings counts as blank here and
        // ReadStep's word split drops it.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream words(line);
        std::string first, more;
        words >> first;
        // "boucle" followed by another word is no loop mark: ReadStep receives the line and
        // refuses it.
        if (first == "boucle" && !(words >> more)) {
            script.loop = true;
            continue;
        }
        std::string problem;
        auto step = ReadStep(line, problem);
        // The count includes blank and comment lines, so the number matches the file's own lines.
        if (!step) return {std::nullopt, "ligne " + std::to_string(number) + " : " + problem};
        script.steps.push_back(std::move(*step));
    }
    if (script.steps.empty()) return {std::nullopt, "aucun état"};
    return {std::move(script), {}};
}

}  // namespace retrosig
