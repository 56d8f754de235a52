#pragma once

#include <string_view>

#include "feedback/event_yield.h"
#include "settings/source_choice.h"

namespace retrosig {

// What a scan run uses of the front end it runs under: the window or the service.
class ScanFront : public EventYield {
public:
    // The status line.
    virtual void SetStatus(std::string_view text) = 0;
    // A failure: shown in the status line and traced as an error.
    virtual void ReportError(std::string_view text) = 0;
    // Makes the "press ESC" hint visible.
    virtual void ShowStopHint() = 0;
    // The option buttons, read anew at every test.
    virtual bool IsSelected(SourceChoice choice) const = 0;
    // The user closed the window (or stopped the service) during the run; the run ends at its next
    // Escape test.
    virtual bool CloseRequested() const = 0;
};

}  // namespace retrosig
