/*
 * Runs this build and the --against build side by side, each in its own window on its own paced
 * module, for several rounds, and reports each build's CPU per exchange and the ratio between
 * them. Each round starts both runs, marks CPU and answered exchanges after set-up and again after
 * the measured seconds, then ends both. Rounds in which either run stopped by itself are dropped
 * from every figure.
 */
#include "bench/build_against.h"

#include <stdexcept>
#include <string>

#include "bench/floor_beside.h"
#include "bench/paced_module.h"
#include "bench/scan_driver.h"
#include "bench/timing.h"
#include "bench/tool_window.h"

namespace retrosig::bench {
namespace {

// Pairs the window's CPU seconds with its own module's answered count, the two numbers PerExchange
// divides.
FloorBeside::Mark Take(const ToolWindow& tool, const PacedModule& module) {
    return {tool.CpuSeconds(), module.Answered()};
}

}  // namespace

std::vector<Row> MeasureAgainst(const BenchConfig& config) {
    if (config.against.empty()) return {};
    const std::string name =
        "CPU per IO24 exchange, window, all threads: this build (value) beside " + config.against +
        " (floor), each in its own window on a module of its own at 9600-baud pace";
    if (config.display.empty()) return {SkippedRow(name, config.noDisplayWhy, "")};
    // Smoke mode takes a single round of 0.3 s; otherwise nine rounds of 3 s each.
    const int rounds = config.smoke ? 1 : 9;
    const double seconds = config.smoke ? 0.3 : 3.0;

    PacedModule mineModule;
    PacedModule theirModule;
    BenchConfig theirConfig = config;
    theirConfig.retrosig = config.against;
    ToolWindow mine(config, mineModule.Device());
    ToolWindow theirs(theirConfig, theirModule.Device());
    Samples mineCost, theirCost, ratios;
    int endedAlone = 0;
    for (int round = 0; round < rounds; ++round) {
        // The one started first runs alone for a moment: they take turns.
        ToolWindow& first = round % 2 == 0 ? mine : theirs;
        ToolWindow& second = round % 2 == 0 ? theirs : mine;
        first.StartRun();
        second.StartRun();
        SleepSeconds(0.3);  // past the set-up
        const FloorBeside::Mark mine0 = Take(mine, mineModule);
        const FloorBeside::Mark their0 = Take(theirs, theirModule);
        SleepSeconds(seconds);
        const FloorBeside::Mark mine1 = Take(mine, mineModule);
        const FloorBeside::Mark their1 = Take(theirs, theirModule);
        // Read before the runs are ended, because a window that already stopped by itself cannot
        // give the normal end status, so the status check below is waived for this round.
        const bool ended = mine.Ended() || theirs.Ended();
        // Both hear the one Escape.
        for (ToolWindow* tool : {&mine, &theirs}) {
            const std::string end = tool->EndRun();
            if (!ended && end != "status: Fin du programme")
                throw std::runtime_error("a run ended with: " + end);
        }
        if (ended) {
            ++endedAlone;  // a reply later than 0.1 s under load: the round does not count
            continue;
        }
        const double mineEach = FloorBeside::PerExchange(mine0, mine1);
        const double theirEach = FloorBeside::PerExchange(their0, their1);
        // Zero means no exchange between the two marks, since PerExchange returns 0 then, and the
        // ratio would be meaningless.
        if (mineEach <= 0 || theirEach <= 0) throw std::runtime_error("a module was not asked");
        mineCost.Add(mineEach);
        theirCost.Add(theirEach);
        // Above 1 means this build spends more CPU per exchange than the other: 40 µs against 32
        // µs gives 1.25.
        ratios.Add(mineEach / theirEach);
    }
    if (ratios.Count() == 0) throw std::runtime_error("every round ended by a late reply");
    std::string of = ", median of " + std::to_string(ratios.Count()) + " rounds (min–max)";
    if (endedAlone > 0)
        of += "; " + std::to_string(endedAlone) + " round(s) ended by a late reply, not counted";
    return {{name + of, Spread(mineCost, FormatDuration), Spread(theirCost, FormatDuration),
             Spread(ratios, FormatRatio), "", std::nullopt}};
}

}  // namespace retrosig::bench
