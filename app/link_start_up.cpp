/*
 * Opens the VORT and feedback serial links from their port files and collects every problem as a
 * French sentence instead of stopping at the first one. A link's port number is kept only when its
 * file was read, so the cross-checks compare only numbers that exist. Those checks cover the same
 * number in both files and one device under two names. The source choice file is read last,
 * whatever the links did. Io24PortClash compares the IO24 device with the feedback device first,
 * then with the VORT device.
 */
#include "app/link_start_up.h"

#include "serial/device_identity.h"
#include "settings/file_table.h"

namespace retrosig {
namespace {

StartedLink OpenFromFile(SerialLink& link, const char* file, std::vector<std::string>& problems) {
    StartedLink started;
    const ValueRead read = ReadValueFile(file);
    if (!read.ok()) {
        // A file error becomes both fileError and problem. port stays empty, and no open is tried.
        started.fileError = DescribeValueFileError(file, read.error, read.detail);
        started.problem = started.fileError;
        problems.push_back(started.problem);
        return started;
    }
    started.port = read.value;
    started.failure = link.Open(WindowLinkSettings(read.value));
    if (!started.failure.ok()) {
        // The device from link.Device() is named alongside the number, so a failure can be traced
        // to the real device.
        started.problem = std::string(file) + " : " +
                          DescribeLinkFailure(read.value, link.Device(), started.failure);
        problems.push_back(started.problem);
    }
    return started;
}

}  // namespace

StartUpLinks OpenStartUpLinks(SerialLink& vort, SerialLink& feedback) {
    StartUpLinks result;
    result.vort = OpenFromFile(vort, files::kPortVort, result.problems);
    // This is checked before the feedback open, so it comes before that open's own problem in the
    // list. For example, both files holding 3 give "...même port COM3".
    if (result.vort.port) {
        const ValueRead retro = ReadValueFile(files::kPortRetro);
        // port_retro.txt is read here on its own; an unreadable file is left for the feedback open
        // below to report.
        if (retro.ok() && retro.value == *result.vort.port) {
            result.problems.push_back("port_VORT.txt et port_retro.txt indiquent le même port COM" +
                                      std::to_string(*result.vort.port));
        }
    }
    result.feedback = OpenFromFile(feedback, files::kPortRetro, result.problems);
    // Two numbers, one device (a link, /dev/serial/by-id/...): frames would reach VORT.
    if (result.vort.port && result.feedback.port && *result.vort.port != *result.feedback.port &&
        SameDevice(vort.Device(), feedback.Device())) {
        result.problems.push_back(
            "port_VORT.txt et port_retro.txt indiquent le même périphérique sous deux noms : COM" +
            std::to_string(*result.vort.port) + " (" + vort.Device() + ") et COM" +
            std::to_string(*result.feedback.port) + " (" + feedback.Device() + ")");
    }
    result.sourceChoice = ReadValueFile(files::kSourceChoice);
    // A bad source choice file is listed among the problems while the links stay open.
    if (!result.sourceChoice.ok()) {
        result.problems.push_back(DescribeValueFileError(
            files::kSourceChoice, result.sourceChoice.error, result.sourceChoice.detail));
    }
    return result;
}

std::optional<std::string> Io24PortClash(int io24Port, const std::string& io24Device,
                                         const std::string& feedbackDevice,
                                         const std::string& vortDevice) {
    const char* clash = nullptr;
    // The feedback device is tested first, so an IO24 device matching both links names only the
    // feedback.
    if (SameDevice(io24Device, feedbackDevice))
        clash = "de la rétrosignalisation";
    else if (SameDevice(io24Device, vortDevice))
        clash = "de VORT";
    if (!clash) return std::nullopt;
    // For example, port 5 on /dev/ttyUSB0 matching VORT gives "le port IO24 COM5 (/dev/ttyUSB0)
    // est déjà celui de VORT".
    return "le port IO24 COM" + std::to_string(io24Port) + " (" + io24Device + ") est déjà celui " +
           clash;
}

}  // namespace retrosig
