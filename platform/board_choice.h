#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "scan/board.h"

namespace retrosig {

// Which VM110 board the app drives, as asked on its command line (`--board simulated`).
enum class BoardRequest {
    Real,       // on Windows the maker's k8055d.dll when it loads, else the HID driver
    Simulated,  // SimulatedBoard on "vm110-sim.txt" in the working directory
};

// "simulated" or "real"; nothing for any other name.
std::optional<BoardRequest> BoardRequestFromName(std::string_view name);

// Called once at start-up; the board lives as long as the window. Never null.
std::unique_ptr<Board> MakeBoard(BoardRequest request);

}  // namespace retrosig
