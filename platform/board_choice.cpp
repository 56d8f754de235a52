#include "platform/board_choice.h"

#include "platform/board_simulated.h"
#if !defined(_WIN32) || defined(RETROSIG_BOARD_HID)
#include "platform/board_hid.h"
#endif
#ifdef _WIN32
#include "platform/board_k8055_dll.h"
#endif

namespace retrosig {

std::optional<BoardRequest> BoardRequestFromName(std::string_view name) {
    if (name == "simulated") return BoardRequest::Simulated;
    if (name == "real") return BoardRequest::Real;
    return std::nullopt;
}

std::unique_ptr<Board> MakeBoard(BoardRequest request) {
    if (request == BoardRequest::Simulated) return std::make_unique<SimulatedBoard>();
#ifdef _WIN32
    auto dll = std::make_unique<K8055DllBoard>();
#ifdef RETROSIG_BOARD_HID
    if (dll->Loaded()) return dll;
    return std::make_unique<HidBoard>(MakeHidapiTransport());
#else
    // Without hidapi in this build the DLL is the only way; its OpenDevice says what is missing.
    return dll;
#endif
#else
    return std::make_unique<HidBoard>(MakeHidapiTransport());
#endif
}

}  // namespace retrosig
