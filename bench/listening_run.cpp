/*
 * Measures the built tool's CPU use on the bench's display: the share of one core while its window
 * idles and while a keyboard run waits with no key down, and the CPU cost per exchange of an IO24
 * run against a paced module, each set beside a floor. ShareOver samples the tool's CPU time
 * across a sleep; RunShare wraps that in a run's start and end and tells apart a run that stopped
 * by itself. MeasureListeningRun repeats rounds, takes medians and spreads, and builds rows with
 * their bounds; each block catches its own failure so the other still reports.
 */
#include "bench/listening_run.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/floor_beside.h"
#include "bench/paced_module.h"
#include "bench/scan_driver.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "bench/tool_window.h"

namespace retrosig::bench {
namespace {

// The tool's CPU time over `seconds` as a share of one core; with `beside`, the bare loop's
// CPU per exchange over the same seconds goes to `besidePerExchange`.
double ShareOver(const ToolWindow& tool, double seconds, const FloorBeside* beside = nullptr,
                 double* besidePerExchange = nullptr) {
    // The floor's mark is taken before the tool's CPU so both cover the same stretch.
    const FloorBeside::Mark floor0 = beside ? beside->Take() : FloorBeside::Mark{};
    const double cpu0 = tool.CpuSeconds();
    const double wall0 = Now();
    SleepSeconds(seconds);
    // Divided by the measured wall time, not `seconds`, since the sleep can overrun; 0.04 s of CPU
    // over 2.0 s gives 0.02, shown as 2 %.
    const double share = (tool.CpuSeconds() - cpu0) / (Now() - wall0);
    if (beside && besidePerExchange)
        *besidePerExchange = FloorBeside::PerExchange(floor0, beside->Take());
    return share;
}

// A run's share, or nothing when the run ended by itself meanwhile (the module's reply came
// later than its 0.1 s bound under load): then the round is counted and tried again. With
// `count`, what it counted over the same stretch (a module's exchanges) goes to `counted`.
std::optional<double> RunShare(ToolWindow& tool, double seconds,
                               const std::function<int()>& count = {}, int* counted = nullptr,
                               const FloorBeside* beside = nullptr,
                               double* besidePerExchange = nullptr) {
    tool.StartRun();
    // Waits past the run's start-up work so it is not counted in the share.
    SleepSeconds(0.3);  // past the set-up
    const int before = count ? count() : 0;
    const double share = ShareOver(tool, seconds, beside, besidePerExchange);
    // The count covers only the sampled stretch, not the 0.3 s before it.
    if (count && counted != nullptr) *counted = count() - before;
    // Read before EndRun, which ends the run anyway, so a run that stopped on its own can still be
    // told apart.
    const bool endedAlone = tool.Ended().has_value();
    const std::string ended = tool.EndRun();
    // Any other final status from a run the bench stopped is a failure; a run that ended alone is
    // retried whatever its status.
    if (!endedAlone && ended != "status: Fin du programme")
        throw std::runtime_error("the run ended with: " + ended);
    if (endedAlone) return std::nullopt;
    return share;
}

}  // namespace

std::vector<Row> MeasureListeningRun(const BenchConfig& config) {
    const std::string tool = "the built tool on the bench's Xvfb, all its threads";
    const std::string idleName =
        "CPU of the tool's process, keyboard run, no key down (" + tool + ")";
    const std::string windowName = "CPU of the tool's process, window shown, no run";
    const std::string io24Name =
        "CPU of the tool's process, IO24 run, module at 9600-baud pace (6.25 ms per exchange)";
    // Without a display the rows are still listed, skipped, with their bounds.
    if (config.display.empty()) {
        return {SkippedRow(idleName, config.noDisplayWhy, "≤ 2 %"),
                SkippedRow(windowName, config.noDisplayWhy, "≈ 0"),
                SkippedRow(io24Name, config.noDisplayWhy, "≤ 5 %")};
    }
    // Smoke mode takes one round of 0.3 s, otherwise five rounds of 2 s.
    const int rounds = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 0.3 : 2.0;
    const std::string of = ", median of " + std::to_string(rounds) + " rounds (min–max)";
    std::vector<Row> rows;

    // Each row is measured on its own: one that fails is told and the next one still runs.
    try {
        Samples idleRun, idleWindow;
        ToolWindow keyboard(config);
        SleepSeconds(0.5);  // the window's first events settle
        for (int round = 0; round < rounds; ++round) {
            // Window idle and keyboard run alternate in each round so both see the same machine
            // load.
            idleWindow.Add(ShareOver(keyboard, seconds));
            const std::optional<double> share = RunShare(keyboard, seconds);
            // With no module, a keyboard run has no late reply to end it, so ending alone is a
            // failure here, not retried.
            if (!share) throw std::runtime_error("the keyboard run ended by itself");
            idleRun.Add(*share);
        }
        rows.push_back({idleName + of, Spread(idleRun, FormatPercent), "", "", "≤ 2 %",
                        idleRun.Median() <= 0.02});
        rows.push_back({windowName + of, Spread(idleWindow, FormatPercent), "", "", "≈ 0 (≤ 0.5 %)",
                        idleWindow.Median() <= 0.005});
    } catch (const std::exception& failure) {
        rows.push_back(
            {idleName, std::string("failed: ") + failure.what(), "", "", "≤ 2 %", false});
    }

    try {
        Samples io24Run, io24Floor, perExchange, floorPerExchange, beside, besideRatio;
        int endedAlone = 0;
        long late = 0;
        PacedModule module;
        ToolWindow io24(config, module.Device());
        const FloorBeside bareBeside(config);
        for (int round = 0; round < rounds; ++round) {
            std::optional<double> share;
            int exchanges = 0;
            double floorCost = 0;
            // Up to five attempts per round; each run cut short by a late reply adds to endedAlone
            // for the note.
            for (int attempt = 0; attempt < 5 && !share; ++attempt) {
                share = RunShare(
                    io24, seconds, [&] { return module.Answered(); }, &exchanges, &bareBeside,
                    &floorCost);
                if (!share) ++endedAlone;
            }
            if (!share) throw std::runtime_error("five runs in a row ended by a late reply");
            io24Run.Add(*share);
            // Share × seconds gives CPU seconds for the stretch, spread over its exchanges: 0.04 ×
            // 2 s / 320 = 250 µs; max(…, 1) keeps a round with no exchanges from dividing by zero.
            const double cost = *share * seconds / std::max(exchanges, 1);
            perExchange.Add(cost);
            beside.Add(floorCost);
            // Each round's ratio is kept so the bound tests the median of ratios, not a ratio of
            // medians.
            besideRatio.Add(cost / floorCost);
            // The bare loop runs after the tool's run and adds its late replies to `late`.
            const PacedModule::LoopCost bare = module.BareLoop(seconds, &late);
            io24Floor.Add(bare.share);
            floorPerExchange.Add(bare.perExchange);
        }
        std::string note;
        if (endedAlone > 0)
            note = "; " + std::to_string(endedAlone) +
                   " run(s) ended by a module reply later than 0.1 s, not counted";
        std::string floor = " (bare termios write/poll/read loop";
        floor += late > 0 ? "; " + std::to_string(late) + " replies later than 0.1 s)" : ")";
        const double ratio = besideRatio.Median();
        // Passes when the median of the rounds' ratios is at most 1.5.
        rows.push_back(
            {"CPU per IO24 exchange, the tool's process (window, all threads), module "
             "at 9600-baud pace; floor: bare termios write/poll/read loop in a process of its "
             "own on a module of its own, timed over the same seconds; ratio: median of the "
             "rounds' ratios" +
                 of + note,
             Spread(perExchange, FormatDuration), Spread(beside, FormatDuration),
             Spread(besideRatio, FormatRatio), "≤ 1.5×", ratio <= 1.5});
        // No bound: this row only compares against the older floor.
        rows.push_back(
            {"same, floor: the bare loop as one of the bench's threads, timed after "
             "the tool (an earlier method); a comparison",
             Spread(perExchange, FormatDuration), Spread(floorPerExchange, FormatDuration) + floor,
             FormatRatio(perExchange.Median() / floorPerExchange.Median()), "", std::nullopt});
        // Ratio of medians here, unlike the per-exchange row above.
        rows.push_back({io24Name + of, Spread(io24Run, FormatPercent),
                        Spread(io24Floor, FormatPercent) + floor,
                        FormatRatio(io24Run.Median() / io24Floor.Median()), "≤ 5 %",
                        io24Run.Median() <= 0.05});
    } catch (const std::exception& failure) {
        rows.push_back(
            {io24Name, std::string("failed: ") + failure.what(), "", "", "≤ 5 %", false});
    }
    return rows;
}

}  // namespace retrosig::bench
