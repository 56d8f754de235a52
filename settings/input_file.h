#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace retrosig {

// "entrees.txt": how each hardware input is read, written by hand in a text editor. One line
// per input, plus at most one "défaut" line whose values every input takes unless its own
// line gives them. '#' starts a comment. For example:
//
//   défaut      anti-rebond=20 retombée=1500
//   carte 1     nom="Gare voie 1"
//   carte analogique  nom="Tunnel" inversée=oui
//   io24 3      nom=Canton3 retombée=0
//
// Inputs: carte 1 to 5, carte analogique, io24 1 to 16 (bits of the reported bytes, 1 the
// low byte's lowest bit). Settings: nom (not on the défaut line; quoted when it holds spaces),
// inversée=oui|non, anti-rebond=MS (delay before "on" is believed), retombée=MS (delay before
// "off" is believed), each 0 to 60000 ms. Without accents and in capitals is accepted too.
// A file with any bad line is refused whole.

struct InputSetting {
    std::string name;  // empty: no name
    bool inverted = false;
    int debounceMs = 0;  // before a change to "on" is believed
    int offDelayMs = 0;  // before a change to "off" is believed

    // No inversion and no delay: the input is read as it comes.
    bool Plain() const { return !inverted && debounceMs == 0 && offDelayMs == 0; }
};

struct InputSettings {
    static constexpr int kBoardDigital = 5;
    static constexpr int kBoardAnalog = 5;  // index in `board` of analog input 1
    static constexpr int kIo24Bits = 16;
    static constexpr int kMaxDelayMs = 60000;
    static constexpr std::size_t kMaxNameBytes = 60;

    std::array<InputSetting, 6> board{};  // digital 1..5, then analog 1
    std::array<InputSetting, 16> io24{};  // bit 1..16

    // Every input plain: the sources then report exactly what they read.
    bool Plain() const;
};

// One bad line, told in French ("ligne 4 : ...").
struct InputFileError {
    int line = 0;  // 0 for the file as a whole
    std::string text;
};

struct InputFileRead {
    // Empty when the file is absent (nothing conditioned) or refused.
    std::optional<InputSettings> settings;
    std::vector<InputFileError> errors;  // empty when the file is usable or absent
    bool ok() const { return errors.empty(); }
};

InputFileRead ParseInputFile(std::string_view content);

// Reads the file through the regular-file guard. Absent: ok, no settings.
InputFileRead ReadInputFile(const std::string& path);

// One line for the status line: the first error, and how many more follow.
std::string SummarizeInputFileErrors(std::string_view file,
                                     const std::vector<InputFileError>& errors);
// Each error on its own, prefixed by the file's name, for the trace or the service's log.
std::string DescribeInputFileError(std::string_view file, const InputFileError& error);

// "carte 3", "carte analogique", "io24 12": the input's name in the file's own words.
std::string BoardInputLabel(int index);  // 0..5
std::string Io24InputLabel(int bit);     // 1..16

}  // namespace retrosig
