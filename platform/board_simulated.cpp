/*
 * Reads the simulation file through ReadRegularFile and turns its first line into a Line outcome;
 * OpenDevice and channel-1 reads decide what each outcome means. Inputs updates inputs_ and
 * analog_. Absent and NotAFile refuse OpenDevice. Lost or NotAFile during a poll set failure_,
 * which silences every read until the next OpenDevice.
 */
#include "platform/board_simulated.h"

#include <sstream>

#include "settings/regular_file.h"

namespace retrosig {

SimulatedBoard::Line SimulatedBoard::ReadFile() {
    // One short line is all it holds: a bounded read, and never of a FIFO or a device.
    constexpr std::size_t kLimit = 4096;
    const RegularFileRead file = ReadRegularFile(path_, kLimit);
    if (file.error == RegularFileError::Missing) {
        inputs_ = {};
        analog_ = kIdleAnalog;
        return Line::Inputs;
    }
    if (file.error == RegularFileError::NotRegular) {
        notAFile_ = "fichier de simulation \"" + path_ + "\" : " + file.detail;
        return Line::NotAFile;
    }
    if (!file.ok()) return Line::Unreadable;
    // Only the text before the first newline is parsed, and the digits come first.
    std::istringstream fields(file.content.substr(0, file.content.find('\n')));
    std::string digits;
    fields >> digits;
    if (digits == "absente") return Line::Absent;
    if (digits == "perdue") return Line::Lost;
    if (digits.size() != inputs_.size() || digits.find_first_not_of("01") != std::string::npos) {
        return Line::Unreadable;
    }
    int analog = kIdleAnalog;
    // An absent analog value is accepted only at the end of the line: for "10010 x" the extraction
    // stops before eof, so the line is unreadable. The reset is needed because a failed extraction
    // stores 0.
    if (!(fields >> analog)) {
        if (!fields.eof()) return Line::Unreadable;
        analog = kIdleAnalog;
    }
    if (analog < 0 || analog > 255) return Line::Unreadable;
    for (std::size_t i = 0; i < inputs_.size(); ++i) inputs_[i] = digits[i] == '1';
    analog_ = analog;
    return Line::Inputs;
}

BoardFailure SimulatedBoard::OpenDevice(int cardAddress) {
    open_ = false;
    failure_ = {};
    // An unreadable line still opens the board, since only Absent and NotAFile refuse it. An
    // out-of-range address counts as Absent without reading the file.
    const Line line = cardAddress < 0 || cardAddress > 3 ? Line::Absent : ReadFile();
    if (line == Line::Absent) return {BoardError::NotFound, "carte simulée, " + path_};
    if (line == Line::NotAFile) return {BoardError::Unusable, notAFile_};
    open_ = true;
    return {};
}

std::int16_t SimulatedBoard::ReadDigitalChannel(int channel) {
    if (!open_ || !failure_.ok() || channel < 1 || channel > 5) return 0;
    if (channel == 1) {
        switch (ReadFile()) {
            case Line::Lost:
                failure_ = {BoardError::Lost, "carte simulée, " + path_};
                return 0;
            case Line::NotAFile:
                failure_ = {BoardError::Unusable, notAFile_};
                return 0;
            // Absent and Unreadable during a scan keep the previous inputs; "absente" matters only
            // to OpenDevice.
            default:
                break;
        }
    }
    return inputs_[channel - 1] ? 1 : 0;
}

void SimulatedBoard::ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) {
    data1 = open_ && failure_.ok() ? analog_ : 0;
    // Only analog input 1 is simulated; the second is always 0.
    data2 = 0;
}

}  // namespace retrosig
