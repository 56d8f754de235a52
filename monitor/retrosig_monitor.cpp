// retrosig-monitor: plays the far end of the feedback port and shows every frame it gets.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "settings/input_file.h"
#include "monitor/frame_stream.h"
#include "monitor/monitor_line.h"

namespace {

// Printed on stdout for --help, and on stderr with exit status 2 when the arguments do not parse.
constexpr const char* kUsage =
    "Usage : retrosig-monitor [--count N] [--inputs FICHIER [--carte]] PÉRIPHÉRIQUE\n"
    "        retrosig-monitor [--count N] [--inputs FICHIER [--carte]] --pty\n"
    "\n"
    "Affiche les trames de retour (69 01 01 haut bas 0D 0D 0A) reçues sur un port série,\n"
    "une ligne par trame : l'heure, les 8 octets en hexadécimal et leur lecture\n"
    "(valeurs haute et basse, entrées à 1). Les octets qui ne forment pas une trame\n"
    "sont affichés sur une ligne « ?? » à part.\n"
    "\n"
    "  PÉRIPHÉRIQUE  port série à écouter, ouvert en 9600 bauds 8N1 (ex. /dev/ttyS1)\n"
    "  --pty         crée un pseudo-terminal, affiche « device: /dev/pts/N » et écoute\n"
    "                l'autre bout : donnez ce nom au programme à observer\n"
    "  --count N     s'arrête après N trames\n"
    "  --inputs FICHIER\n"
    "                affiche le nom de chaque entrée que FICHIER (entrees.txt) nomme ;\n"
    "                les bits sont lus comme ceux du module IO24 (io24 1 à 16)\n"
    "  --carte       avec --inputs : lit les trames comme celles de la carte VM110\n"
    "                (une entrée à 1 par trame, 00 00 pour une entrée à 0)\n"
    "  --help        affiche cette aide\n";

struct Options {
    bool pty = false;
    std::string device;
    // board is set by --carte, and inputs holds the path given to --inputs, empty when none.
    long count = 0;  // 0: run until interrupted
    std::string inputs;
    bool board = false;
};

// Fails on any unknown option, on a second device name, or on an option missing its value: --count
// as the last argument falls through to the final branch because it begins with a dash.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--pty") {
            options.pty = true;
        } else if (arg == "--count" && i + 1 < argc) {
            char* end = nullptr;
            options.count = std::strtol(argv[++i], &end, 10);
            // Trailing characters and counts of zero or below are refused: "5x" and "0" both fail.
            if (*end != '\0' || options.count <= 0) return false;
        } else if (arg == "--inputs" && i + 1 < argc) {
            options.inputs = argv[++i];
        } else if (arg == "--carte") {
            options.board = true;
        } else if (!arg.starts_with("-") && options.device.empty()) {
            options.device = arg;
        } else {
            return false;
        }
    }
    // --carte is only meaningful with names to show, so it needs --inputs.
    if (options.board && options.inputs.empty()) return false;
    // Exactly one of --pty and a device is required: --pty alone gives true != false, both give
    // true != true, and neither gives false != false.
    return options.pty != !options.device.empty();
}

// The names the inputs file gives; false, with every problem told, when it cannot be used.
bool LoadNames(const std::string& path, retrosig::BitNames& bits, retrosig::BoardNames& board) {
    const retrosig::InputFileRead read = retrosig::ReadInputFile(path);
    // Every error is printed before the ok() check, so each one is seen even when the file can
    // still be used.
    for (const retrosig::InputFileError& error : read.errors)
        std::fprintf(stderr, "retrosig-monitor : %s\n",
                     retrosig::DescribeInputFileError(path, error).c_str());
    if (!read.ok()) return false;
    // No settings and no errors means the file was not found.
    if (!read.settings) {
        std::fprintf(stderr, "retrosig-monitor : fichier \"%s\" introuvable\n", path.c_str());
        return false;
    }
    // Only the names are copied; entry i of io24 names bit i + 1 in DescribeFrame.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = read.settings->io24[i].name;
    for (std::size_t i = 0; i < board.size(); ++i) board[i] = read.settings->board[i].name;
    return true;
}

std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so the two parts agree.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
#ifdef _WIN32
    // localtime_s and localtime_r take their arguments in opposite order.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long long>(millis));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering shows each frame as soon as it is printed, even when stdout is a pipe or a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    // --help counts only as the sole argument; with other arguments it fails to parse and the
    // usage goes to stderr.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    retrosig::BitNames bitNames;
    retrosig::BoardNames boardNames;
    if (!options.inputs.empty() && !LoadNames(options.inputs, bitNames, boardNames)) return 2;
    const retrosig::MonitorLine line =
        options.pty ? retrosig::OpenMonitorPty() : retrosig::OpenMonitorLine(options.device);
    // The open call has already said on stderr why it failed.
    if (line < 0) return 1;

    long frames = 0;
    retrosig::FrameStream stream;
    stream.onFrame = [&](const retrosig::FeedbackFrame& frame) {
        // One chunk may hold several frames, so once the count is reached the rest of that chunk,
        // strays included, is not shown.
        if (options.count > 0 && frames >= options.count) return;
        ++frames;
        const std::string reading = options.board ? retrosig::DescribeBoardFrame(frame, boardNames)
                                                  : retrosig::DescribeFrame(frame, bitNames);
        std::printf("%s  %s  %s\n", Now().c_str(), retrosig::HexBytes(frame).c_str(),
                    reading.c_str());
    };
    stream.onStray = [&](std::span<const std::uint8_t> bytes) {
        if (options.count > 0 && frames >= options.count) return;
        std::printf("?? %s\n", retrosig::HexBytes(bytes).c_str());
    };

    // With a count, the loop ends right after the Feed that reached it; without one, it runs until
    // the line is lost or the process is stopped.
    while (options.count == 0 || frames < options.count) {
        std::uint8_t chunk[256];
        // The 500 ms wait also sets how long a half-received frame may sit before Flush shows it
        // as stray bytes.
        const long n = retrosig::ReadMonitorLine(line, chunk, sizeof chunk, 500);
        if (n == 0) {
            stream.Flush();  // a frame begun this long ago will not be finished
        } else if (n > 0) {
            stream.Feed({chunk, static_cast<std::size_t>(n)});
        } else {
            // Bytes still pending are shown as strays before exiting with status 1.
            stream.Flush();
            return 1;
        }
    }
    return 0;
}
