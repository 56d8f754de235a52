/*
 * Turns the hand-written inputs file into per-input settings. ReadInputFile fetches at most 64 KiB
 * through ReadRegularFile. ParseInputFile then cuts each line with Split, names its input with
 * FindTarget and reads the clé=valeur rest with ReadValues. Errors are gathered with their line
 * numbers, and any one of them refuses the whole file. Only a clean file gets the défaut values
 * laid over every input, and then each input's own line laid over those.
 */
#include "settings/input_file.h"

#include <algorithm>

#include "base/decimal.h"
#include "base/utf8.h"
#include "settings/regular_file.h"

namespace retrosig {
namespace {

constexpr const char* kInputsExpected =
    "attendu : défaut, carte 1 à 5, carte analogique ou io24 1 à 16";
constexpr const char* kSettingsExpected = "nom, inversée, anti-rebond ou retombée";

// Keywords compared without case and without the accent of é, as people type them either way.
std::string Fold(std::string_view word) {
    // Works on UTF-8 bytes: a 0xC3 lead followed by either accepted continuation byte becomes one
    // 'e', and both bytes are consumed. Only ASCII capitals are lowered, so défaut and DEFAUT both
    // fold to defaut.
    std::string folded;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c == 0xC3 && i + 1 < word.size() &&
            (static_cast<unsigned char>(word[i + 1]) == 0xA9 ||
             static_cast<unsigned char>(word[i + 1]) == 0x89)) {
            folded += 'e';
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            folded += static_cast<char>(c - 'A' + 'a');
        } else {
            folded += static_cast<char>(c);
        }
    }
    return folded;
}

// Only space and tab separate words; CR and LF never reach Split, because ParseInputFile cuts
// lines at them first.
bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Quoted(std::string_view text) { return "« " + std::string(text) + " »"; }

// A line cut into words at blanks; a double quote runs to the next one, blanks included, and
// the quotes are dropped. The comment is cut off first, outside quotes.
struct Words {
    std::vector<std::string> words;
    std::string error;
};

// A quote may open mid-word, so nom="Gare voie 1" yields the single word nom=Gare voie 1. An empty
// pair "" still makes an empty word, since inWord is set at the quote. A '#' between quotes stays
// text, and with an unclosed quote only the error counts.
Words Split(std::string_view line) {
    Words result;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '#') break;
        if (Blank(c)) {
            if (inWord) result.words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else {
            word += c;
        }
    }
    if (quoted) {
        result.error = "guillemet \" non fermé";
    } else if (inWord) {
        result.words.push_back(word);
    }
    return result;
}

// Which input a line describes: -1 the défaut line, 0..5 the board, 100 + bit for the IO24.
constexpr int kDefaultLine = -1;
// IO24 bits 1..16 become 101..116, kept apart from board indexes 0..5; ParseInputFile subtracts
// 101 to index io24.
constexpr int kIo24Base = 100;

struct Target {
    int input = kDefaultLine;
    std::size_t used = 0;  // words taken
    std::string error;
};

// Gives the value as an int when ParseDecimal accepts the text under the bound 99999; callers
// check the range themselves.
std::optional<int> SmallNumber(std::string_view text) {
    if (const std::optional<long> value = ParseDecimal(text, 99999))
        return static_cast<int>(*value);
    return std::nullopt;
}

// Needs non-empty words. On success, used tells ReadValues where the settings begin: 1 for défaut,
// 2 otherwise. A second word holding '=' counts as a setting, so carte nom=x reports a missing
// number. Board numbers become zero-based, while IO24 bits stay one-based above kIo24Base: carte 1
// gives 0, io24 3 gives 103, and carte 6 is refused.
Target FindTarget(const std::vector<std::string>& words) {
    Target target;
    const std::string first = Fold(words[0]);
    if (first == "defaut") {
        target.used = 1;
        return target;
    }
    if (first != "carte" && first != "io24") {
        target.error = Quoted(words[0]) + " n'est pas une entrée (" + kInputsExpected + ")";
        return target;
    }
    if (words.size() < 2 || words[1].find('=') != std::string::npos) {
        target.error = first + " sans numéro d'entrée (" + kInputsExpected + ")";
        return target;
    }
    target.used = 2;
    const std::string second = Fold(words[1]);
    // analogique is taken as an input only after carte; after io24 the word goes on to
    // SmallNumber.
    if (first == "carte" && second == "analogique") {
        target.input = InputSettings::kBoardAnalog;
        return target;
    }
    const std::optional<int> number = SmallNumber(second);
    const int last = first == "carte" ? InputSettings::kBoardDigital : InputSettings::kIo24Bits;
    if (!number || *number < 1 || *number > last) {
        target.error =
            first + " " + words[1] + " : pas d'entrée de ce numéro (" + kInputsExpected + ")";
        return target;
    }
    target.input = first == "carte" ? *number - 1 : kIo24Base + *number;
    return target;
}

std::string LabelOf(int input) {
    if (input == kDefaultLine) return "défaut";
    if (input >= kIo24Base) return Io24InputLabel(input - kIo24Base);
    return BoardInputLabel(input);
}

// What one line sets; a field left empty takes the défaut line's value.
struct LineValues {
    std::optional<std::string> name;
    std::optional<bool> inverted;
    std::optional<int> debounceMs;
    std::optional<int> offDelayMs;
};

// A trailing ms in any case is cut only when something precedes it. So 1500ms and 1500MS both read
// as 1500, while a bare ms goes to SmallNumber unchanged.
std::optional<int> Milliseconds(std::string_view text) {
    if (text.size() > 2 && Fold(text.substr(text.size() - 2)) == "ms") text.remove_suffix(2);
    return SmallNumber(text);
}

// Reads the "clé=valeur" words; the error of the first bad one, if any.
std::string ReadValues(const std::vector<std::string>& words, std::size_t from, bool isDefault,
                       LineValues& values) {
    // Returns at the first bad word, so each line reports one error at most. The duplicate test
    // comes before each value test, so a repeated key is named even when its value is fine.
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            return Quoted(word) + " : réglage sans « = » (" + kSettingsExpected + ")";
        }
        const std::string key = Fold(word.substr(0, equals));
        const std::string value = word.substr(equals + 1);
        // Uses the key as typed, not folded, so the message shows the user's own spelling; an
        // empty result means the key is not a duplicate.
        const auto twice = [&](bool given) {
            return given ? "« " + word.substr(0, equals) + " » donné deux fois" : std::string();
        };
        if (key == "nom") {
            if (auto e = twice(values.name.has_value()); !e.empty()) return e;
            if (isDefault)
                return "pas de nom sur la ligne défaut : il vaudrait pour toutes les entrées";
            if (value.empty()) return "nom vide";
            // The bound is in bytes, so a name with accented letters reaches it in fewer
            // characters.
            if (value.size() > InputSettings::kMaxNameBytes)
                return "nom trop long (au plus " + std::to_string(InputSettings::kMaxNameBytes) +
                       " octets)";
            if (std::any_of(value.begin(), value.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                }))
                return "caractère de contrôle dans le nom";
            values.name = value;
        } else if (key == "inversee") {
            if (auto e = twice(values.inverted.has_value()); !e.empty()) return e;
            const std::string answer = Fold(value);
            if (answer != "oui" && answer != "non")
                return "inversée=" + value + " : attendu oui ou non";
            values.inverted = answer == "oui";
        } else if (key == "anti-rebond" || key == "antirebond" || key == "retombee") {
            const bool debounce = key != "retombee";
            std::optional<int>& field = debounce ? values.debounceMs : values.offDelayMs;
            if (auto e = twice(field.has_value()); !e.empty()) return e;
            const std::optional<int> ms = Milliseconds(value);
            if (!ms || *ms > InputSettings::kMaxDelayMs) {
                return word.substr(0, equals) + "=" + value +
                       " : attendu un nombre de millisecondes de 0 à " +
                       std::to_string(InputSettings::kMaxDelayMs);
            }
            field = *ms;
        } else {
            return Quoted(word.substr(0, equals)) + " : réglage inconnu (" + kSettingsExpected +
                   ")";
        }
    }
    return {};
}

}  // namespace

// Names do not count, as InputSetting::Plain ignores them; all 22 entries must have no inversion
// and no delay.
bool InputSettings::Plain() const {
    const auto plain = [](const InputSetting& input) { return input.Plain(); };
    return std::all_of(board.begin(), board.end(), plain) &&
           std::all_of(io24.begin(), io24.end(), plain);
}

std::string BoardInputLabel(int index) {
    if (index == InputSettings::kBoardAnalog) return "carte analogique";
    return "carte " + std::to_string(index + 1);
}

std::string Io24InputLabel(int bit) { return "io24 " + std::to_string(bit); }

// Keeps examining lines after an error so that every bad line is reported. The second stage,
// building the settings, runs only when no error was found.
InputFileRead ParseInputFile(std::string_view content) {
    InputFileRead result;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // Notepad's mark

    std::optional<LineValues> defaults;
    int defaultLine = 0;
    std::vector<std::pair<int, LineValues>> inputs;  // (input, values)
    // Runs parallel to inputs, holding the line where each input was first described so that a
    // duplicate can name it.
    std::vector<std::pair<int, int>> seenAt;         // (input, line number)

    int number = 0;
    // number == 0 forces one pass over empty content, so an empty file is a single blank line and
    // yields settings from InputSetting's defaults alone. After a final line break the content is
    // empty, and no extra line is read.
    while (!content.empty() || number == 0) {
        ++number;
        // LF, CR LF and CR alone (old Mac editors) each end a line.
        const std::size_t end = content.find_first_of("\r\n");
        const std::string_view line = content.substr(0, end);
        // In "a\r\nb", end is 1 at the CR and next steps past the LF to 3. So CR LF is one break,
        // while a lone CR or a lone LF is one break each.
        std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end != std::string_view::npos && content[end] == '\r' && next < content.size() &&
            content[next] == '\n')
            ++next;
        content.remove_prefix(next);
        const auto bad = [&](std::string text) {
            result.errors.push_back({number, std::move(text)});
        };
        if (!ValidUtf8(line)) {
            bad("texte illisible : enregistrez le fichier en UTF-8");
            continue;
        }
        const Words split = Split(line);
        if (!split.error.empty()) {
            bad(split.error);
            continue;
        }
        if (split.words.empty()) continue;
        const Target target = FindTarget(split.words);
        if (!target.error.empty()) {
            bad(target.error);
            continue;
        }
        LineValues values;
        if (auto error = ReadValues(split.words, target.used, target.input == kDefaultLine, values);
            !error.empty()) {
            bad(LabelOf(target.input) + " : " + error);
            continue;
        }
        if (target.input == kDefaultLine) {
            if (defaults) {
                bad("ligne défaut déjà donnée ligne " + std::to_string(defaultLine));
                continue;
            }
            defaults = values;
            defaultLine = number;
            continue;
        }
        const auto seen = std::find_if(seenAt.begin(), seenAt.end(),
                                       [&](const auto& s) { return s.first == target.input; });
        if (seen != seenAt.end()) {
            bad(LabelOf(target.input) + " déjà décrite ligne " + std::to_string(seen->second));
            continue;
        }
        seenAt.emplace_back(target.input, number);
        inputs.emplace_back(target.input, values);
    }
    if (!result.errors.empty()) return result;

    InputSettings settings;
    const LineValues base = defaults.value_or(LineValues{});
    const auto apply = [](const LineValues& from, InputSetting& to) {
        if (from.name) to.name = *from.name;
        if (from.inverted) to.inverted = *from.inverted;
        if (from.debounceMs) to.debounceMs = *from.debounceMs;
        if (from.offDelayMs) to.offDelayMs = *from.offDelayMs;
    };
    // Défaut goes on all inputs first, so a line overrides only the fields it gives. With défaut
    // anti-rebond=20 retombée=1500, the line io24 3 retombée=0 ends with no off delay while its
    // debounce stays 20.
    for (InputSetting& input : settings.board) apply(base, input);
    for (InputSetting& input : settings.io24) apply(base, input);
    for (const auto& [input, values] : inputs) {
        apply(values,
              input >= kIo24Base ? settings.io24[input - kIo24Base - 1] : settings.board[input]);
    }
    result.settings = std::move(settings);
    return result;
}

InputFileRead ReadInputFile(const std::string& path) {
    // Twenty-two lines of a few dozen bytes; far more is not a file a person wrote.
    constexpr std::size_t kLimit = 64 * 1024;
    const RegularFileRead file = ReadRegularFile(path, kLimit);
    InputFileRead result;
    if (file.error == RegularFileError::Missing) return result;
    if (!file.ok()) {
        result.errors.push_back({0, "illisible (" + file.detail + ")"});
        return result;
    }
    if (file.truncated) {
        result.errors.push_back({0, "trop long (plus de 64 Kio)"});
        return result;
    }
    return ParseInputFile(file.content);
}

std::string DescribeInputFileError(std::string_view file, const InputFileError& error) {
    std::string text = "Fichier \"";
    text += file;
    text += "\" refusé : ";
    if (error.line > 0) text += "ligne " + std::to_string(error.line) + " : ";
    return text + error.text;
}

std::string SummarizeInputFileErrors(std::string_view file,
                                     const std::vector<InputFileError>& errors) {
    if (errors.empty()) return {};
    std::string text = DescribeInputFileError(file, errors.front());
    // Three errors give the first in full, followed by (et 2 autre(s) ligne(s) fausse(s)).
    if (errors.size() > 1)
        text += " (et " + std::to_string(errors.size() - 1) + " autre(s) ligne(s) fausse(s))";
    return text;
}

}  // namespace retrosig
