/*
 * Reads the station's settings files and opens the VORT and feedback links from them, gathering
 * each problem in French instead of stopping at the first. OpenStartUpLinks runs OpenFromFile for
 * each link in turn, checks for a shared port number between the two opens and for one device
 * under two names after both, then checks "retro.txt". Io24PortClash compares the IO24 device with
 * the other two by device, not by name.
 */
#include "station/link_start_up.h"

#include "serial/device_identity.h"
#include "settings/file_table.h"

namespace retrosig {
namespace {

// A bad file leaves port empty and the link unopened, with fileError and problem holding the same
// text; when the file is good, fileError stays empty and only an open failure fills problem.
StartedLink OpenFromFile(SerialLink& link, const char* file, const ValueRead& read,
                         std::vector<std::string>& problems) {
    StartedLink started;
    if (!read.ok()) {
        started.fileError = DescribeValueFileError(file, read.error, read.detail);
        started.problem = started.fileError;
        problems.push_back(started.problem);
        return started;
    }
    started.port = read.value;
    started.failure = link.Open(WindowLinkSettings(read.value));
    if (!started.failure.ok()) {
        started.problem = std::string(file) + " : " +
                          DescribeLinkFailure(read.value, link.Device(), started.failure);
        problems.push_back(started.problem);
    }
    return started;
}

}  // namespace

StationSettings ReadStationSettings() {
    return {ReadValueFile(files::kPortVort), ReadValueFile(files::kPortRetro),
            ReadValueFile(files::kSourceChoice), ReadValueFile(files::kPortIo24),
            ReadInputFile(files::kInputs)};
}

std::optional<std::string> SamePortProblem(const StationSettings& settings) {
    if (!settings.vort.ok() || !settings.feedback.ok() ||
        settings.vort.value != settings.feedback.value)
        return std::nullopt;
    return "port_VORT.txt et port_retro.txt indiquent le même port COM" +
           std::to_string(settings.vort.value);
}

StartUpLinks OpenStartUpLinks(SerialLink& vort, SerialLink& feedback,
                              const StationSettings& settings) {
    StartUpLinks result;
    result.vort = OpenFromFile(vort, files::kPortVort, settings.vort, result.problems);
    // Checked between the two opens so the problems keep the order met: VORT's file or port, the
    // shared number, then the feedback's.
    if (auto problem = SamePortProblem(settings)) result.problems.push_back(*problem);
    result.feedback = OpenFromFile(feedback, files::kPortRetro, settings.feedback, result.problems);
    // Two numbers, one device (a link, /dev/serial/by-id/...): frames would reach VORT.
    if (result.vort.port && result.feedback.port && *result.vort.port != *result.feedback.port &&
        SameDevice(vort.Device(), feedback.Device())) {
        // Reached only when both numbers are known and differ, since equal numbers were already
        // told by SamePortProblem.
        result.problems.push_back(
            "port_VORT.txt et port_retro.txt indiquent le même périphérique sous deux noms : COM" +
            std::to_string(*result.vort.port) + " (" + vort.Device() + ") et COM" +
            std::to_string(*result.feedback.port) + " (" + feedback.Device() + ")");
    }
    const ValueRead& choice = settings.sourceChoice;
    if (!choice.ok()) {
        result.problems.push_back(
            DescribeValueFileError(files::kSourceChoice, choice.error, choice.detail));
    }
    return result;
}

std::optional<std::string> Io24PortClash(int io24Port, const std::string& io24Device,
                                         const std::string& feedbackDevice,
                                         const std::string& vortDevice) {
    const char* clash = nullptr;
    // The feedback device is tested first, so a port matching both links is named as the
    // feedback's.
    if (SameDevice(io24Device, feedbackDevice))
        clash = "de la rétrosignalisation";
    else if (SameDevice(io24Device, vortDevice))
        clash = "de VORT";
    if (!clash) return std::nullopt;
    return "le port IO24 COM" + std::to_string(io24Port) + " (" + io24Device + ") est déjà celui " +
           clash;
}

}  // namespace retrosig
